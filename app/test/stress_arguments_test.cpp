// The "stress" command: its words as the parser applies them, and the status of a run that found a
// wrong product. Every parser run carries "-M:0" so that no test fits and the loop ends at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_args.h"
#include "app/command_dispatch.h"
#include "app/command_options.h"
#include "runtime/console.h"
#include "runtime/test_support/console_text.h"
#include "testers/stress_settings.h"
#include "testers/stress_test.h"
#include "testers/test/support/spoiled_algorithm.h"
#include "testers/test/support/stress_fixture.h"

namespace {

using nb::test::without_escapes;

// What one parser run leaves: the status it returned, the settings after the words were applied,
// and the console text without colour escapes.
struct Parsed {
    int32_t status;
    StressSettings settings;
    std::string text;
};

// Puts the program name and the command in front of `words`, then moves past the program name
// before the parser takes over. The settings get their defaults first, so an option that is not
// given shows its default in the result.
Parsed parse(std::vector<std::string> words) {
    words.insert(words.begin(), {"numbrook", "stress"});
    CommandArgs args(words);
    args.next();
    Parsed p{0, {}, {}};
    p.settings.init_defaults();
    Console::ScopedCapture cap;
    p.status = parse_stress_arguments(p.settings, args);
    p.text = without_escapes(cap.text());
    return p;
}

using StressArguments = nb::test::StressFixture;

// Naming a test limits the run to the tests named; with none named all four stay enabled. Thread
// counts are held to 1..256: "-T:0" gives 1 and "-T:1000" gives 256. A number ends at its first
// other character, so "-T:7x" gives 7, while "-T:x7" and a bare "-T" give 1. Seconds have no such
// lower bound: a bare "-D" gives 0.
TEST_F(StressArguments, WordsSetTheSettingsAndUnknownWordsAreSkipped) {
    StressSettings defaults;
    defaults.init_defaults();
    const struct Row {
        std::vector<std::string> words;
        uint64_t threads;
        uint64_t seconds;
        const char* tests;    // B, F, H, V for the tests enabled
        const char* skipped;  // the skip message's argument, or null
    } rows[] = {
        {{"-M:0"}, defaults.threads, 120, "BFHV", nullptr},
        {{"FFT", "-M:0"}, defaults.threads, 120, "F", nullptr},
        {{"-M:0", "VST", "HNT"}, defaults.threads, 120, "HV", nullptr},
        {{"-T:0", "-M:0"}, 1, 120, "BFHV", nullptr},
        {{"-T:1000", "-M:0"}, 256, 120, "BFHV", nullptr},
        {{"-T:256", "-M:0"}, 256, 120, "BFHV", nullptr},
        {{"-T", "-M:0"}, 1, 120, "BFHV", nullptr},
        {{"-T:x7", "-M:0"}, 1, 120, "BFHV", nullptr},
        {{"-T:7x", "-D:0", "-M:0"}, 7, 0, "BFHV", nullptr},
        {{"-D:30s", "-M:0"}, defaults.threads, 30, "BFHV", nullptr},
        {{"-D", "-M:0"}, defaults.threads, 0, "BFHV", nullptr},
        {{"fft", "-M:0"}, defaults.threads, 120, "BFHV", "fft"},  // words are case-sensitive
        {{"-X:3", "BKT:ignored", "-M:0"}, defaults.threads, 120, "B", "-X:3"},
        {{"-t:4", "-M:0", "VST"}, defaults.threads, 120, "V", "-t:4"},
    };
    for (const Row& r : rows) {
        // The first two words label a failure; a row may have only one.
        const std::string name = r.words[0] + (r.words.size() > 1 ? " " + r.words[1] : "");
        const Parsed p = parse(r.words);
        EXPECT_EQ(p.settings.threads, r.threads) << name;
        EXPECT_EQ(p.settings.seconds_per_test, r.seconds) << name;
        EXPECT_EQ(p.settings.memory, 0u) << name;
        EXPECT_TRUE(p.settings.stop_on_error) << name;
        const std::string tests = r.tests;
        EXPECT_EQ(p.settings.test_bkt, tests.find('B') != std::string::npos) << name;
        EXPECT_EQ(p.settings.test_fft, tests.find('F') != std::string::npos) << name;
        EXPECT_EQ(p.settings.test_hnt, tests.find('H') != std::string::npos) << name;
        EXPECT_EQ(p.settings.test_vst, tests.find('V') != std::string::npos) << name;
        // A test's line appears on the console when the test is enabled, even though no memory is
        // allowed, so the text must agree with the settings.
        EXPECT_EQ(p.settings.test_bkt, p.text.find("BKT Test: ") != std::string::npos) << name;
        EXPECT_EQ(p.settings.test_vst, p.text.find("VST Test: ") != std::string::npos) << name;
        if (r.skipped) {
            // Position 0 means that the skip message comes before all other output. It repeats the
            // whole word with its value, as in "-X:3".
            EXPECT_EQ(p.text.find(std::string("Skipping unrecognized command: ") + r.skipped + "\n"), 0u) << p.text;
        } else {
            EXPECT_EQ(p.text.find("Skipping"), std::string::npos) << name;
        }
        EXPECT_EQ(p.status, 1) << name;  // nothing could run
        EXPECT_EQ(p.text.find("Passed"), std::string::npos) << name;
    }
}

// Suffixes are powers of 1024 in either case, and fractions count: "1.5G" is 1.5 * 2^30 =
// 1610612736. "7E" is 7 * 2^60 and still fits; "8E" would be exactly 2^63, so it becomes 2^63 - 1,
// as does "15E". An empty value gives 0, and the option still returns 0.
TEST_F(StressArguments, MemorySizesAreCappedBelow2To63) {
    const struct {
        const char* word;
        uint64_t memory;
    } rows[] = {{"-M:12", 12},
                {"-M:1.5G", 1610612736ull},
                {"-M:512m", 536870912ull},
                {"-M:7E", uint64_t(7) << 60},
                {"-M:8E", 0x7fffffffffffffffull},
                {"-M:15E", 0x7fffffffffffffffull},
                {"-M:", 0}};
    for (const auto& r : rows) {
        StressSettings s;
        CommandArgs args(std::vector<std::string>{"numbrook", r.word});
        args.next();
        EXPECT_EQ(option_M_stress(s, args), 0) << r.word;
        EXPECT_EQ(s.memory, r.memory) << r.word;
    }
}

TEST_F(StressArguments, AWrongProductEndsTheCommandWithStatusOne) {
    nb::test::SpoiledAlgorithm fft(set.fft);
    fft.spoil_at = 2;
    // Only the FFT entry is replaced; the other three are the fixture's own algorithms.
    const StressAlgorithms installed{&set.bkt, &fft, &set.hnt, &set.vst};
    const StressAlgorithms* previous = set_stress_algorithms(&installed);
    CommandArgs args(std::vector<std::string>{"numbrook", "stress", "FFT", "-M:8M", "-T:2", "-D:0"});
    Console::ScopedCapture cap;
    const int32_t status = dispatch_command(args);
    // Put back before the checks: `installed` and `fft` are locals, and the pointer set above
    // would dangle once this test returns.
    set_stress_algorithms(previous);
    const std::string text = without_escapes(cap.text());
    // A run in which nothing fits also ends with status 1, so the text checks below are what show
    // that a product was computed and found wrong.
    EXPECT_EQ(status, 1);
    EXPECT_NE(text.find("Iteration: 1"), std::string::npos) << text;  // iteration 0 passed
    EXPECT_NE(text.find("FFT Test: Failed  Test Time: "), std::string::npos) << text;
    EXPECT_NE(text.find("Errors encountered. Stopping test..."), std::string::npos) << text;
    // The first error ends the loop, so no further iteration is announced.
    EXPECT_EQ(text.find("Iteration: 2"), std::string::npos) << text;
}

}  // namespace
