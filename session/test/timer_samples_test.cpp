/*
 * Checks the verdicts of TimerSamples::sanity_check on hand-made samples, then that record()
 * appends plausible readings of the real clocks. The synthetic cases build counter values with
 * ticks() at the rate kF stands for, so they read as wall seconds against counter seconds. Only
 * the last test depends on the machine, so it asserts order and range, not exact values.
 */
#include "session/timer_samples.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::vector<TimerSample> samples;
    double total_time;
    uint64_t frequency;
    int expected;
};

// Counter ticks for a time in seconds at a frequency f: the check divides by f + 1.
uint64_t ticks(double seconds, uint64_t f) { return uint64_t(seconds * double(f + 1)); }

constexpr uint64_t kF = 999'999'999;  // f + 1 = 1e9

}  // namespace

TEST(TimerSanityCheck, VerdictsTable) {
    // total_time only picks the rule and is not compared with the samples: 16 s of wall time
    // against 16.15 s of counter leaves a gap of 0.15 and a ratio of about 0.9907, which passes at
    // a total of 16.0 and fails at 15.999.
    const Case cases[] = {
        {"no samples", {}, 100, kF, 0},
        {"single sample", {{100, 0, 5}}, 100, kF, 0},
        {"clocks agree", {{100, 0, 0}, {110, 500000, ticks(10.5, kF)}}, 10.5, kF, 0},
        {"wall stands still", {{100, 0, 0}, {100, 0, ticks(1, kF)}, {200, 0, ticks(100, kF)}}, 100, kF, -1},
        {"counter stands still", {{100, 0, 7}, {101, 0, 7}}, 1, kF, -1},
        {"short run gap above 0.1", {{100, 0, 0}, {110, 0, ticks(10.2, kF)}}, 10, kF, 1},
        {"short run gap of 0.09", {{100, 0, 0}, {110, 0, ticks(10.09, kF)}}, 10, kF, 0},
        {"long run gap and ratio below 0.99", {{100, 0, 0}, {200, 0, ticks(102, kF)}}, 100, kF, 1},
        {"long run gap but ratio 0.995", {{100, 0, 0}, {300, 0, ticks(201, kF)}}, 200, kF, 0},
        {"total exactly 16 uses the long rule", {{100, 0, 0}, {116, 0, ticks(16.15, kF)}}, 16.0, kF, 0},
        {"just below 16 uses the short rule", {{100, 0, 0}, {116, 0, ticks(16.15, kF)}}, 15.999, kF, 1},
        {"microseconds borrow a second", {{100, 900000, 0}, {102, 100000, ticks(1.2, kF)}}, 1.2, kF, 0},
        {"best ratio over all samples passes",
         {{100, 0, 0}, {120, 0, ticks(21, kF)}, {400, 0, ticks(301, kF)}},
         300, kF, 0},
        // Raw ticks against seconds would fail nearly every run that did not detect the frequency.
        {"unknown frequency cannot be validated", {{100, 0, 0}, {103, 0, 3}}, 3, 0, -1},
        {"unknown frequency, clocks far apart", {{100, 0, 0}, {103, 0, 9000000000}}, 3, 0, -1},
    };
    for (const Case& c : cases) {
        TimerSamples s;
        s.samples = c.samples;
        EXPECT_EQ(TimerSamples::sanity_check(s, c.total_time, c.frequency), c.expected) << c.name;
    }
}

TEST(TimerSanityCheck, GapIsMeasuredAgainstTheFirstSample) {
    // Each step drifts 0.06 s from its predecessor: only the comparison with the first sample sees
    // 0.12 s in total.
    TimerSamples s;
    s.samples = {{100, 0, 0}, {101, 0, ticks(1.06, kF)}, {102, 0, ticks(2.12, kF)}};
    EXPECT_EQ(TimerSamples::sanity_check(s, 2, kF), 1);
}

TEST(TimerSamplesRecord, SamplesAdvanceWithTheClocks) {
    TimerSamples s;
    s.record();
    s.record();
    // Asserted, not just expected, since the lines below index both samples.
    ASSERT_EQ(s.samples.size(), 2u);
    // Compared as whole microseconds, because the microseconds field alone drops when a second
    // rolls over; equality passes, as both readings may fall in the same microsecond.
    EXPECT_GE(s.samples[1].seconds * 1000000 + uint64_t(s.samples[1].microseconds),
              s.samples[0].seconds * 1000000 + uint64_t(s.samples[0].microseconds));
    EXPECT_GE(s.samples[1].counter, s.samples[0].counter);
    EXPECT_GE(s.samples[0].microseconds, 0);
    EXPECT_LT(s.samples[0].microseconds, 1000000);
}
