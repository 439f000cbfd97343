// Prints the time of an HNT product of two n-word operands (32-bit words) next to the FFT and the VST
// product of the same length, on one thread and on all threads, for n from 10^4 up. The shape the HNT
// picks (k, m, ring words) is printed with it. Every result is checked by its residue modulo 2^61 - 1,
// so a wrong product is never printed as a time. Runs as the build this processor runs best (AVX2 build
// values and kernels when it has them).
//
//   bench_hnt_bench [max words] [threads] [min words] [hnt]   (hnt: the HNT column only, for profiling)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bignum/convolution_descriptors.h"
#include "fft/fft_transform.h"
#include "hnt/hnt_sizes.h"
#include "hnt/hnt_transform.h"
#include "runtime/hash.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace {

// The computation's twiddle tables: FFT set, the HNT elements' exact lengths, VST tables.
struct Tables {
    nb::test::AlignedBuffer buffer;
    TwiddleTables tables{};
    explicit Tables(uint64_t bits) : buffer(twiddle_tables_bytes(bits)) { build_twiddle_tables(tables, buffer.bytes(), bits); }
};

uint64_t hash(const std::vector<uint32_t>& w) {
    uint64_t h = 0;
    m61_hash_u32(&h, w.data(), w.size(), 0);
    return h;
}

// Time of one product through a transform object, or -1 when it is wrong.
double time_product(ConvolutionTransform& t, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                    uint64_t want) {
    nb::test::AlignedBuffer scratch(2 * t.operand_bytes + t.scratch_bytes);
    std::vector<uint32_t> out(a.size() + b.size());
    const double s = best_seconds([&] { t.mul(out.data(), a.data(), a.size(), b.data(), b.size(), scratch.p); }, 1, 5, 0.5);
    return hash(out) == want ? s : -1;
}

void print_time(double s) {
    if (s < 0) {
        std::printf("     WRONG");
    } else if (s == 0) {
        std::printf("         -");
    } else {
        std::printf(" %9.4f", s);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4000000;
    const uint64_t all = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::thread::hardware_concurrency();
    const uint64_t min_words = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10000;
    const bool only_hnt = argc > 4;
    const char* level = nb::test::use_fastest_build();
    register_fft_engines();
    register_hnt_engines();
    register_vst_engines();
    std::printf("HNT, FFT and VST products of two n-word operands (32-bit words), seconds (best of up to 5)\n");
    std::printf("build values %s, kernels %s; threads 1 and %llu\n\n", nb::this_build().name, level,
                (unsigned long long)all);
    std::printf("%10s %4s %6s %6s | %9s %9s %9s | %9s %9s %9s\n", "n", "k", "m", "ring", "HNT 1t", "FFT 1t",
                "VST 1t", "HNT Nt", "FFT Nt", "VST Nt");
    std::mt19937_64 rng(1);
    for (uint64_t n = min_words; n <= max_words; n = n * 5 / 2) {
        const uint64_t bits = 64 * n;
        Tables tables(bits);
        std::vector<uint32_t> a(n), b(n);
        for (auto& w : a) w = uint32_t(rng());
        for (auto& w : b) w = uint32_t(rng());
        const uint64_t want = m61_mul(hash(a), hash(b));
        HNTParams p;
        hnt_select_params(p, bits);
        std::printf("%10llu %4llu %6llu %6llu |", (unsigned long long)n, (unsigned long long)p.k,
                    (unsigned long long)p.m, (unsigned long long)p.n);
        for (uint64_t threads : {uint64_t(1), all}) {
            HNT_Transform hnt(bits, threads, &tables.tables);
            print_time(time_product(hnt, a, b, want));
            // The FFT runs on one thread whatever the count: its figure stands in the first half only.
            if (!only_hnt && threads == 1 && bits <= tables.tables.fft_bits) {
                FFT_Transform fft(bits, &tables.tables);
                print_time(time_product(fft, a, b, want));
            } else {
                print_time(0);
            }
            if (!only_hnt && bits >= vst_table_threshold_bits) {
                vst_length_t len;
                vst_find_length(len, bits);
                VST_Transform vst(len, threads, &tables.tables);
                print_time(time_product(vst, a, b, want));
            } else {
                print_time(0);  // not asked for, or the computation's tables hold no VST part this short
            }
            if (threads == 1) std::printf(" |");
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
