// The fork threshold of the binary-splitting recursions: the series step of several constants timed with
// the threshold (the fewest terms a range needs to fork to threads) at values around the program's own,
// at digit counts where ranges of those sizes fork.
//   bench_fork_threshold [-t threads] [-r rounds] [-s series] [threshold ...]
// (-s: only the series whose name starts with it, e.g. -s Pi.)
// Every round runs each threshold once, in turn, so that other work on the machine spreads over all of
// them; the median over the rounds is printed per threshold, and its ratio to the program's threshold.
// Runs as the AVX2 build with the fastest kernel set and the program's tables.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "constants/driver_context.h"
#include "constants/drivers_e.h"
#include "constants/summing_step.h"
#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"
#include "runtime/console.h"
#include "runtime/test_support/test_build.h"
#include "series/binary_splitting.h"
#include "series/series_classes.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace {

uint64_t words_for(uint64_t digits) { return (uint64_t(double(digits) * 0.8304820237218407) + 1) / 16 + 2; }

// Sums the P/Q series at ctx's precision, as its driver does before the division.
template <class Series>
void sum_series(const DriverContext& ctx, const Series& series) {
    BigFloat P, Q;
    sum_pq_series(ctx, series, 1.0, "", P, Q, [](BigFloat&, BigFloat&) {});
    free_words(Q);
    free_words(P);
}

struct Job {
    const char* name;
    uint64_t digits;
    std::function<void(const DriverContext&)> run;
};

double seconds_of(const Job& job, const DriverContext& ctx) {
    const auto t0 = std::chrono::steady_clock::now();
    {
        Console::ScopedCapture quiet;
        job.run(ctx);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* level = nb::test::use_fastest_build();
    register_fft_engines();
    register_vst_engines();
    uint64_t threads = 8, rounds = 9;
    std::string only;
    std::vector<uint64_t> thresholds;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc)
            threads = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
            rounds = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            thresholds.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (thresholds.empty()) thresholds = {125, 250, 500, 1000, 2000, 4000, 8000, uint64_t(1) << 40};
    if (std::find(thresholds.begin(), thresholds.end(), bsr::kForkTerms) == thresholds.end())
        thresholds.push_back(bsr::kForkTerms);

    const Series_Pi_Chudnovsky chudnovsky;
    const Series_Catalan_Lupas lupas;
    const Series_Catalan_Huvent huvent;
    const Series_Zeta3_AZ2 zeta3;
    std::vector<Job> jobs;
    for (uint64_t d : {20000, 50000, 200000, 1000000, 10000000})
        jobs.push_back({"Pi (Chudnovsky)", d, [&](const DriverContext& c) { sum_series(c, chudnovsky); }});
    for (uint64_t d : {10000, 50000, 200000})
        jobs.push_back({"Catalan (Lupas)", d, [&](const DriverContext& c) { sum_series(c, lupas); }});
    for (uint64_t d : {20000, 100000})
        jobs.push_back({"Catalan (Huvent)", d, [&](const DriverContext& c) { sum_series(c, huvent); }});
    for (uint64_t d : {20000, 100000})
        jobs.push_back({"Zeta(3)", d, [&](const DriverContext& c) { sum_series(c, zeta3); }});
    for (uint64_t d : {50000, 300000})
        jobs.push_back({"e (whole)", d, [&](const DriverContext& c) {
                            BigFloat e;
                            compute_e_B(e, c, false);
                            free_words(e);
                        }});

    std::printf("Series step by fork threshold, kernels %s, %llu threads, median of %llu rounds (ms; x = time / "
                "time at %llu)\n",
                level, (unsigned long long)threads, (unsigned long long)rounds, (unsigned long long)bsr::kForkTerms);
    std::printf("%-18s %9s", "series", "digits");
    for (uint64_t t : thresholds) {
        if (t >= (uint64_t(1) << 40))
            std::printf(" %14s", "no fork");
        else
            std::printf(" %14llu", (unsigned long long)t);
    }
    std::printf("\n");
    for (const Job& job : jobs) {
        if (std::string(job.name).rfind(only, 0) != 0) continue;
        const uint64_t p = words_for(job.digits);
        const uint64_t bits = (p + 100) * 128;
        char* buffer =
            static_cast<char*>(std::aligned_alloc(32, (twiddle_tables_bytes(bits) + 63) & ~uint64_t(63)));
        TwiddleTables tables{};
        build_twiddle_tables(tables, buffer, bits);
        const DriverContext ctx{&tables, p, threads, nullptr, nullptr, nullptr};
        seconds_of(job, ctx);  // warm-up: page faults of the first allocations
        std::vector<std::vector<double>> times(thresholds.size());
        for (uint64_t r = 0; r < rounds; r++) {
            for (size_t i = 0; i < thresholds.size(); i++) {
                bsr::g_fork_terms = thresholds[i];
                times[i].push_back(seconds_of(job, ctx));
            }
        }
        bsr::g_fork_terms = bsr::kForkTerms;
        const auto own_at = std::find(thresholds.begin(), thresholds.end(), bsr::kForkTerms);
        const size_t own = size_t(own_at - thresholds.begin());
        const double base = median(times[own]);
        std::printf("%-18s %9llu", job.name, (unsigned long long)job.digits);
        for (size_t i = 0; i < thresholds.size(); i++) {
            const double m = median(times[i]);
            std::printf(" %8.2f %5.2fx", m * 1e3, m / base);
        }
        std::printf("\n");
        std::fflush(stdout);
        std::free(buffer);
    }
    return 0;
}
