// Every swap-mode driver, every algorithm, on the RAM swap space with the least working memory its
// estimate allows (one thread): the digit file equals the in-memory driver's, byte for byte, and begins
// with independently known digits; series go out of core; nothing is left in the swap space.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/test/support/run_folder.h"
#include "app/test/support/swap_params_run.h"
#include "constants/constant_registry.h"
#include "constants/test/support/constant_digits.h"
#include "constants/test/support/pi_fixture.h"
#include "runtime/file.h"
#include "runtime/test_support/work_dir.h"
#include "series/test/support/series_fixture.h"

namespace {

struct Case {
    const char* name;
    int32_t id;
    uint64_t param;
    int32_t algorithm;
    const char* known;  // key of constants_digits.txt; null: Pi's own fixture
    uint64_t digits = 120000;
};

const Case kCases[] = {
    {"Pi Chudnovsky", 3, 0, 0, nullptr},  {"Pi Ramanujan", 3, 0, 1, nullptr},
    // e's series fits the memory its division needs up to far more digits than the others'.
    {"e exp(1)", 2, 0, 0, "e", 2000000},  {"e exp(-1)", 2, 0, 1, "e", 2000000},
    {"ArcCoth(2)", 4, 2, 0, "arccoth2"},  {"Log(2) primary", 5, 2, 0, "log2"},
    {"Log(10) secondary", 5, 10, 1, "log10"}, {"Zeta(3) AZ2", 6, 0, 0, "zeta3"},
    {"Zeta(3) AZ1", 6, 0, 1, "zeta3"},    {"Lemniscate Gauss", 7, 0, 0, "lemniscate"},
    {"Lemniscate Sebah", 7, 0, 1, "lemniscate"}, {"Catalan Lupas", 8, 0, 0, "catalan"},
    {"Catalan Huvent", 8, 0, 1, "catalan"},   {"Euler refined", 9, 0, 0, "gamma"},
    {"Euler plain", 9, 0, 1, "gamma"},
};

series_fixture::Tables& tables() {
    static series_fixture::Tables t(uint64_t(1) << 24);
    return t;
}

class SwapDrivers : public WorkDirTest, public ::testing::WithParamInterface<Case> {
protected:
    static void SetUpTestSuite() {
        constant_digits::known();
        pi_fixture::known_digits();
    }
};

void configure(ComputeParameters& params, const Case& c) {
    ASSERT_EQ(params.set_constant(c.id, c.param), nullptr);
    ASSERT_EQ(params.set_algorithm(c.algorithm), nullptr);
    ASSERT_EQ(params.set_dec(c.digits), nullptr);
    params.tds = 1;
}

}  // namespace

TEST_P(SwapDrivers, DigitsEqualRamModeAndKnownDigits) {
    const Case& c = GetParam();
    ComputeParameters ram;
    ram.init_defaults();
    configure(ram, c);
    in_folder("ram", [&] {
        Console::ScopedCapture quiet;
        ComputeSession session(ram.session_settings(), ram.planned_resources(), nullptr);
        session.bind_memory(&tables().tables, nullptr, nullptr);
        ram.constant->run_B(uint32_t(c.algorithm), session);
    });
    const std::string want = decimal_file("ram");
    ASSERT_GT(want.size(), c.digits);
    const std::string known = c.known ? constant_digits::known_text(c.known, 4000)
                                      : "3." + pi_fixture::known_digits().at(1).substr(0, 4000);
    ASSERT_EQ(want.substr(0, known.size()), known) << "the in-memory driver itself";

    // The least working memory the estimate allows.
    uint64_t memory = 0, disk = 0;
    ASSERT_TRUE(ram.constant->get_memory_S(uint32_t(c.algorithm), ram.p, ram.dec, 0, 262144, 1, &memory, &disk));
    SwapSpace space(memory, 1, &tables().tables);
    in_folder("swap", [&] {
        SwapParamsRun run(space, [&](ComputeParameters& p) { configure(p, c); }, false);
        const uint64_t writes = checkpoint_writes_so_far();
        run.params.constant->run_S(uint32_t(c.algorithm), run.session());
        EXPECT_GT(checkpoint_writes_so_far() - writes, 3u) << "series out of core";
        EXPECT_TRUE(run.frames_closed());
        run.finish();
    });
    EXPECT_TRUE(space.d.store.empty());
    EXPECT_TRUE(decimal_file("swap") == want) << "swap-mode digits differ from RAM mode";
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, SwapDrivers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

namespace {

// Its runs write the checkpoint some 1,400 times: in a memory-backed folder where there is one, since
// what is tested is the resumption, not the disk's flushes.
class SwapDriverResume : public MemoryWorkDirTest {
protected:
    static void SetUpTestSuite() { constant_digits::known(); }
};

// The stored step of the driver's frame (the first function frame) of the checkpoint file.
int64_t stored_driver_step(const Checkpoint& c) {
    const std::wstring& text = c.frames.at(2)->text;
    const size_t at = text.find(L"Step:\t");
    return at == std::wstring::npos ? -1 : std::stoll(text.substr(at + 6));
}

}  // namespace

// The refined Euler-Mascheroni run stopped right after each of its checkpoint writes (its next swap
// request fails) and resumed: the same digits every time, also when it resumes in the division after the
// A/B series, where S and R + S must come back from the checkpoint.
TEST_F(SwapDriverResume, EulerRefinedStoppedAfterEveryCheckpointWritesTheSameDigits) {
    const Case c{"Euler refined", 9, 0, 0, "gamma", 20000};
    ComputeParameters probe;
    probe.init_defaults();
    configure(probe, c);
    uint64_t memory = 0, disk = 0;
    ASSERT_TRUE(probe.constant->get_memory_S(0, probe.p, probe.dec, 0, 262144, 1, &memory, &disk));
    // One run in `folder`, stopped after `stop` writes (0: to its end); true when it finished.
    auto run_in = [&](StoppingSpace& space, const std::string& folder, uint64_t stop, int64_t* resumed_at) {
        bool finished = false;
        in_folder(folder, [&] {
            const bool resume = file_exists(kCheckpointFileName);
            {
                SwapParamsRun run(space, [&](ComputeParameters& p) { configure(p, c); }, resume);
                if (resume && resumed_at != nullptr) *resumed_at = stored_driver_step(run.checkpoint());
                space.d.stop_after(stop);
                try {
                    run.params.constant->run_S(0, run.session());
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
    std::string want;
    uint64_t writes = 0;
    {
        StoppingSpace space(memory, 1, &tables().tables);
        const uint64_t before = checkpoint_writes_so_far();
        ASSERT_TRUE(run_in(space, "whole", 0, nullptr));
        writes = checkpoint_writes_so_far() - before;
        want = decimal_file("whole");
        ASSERT_EQ(want.substr(0, 4002), constant_digits::known_text("gamma", 4000));
    }
    ASSERT_GT(writes, 8u);
    std::set<int64_t> steps;
    for (uint64_t n = 1; n <= writes; n++) {
        SCOPED_TRACE("stopped after write " + std::to_string(n));
        const std::string folder = "after" + std::to_string(n);
        StoppingSpace space(memory, 1, &tables().tables);
        ASSERT_FALSE(run_in(space, folder, n, nullptr));
        int64_t step = -1;
        ASSERT_TRUE(run_in(space, folder, 0, &step));
        steps.insert(step);
        EXPECT_TRUE(space.d.store.empty());
        EXPECT_TRUE(decimal_file(folder) == want);
    }
    // Every boundary of the driver: 0 (in the A/B series) to 6 (the output).
    EXPECT_EQ(steps, (std::set<int64_t>{0, 1, 2, 3, 4, 5, 6}));
}
