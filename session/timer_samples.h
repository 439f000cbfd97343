#pragma once
// The timer samples of a computation run and the check that the wall clock and the time-stamp counter
// agree over them. A run whose clock was tampered with (or whose counter is unreliable) shows up as a
// wall-clock interval that the counter does not confirm.

#include <cstdint>
#include <vector>

class ComputeSession;

struct TimerSample {
    uint64_t seconds;
    int32_t microseconds;
    uint64_t counter;  // time-stamp counter read right after the wall clock
};

struct TimerSamples {
    std::vector<TimerSample> samples;

    // Appends the wall clock and the counter read right after it.
    void record();

    // 0 passed, 1 failed, -1 unable to validate (an interval of zero, or no known counter rate).
    // `frequency` is the counter's ticks per second (0 when unknown); `total_time` the run's total seconds.
    static int sanity_check(const TimerSamples& samples, double total_time, uint64_t frequency);
    static int sanity_check(const TimerSamples& samples, const ComputeSession& session);
};
