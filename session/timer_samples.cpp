/*
 * Pairs readings of the wall clock and the time-stamp counter and judges whether both measured the
 * same intervals. The check keeps the largest gap and the best ratio over the samples, then
 * applies limits that depend on the run's length.
 */
#include "session/timer_samples.h"

#include <algorithm>

#include "runtime/clock.h"
#include "session/compute_session.h"

void TimerSamples::record() {
    WallTime now = get_wall_time();
    uint64_t counter = read_time_stamp_counter();
    samples.push_back({uint64_t(now.seconds), int32_t(now.microseconds), counter});
}

int TimerSamples::sanity_check(const TimerSamples& samples, double total_time, uint64_t frequency) {
    const std::vector<TimerSample>& s = samples.samples;
    // Without the counter's rate its ticks cannot be compared with seconds.
    if (frequency == 0) return -1;
    if (s.size() < 2) return 0;
    const double rate = double(frequency + 1);
    double gap = 0;
    double ratio = 0;
    for (std::size_t i = 1; i < s.size(); i++) {
        // Against the first sample, so small errors of single readings do not add up.
        uint64_t whole = s[i].seconds - s[0].seconds;
        int64_t micro = int64_t(s[i].microseconds) - int64_t(s[0].microseconds);
        // From 100.9 s to 102.1 s the differences are 2 s and -800000 us, which become 1 s and
        // 200000 us.
        if (micro < 0) {
            micro += 1000000;
            whole -= 1;
        }
        double wall = double(whole) + double(micro) * 1e-6;
        double counter = double(s[i].counter - s[0].counter) / rate;
        double lo = std::min(wall, counter);
        double hi = std::max(wall, counter);
        // Also keeps the ratio below from being 0 / 0 when neither clock moved.
        if (lo == 0) return -1;
        gap = std::max(gap, hi - lo);
        ratio = std::max(ratio, lo / hi);
    }
    if (total_time < 16.0) return gap > 0.1 ? 1 : 0;
    // A long run fails only past both limits: 200 s against 201 s has a gap of 1 s but a ratio of
    // 0.995, so it passes.
    if (gap <= 0.1) return 0;
    return ratio < 0.99 ? 1 : 0;
}

int TimerSamples::sanity_check(const TimerSamples& samples, const ComputeSession& session) {
    return sanity_check(samples, session.total_time, session.cpu_frequency);
}
