// Every swap-mode driver and algorithm stopped right after checkpoint writes spread over its run (its next
// swap request fails, as a kill there would end it) and resumed from what it left: the digits equal
// those of another road computed in memory (the constant's other algorithm, or Log(3) / 2 for
// ArcCoth(2)) and the known digits, and nothing is left in the swap space.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "app/test/support/run_folder.h"
#include "app/test/support/swap_params_run.h"
#include "constants/constant_registry.h"
#include "constants/test/support/constant_digits.h"
#include "constants/test/support/pi_fixture.h"
#include "series/test/support/series_fixture.h"
#include "runtime/file.h"
#include "runtime/test_support/work_dir.h"

namespace {

struct Road {
    int32_t id;
    uint64_t param;
    int32_t algorithm;
};

struct Case {
    const char* name;
    Road swap;       // the road stopped and resumed
    Road reference;  // another road, in memory
    bool halve;      // the reference computes twice the constant
    const char* known;  // key of constants_digits.txt; null: Pi's own fixture
    uint64_t digits;
};

const Case kCases[] = {
    {"e exp(1)", {2, 0, 0}, {2, 0, 1}, false, "e", 20000},
    {"e exp(-1)", {2, 0, 1}, {2, 0, 0}, false, "e", 20000},
    {"Log(2) primary", {5, 2, 0}, {5, 2, 1}, false, "log2", 120000},
    {"Log(10) secondary", {5, 10, 1}, {5, 10, 0}, false, "log10", 120000},
    {"ArcCoth(2)", {4, 2, 0}, {5, 3, 0}, true, "arccoth2", 120000},
    {"Zeta(3) AZ2", {6, 0, 0}, {6, 0, 1}, false, "zeta3", 120000},
    {"Zeta(3) AZ1", {6, 0, 1}, {6, 0, 0}, false, "zeta3", 120000},
    {"Lemniscate Gauss", {7, 0, 0}, {7, 0, 1}, false, "lemniscate", 120000},
    {"Lemniscate Sebah", {7, 0, 1}, {7, 0, 0}, false, "lemniscate", 120000},
    {"Catalan Lupas", {8, 0, 0}, {8, 0, 1}, false, "catalan", 120000},
    {"Catalan Huvent", {8, 0, 1}, {8, 0, 0}, false, "catalan", 120000},
    {"Pi Ramanujan", {3, 0, 1}, {3, 0, 0}, false, nullptr, 120000},
    {"Euler plain", {9, 0, 1}, {9, 0, 0}, false, "gamma", 40000},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

series_fixture::Tables& tables() {
    static series_fixture::Tables t(uint64_t(1) << 24);
    return t;
}

void configure(ComputeParameters& params, const Road& r, uint64_t digits) {
    Console::ScopedCapture quiet;  // Log's formula lines
    ASSERT_EQ(params.set_constant(r.id, r.param), nullptr);
    ASSERT_EQ(params.set_algorithm(r.algorithm), nullptr);
    ASSERT_EQ(params.set_dec(digits), nullptr);
    params.tds = 1;
}

// "i.ddd" halved, digit by digit: the truncated digits of x / 2 from the truncated digits of x (the digit
// dropped below the last one never carries into it).
std::string halved(const std::string& text) {
    std::string out;
    int carry = 0;
    for (char ch : text) {
        if (ch == '.') {
            if (out.empty()) out = "0";
            out += '.';
            continue;
        }
        const int v = carry * 10 + (ch - '0');
        if (!out.empty() || v / 2 != 0) out += char('0' + v / 2);
        carry = v % 2;
    }
    return out;
}

// The stored step of the driver's frame (the first function frame) of a checkpoint.
int64_t stored_driver_step(const Checkpoint& c) {
    const std::wstring& text = c.frames.at(2)->text;
    const size_t at = text.find(L"Step:\t");
    return at == std::wstring::npos ? -1 : std::stoll(text.substr(at + 6));
}

// Stops spread over a run of `writes` writes: every one up to 12, else the first, the last and ten
// evenly between.
std::vector<uint64_t> stops_of(uint64_t writes) {
    std::set<uint64_t> stops;
    if (writes <= 12) {
        for (uint64_t n = 1; n <= writes; n++) stops.insert(n);
    } else {
        for (uint64_t i = 0; i < 12; i++) stops.insert(1 + i * (writes - 1) / 11);
    }
    return {stops.begin(), stops.end()};
}

// Two stops a < b that resumed at different driver steps with writes between them: the stop between
// them that narrows the gap, until the first write of every step is a stop (there the driver's own kept
// numbers are all that carries the run on). 0: none left.
uint64_t next_stop(const std::map<uint64_t, int64_t>& step_after) {
    for (auto it = step_after.begin(); std::next(it) != step_after.end(); ++it) {
        const auto next = std::next(it);
        if (it->second != next->second && next->first > it->first + 1) return (it->first + next->first) / 2;
    }
    return 0;
}

// Many checkpoint writes: in a memory-backed folder where there is one.
class SwapResume : public MemoryWorkDirTest, public ::testing::WithParamInterface<Case> {
protected:
    static void SetUpTestSuite() {
        constant_digits::known();
        pi_fixture::known_digits();
    }
};

}  // namespace

TEST_P(SwapResume, StoppedAfterCheckpointWritesResumesToIndependentDigits) {
    const Case& c = GetParam();

    // The other road, in memory.
    ComputeParameters other;
    other.init_defaults();
    configure(other, c.reference, c.digits);
    in_folder("reference", [&] {
        Console::ScopedCapture quiet;
        ComputeSession session(other.session_settings(), other.planned_resources(), nullptr);
        session.bind_memory(&tables().tables, nullptr, nullptr);
        other.constant->run_B(uint32_t(c.reference.algorithm), session);
    });
    std::string want = decimal_file("reference");
    ASSERT_EQ(want.size(), c.digits + 2);
    if (c.halve) want = halved(want);
    const std::string known = c.known ? constant_digits::known_text(c.known, 4000)
                                      : "3." + pi_fixture::known_digits().at(1).substr(0, 4000);
    ASSERT_EQ(want.substr(0, known.size()), known) << "the reference road itself";

    ComputeParameters probe;
    probe.init_defaults();
    configure(probe, c.swap, c.digits);
    uint64_t memory = 0, disk = 0;
    ASSERT_TRUE(probe.constant->get_memory_S(uint32_t(c.swap.algorithm), probe.p, probe.dec, 0, 262144, 1, &memory,
                                             &disk));

    // One run in `folder`, stopped after `stop` writes (0: to its end); true when it finished.
    auto run_in = [&](StoppingSpace& space, const std::string& folder, uint64_t stop, int64_t* resumed_at) {
        bool finished = false;
        in_folder(folder, [&] {
            const bool resume = file_exists(kCheckpointFileName);
            {
                SwapParamsRun run(space, [&](ComputeParameters& p) { configure(p, c.swap, c.digits); }, resume);
                if (resume && resumed_at != nullptr) *resumed_at = stored_driver_step(run.checkpoint());
                space.d.stop_after(stop);
                try {
                    run.params.constant->run_S(uint32_t(c.swap.algorithm), run.session());
                    run.finish();
                    finished = true;
                } catch (const std::exception&) {
                }
                space.d.stop_after(0);
            }
            end_process(space.d);
        });
        return finished;
    };

    uint64_t writes = 0;
    {
        StoppingSpace space(memory, 1, &tables().tables);
        const uint64_t before = checkpoint_writes_so_far();
        ASSERT_TRUE(run_in(space, "whole", 0, nullptr));
        writes = checkpoint_writes_so_far() - before;
        EXPECT_TRUE(space.d.store.empty());
        EXPECT_TRUE(decimal_file("whole") == want) << "the uninterrupted swap-mode run";
    }
    ASSERT_GE(writes, 2u);
    std::map<uint64_t, int64_t> step_after;  // stop -> the driver step it resumed at
    auto stop_and_resume = [&](uint64_t n) {
        SCOPED_TRACE(std::string(c.name) + " stopped after write " + std::to_string(n) + " of " +
                     std::to_string(writes));
        const std::string folder = "after" + std::to_string(n);
        StoppingSpace space(memory, 1, &tables().tables);
        ASSERT_FALSE(run_in(space, folder, n, nullptr));
        ASSERT_TRUE(std::filesystem::exists(folder + "/numbrook Checkpoint File.txt"));
        int64_t step = -1;
        ASSERT_TRUE(run_in(space, folder, 0, &step));
        step_after[n] = step;
        EXPECT_TRUE(space.d.store.empty());
        const std::string got = decimal_file(folder);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "first difference at byte "
                                 << (std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
        std::filesystem::remove_all(folder);
    };
    for (uint64_t n : stops_of(writes)) stop_and_resume(n);
    while (const uint64_t n = next_stop(step_after)) {
        stop_and_resume(n);
        if (HasFailure()) break;
    }
    // The stops reach more than one boundary of the driver.
    std::set<int64_t> steps;
    for (const auto& [n, step] : step_after) steps.insert(step);
    EXPECT_GE(steps.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, SwapResume, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });
