#pragma once
// Timing of the benchmark programs: the best mean of five rounds, so other load on the machine (another
// job taking the core for a while) shows less in the figures.
#include <algorithm>
#include <chrono>
#include <cstdint>

// Seconds of one call of f: one call to warm up, then five rounds of at least round_seconds each.
template <class F>
double seconds_per_call(F&& f, double round_seconds) {
    using clock = std::chrono::steady_clock;
    f();
    double best = 1e30;
    for (int round = 0; round < 5; round++) {
        uint64_t calls = 0;
        const auto start = clock::now();
        double elapsed = 0;
        do {
            f();
            calls++;
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        } while (elapsed < round_seconds);
        best = std::min(best, elapsed / double(calls));
    }
    return best;
}
