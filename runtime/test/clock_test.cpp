/*
 * Tests time keeping in two ways: against a hand-set clock, where intervals come out exact, and
 * against the real system clock, where only layout, ranges and rough agreement can be checked. The
 * fixture installs the fake clock for the length of a test and puts the former source back
 * afterwards. Fatal paths run in a death-test child whose console is sent to stderr, where the
 * expected message is looked for.
 */
#include "runtime/clock.h"

#include "runtime/console.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A clock the test sets by hand; `fail` makes the time-of-day call fail.
class FakeClock : public ClockSource {
public:
    bool wall_time(WallTime& out) override {
        // The time is written even when the call reports failure, so the result alone tells the
        // caller that the reading failed.
        out = wall;
        return !fail;
    }
    int64_t cpu_ticks() override { return ticks; }

    WallTime wall{0, 0};
    int64_t ticks = 0;
    bool fail = false;
};

class ClockTest : public ::testing::Test {
protected:
    // The former source is kept so that TearDown can restore it; the clock is a member and dies
    // with the fixture, so it must not stay installed.
    void SetUp() override { previous = set_clock_source(&clock); }
    void TearDown() override { set_clock_source(previous); }

    // Sets wall time and processor ticks together; they move independently, which lets a test give
    // them different elapsed times.
    void at(int64_t seconds, int64_t micro, int64_t ticks) {
        clock.wall = WallTime{seconds, micro};
        clock.ticks = ticks;
    }

    FakeClock clock;
    ClockSource* previous = nullptr;
};

struct BetweenCase {
    WallTime later;
    WallTime earlier;
    double seconds;
};

TEST(SecondsBetween, BorrowsWhenMicrosecondsGoNegative) {
    // In the first row the microseconds give 1 - 999999 = -999998, so the result is 2 - 0.999998 =
    // 1.000002.
    const BetweenCase cases[] = {
        {{2, 1}, {0, 999999}, 1.000002},      {{10, 5}, {8, 999999}, 1.000006},
        {{5, 500000}, {3, 250000}, 2.25},     {{7, 0}, {7, 0}, 0.0},
        {{100, 0}, {99, 999999}, 0.000001},   {{1, 999999}, {1, 0}, 0.999999},
    };
    for (const BetweenCase& c : cases) {
        EXPECT_DOUBLE_EQ(seconds_between(c.later, c.earlier), c.seconds)
            << c.later.seconds << "." << c.later.microseconds << " - " << c.earlier.seconds << "."
            << c.earlier.microseconds;
    }
}

TEST_F(ClockTest, StopwatchAccumulatesEveryInterval) {
    Stopwatch watch;
    EXPECT_FALSE(watch.running);
    at(100, 0, 1000000);
    watch.start();
    EXPECT_TRUE(watch.running);
    // The wall clock moves by 1.5 s and the ticks by 250000, which is 0.25 s because one tick is a
    // microsecond.
    at(101, 500000, 1250000);
    watch.stop();
    EXPECT_FALSE(watch.running);
    EXPECT_DOUBLE_EQ(watch.wall_seconds, 1.5);
    EXPECT_DOUBLE_EQ(watch.cpu_seconds, 0.25);

    at(200, 900000, 5000000);  // time between the intervals is not counted
    watch.start();
    at(201, 150000, 5500000);
    watch.stop();
    // The second interval, 200.9 to 201.15, adds 0.25 s to the 1.5 s, and its 500000 ticks add 0.5
    // s to the 0.25 s. A stop that overwrote the sums would show 0.25 and 0.5.
    EXPECT_DOUBLE_EQ(watch.wall_seconds, 1.75);
    EXPECT_DOUBLE_EQ(watch.cpu_seconds, 0.75);
}

TEST_F(ClockTest, CpuTimeCountsMicroseconds) {
    at(0, 0, 1234567);
    const CpuTime t = get_cpu_time();
    EXPECT_EQ(t.ticks, 1234567);
    EXPECT_DOUBLE_EQ(t.seconds, 1.234567);
}

TEST_F(ClockTest, SectionTimePrintsTheElapsedDuration) {
    at(10, 0, 0);
    const WallTime start = get_wall_time();
    // Moves the clock 3.5 s past the start, so the printed duration is known exactly.
    at(13, 500000, 0);
    Console::ScopedCapture capture;
    Console::print_section_time("Radix Conversion", start);
    const std::string& t = capture.text();
    // rfind with position 0 can match at the very start alone, so this says the text begins with a
    // newline.
    EXPECT_EQ(t.rfind("\n", 0), 0u) << t;
    EXPECT_NE(t.find("Radix Conversion"), std::string::npos) << t;
    EXPECT_NE(t.find(":  "), std::string::npos) << t;
    EXPECT_NE(t.find("3.500 seconds"), std::string::npos) << t;
    capture.clear();
    Console::print_section_time_w(L"Wide Label", start);
    EXPECT_NE(capture.text().find("Wide Label"), std::string::npos) << capture.text();
    EXPECT_NE(capture.text().find("3.500 seconds"), std::string::npos) << capture.text();
}

using ClockDeathTest = ClockTest;

// Meant for the child process of a death test: it leaves the console pointing at two local
// objects, which is harmless as long as f ends the process. The empty input makes a wait for ENTER
// return at once instead of hanging the child.
template <class F>
void with_console_on_stderr(F f) {
    Console::FileOutput err(stderr);
    Console::ScriptedInput none(std::string{});
    Console::set_output(&err);
    Console::set_input(&none);
    f();
}

TEST_F(ClockDeathTest, StoppingAStoppedWatchIsFatal) {
    Stopwatch watch;
    EXPECT_EXIT(with_console_on_stderr([&] { watch.stop(); }), ::testing::ExitedWithCode(1),
                "Stopwatch is not running.");
    // The same error must follow a complete start and stop, not just a watch that was never
    // started.
    watch.start();
    watch.stop();
    EXPECT_EXIT(with_console_on_stderr([&] { watch.stop(); }), ::testing::ExitedWithCode(1),
                "Stopwatch is not running.");
}

TEST_F(ClockDeathTest, FailingTimeOfDayIsFatal) {
    // Set in the parent before the child runs, so the child's first time reading fails.
    clock.fail = true;
    EXPECT_EXIT(with_console_on_stderr([] { get_wall_time(); }), ::testing::ExitedWithCode(1),
                "Unable to access gettimeofday().");
}

TEST(SystemClock, DateTextHasTheAsctimeLayoutWithoutNewline) {
    // 'A' upper-case letter, 'a' lower-case, 'd' digit, '_' blank or digit; other characters literal.
    const std::string layout = "Aaa Aaa _d dd:dd:dd dddd";
    const std::string text = current_date_text();
    // The loop below indexes text by layout position, so a wrong length has to end the test here.
    ASSERT_EQ(text.size(), layout.size()) << "'" << text << "'";
    for (size_t i = 0; i < layout.size(); i++) {
        const char c = text[i];
        bool ok = false;
        switch (layout[i]) {
            case 'A': ok = c >= 'A' && c <= 'Z'; break;
            case 'a': ok = c >= 'a' && c <= 'z'; break;
            case 'd': ok = c >= '0' && c <= '9'; break;
            // asctime pads a one-digit day with a blank, as in "Jan  5".
            case '_': ok = c == ' ' || (c >= '0' && c <= '9'); break;
            default: ok = c == layout[i];
        }
        EXPECT_TRUE(ok) << "position " << i << " of '" << text << "'";
    }
}

TEST(SystemClock, WallTimeAgreesWithTheStandardClock) {
    const WallTime t = get_wall_time();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double std_seconds = std::chrono::duration<double>(now).count();
    EXPECT_GE(t.microseconds, 0);
    EXPECT_LE(t.microseconds, 999999);
    // A tolerance of one second absorbs the gap between the two readings while still catching a
    // wrong unit or epoch.
    EXPECT_NEAR(double(t.seconds) + 1e-6 * double(t.microseconds), std_seconds, 1.0);
}

TEST(SystemClock, FrequencyEstimateWaitsAtLeastASixteenthSecond) {
    // The steady clock is used because an adjustment of the system time must not alter the
    // measured wait.
    const auto begin = std::chrono::steady_clock::now();
    const uint64_t hz = estimate_cpu_frequency();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_GE(elapsed, 0.0625);
    // Any real time-stamp counter ticks at least at 100 MHz and below 100 GHz.
    EXPECT_GT(hz, 100000000u);
    EXPECT_LT(hz, 100000000000u);
}

TEST(SystemClock, TimeStampCounterAdvances) {
    const uint64_t a = read_time_stamp_counter();
    const uint64_t b = read_time_stamp_counter();
    EXPECT_GT(b, a);
}

TEST(TimeModuleLine, NamesPosixTime) {
    Console::ScopedCapture capture;
    // Switched off so that the line can be compared without escapes, and switched on again before
    // the check because the flag is shared by later tests.
    Console::colors_enabled = false;
    Time_module_info();
    Console::colors_enabled = true;
    EXPECT_EQ(capture.text(), "Time            POSIX\n");
}

}  // namespace
