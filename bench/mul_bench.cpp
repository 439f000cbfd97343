// Prints, single-threaded: the time of a product and of a square through the length dispatch for a
// range of lengths, and the schoolbook vs Karatsuba crossover of 64-bit and 32-bit words next to the
// thresholds of the build values. Run as the AVX2 build with the AVX2 kernels when the processor has them.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bignum/convolution.h"
#include "bignum/karatsuba.h"
#include "bignum/mul1.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"

namespace {

// Median-free simple timing: repeat until 0.05 s has passed, report the time per call.
template <typename F>
double seconds_per_call(F&& f) {
    using clock = std::chrono::steady_clock;
    uint64_t reps = 0;
    const auto t0 = clock::now();
    double elapsed = 0;
    do {
        f();
        ++reps;
        elapsed = std::chrono::duration<double>(clock::now() - t0).count();
    } while (elapsed < 0.05);
    return elapsed / static_cast<double>(reps);
}

template <typename W>
std::vector<W> random_words(uint64_t n, std::mt19937_64& rng) {
    std::vector<W> v(n);
    for (auto& w : v) w = static_cast<W>(rng());
    return v;
}

void dispatch_times(std::mt19937_64& rng) {
    std::printf("Products through the dispatch (64-bit words, 1 thread)\n");
    std::printf("%10s %6s %14s %14s\n", "words", "algo", "product us", "square us");
    // Past the BKT rows the FFT engine needs the twiddle tables of a computation: only BKT rows here.
    const uint64_t lengths[] = {4, 8, 16, 29, 32, 58};
    for (uint64_t total : lengths) {
        const uint64_t half = total / 2;
        const auto A = random_words<uint64_t>(total - half, rng), B = random_words<uint64_t>(half, rng);
        std::vector<uint64_t> out(total);
        try {
            const char* algo = conv_lookup_c64i(total).name;
            std::vector<uint8_t> scratch(conv_memory_c64i(total, 1, false));
            const double tp = seconds_per_call([&] {
                conv_mul_c64i(nullptr, out.data(), A.data(), total - half, B.data(), half, scratch.data(), 1);
            });
            const double ts = seconds_per_call(
                [&] { conv_sqr_c64i(nullptr, out.data(), B.data(), half, scratch.data(), 1); });
            std::printf("%10llu %6s %14.3f %14.3f\n", static_cast<unsigned long long>(total), algo, tp * 1e6,
                        ts * 1e6);
        } catch (const nm_exception& e) {
            std::printf("%10llu   (no engine for this length: code %d)\n", static_cast<unsigned long long>(total),
                        e.code);
        }
    }
}

// The Karatsuba kernel by itself at lengths past the BKT rows, for comparison with the dispatch.
void karatsuba_times(std::mt19937_64& rng) {
    std::printf("\nKaratsuba kernel alone (64-bit words, La = Lb = words / 2)\n");
    for (uint64_t total : {58ull, 116ull, 232ull, 464ull, 1000ull}) {
        const uint64_t h = total / 2;
        const auto A = random_words<uint64_t>(h, rng), B = random_words<uint64_t>(h, rng);
        std::vector<uint64_t> out(total), scratch(karatsuba_elm_scratch_c64i(h) + 16);
        const double t = seconds_per_call([&] { nmb_MULB_c64i_mul(out.data(), A.data(), h, B.data(), h, scratch.data()); });
        std::printf("%10llu words %12.3f us\n", static_cast<unsigned long long>(total), t * 1e6);
    }
}

// Karatsuba with the threshold set to n + 1 is the plain basecase at n; the first n where the Karatsuba
// split wins is the crossover.
void crossover(std::mt19937_64& rng) {
    std::printf("\nSchoolbook vs one Karatsuba level, equal-length products (us per product)\n");
    std::printf("%6s %12s %12s %12s %12s\n", "n", "c64i school", "c64i kara", "c32i school", "c32i kara");
    std::vector<uint64_t> s64(1 << 16);
    std::vector<uint32_t> s32(1 << 16);
    for (uint64_t n = 6; n <= 40; n += 2) {
        const auto a = random_words<uint64_t>(n, rng), b = random_words<uint64_t>(n, rng);
        const auto c = random_words<uint32_t>(n, rng), d = random_words<uint32_t>(n, rng);
        std::vector<uint64_t> o64(2 * n);
        std::vector<uint32_t> o32(2 * n);
        const double school64 = seconds_per_call([&] { Mul1_c64i(o64.data(), a.data(), n, b.data(), n); });
        const double kara64 = seconds_per_call([&] { nmb_MULB_c64i_elm(o64.data(), a.data(), b.data(), n, s64.data()); });
        const double school32 = seconds_per_call([&] { nmb_MULB_c32i_elmB(c.data(), d.data(), n, o32.data()); });
        const double kara32 = seconds_per_call([&] { nmb_MULB_c32i_elm(c.data(), d.data(), n, o32.data(), s32.data()); });
        std::printf("%6llu %12.4f %12.4f %12.4f %12.4f\n", static_cast<unsigned long long>(n), school64 * 1e6,
                    kara64 * 1e6, school32 * 1e6, kara32 * 1e6);
    }
    const nb::MulValues& v = nb::this_build().mul;
    std::printf("thresholds of %s: c64i mul %llu sqr %llu, c32i mul %llu sqr %llu\n", nb::this_build().name,
                static_cast<unsigned long long>(v.c64i_mul_threshold), static_cast<unsigned long long>(v.c64i_sqr_threshold),
                static_cast<unsigned long long>(v.c32i_mul_threshold), static_cast<unsigned long long>(v.c32i_sqr_threshold));
    std::printf("(below its threshold a kernel already is the basecase: compare the columns above it)\n");
}

}  // namespace

int main() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) {
        nb::test::set_kernels(nb::k_avx2::kernel_table());
    }
    nb::test::set_build(nb::BuildId::AVX2);
    std::printf("kernel set: %s\n\n", nb::this_kernels().level);
    std::mt19937_64 rng(12345);
    dispatch_times(rng);
    karatsuba_times(rng);
    crossover(rng);
    return 0;
}
