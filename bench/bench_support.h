#pragma once
// Timing shared by the bench programs.
#include <algorithm>
#include <chrono>

// The best wall time of f over at least min_runs and at most max_runs calls, stopping after min_runs
// once `seconds` have passed in all.
template <typename F>
double best_seconds(F&& f, int min_runs, int max_runs, double seconds) {
    using clock = std::chrono::steady_clock;
    double best = 1e30, total = 0;
    for (int r = 0; r < max_runs && (r < min_runs || total < seconds); r++) {
        const auto t0 = clock::now();
        f();
        const double s = std::chrono::duration<double>(clock::now() - t0).count();
        total += s;
        best = std::min(best, s);
    }
    return best;
}
