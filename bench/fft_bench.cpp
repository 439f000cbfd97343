// Time of an FFT square and of an FFT product at every size row of the in-memory FFT range (products
// of 59 … 10241 words of 64 bits), single-threaded, with the Karatsuba time beside it at the small end.
// Runs the four-lane (AVX2) kernels where the processor has them, else the two-lane portable ones.
//
//   fft_bench [seconds per figure, default 0.05]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_timing.h"
#include "bignum/karatsuba.h"
#include "fft/fft_kernel_set.h"
#include "fft/fft_transform.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"

namespace {

using nb::test::AlignedBuffer;


}  // namespace

int main(int argc, char** argv) {
    const double budget = argc > 1 ? std::atof(argv[1]) : 0.05;
    nb::test::use_fastest_build();  // the AVX2 build where it runs, else the XOP build (or its stand-in)
    std::printf("FFT kernels: %s (%d lanes), one thread\n", nb::this_kernels().level, nb::this_kernels().fft->block_lanes);

    constexpr uint64_t kMaxBits = 655424;
    FFT_TwiddleBuilder builder(kMaxBits);
    AlignedBuffer table_buffer(builder.total_bytes);
    builder.build(table_buffer.bytes());
    const TwiddleTables tables{kMaxBits, 0x100000, table_buffer.bytes(), nullptr};

    std::mt19937_64 rng(1);
    std::printf("%10s %4s %3s %5s %8s %12s %12s %12s\n", "capacity", "odd", "k", "bits", "words64", "square us",
                "product us", "karatsuba us");
    for (int i = 0; i < fft_size_rows; i++) {
        const fft_size_row_t& row = fft_size_table[i];
        if (row.capacity < 59 * 64) continue;
        if (i > 0 && fft_size_table[i - 1].capacity >= kMaxBits) break;
        if (i > 0 && fft_size_table[i - 1].capacity == row.capacity) continue;
        const uint64_t words = row.capacity / 32;  // 32-bit words of the product
        std::vector<uint32_t> a(words / 2), b(words / 2), out(words);
        for (auto& x : a) x = uint32_t(rng());
        for (auto& x : b) x = uint32_t(rng());
        FFT_Transform t(row.capacity, &tables);
        AlignedBuffer scratch(fft_max_work_bytes(row.capacity));
        const double sq = seconds_per_call([&] { t.sqr(out.data(), a.data(), a.size(), scratch.p); }, budget / 5);
        const double mul = seconds_per_call(
            [&] { t.mul(out.data(), a.data(), a.size(), b.data(), b.size(), scratch.p); }, budget / 5);
        std::printf("%10u %4d %3d %5d %8llu %12.2f %12.2f", row.capacity, row.odd, row.k, row.bits,
                    static_cast<unsigned long long>(row.capacity / 64), sq * 1e6, mul * 1e6);
        if (words <= 16384) {
            std::vector<uint32_t> kscratch(karatsuba_mul_scratch_c32i(a.size(), b.size()));
            const double kara = seconds_per_call(
                [&] {
                    nmb_MULB_c32i_mul(a.data(), a.size(), b.data(), b.size(), out.data(), kscratch.data());
                },
                budget / 5);
            std::printf(" %12.2f", kara * 1e6);
        }
        std::printf("\n");
    }
    return 0;
}
