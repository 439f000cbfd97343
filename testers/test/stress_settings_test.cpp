// The Component Stress Tester's menu walked with scripted answers, and its loop over installed
// descriptors: a spoiled product stops the loop after its iteration with status 1, and a loop in which
// no test can run ends at once with status 1 instead of looping without checking anything.
#include "testers/stress_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/console.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/test_build.h"
#include "runtime/test_support/work_dir.h"
#include "runtime/text_format.h"
#include "testers/stress_test.h"
#include "testers/test/support/spoiled_algorithm.h"
#include "testers/test/support/stress_fixture.h"

namespace {

using nb::test::SpoiledAlgorithm;
using nb::test::without_escapes;

std::string esc(char color) { return std::string(Console::color_escape(color)); }

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

StressSettings sample_settings() {
    StressSettings s;
    s.memory = uint64_t(1) << 30;
    s.threads = 8;
    s.seconds_per_test = 120;
    return s;
}

struct MenuRun {
    int32_t status;
    std::string raw;
    std::string text;  // without colour escapes
};

// Every script ends by setting the memory to 0 and starting: no test fits, so the loop ends at once.
MenuRun walk(StressSettings settings, const std::string& answers) {
    Console::ScopedCapture cap;
    Console::ScopedInput in(answers);
    const int32_t status = settings.menu();
    return {status, cap.text(), without_escapes(cap.text())};
}

using StressMenu = nb::test::StressFixture;

TEST_F(StressMenu, DrawsEveryLineOfTheSettings) {
    const MenuRun run = walk(sample_settings(), "1\n0\n0\n");
    const std::string first_draw =
        "\nComponent Stress Tester\n\n"
        "Enter # to change option:\n\n"
        "   1  Memory:         1.00 GiB\n"
        "   2  Threads:        8\n"
        "   3  Time per Test:  120 seconds\n"
        "\n"
        "   4  Stop on Error:  Enabled\n"
        "\n"
        "   #  Algorithm to Test           Primary Components              Enable Test?\n"
        "   5  BKT (Basic Multiply)        CPU: Integer                    Enabled\n"
        "   6  FFT (Floating-Point FFT)    Memory                          Enabled\n"
        "   7  HNT (Hybrid NTT)            CPU + Cache + Memory            Enabled\n"
        "   8  VST (Vector Transform)      AVX2-Float + Cache              Enabled\n"
        "\n"
        "  10  Enable All\n"
        "  11  Disable All\n"
        "\n"
        "   0  Start Stress-Testing!\n\n"
        "option: \n"
        "Please Select a Memory Cap:\n\n"
        "Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)\n"
        "Bytes: ";
    EXPECT_EQ(run.text.substr(0, first_draw.size()), first_draw) << run.text;
    // Colours: the title in P, option numbers in G, the test rows in T, Y and their state's colour.
    EXPECT_EQ(run.raw.find(esc('P') + "\nComponent Stress Tester\n\n"), 0u) << run.raw;
    EXPECT_NE(run.raw.find(esc('G') + "   5  " + esc('T') + "BKT (Basic Multiply)        " + esc('Y') +
                           "CPU: Integer                    " + esc('G') + "Enabled\n"),
              std::string::npos);
    EXPECT_NE(run.raw.find(esc('G') + "  10  " + esc('Y') + "Enable All\n"), std::string::npos);
    EXPECT_NE(run.raw.find(esc('G') + "   0  Start Stress-Testing!\n\n"), std::string::npos);
    // The run that option 0 starts: no memory, so every test is skipped and the loop ends.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.text.find("   1  Memory:         0 bytes\n"), std::string::npos);
    EXPECT_NE(run.text.find("Starting Continuous Stress-Test...\n\nIteration: 0  Total Elapsed Time: "),
              std::string::npos);
    EXPECT_NE(run.text.find("BKT Test: Insufficient memory to run this test.\n"), std::string::npos);
    EXPECT_EQ(run.text.find("Errors encountered."), std::string::npos);
}

TEST_F(StressMenu, ScriptedAnswersChangeTheSettings) {
    const struct Row {
        const char* answers;
        const char* shown;    // in the last draw before the start
        size_t prompts;       // "option: " asked this often
    } rows[] = {
        {"2\n12\n3\n7\n4\n1\n0\n0\n",
         "   2  Threads:        12\n   3  Time per Test:  7 seconds\n\n   4  Stop on Error:  Disabled\n", 5},
        {"2\n0\n300\n256\n1\n0\n0\n", "   2  Threads:        256\n", 3},       // asked again out of range
        {"3\n0\n1\n1\n0\n0\n", "   3  Time per Test:  1 seconds\n", 3},
        {"5\n8\n1\n0\n0\n", "BKT (Basic Multiply)        CPU: Integer                    Disabled\n", 4},
        {"5\n8\n10\n1\n0\n0\n", "VST (Vector Transform)      AVX2-Float + Cache              Enabled\n", 5},
        {"9\n1\n0\n0\n", "   1  Memory:         0 bytes\n", 3},                        // 9 changes nothing
        {"12\n1\n0\n0\n", "   1  Memory:         0 bytes\n", 3},                       // asked again
    };
    for (const Row& r : rows) {
        const MenuRun run = walk(sample_settings(), r.answers);
        const size_t last_draw = run.text.rfind("Component Stress Tester");
        ASSERT_NE(last_draw, std::string::npos) << r.answers;
        EXPECT_NE(run.text.find(r.shown, last_draw), std::string::npos) << r.answers << "\n" << run.text;
        EXPECT_EQ(count(run.text, "option: "), r.prompts) << r.answers;
        EXPECT_EQ(run.status, 1) << r.answers;
    }
    const MenuRun threads = walk(sample_settings(), "2\n0\n300\n256\n1\n0\n0\n");
    EXPECT_EQ(count(threads.text, "Threads = "), 3u);
}

TEST_F(StressMenu, WithEveryTestDisabledItCannotStart) {
    const MenuRun run = walk(sample_settings(), "11\n0\n6\n1\n0\n0\n");
    EXPECT_NE(run.raw.find(esc('R') + "      You must select at least one test.\n\n"), std::string::npos) << run.raw;
    EXPECT_EQ(count(run.text, "Start Stress-Testing!"), 3u);  // not while every test is off
    EXPECT_EQ(count(run.text, "option: "), 5u);               // the refused 0 is asked again
    EXPECT_NE(run.text.find("FFT Test: Insufficient memory to run this test."), std::string::npos);
    EXPECT_EQ(run.text.find("BKT Test:"), std::string::npos);
    EXPECT_EQ(run.text.find("VST Test:"), std::string::npos);
}

TEST_F(StressMenu, AMemoryCapAboveTheLimitIsStoredAsTheLimit) {
    const MenuRun run = walk(sample_settings(), "1\n9E\n1\n0\n0\n");
    EXPECT_NE(run.text.find("   1  Memory:         " + format_u64_bytes(kStressMemoryCap) + "\n"), std::string::npos)
        << run.text;
}

TEST(StressMenuBuilds, TheVstRowNamesEachBuildsFloatingPointUnits) {
    const struct {
        nb::BuildId build;
        const char* label;
    } rows[] = {{nb::BuildId::AVX2, "AVX2-Float + Cache"}, {nb::BuildId::XOP, "SSE/XOP-Float + Cache"},
                {nb::BuildId::AVX, "AVX-Float"},           {nb::BuildId::SSE41, "CPU: SSE4-Float"},
                {nb::BuildId::SSE3, "SSE3-Float"}};
    for (const auto& r : rows) {
        nb::test::ScopedBuild build(r.build);
        std::string label = r.label;
        label.resize(32, ' ');
        const MenuRun run = walk(sample_settings(), "1\n0\n0\n");
        EXPECT_NE(run.text.find("   8  VST (Vector Transform)      " + label + "Enabled\n"), std::string::npos)
            << r.label;
    }
}

TEST(StressMenuDeathTest, EndOfInputEndsTheMenuWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // After a toggle the input ends: the empty answer must not start the endless test.
    EXPECT_EXIT(
        {
            console_on_stderr();
            Console::ScopedInput in("4\n");
            StressSettings s = sample_settings();
            s.menu();
        },
        ::testing::ExitedWithCode(1), "Standard input ended");
}

class StressLoop : public nb::test::StressFixture {
protected:
    SpoiledAlgorithm bkt{set.bkt}, fft{set.fft}, vst{set.vst};
    StressAlgorithms installed{&bkt, &fft, &set.hnt, &vst};
    const StressAlgorithms* previous = set_stress_algorithms(&installed);
    ~StressLoop() override { set_stress_algorithms(previous); }

    static StressSettings small(uint64_t memory) {
        StressSettings s;
        s.memory = memory;
        s.threads = 2;
        s.seconds_per_test = 0;
        s.test_hnt = false;  // whether this build carries it does not matter here
        return s;
    }
};

TEST_F(StressLoop, AFailedTestStopsTheLoopAfterItsIteration) {
    bkt.spoil_at = 0;
    Console::ScopedCapture cap;
    EXPECT_EQ(small(uint64_t(8) << 20).run(), 1);
    const std::string text = without_escapes(cap.text());
    EXPECT_NE(text.find("BKT Test: Failed"), std::string::npos) << text;
    // The tests after the failed one still run in that iteration.
    EXPECT_NE(text.find("FFT Test: Passed"), std::string::npos) << text;
    EXPECT_NE(text.find("VST Test: Passed"), std::string::npos) << text;
    EXPECT_EQ(text.find("Iteration: 1"), std::string::npos);
    EXPECT_NE(cap.text().find(esc('R') + "Errors encountered. Stopping test...\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 38), "Errors encountered. Stopping test...\n\n");
}

TEST_F(StressLoop, PassingIterationsFollowEachOther) {
    // The third product over all tests and iterations is spoiled: with two threads per test and one
    // product per thread, iteration 0 (BKT only) passes and iteration 1 fails.
    bkt.spoil_at = 3;
    StressSettings s = small(uint64_t(1) << 20);
    s.set_all_tests(false);
    s.test_bkt = true;
    Console::ScopedCapture cap;
    EXPECT_EQ(s.run(), 1);
    const std::string text = without_escapes(cap.text());
    EXPECT_NE(text.find("Iteration: 0"), std::string::npos);
    EXPECT_NE(text.find("BKT Test: Passed"), std::string::npos);
    EXPECT_NE(text.find("Iteration: 1"), std::string::npos);
    EXPECT_NE(text.find("BKT Test: Failed"), std::string::npos);
    EXPECT_EQ(text.find("Iteration: 2"), std::string::npos);
    EXPECT_EQ(bkt.calls, 4u);
}

TEST_F(StressLoop, NoTestThatCanRunEndsTheLoopWithStatusOne) {
    Console::ScopedCapture cap;
    StressSettings s = small(0);
    EXPECT_EQ(s.run(), 1);
    const std::string text = without_escapes(cap.text());
    for (const char* name : {"BKT", "FFT", "VST"})
        EXPECT_NE(text.find(std::string(name) + " Test: Insufficient memory to run this test.\n"), std::string::npos)
            << name;
    EXPECT_EQ(text.find("Iteration: 1"), std::string::npos);
    EXPECT_EQ(text.find("Errors encountered."), std::string::npos);
    EXPECT_EQ(text.find("Passed"), std::string::npos);
    EXPECT_EQ(bkt.calls + fft.calls + vst.calls, 0u);
}

}  // namespace
