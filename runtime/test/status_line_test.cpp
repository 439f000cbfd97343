/*
 * Checks the console status line: how segments are laid out, coloured and composed, when a redraw
 * is due, and how a scope takes back what it pushed. Each test puts segments on a StatusLine,
 * directly or through a StatusScope, and compares the captured console text or the stored
 * segments. Time comes from a clock held by the fixture, so the order of setting the clock,
 * building the line and pushing decides which redraws happen.
 */
#include "runtime/status_line.h"
#include "runtime/test_support/console_text.h"

#include "runtime/clock.h"
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kG = "\033[01;32m";
const std::string kR = "\033[01;31m";
const std::string kT = "\033[01;36m";
// Also the colour a line starts in and the one written at the end of a redraw.
const std::string kWhite = "\033[01;37m";

class FixedClock : public ClockSource {
public:
    bool wall_time(WallTime& out) override {
        out = now;
        return true;
    }
    int64_t cpu_ticks() override { return 0; }
    // Adding 0.5 rounds to the nearest microsecond. 101.1 is stored slightly below its decimal
    // value, so plain truncation would give 99999 microseconds instead of 100000, and the timing
    // tests depend on differences of exactly one second. Seconds must not be negative, as the cast
    // rounds toward zero.
    void set(double seconds) {
        now.seconds = static_cast<int64_t>(seconds);
        now.microseconds = static_cast<int64_t>((seconds - static_cast<double>(now.seconds)) * 1e6 + 0.5);
    }
    WallTime now{100, 0};
};

// Every test runs on a clock it sets itself and captures the console.
class StatusLineTest : public ::testing::Test {
protected:
    // The earlier source is kept so that TearDown can put it back before clock_ is destroyed with
    // the fixture.
    void SetUp() override { previous_ = set_clock_source(&clock_); }
    void TearDown() override { set_clock_source(previous_); }

    // What a redraw writes first: a carriage return, width spaces to wipe the old text, and
    // another carriage return. For the default width of 79 that is 81 characters, the offset used
    // by the layout test.
    static std::string blanked(uint64_t width) {
        std::string text(width + 2, ' ');
        text.front() = text.back() = '\r';
        return text;
    }

    FixedClock clock_;
    ClockSource* previous_ = nullptr;
};

struct LayoutRow {
    // Segment i is this many copies of the letter 'a' + i, so a dropped or misplaced segment shows
    // in the text.
    std::vector<size_t> lengths;
    std::string shown;  // the visible line after the blanking
};

TEST_F(StatusLineTest, SegmentsFitWholeOrEndInEllipsis) {
    const std::string a(30, 'a'), b30(30, 'b'), b46(46, 'b');
    // The width is 79. A segment is shown only if it fits whole; at the first that does not, "
    // ..." is added if four columns remain, and the rest is left out. An exact fit counts as
    // fitting: 30 + 45 + 4 = 79 shows all three segments.
    const LayoutRow rows[] = {
        {{30, 30, 30}, a + b30 + " ..."},  // 60 columns, then " ..." (64)
        {{30, 46, 10}, a + b46},           // 76 columns: 3 left, no room for " ..."
        {{80}, " ..."},                    // a first segment longer than the line
        {{79}, std::string(79, 'a')},      // exactly the width
        {{30, 45, 5}, a + std::string(45, 'b') + " ..."},  // 75 + 4 = 79 exactly leaves " ..."
        {{30, 45, 4}, a + std::string(45, 'b') + "cccc"},
        {{}, ""},
    };
    for (const LayoutRow& r : rows) {
        StatusLine line;
        for (size_t i = 0; i < r.lengths.size(); ++i)
            line.push(std::string(r.lengths[i], static_cast<char>('a' + i)), 'w');
        Console::ScopedCapture cap;
        line.redraw(kRedrawNow);
        // Escapes take no column on the screen, so they are removed before counting.
        const std::string text = nb::test::without_escapes(cap.text());
        // This has to be an assertion that stops the test: it proves the text has at least 81
        // characters, without which substr(81) could throw.
        ASSERT_EQ(text.substr(0, 81), blanked(79));
        EXPECT_EQ(text.substr(81), r.shown) << "segments: " << r.lengths.size();
        EXPECT_LE(text.size() - 81, 79u);
    }
}

TEST_F(StatusLineTest, EscapesOnlyWhereTheColourChanges) {
    StatusLine line;
    line.push("ab", 'G');
    line.push("cd", 'G');
    line.push("ef", ' ');  // shown in the colour before it
    line.push("gh", 'R');
    line.push("ij", 'W');
    Console::ScopedCapture cap;
    line.redraw(kRedrawNow);
    // Green is written once for three segments, since "cd" repeats it and ' ' keeps it. The
    // closing white is written even though "ij" has already switched to white, hence two of them.
    EXPECT_EQ(cap.text(), blanked(79) + kG + "abcdef" + kR + "gh" + kWhite + "ij" + kWhite);

    // A first segment in the line's starting colour writes no escape; the newline flag ends the redraw.
    StatusLine lined(true, 20, 1.0);
    lined.push("x", 'W');
    cap.clear();
    lined.redraw(kRedrawNow);
    EXPECT_EQ(cap.text(), blanked(20) + "x" + kWhite + "\n");
}

TEST_F(StatusLineTest, TimedRedrawsAtMostOncePerInterval) {
    clock_.set(100.0);
    // Built after the clock is set, because the line takes its starting time at construction.
    StatusLine line;
    StatusScope scope(&line);
    struct Step {
        double at;
        int32_t mode;
        bool draws;
    };
    // The steps depend on each other. The draw at 101.2 starts a new interval that ends at 102.2;
    // had the immediate draw at 101.3 restarted it, the step at 102.2 would come only 0.9 seconds
    // later and stay silent.
    const Step steps[] = {
        {100.2, kRedrawWhenDue, true},   // never drawn: the first timed push always draws
        {100.7, kRedrawWhenDue, false},  // within a second
        {101.1, kRedrawWhenDue, false},
        {101.2, kRedrawWhenDue, true},   // a full second after 100.2
        {101.3, kRedrawNow, true},       // at once, and the timer is left alone
        {102.1, kRedrawWhenDue, false},
        {102.2, kRedrawWhenDue, true},
        {150.0, kRedrawNone, false},     // never draws
        {150.0, 17, true},               // any other mode draws now
    };
    int i = 0;
    for (const Step& s : steps) {
        clock_.set(s.at);
        // A fresh capture for each step, so output of an earlier step cannot pass for a draw in
        // this one.
        Console::ScopedCapture cap;
        scope.push("s", 'w', s.mode);
        EXPECT_EQ(!cap.text().empty(), s.draws) << "step " << i << " at " << s.at;
        ++i;
    }
    EXPECT_EQ(line.segments.size(), 9u);  // every push is kept, drawn or not
}

TEST_F(StatusLineTest, FirstRedrawNowDoesNotStartTheTimer) {
    clock_.set(100.0);
    StatusLine line;
    StatusScope scope(&line);
    Console::ScopedCapture cap;
    scope.push("a", 'w', kRedrawNow);
    cap.clear();
    clock_.set(100.5);
    scope.push("b", 'w', kRedrawWhenDue);  // drawn once already: due only a second after construction
    EXPECT_TRUE(cap.text().empty());
    // Exactly one second after construction at 100.0, which is enough to be due.
    clock_.set(101.0);
    scope.push("c", 'w', kRedrawWhenDue);
    // A redraw shows the whole line, so "b", pushed without being drawn, appears now.
    EXPECT_EQ(nb::test::without_escapes(cap.text()), blanked(79) + "abc");
}

TEST_F(StatusLineTest, ComposedSegments) {
    StatusLine line;
    StatusScope scope(&line);
    // No capture is active in this test, so kRedrawNone also keeps the segments off the real
    // console.
    scope.push_progress(3, 12, 'T', kRedrawNone);
    scope.push_progress(1234, 100000, 'T', kRedrawNone);
    scope.push_percent(1, 3, 'Y', kRedrawNone);
    scope.push_percent(12, 12, 'Y', kRedrawNone);
    scope.push_count(5, 'G', kRedrawNone);
    scope.push_count(-1234567, 'G', kRedrawNone);
    scope.push_i64_grouped(9876543210, 'g', kRedrawNone);
    const std::vector<std::string> expected = {"( 3 / 12 )", "( 1,234 / 100,000 )", "33%", "100%",
                                               "( 5 )",      "( -1,234,567 )",      "9,876,543,210"};
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(line.segments.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(line.segments[i].text, expected[i]);
    EXPECT_EQ(line.segments[0].color, 'T');
    EXPECT_EQ(line.segments[2].color, 'Y');
    EXPECT_EQ(scope.pushed, expected.size());
}

TEST_F(StatusLineTest, ScopePopsExactlyItsOwnSegments) {
    StatusLine line;
    StatusScope outer(&line);
    outer.push("HNT-", 'T', kRedrawNone);
    outer.push("F: ", 'w', kRedrawNone);
    try {
        StatusScope inner(&line);
        inner.push("Division...", 'W', kRedrawNone);
        inner.push_progress(1, 2, 'T', kRedrawNone);
        inner.push_percent(1, 2, 'Y', kRedrawNone);
        ASSERT_EQ(line.segments.size(), 5u);
        // Unwinding destroys the inner scope before the handler runs, and its destructor removes
        // the three segments it pushed, leaving the outer two.
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(line.segments.size(), 2u);
    EXPECT_EQ(line.segments[0].text, "HNT-");
    EXPECT_EQ(line.segments[1].text, "F: ");
    {
        StatusScope quiet(&line);
        quiet.push("x", 'w', kRedrawNone);
        quiet.pop_all();
        // Were the count not reset by the first call, this one would remove segments of the outer
        // scope.
        quiet.pop_all();  // a second pop_all has nothing left of its own
        EXPECT_EQ(quiet.pushed, 0u);
    }
    EXPECT_EQ(line.segments.size(), 2u);
    // Popping does not redraw.
    Console::ScopedCapture cap;
    outer.pop_all();
    EXPECT_TRUE(cap.text().empty());
    EXPECT_TRUE(line.segments.empty());
}

TEST_F(StatusLineTest, NullLineScopeDoesNothing) {
    Console::ScopedCapture cap;
    StatusScope scope(nullptr);
    // kRedrawNow is used throughout because it would produce output at once if there were a line
    // to draw.
    scope.push("a", 'G', kRedrawNow);
    scope.push_i64_grouped(1, 'G', kRedrawNow);
    scope.push_count(1, 'G', kRedrawNow);
    scope.push_progress(1, 2, 'G', kRedrawNow);
    scope.push_percent(1, 0, 'G', kRedrawNow);  // not even computed: no division by zero
    scope.restart_timer();
    scope.clear();
    scope.redraw(kRedrawNow);
    scope.print_elapsed('T');
    scope.pop_all();
    EXPECT_EQ(scope.pushed, 0u);
    EXPECT_TRUE(cap.text().empty());
}

TEST_F(StatusLineTest, ElapsedTimeCountsFromRestart) {
    clock_.set(100.0);
    StatusLine line;
    StatusScope scope(&line);
    clock_.set(200.0);
    // Moves both times from 100, when the line was built, to 200. The elapsed time below is
    // therefore 5600 - 200 = 5400 seconds, or 1.5 hours, and not 5500.
    scope.restart_timer();
    EXPECT_EQ(line.start.seconds, 200);
    EXPECT_EQ(line.last_redraw.seconds, 200);
    clock_.set(5600.0);
    Console::ScopedCapture cap;
    line.print_elapsed('T');
    EXPECT_EQ(nb::test::without_escapes(cap.text()), blanked(79) + "Time:    5400.000 seconds  ( 1.500 hours )\n");
    // Checked on the raw text, because the comparison above has removed the escapes: the number
    // directly follows its colour.
    EXPECT_NE(cap.text().find(kT + "5400.000"), std::string::npos) << cap.text();
    EXPECT_EQ(cap.text().substr(cap.text().size() - kWhite.size()), kWhite);

    cap.clear();
    scope.clear();
    // Clearing writes just the blanking, with no escape and no newline.
    EXPECT_EQ(cap.text(), blanked(79));
}

}  // namespace
