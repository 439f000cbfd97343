/*
 * The whole program entry is run inside the test process on a made-up command line, and its status
 * and printed text are checked. run_program does this for every test: it sets the build, lays out
 * argv, captures the console, scripts the input and calls program_main. Tests of commands pass
 * words, while tests of the menus pass none and supply answers instead.
 */
#include "app/program_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/test_support/console_text.h"
#include "runtime/cpu_features.h"
#include "runtime/test_support/test_build.h"

namespace {

std::string esc(char color) { return std::string(Console::color_escape(color)); }

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs the entry on a command line with scripted standard input, as the AVX2 build (the build whose
// transform engines cover every product length; the kernels are the portable set, so any x64 machine
// runs them). A machine without the AVX2 features gets the start-up warning, which waits for one ENTER.
struct RunResult {
    int status;
    std::string text;
};

// Must ask about the same build that run_program sets, because the answer decides whether the
// script needs an ENTER for the start-up warning.
bool machine_runs_avx2() {
    cpu_features_t features{};
    detect_cpu_features(features);
    return can_run_build(nb::BuildId::AVX2, features);
}

// The engines themselves are the test environment's (engines_environment_test.cpp); the entry's binding
// only counts its calls here.
int g_engine_bindings = 0;
void count_binding() { ++g_engine_bindings; }

RunResult run_program(std::vector<std::string> words, std::string input = "") {
    nb::test::ScopedBuild build(nb::BuildId::AVX2);
    // The extra ENTER has to come first, since the warning reads before any menu does. With "6\n"
    // the script becomes "\n6\n"; otherwise the warning would use up the 6.
    if (!machine_runs_avx2()) input.insert(0, "\n");
    words.insert(words.begin(), "numbrook");
    std::vector<char*> argv;
    // argv points into the strings held by words, so the program name is inserted before this loop
    // and words must not change until the run is over.
    for (std::string& w : words) argv.push_back(w.data());
    // By the C convention argv[argc] is null. The count passed on is words.size(), which leaves
    // this entry out.
    argv.push_back(nullptr);
    Console::ScopedCapture cap;
    Console::ScopedInput in(input);
    const int status = nb::program_main(static_cast<int>(words.size()), argv.data(), count_binding);
    // The text goes into the result before cap is destroyed on return.
    return {status, cap.text()};
}

struct CommandRow {
    std::vector<std::string> words;
    int status;
    const char* text;  // a text the run prints (colours removed)
};

TEST(ProgramMain, BindsTheEnginesOnceBeforeAnyCommand) {
    // One word that is a command and one that is not: the binding is expected once in either case.
    for (const char* word : {"about", "nonsense"}) {
        g_engine_bindings = 0;
        run_program({word});
        EXPECT_EQ(g_engine_bindings, 1) << word;
    }
}

TEST(ProgramMain, CommandWordsAndTheirStatus) {
    // Words are matched by case, so "Bench" is refused although "bench" is a command, and "pi" is
    // taken only after "custom". A surplus word after "about" does not change its status.
    const CommandRow rows[] = {
        {{"about"}, 0, "Version: 0.6.7 Build 9457"},
        {{"about", "ignored"}, 0, "Version: 0.6.7 Build 9457"},
        {{"warning"}, 0, "A Word of Warning..."},
        {{"pi"}, 1, "\nSkipping unrecognized command: pi\n"},
        {{"Bench"}, 1, "Skipping unrecognized command: Bench\n"},
        {{":bench"}, 1, "Skipping unrecognized command: :bench\n"},
        {{"bench", "-T:4"}, 1, "No benchmark size selected."},
        {{"bench:", "-T:4"}, 1, "No benchmark size selected."},  // the word with an empty parameter
        {{"custom", "log:1"}, 1, "Error: Parameter out of range"},
        {{"custom", "pi", "-dec:2.5b"}, 1, "Error: # of digits is out of range"},
        {{"stress", "-M:0"}, 1, "BKT Test: Insufficient memory to run this test."},
        {{"benchio", "-T:2", "-x"}, 1, "Skipping unrecognized command: -x\n"},
    };
    for (const CommandRow& r : rows) {
        const RunResult run = run_program(r.words);
        EXPECT_EQ(run.status, r.status) << r.words[0];
        EXPECT_NE(nb::test::without_escapes(run.text).find(r.text), std::string::npos) << r.words[0] << "\n" << run.text;
        // Output starts with a newline whatever the command. For an empty text substr gives an
        // empty string, so the check fails without throwing.
        EXPECT_EQ(run.text.substr(0, 1), "\n");
    }
}

TEST(ProgramMain, EveryRunEndsWithTheColourResetAndANewline) {
    // The runs cover a success, an unknown word, an exception and a refused benchmark, so each of
    // these ways out has to print the same ending.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"about"}, {"pi"}, {"custom", "pi", "-o"}, {"bench", "-T:1"}}) {
        const RunResult run = run_program(words);
        const std::string tail = "\033[39;49m\n";
        // Keeps the unsigned subtraction below from wrapping round when the text is shorter than
        // the tail.
        ASSERT_GE(run.text.size(), tail.size());
        EXPECT_EQ(run.text.substr(run.text.size() - tail.size()), tail) << words[0];
    }
}

TEST(ProgramMain, ExceptionsAtTheTopAreReportedAndFail) {
    // "-o" is the last word, so reading its value runs out of parameters and throws.
    const RunResult missing = run_program({"custom", "pi", "-o"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.text.find(esc('R') + "Uncaught std exception: Expected more parameters.\n" + esc('w')),
              std::string::npos)
        << missing.text;

    // A folder name the console cannot narrow/widen raises an nm_exception, reported by its own report.
    const RunResult wide = run_program({"custom", "pi", "-o", "caf\xc3\xa9"});
    EXPECT_EQ(wide.status, 1);
    // The run has to stop before it prints its "Constant:" line.
    EXPECT_EQ(wide.text.find("Constant:"), std::string::npos);
}

TEST(ProgramMain, MainMenuShowsItsRowsInTheirColoursAndRunsOneChoice) {
    const RunResult run = run_program({}, "6\n");
    EXPECT_EQ(run.status, 0);
    const std::string& t = run.text;
    EXPECT_NE(t.find("numbrook v"), std::string::npos);
    // Rows of one colour share a single escape, printed before the first of them, so each group is
    // searched for as one piece.
    EXPECT_NE(t.find(esc('T') + "  0         Benchmark Pi  (all in ram)\n  1         Component Stress Tester\n"
                                "  2         Run I/O Performance Analysis\n\n" +
                     esc('Y') + "  3         Custom Compute a Constant\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find(esc('G') + "  4         Benchmark Validator\n  5         Advanced Options\n\n" + esc('t') +
                     "  6         About\n  7         A Word of Warning...\n" + esc('w') + "\nEnter your choice:\n"),
              std::string::npos)
        << t;
    EXPECT_NE(nb::test::without_escapes(t).find("Version: 0.6.7 Build 9457"), std::string::npos);
    EXPECT_EQ(count(t, "Enter your choice:"), 1u);  // never shown twice
}

TEST(ProgramMain, MainMenuAsksAgainForAnswersOutOfRange) {
    // prompts adds up the questions of all menus in a run. In the second row 5 opens Advanced
    // Options, which refuses 4 and takes 2: one prompt in the main menu and two there.
    const struct {
        const char* input;
        int status;
        size_t prompts;
        const char* text;
    } rows[] = {
        {"8\n-3\n7\n", 0, 3, "A Word of Warning..."},
        {"5\n4\n2\n\n", 0, 3, "Modules Library"},  // Advanced Options takes 0 to 3
        {"1\n1\n0\n0\n", 1, 3, "BKT Test: Insufficient memory to run this test."},
    };
    for (const auto& r : rows) {
        const RunResult run = run_program({}, r.input);
        EXPECT_EQ(run.status, r.status) << r.input;
        EXPECT_EQ(count(run.text, "option: "), r.prompts) << r.input;
        EXPECT_NE(nb::test::without_escapes(run.text).find(r.text), std::string::npos) << r.input;
    }
}

TEST(ProgramMainDeathTest, EndOfInputAtTheMainMenuEndsWithStatusOne) {
    // The threadsafe style starts the test binary afresh for the child instead of only forking, so
    // the child does not inherit a process with threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 9 is refused, as the last row is 7, and then the input is at its end. The process exits
    // there instead of returning, so the call needs a child; the empty pattern accepts whatever it
    // writes to stderr.
    EXPECT_EXIT(run_program({}, "9\n"), ::testing::ExitedWithCode(1), "");
}

}  // namespace

