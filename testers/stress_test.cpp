/*
 * Stress-tests one multiplication algorithm by squaring a fixed operand on many threads and
 * comparing residues. run_stress_test finds the longest length that fits, lays out tables, operand
 * and thread areas in the caller's block, and then starts the threads once per period. The tables
 * and the operand are shared and only read by the task's own code, while each thread writes to its
 * own area and its own result slot. Between periods the main thread prints progress, looks for
 * failures and checks the time.
 */
#include "testers/stress_test.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bignum/convolution_descriptors.h"
#include "fft/fft_twiddles.h"
#include "runtime/align.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/hash.h"
#include "runtime/text_format.h"
#include "runtime/threads.h"
#include "testers/cubic_pattern.h"
#include "testers/rate_report.h"

namespace {

// Not owned: an installed set must stay alive until another one, or null, is installed.
const StressAlgorithms* installed_algorithms = nullptr;

using nb::round32;

template <typename T>
T* align32(void* p) {
    // Rounds up to a multiple of 32: 0x1001 becomes 0x1020, and an aligned address stays as it is.
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
}

// Shows why kStressMinLength is 8: L = 7 gives 3, rounded down to 0 words, while L = 8 gives 4.
// The square takes 2n words, which never exceeds L.
uint64_t operand_words(uint64_t L) { return (L / 2) & ~uint64_t(3); }

void print_test_line(const ConvolutionAlgorithm_c64i& algorithm, const char* text) {
    Console::print(std::string(algorithm.name) + " Test: ", ' ');
    Console::println(text, 'R');
    Console::apply_color('w');
}

// One thread's period: square the operand until the period is over, each square checked by its residue.
class StressSquareTask : public Threads::Task {
public:
    const ConvolutionAlgorithm_c64i& algorithm;
    const TwiddleTables& tables;
    const uint64_t* x;
    char* areas;
    uint64_t area_bytes;
    uint64_t n;
    double period;
    // One slot per thread, so no lock is needed. The elements are int because neighbouring
    // elements of a vector of bool may share a byte, and writing them from several threads would
    // be a data race.
    std::vector<int> failed;

    StressSquareTask(const ConvolutionAlgorithm_c64i& a, const TwiddleTables& t, const uint64_t* x_, char* areas_,
                     uint64_t area_bytes_, uint64_t n_, double period_, uint64_t threads)
        : algorithm(a), tables(t), x(x_), areas(areas_), area_bytes(area_bytes_), n(n_), period(period_),
          failed(threads, 0) {}

    // To be called only when no thread is still running, since the slots are read without
    // synchronization.
    bool any_failed() const { return std::find(failed.begin(), failed.end(), 1) != failed.end(); }

    void run(uint64_t k) override {
        // The square takes 16n bytes, at most the 8L the plan sets aside for it, so the scratch
        // behind it still has the full algorithm.memory(L, threads) bytes.
        auto* out = reinterpret_cast<uint64_t*>(areas + k * area_bytes);
        void* scratch = out + 2 * n;
        uint64_t h = 0;
        m61_hash_u64(&h, x, n, 0);
        // Residues multiply like the numbers themselves, so the square must have the residue h *
        // h. The operand never changes, so this is computed once per period.
        const uint64_t expected = m61_mul(h, h);
        RateReport clock(nullptr, period);
        int outcome = 0;
        try {
            do {
                // Both factors are the same x, which makes this a square. Each pass overwrites the
                // previous result.
                algorithm.mul(&tables, out, x, n, x, n, scratch, 1);
                uint64_t got = 0;
                m61_hash_u64(&got, out, 2 * n, 0);
                ++clock.count;
                if (got != expected) {
                    outcome = 1;
                    break;
                }
            } while (clock.time_left());
        } catch (const nm_exception&) {
            outcome = 1;
        }
        failed[k] = outcome;
    }
};

}  // namespace

StressAlgorithms stress_algorithms() {
    if (installed_algorithms) return *installed_algorithms;
    const ConvolutionSetT<uint64_t>& set = build_convolution().c64i;
    return {&set.bkt, &set.fft, &set.hnt, &set.vst};
}

const StressAlgorithms* set_stress_algorithms(const StressAlgorithms* algorithms) {
    const StressAlgorithms* previous = installed_algorithms;
    installed_algorithms = algorithms;
    return previous;
}

bool stress_algorithm_available(const ConvolutionAlgorithm_c64i& algorithm) {
    using InMemory = FFT_AlgorithmT<uint64_t>;
    using OutOfCore = SwapEngineAlgorithmT<uint64_t>::Base;
    // A descriptor of neither engine-backed kind needs no engine and counts as available.
    if (const auto* a = dynamic_cast<const InMemory*>(&algorithm)) return a->engine.load() != nullptr;
    if (const auto* a = dynamic_cast<const OutOfCore*>(&algorithm)) return a->engine.load() != nullptr;
    return true;
}

StressMemoryPlan stress_test_memory(const ConvolutionAlgorithm_c64i& algorithm, uint64_t L, uint64_t threads) {
    StressMemoryPlan plan;
    // Bytes for L = 1000: the square takes 8000, and the operand of 500 words takes the 4000 that
    // the total adds as 4 * L.
    plan.thread_area_bytes = round32(8 * L + algorithm.memory(L, threads));
    plan.total_bytes = round32(algorithm.tables_size(64 * L) + threads * plan.thread_area_bytes + 4 * L);
    return plan;
}

// Doubles hi until it reaches the memory or the algorithm's limit, then bisects between lo and hi.
// This relies on the plan growing with L. Throughout, lo is 0 or a length that fits, and hi is
// left out of the result.
uint64_t stress_test_max_length(const ConvolutionAlgorithm_c64i& algorithm, uint64_t memory, uint64_t threads) {
    const auto total = [&](uint64_t L) { return stress_test_memory(algorithm, L, threads).total_bytes; };
    const auto fits = [&](uint64_t L) { return total(L) <= memory; };
    const uint64_t B = algorithm.max_bits;
    uint64_t hi = 256;
    for (;;) {
        hi *= 2;
        if (64 * hi > B) {
            // One past the longest permitted length: with max_bits = 64000, hi stops at 1001 and
            // the result can be at most 1000.
            hi = B / 64 + 1;
            break;
        }
        if (total(hi) >= memory) break;
    }
    uint64_t lo = 0;
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (fits(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (lo >= kStressMinLength && fits(lo)) return lo;
    print_test_line(algorithm, "Insufficient memory to run this test.");
    return 0;
}

StressResult run_stress_test(const ConvolutionAlgorithm_c64i& algorithm, void* block, uint64_t memory,
                             uint64_t threads, double seconds) {
    const std::string name = algorithm.name;
    if (!stress_algorithm_available(algorithm)) {
        print_test_line(algorithm, "Not available in this build.");
        return StressResult::not_run;
    }
    // With 0 threads no square would be checked, yet the test would pass.
    threads = std::max<uint64_t>(threads, 1);
    const uint64_t L = stress_test_max_length(algorithm, memory, threads);
    if (L == 0) return StressResult::not_run;
    const uint64_t n = operand_words(L);
    const StressMemoryPlan plan = stress_test_memory(algorithm, L, threads);

    Console::print("Preparing " + name + " Test...", ' ');
    // Clears the whole block and not just the planned part, so nothing from the preceding
    // algorithm's test remains.
    std::memset(block, 0, memory);
    TwiddleTables tables{};
    // Table sizes are multiples of 32 bytes in practice; aligning keeps the plan's total either way.
    auto* x = align32<uint64_t>(algorithm.build_tables(tables, 64 * L, block));
    fill_cubic_pattern(x, n, 0);
    // The areas start right behind the operand. As n is a multiple of 4 words and the area size a
    // multiple of 32 bytes, each thread's area is 32-byte aligned like x.
    StressSquareTask task(algorithm, tables, x, reinterpret_cast<char*>(x + n), plan.thread_area_bytes, n,
                          std::min(kStressPeriodSeconds, seconds), threads);

    Console::clear_line(79);
    const WallTime start = get_wall_time();
    bool failed = false;
    // Time is checked only between periods, so a test can overrun: 120 seconds take eight periods
    // of 16, because 112 seconds have passed after the seventh.
    for (uint64_t p = 0;; ++p) {
        // The first period always runs: a test that checked nothing must not pass.
        if (p > 0 && !(seconds > seconds_between(get_wall_time(), start))) break;
        Console::print_label_i64_grouped(name + " Test", int64_t(p), 'G');
        Console::print("  Elapsed Time: ", ' ');
        Console::print_duration('T', seconds_between(get_wall_time(), start));
        Threads::parallel_run_spawned(task, 0, threads, 0);
        Console::clear_line(79);
        // One failing thread is enough to end the test, but only after the period is over for the
        // others too.
        if (task.any_failed()) {
            failed = true;
            break;
        }
    }
    Console::print(name + " Test: ", ' ');
    Console::print_pass_fail(!failed);
    Console::print("  Test Time: ", ' ');
    Console::println_duration('T', seconds_between(get_wall_time(), start));
    return failed ? StressResult::failed : StressResult::passed;
}
