/*
 * A two-row menu is run on scripted answers, and the tests check its text, its prompts and which
 * action ran. The actions are plain functions that count their calls in globals, so the counters
 * must be zero before each run.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/console.h"

namespace {

int g_first = 0;
int g_second = 0;
int g_alternative = 0;
// The three actions return 0, 5 and 7, so the status from run() also tells which one ran.
int32_t first() { ++g_first; return 0; }
int32_t second() { ++g_second; return 5; }
int32_t alternative() { ++g_alternative; return 7; }

std::string esc(char color) { return std::string(Console::color_escape(color)); }

class MenuRun : public ::testing::Test {
protected:
    void SetUp() override { g_first = g_second = g_alternative = 0; }
    Menu menu{"Things", {{"First", 'T', first}, {"Second", 'Y', second, alternative}}};
};

TEST_F(MenuRun, ShowsTitleAndNumberedRowsInTheirColours) {
    Console::ScopedCapture cap;
    Console::ScopedInput in("0\n");
    EXPECT_EQ(menu.run(), 0);
    const std::string& t = cap.text();
    // A match at 0 means that the title, the 'w' escape and a blank line open the output.
    EXPECT_EQ(t.find(esc('P') + "Things\n" + esc('w') + "\n"), 0u) << t;
    EXPECT_NE(t.find(esc('T') + "  0" + "         First\n"), std::string::npos) << t;
    EXPECT_NE(t.find(esc('Y') + "  1" + "         Second\n"), std::string::npos) << t;
    EXPECT_NE(t.find("option: "), std::string::npos);
}

TEST_F(MenuRun, RunsTheChosenActionAndPrefersTheAlternative) {
    struct Row {
        const char* answers;
        int status, first, second, alternative;  // run() gives the status of the action that ran
    } rows[] = {
        {"0\n", 0, 1, 0, 0},
        {"1\n", 7, 0, 0, 1},        // fn2 runs instead of fn
        {"2\n-1\n9\n1\n", 7, 0, 0, 1},  // answers out of range are asked again
    };
    for (const Row& r : rows) {
        // gtest calls SetUp once per test, not per row; without this call the first row's count
        // would still stand in the second.
        SetUp();
        Console::ScopedCapture cap;
        Console::ScopedInput in(r.answers);
        EXPECT_EQ(menu.run(), r.status) << r.answers;
        EXPECT_EQ(g_first, r.first) << r.answers;
        EXPECT_EQ(g_second, r.second) << r.answers;
        EXPECT_EQ(g_alternative, r.alternative) << r.answers;
    }
}

TEST_F(MenuRun, RepeatsThePromptForEachRefusedAnswer) {
    Console::ScopedCapture cap;
    Console::ScopedInput in("5\n7\n0\n");
    menu.run();
    size_t prompts = 0;
    for (size_t at = cap.text().find("option: "); at != std::string::npos; at = cap.text().find("option: ", at + 1))
        ++prompts;
    // 5 and 7 are refused and 0 is taken, which makes three prompts.
    EXPECT_EQ(prompts, 3u);
}

}  // namespace
