// Every swap-mode driver, every algorithm, on the RAM swap space with the least working memory its
// estimate allows (one thread): the digit file equals the in-memory driver's, byte for byte, and begins
// with independently known digits; series go out of core; nothing is left in the swap space.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "constants/constant_registry.h"
#include "constants/test/support/constant_digits.h"
#include "constants/test/support/pi_fixture.h"
#include "runtime/test_support/work_dir.h"
#include "swapmode/test/support/series_fixture.h"
#include "swapmode/test/support/swap_session.h"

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

class SwapDrivers : public WorkDirTest, public ::testing::WithParamInterface<Case> {
protected:
    static void SetUpTestSuite() {
        constant_digits::known();
        pi_fixture::known_digits();
    }
    static series_fixture::Tables& tables() {
        static series_fixture::Tables t(uint64_t(1) << 24);
        return t;
    }
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The decimal digit file a run left in the folder.
std::string decimal_file(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(" - Dec - ") != std::string::npos) return read_file(entry.path());
    return "";
}

void configure(ComputeParameters& params, const Case& c) {
    ASSERT_EQ(params.set_constant(c.id, c.param), nullptr);
    ASSERT_EQ(params.set_algorithm(c.algorithm), nullptr);
    ASSERT_EQ(params.set_dec(c.digits), nullptr);
    params.tds = 1;
}

// Runs in `folder` (the digit files and the checkpoint are written in the working folder).
template <class Run>
void in_folder(const std::string& folder, Run&& run) {
    std::filesystem::create_directory(folder);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    run();
    ASSERT_EQ(chdir(".."), 0);
}

}  // namespace

TEST_P(SwapDrivers, DigitsEqualRamModeAndKnownDigits) {
    const Case& c = GetParam();
    ComputeParameters ram;
    ram.init_defaults();
    configure(ram, c);
    in_folder("ram", [&] {
        Console::ScopedCapture quiet;
        ComputeSession session(ram, nullptr);
        session.tables = &tables().tables;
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
        SwapRun run(space, [&](ComputeParameters& p) { configure(p, c); }, false);
        const uint64_t writes = checkpoint_writes_so_far();
        run.params.constant->run_S(uint32_t(c.algorithm), *run.session);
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
