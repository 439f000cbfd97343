// Prints the thread scaling of products through the length dispatch, from the FFT rows into the VST
// rows: per length (64-bit words of the product) the algorithm, the time on one thread and on N
// threads, and for the VST rows the transform's levels and the threads it uses. Products of these
// sizes make up the series of the constants, so their scaling bounds the series' own.
//   bench_mul_scaling [max words] [threads] [min words] [repeats]
// With repeats: only the smallest length on N threads, that many times in a row (for a profiler).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bignum/basic_int.h"
#include "bignum/convolution.h"
#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"
#include "runtime/hash.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"
#include "vst/vst_lengths.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace {

using nb::test::AlignedBuffer;

uint64_t hash64(const std::vector<uint64_t>& w) { return nb_m61::hash_words(w.data(), w.size()); }

}  // namespace

int main(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000;
    uint64_t all = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::thread::hardware_concurrency();
    if (all == 0) all = 1;
    const uint64_t min_words = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 4096;
    const char* level = nb::test::use_fastest_build();
    register_fft_engines();
    register_vst_engines();
    const uint64_t bits = max_words * 64 + 4096;
    AlignedBuffer table_buffer(twiddle_tables_bytes(bits));
    TwiddleTables tables{};
    build_twiddle_tables(tables, static_cast<char*>(table_buffer.p), bits);
    std::mt19937_64 rng(7);
    if (argc > 4) {
        const uint64_t total = min_words, half = total / 2, reps = std::strtoull(argv[4], nullptr, 10);
        std::vector<uint64_t> a(total - half), b(half), out(total);
        for (auto& w : a) w = rng();
        for (auto& w : b) w = rng();
        AlignedBuffer scratch(conv_memory_c64i(total, all, false));
        const auto t0 = std::chrono::steady_clock::now();
        for (uint64_t r = 0; r < reps; r++)
            conv_mul_c64i(&tables, out.data(), a.data(), total - half, b.data(), half, scratch.p, all);
        std::printf("%.6f s per product\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(reps));
        if (hash64(out) != m61_mul(hash64(a), hash64(b))) std::printf("  WRONG PRODUCT\n");
        return 0;
    }
    std::printf("Products of two n/2-word operands through the dispatch, kernels %s; seconds; scaling = 1 thread / "
                "%llu threads\n",
                level, (unsigned long long)all);
    std::printf("%10s %5s %11s %11s %8s   %s\n", "words", "algo", "1 thread", "N threads", "scaling",
                "VST levels A/B, threads");
    for (uint64_t total = min_words; total <= max_words; total = total * 3 / 2) {
        const uint64_t half = total / 2;
        std::vector<uint64_t> a(total - half), b(half), out(total);
        for (auto& w : a) w = rng();
        for (auto& w : b) w = rng();
        const uint64_t want = m61_mul(hash64(a), hash64(b));
        double t[2];
        const uint64_t counts[2] = {1, all};
        for (int i = 0; i < 2; i++) {
            AlignedBuffer scratch(conv_memory_c64i(total, counts[i], false));
            t[i] = best_seconds(
                [&] { conv_mul_c64i(&tables, out.data(), a.data(), total - half, b.data(), half, scratch.p, counts[i]); },
                3, 20, 0.2);
            if (hash64(out) != want) std::printf("  WRONG PRODUCT at %llu words\n", (unsigned long long)total);
        }
        const char* algo = conv_lookup_c64i(total).name;
        std::printf("%10llu %5s %11.6f %11.6f %8.2f", (unsigned long long)total, algo, t[0], t[1], t[0] / t[1]);
        vst_length_t len;
        if (std::string(algo) == "VST") {
            vst_find_length(len, total * 64);
            VST_Transform v(len, all, &tables);
            std::printf("   %llu/%llu, %llu", (unsigned long long)v.outer_levels, (unsigned long long)v.input_levels,
                        (unsigned long long)v.threads);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
