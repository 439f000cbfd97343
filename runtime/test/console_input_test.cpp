/*
 * Checks how typed answers become numbers, sizes, lines and paths, and how the prompts react to
 * bad answers and to the end of input. Scripted input replaces the keyboard and a capture records
 * the output, so the order of text and colour escapes is compared exactly. Prompts that run out of
 * input end the process with code 1, so those cases run in death-test children.
 */
#include "runtime/console_input.h"

#include "runtime/console.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Bold white, the default the console returns to after coloured text; the two below are the cyan
// of 'T' and the green of 'G'.
const std::string kW = "\033[01;37m";
const std::string kT = "\033[01;36m";
const std::string kG = "\033[01;32m";

struct IntegerRow {
    const char* line;
    int64_t value;
};

TEST(ConsoleInput, ReadIntegerTakesTheValidBeginning) {
    // Parsing starts at the first character and stops at the first one that does not fit, so a
    // leading blank or plus sign gives 0. 18446744073709552616 is 2^64 + 1000 and would wrap to
    // 1000 if nothing caught it. 18446744073709551614 still fits in 64 bits and comes out as -2
    // when taken as signed.
    const IntegerRow rows[] = {
        {"42", 42},   {"-7", -7},   {" 5", 0},  {"+5", 0},  {"12abc", 12}, {"", 0},
        {"-", 0},     {"-x3", 0},   {"007", 7}, {"3 4", 3}, {"--1", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        // Beyond 64 bits nothing wraps onto a small number: all ones, which every range refuses.
        {"18446744073709551617", -1},
        {"18446744073709552616", -1},
        {"-18446744073709551617", -1},
        {"99999999999999999999999", -1},
        {"18446744073709551615", -1},
        {"18446744073709551614", -2}
    };
    for (const IntegerRow& r : rows) {
        Console::ScopedInput in(std::string(r.line) + "\n");
        EXPECT_EQ(Console::read_integer(' '), r.value) << "'" << r.line << "'";
    }
}

struct SizeRow {
    const char* line;
    uint64_t value;
};

TEST(ConsoleInput, ReadSizeRoundsTheFractionHalfAwayFromZero) {
    // The suffix scales by a power of two, in either letter case and with blanks allowed before
    // it: "0.25e" is a quarter of 2^60, so 2^58. An unknown letter is ignored, and without a
    // suffix the fraction is dropped, so "3.9" gives 3. Rounding applies to the scaled fraction.
    const SizeRow rows[] = {
        {"1.5K", 1536},
        {"1.0001K", 1024},  // 0.1024 rounds down
        {"1.0005K", 1025},  // 0.512 rounds up
        {"2 g", uint64_t(1) << 31},
        {".5K", 512},
        {"3.9", 3},
        {"K", 0},
        {"1.K", 1024},
        {"4096", 4096},
        {"7m", 7ull << 20},
        {"1T", 1ull << 40},
        {"1p", 1ull << 50},
        {"1E", 1ull << 60},
        {"0.25e", 1ull << 58},
        {"3  x", 3},
        {"5X", 5},
        {"1.00048828125K", 1025},  // exactly 0.5 after the shift: away from zero
    };
    for (const SizeRow& r : rows) {
        Console::ScopedInput in(std::string(r.line) + "\n");
        EXPECT_EQ(Console::read_size(' '), r.value) << "'" << r.line << "'";
    }
}

TEST(ConsolePrompt, RangePromptAsksAgainUntilTheAnswerFits) {
    Console::ScopedCapture cap;
    // 0 lies below the range and 5 above it, -1 fits neither as a signed nor as an unsigned
    // number, and "x" has no digits and counts as 0; the fifth answer is accepted.
    Console::ScopedInput in(std::string("0\n5\n-1\nx\n3\n"));
    EXPECT_EQ(Console::prompt_integer_in_range("option: ", 1, 4, 'T'), 3u);
    // Five prompts, each: prompt in white, typed text in cyan, white after the line and after the number.
    std::string once = kW + "option: " + kT + kW + kW;
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += once;
    // One further white escape follows the accepted answer.
    EXPECT_EQ(cap.text(), expected + kW);
}

TEST(ConsolePrompt, RangePromptAcceptsTheLimitsAndALastLineWithoutNewline) {
    {
        Console::ScopedInput in(std::string("18446744073709551615\n"));
        // The largest unsigned value must come through whole, although read_integer returns a
        // signed type.
        EXPECT_EQ(Console::prompt_integer_in_range("n", 0, UINT64_MAX, ' '), UINT64_MAX);
    }
    Console::ScopedCapture cap;
    // With both limits equal to 1, the 9 is refused and the unterminated 1 accepted, hence two
    // prompts.
    Console::ScopedInput in(std::string("9\n1"));
    EXPECT_EQ(Console::prompt_integer_in_range("n", 1, 1, ' '), 1u);
    EXPECT_EQ(cap.text(), "nn");  // blank colour: no escapes anywhere
}

TEST(ConsolePrompt, LinePromptsAddAColonAndReadTheAnswer) {
    Console::ScopedCapture cap;
    Console::ScopedInput in(std::string("yes\n/tmp/out\n"));
    EXPECT_EQ(Console::prompt_line("Continue", 'G'), "yes");
    EXPECT_EQ(Console::prompt_line_w("Path", ' '), L"/tmp/out");
    // The blank colour of the second prompt writes no escapes, so the white in front of "Path: "
    // is the one that closes the first answer.
    EXPECT_EQ(cap.text(), kW + "Continue: " + kG + kW + "Path: ");
}

TEST(ConsolePrompt, IntegerAndSizePromptsPrintThePromptUnchanged) {
    Console::ScopedCapture cap;
    Console::ScopedInput in(std::string("-12\n2.5M\n"));
    EXPECT_EQ(Console::prompt_integer("Threads: ", ' '), -12);
    // 2.5 x 1048576 = 2621440.
    EXPECT_EQ(Console::prompt_size("Memory: ", 'T'), 2621440u);
    EXPECT_EQ(cap.text(), "Threads: " + kW + "Memory: " + kT + kW);
}

// Runs the prompt in the death-test child with the console writing to a file.
void prompt_in_child(const std::string& path, const std::string& input) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    Console::FileOutput out(file);
    Console::set_output(&out);
    Console::ScriptedInput in(input);
    Console::set_input(&in);
    Console::prompt_integer_in_range("option: ", 1, 4, ' ');
}

TEST(ConsolePromptDeathTest, RangePromptAtEndOfInputEndsThroughTheFatalPath) {
    // The first input has no answer at all, the second has one refused answer and then the end,
    // and the third has two refused answers of which the last lacks its newline.
    const std::string inputs[] = {"", "0\n", "9\n7"};
    int serial = 0;
    for (const std::string& input : inputs) {
        // The process id and a running number keep the file names apart between parallel runs and
        // between inputs.
        const std::string path =
            testing::TempDir() + "nb_prompt_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".txt";
        EXPECT_EXIT(prompt_in_child(path, input), testing::ExitedWithCode(1), "") << "'" << input << "'";
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        std::remove(path.c_str());
        // Every answer asked once, then (at the end of input) the fatal block and a single ENTER wait.
        std::string expected;
        // Empty input ends at the first prompt. "0\n" is refused and asked again before the end
        // shows; with "9\n7" the 7 is refused as the input ends, and no third prompt follows.
        const int prompts = input.empty() ? 1 : 2;
        for (int i = 0; i < prompts; ++i) expected += "option: ";
        // The prompt was printed without colour, but the fatal block brings its own: red message,
        // white, cyan while waiting for ENTER, and a reset to the terminal's defaults at the end.
        expected += "\n\n\033[01;31mFATAL ERROR: Standard input ended while waiting for an answer.\n" + kW +
                    "\n\nPress ENTER to continue . . ." + kT + kW + "\033[39;49m";
        EXPECT_EQ(text.str(), expected) << "'" << input << "'";
    }
}

// At the end of input no prompt makes up an answer: not "0" for a menu that has a row 0 (that would
// start a computation), not an empty path, and none asks again for ever.
TEST(ConsolePromptDeathTest, EveryPromptEndsAtEndOfInputInsteadOfAnswering) {
    // The lambdas capture nothing, so they convert to the plain function pointer in ask.
    struct Case {
        const char* name;
        const char* input;
        void (*ask)();
    } cases[] = {
        {"menu with a row 0", "", [] { Console::prompt_integer_in_range("option: ", 0, 7, ' '); }},
        {"any number", "", [] { Console::prompt_integer_in_range("Digits: ", 0, UINT64_MAX, ' '); }},
        {"signed number", "", [] { Console::prompt_integer("Threads: ", ' '); }},
        {"path", "", [] { Console::prompt_line_w("Path", ' '); }},
        {"line", "", [] { Console::prompt_line("Continue", ' '); }},
        {"size", "", [] { Console::prompt_size("Bytes: ", ' '); }},
        {"refused last line", "5", [] { Console::prompt_integer_in_range("option: ", 0, 4, ' '); }},
        {"after a refused line", "9\n", [] { Console::prompt_integer_in_range("option: ", 0, 4, ' '); }},
    };
    for (const Case& c : cases) {
        // The statement runs in the child alone, so the static input is built afresh from c.input
        // for every case, and static storage keeps both objects alive while the process exits. A
        // prompt that made up an answer would reach _Exit(0) and fail the test by its exit code.
        EXPECT_EXIT(
            {
                static Console::FileOutput err(stderr);
                static Console::ScriptedInput in{std::string(c.input)};
                Console::set_output(&err);
                Console::set_input(&in);
                c.ask();
                std::_Exit(0);
            },
            testing::ExitedWithCode(1), "Standard input ended while waiting for an answer")
            << c.name;
    }
}

TEST(ConsolePrompt, ALastLineWithoutNewlineIsStillAnAnswer) {
    Console::ScopedCapture cap;
    Console::ScopedInput in(std::string("out/dir"));
    EXPECT_EQ(Console::prompt_line_w("Path", ' '), L"out/dir");
}

}  // namespace
