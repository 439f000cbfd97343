/*
 * Checks how an argument is split into word and parameter, and how CommandArgs steps through the
 * list. Index 0 is the program name, so a new object has an empty command until the first next(),
 * which moves to the following argument and splits it into command and parameter.
 */
#include "app/command_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/exception.h"

namespace {

struct SplitRow {
    const char* argument;
    const char* word;
    const char* parameter;
};

TEST(CommandArgs, SplitsAtTheFirstColonOnly) {
    const SplitRow rows[] = {
        {"bench", "bench", ""},
        {"bench:", "bench", ""},
        {":x", "", "x"},
        {"-o", "-o", ""},
        {"-dec:1b", "-dec", "1b"},
        {"C:/data:x", "C", "/data:x"},
        {"-T: 4 ", "-T", " 4 "},  // nothing is trimmed
        {"Bench:A", "Bench", "A"},
        {"", "", ""},
        {"::", "", ":"},
    };
    for (const SplitRow& r : rows) {
        // Both strings start with old text, so a split that left an empty part unwritten would
        // show.
        std::string word = "stale", parameter = "stale";
        split_argument(r.argument, word, parameter);
        EXPECT_EQ(word, r.word) << "'" << r.argument << "'";
        EXPECT_EQ(parameter, r.parameter) << "'" << r.argument << "'";
    }
}

TEST(CommandArgs, NextWalksEveryArgumentThenThrows) {
    CommandArgs args({"numbrook", "custom", "pi:7", "-o"});
    EXPECT_EQ(args.index, 0u);
    EXPECT_TRUE(args.command.empty());

    const char* const words[] = {"custom", "pi", "-o"};
    const char* const parameters[] = {"", "7", ""};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(args.has_next());
        args.next();
        EXPECT_EQ(args.index, uint64_t(i + 1));
        EXPECT_EQ(args.command, words[i]);
        EXPECT_EQ(args.parameter, parameters[i]);
    }
    // current() gives the argument at the index, unsplit.
    EXPECT_EQ(args.current(), "-o");
    EXPECT_FALSE(args.has_next());
    try {
        args.next();
        FAIL() << "next() past the end did not throw";
    } catch (const nmp::CommandLine::CommandLineException& e) {
        EXPECT_STREQ(e.what(), "Expected more parameters.");
    }
    // The failed step leaves the current argument in place.
    EXPECT_EQ(args.index, 3u);
    // Checked after the throw: next() must test for the end before it changes the index or the
    // command.
    EXPECT_EQ(args.command, "-o");
}

TEST(CommandArgs, CopiesTheArgumentVectorUnchanged) {
    char a0[] = "prog", a1[] = "custom", a2[] = "Pi: x";
    char* argv[] = {a0, a1, a2, nullptr};
    // The count of 3 leaves out the closing null pointer, which could not become a string.
    CommandArgs args(3, argv);
    EXPECT_EQ(args.args, (std::vector<std::string>{"prog", "custom", "Pi: x"}));
    EXPECT_EQ(args.index, 0u);

    // With the program name alone there is nothing to step to, so has_next() must be asked before
    // next().
    CommandArgs only_name(1, argv);
    EXPECT_FALSE(only_name.has_next());
}

}  // namespace
