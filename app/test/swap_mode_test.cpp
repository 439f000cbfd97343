// Swap-mode computations end to end in the test process: digits against independent digits and against
// the in-memory road, nothing left on the swap folders, and a run stopped after every one of its
// checkpoint writes resumed to the same digits.
#include <gtest/gtest.h>

#include <string>

#include "app/test/support/swap_runs.h"
#include "constants/test/support/constant_digits.h"
#include "runtime/heap.h"
#include "vst/vst_tables.h"

namespace {

using swap_runs::Case;
using swap_runs::InFolder;
using swap_runs::file_bytes;

// The least working memory the estimate allows (the output stage's, set by the request size of the swap
// paths), far below what the top Newton levels need in memory at this size: those levels run out of core.
const Case kCases[] = {
    {"sqrt2", 0, 2, 0, 100000, 0},
    {"phi", 1, 0, 0, 100000, 0},
};

// Digit files of a case: decimal, hexadecimal.
std::vector<std::string> digit_files(const Case& c) {
    if (c.constant_id == 0) return {"Sqrt(2) - Dec - Newton.txt", "Sqrt(2) - Hex - Newton.txt"};
    return {"Golden Ratio - Dec - Newton.txt", "Golden Ratio - Hex - Newton.txt"};
}

// What a finished swap-mode run must leave: no checkpoint, nothing on the swap folders.
void expect_nothing_left(const std::string& folder) {
    EXPECT_FALSE(swap_runs::exists(folder + "/numbrook Checkpoint File.txt"));
    EXPECT_TRUE(swap_runs::files_below(folder + "/d0").empty()) << folder;
    EXPECT_TRUE(swap_runs::files_below(folder + "/d1").empty()) << folder;
}

}  // namespace

// The known digits are read before the test moves into its working directory.
class SwapModeTest : public WorkDirTest {
protected:
    void SetUp() override {
        constant_digits::known();
        WorkDirTest::SetUp();
    }
};
using SwapModeDeathTest = WorkDirTest;

TEST_F(SwapModeTest, DigitsEqualKnownDigitsAndTheInMemoryRoadAndNothingIsLeft) {
    for (const Case& c : kCases) {
        std::vector<std::string> ram, swap;
        {
            InFolder in(std::string(c.name) + "-ram");
            swap_runs::run(c, true);
            for (const std::string& f : digit_files(c)) ram.push_back(file_bytes(f));
        }
        {
            InFolder in(std::string(c.name) + "-swap");
            const swap_runs::Figures figures = swap_runs::run(c, false);
            for (const std::string& f : digit_files(c)) swap.push_back(file_bytes(f));
            // Out-of-core levels keep transforms and error terms beside the estimate: far more than one
            // number of p words at any time.
            EXPECT_GT(figures.peak_bytes, 4 * 8 * figures.p) << c.name;
            expect_nothing_left(in.path);
        }
        ASSERT_EQ(swap.size(), 2u);
        ASSERT_EQ(swap[0].size(), c.dec + 2) << c.name;
        EXPECT_EQ(swap[0].substr(0, 5002), constant_digits::known_text(c.constant_id == 0 ? "sqrt2" : "phi", 5000))
            << c.name;
        EXPECT_EQ(swap, ram) << c.name;
    }
}

// Every N from 1 to the run's number of writes: stopped right after write N as if killed, then started
// again, the run resumes and ends with the digits of the uninterrupted run.
TEST_F(SwapModeDeathTest, StoppedAfterAnyCheckpointWriteResumesToTheSameDigits) {
    for (const Case& c : kCases) {
        std::vector<std::string> whole;
        uint64_t writes = 0;
        {
            InFolder in(std::string(c.name) + "-whole");
            writes = swap_runs::run_counting_writes(c);
            for (const std::string& f : digit_files(c)) whole.push_back(file_bytes(f));
            expect_nothing_left(in.path);
        }
        ASSERT_GE(writes, 1u) << c.name;
        ASSERT_FALSE(whole[0].empty()) << c.name;
        for (uint64_t n = 1; n <= writes; n++) {
            InFolder in(std::string(c.name) + "-stop" + std::to_string(n));
            swap_runs::run_stopped_at(c, n);
            ASSERT_TRUE(swap_runs::exists("numbrook Checkpoint File.txt")) << c.name << " " << n;
            EXPECT_FALSE(swap_runs::exists(digit_files(c)[0])) << c.name << " " << n;
            swap_runs::resume_in_child(std::string(c.name) + " resumed after write " + std::to_string(n));
            std::vector<std::string> resumed;
            for (const std::string& f : digit_files(c)) resumed.push_back(file_bytes(f));
            EXPECT_EQ(resumed, whole) << c.name << " stopped at write " << n;
            expect_nothing_left(in.path);
        }
    }
}

// The output stage converts and verifies on the swap paths within the working memory: beyond its twiddle
// tables and I/O buffers a swap-mode run takes from the system allocator far less than its result's words
// (converting them in memory would take several times as much), and the digits are still those of the
// in-memory road and the known ones.
TEST_F(SwapModeTest, OutputStageStaysWithinTheWorkingMemory) {
    const Case c{"sqrt2-output", 0, 2, 0, 1000000, 0};
    std::string ram;
    {
        InFolder in(std::string(c.name) + "-ram");
        swap_runs::run(c, true);
        ram = file_bytes("Sqrt(2) - Dec - Newton.txt");
    }
    InFolder in(c.name);
    ComputeParameters params;
    swap_runs::settings(params, c, false);
    reset_system_block_peak();
    const uint64_t before = system_block_peak_bytes();
    {
        Console::ScopedCapture quiet;
        params.run(nullptr, nullptr);
    }
    const uint64_t outside = twiddle_tables_bytes((params.p + 100) * 128) + params.swap_config.buffer_total();
    EXPECT_LT(system_block_peak_bytes() - before, outside + 8 * params.p / 4);
    const std::string swap = file_bytes("Sqrt(2) - Dec - Newton.txt");
    EXPECT_EQ(swap.size(), c.dec + 2);
    EXPECT_EQ(swap, ram);
    EXPECT_EQ(swap.substr(0, 5002), constant_digits::known_text("sqrt2", 5000));
    expect_nothing_left(in.path);
}
