#pragma once
// Timing and buffers shared by the bench programs.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "runtime/heap.h"

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A 64-byte aligned block of at least 64 bytes.
struct Block {
    void* p;
    explicit Block(uint64_t bytes) : p(aligned_malloc(bytes < 64 ? 64 : bytes, 64)) {}
    ~Block() { aligned_free(p); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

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
