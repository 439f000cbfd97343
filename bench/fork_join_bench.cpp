// Why the thread layer keeps a pool of parked workers instead of starting a thread per fork: the time of one
// binary fork over T threads (fork_each shape: halves forked until one index each, the lowest index on the
// caller) with the pool's fork_join and with a new thread per fork (created and joined each time), for leaf
// work of a few sizes (medians). The overhead column is the time above the leaf's own time (one leaf alone).
//   bench_fork_join_bench [rounds]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/threads.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Work that the compiler cannot drop: `n` steps of a 64-bit LCG.
std::atomic<uint64_t> g_sink{0};
void leaf(uint64_t n) {
    uint64_t x = n + 1;
    for (uint64_t i = 0; i < n; i++) x = x * 6364136223846793005ull + 1442695040888963407ull;
    g_sink.fetch_add(x, std::memory_order_relaxed);
}

// fork_join with a thread created for the first task and joined after.
void spawned_fork_join(Threads::Task& a, Threads::Task& b) {
    Threads::Thread t;
    t.start(0, &a, 0);
    b.run(0);
    t.join();
}

// The median time of one call over `rounds` calls (a median, so that the preemptions of a busy machine do
// not decide the figure).
template <typename Body>
double median_seconds(int rounds, Body&& body) {
    body();  // warm-up: the pool's workers exist after this
    std::vector<double> t(rounds);
    for (int r = 0; r < rounds; r++) {
        const auto t0 = clock_type::now();
        body();
        t[r] = std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    std::nth_element(t.begin(), t.begin() + rounds / 2, t.end());
    return t[rounds / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::printf("One binary fork over T threads, median of %d rounds (microseconds per fork over all T)\n", rounds);
    std::printf("%7s %4s %12s %12s %12s %14s %14s\n", "leaf", "T", "leaf alone", "pool", "spawned", "pool overhead",
                "spawn overhead");
    for (uint64_t steps : {uint64_t(0), uint64_t(2000), uint64_t(20000), uint64_t(200000)}) {
        const double alone = median_seconds(rounds, [&] { leaf(steps); });
        for (uint64_t threads : {2, 4, 8}) {
            auto f = [&](uint64_t) { leaf(steps); };
            const double pool = median_seconds(rounds, [&] { Threads::fork_each(0, threads, f); });
            const double spawned =
                median_seconds(rounds, [&] { Threads::fork_each<decltype(f), spawned_fork_join>(0, threads, f); });
            std::printf("%7.1f %4llu %12.2f %12.2f %12.2f %14.2f %14.2f\n", alone * 1e6, (unsigned long long)threads,
                        alone * 1e6, pool * 1e6, spawned * 1e6, (pool - alone) * 1e6, (spawned - alone) * 1e6);
        }
    }
    return g_sink.load() == 42 ? 1 : 0;
}
