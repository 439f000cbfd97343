// Prints, single-threaded: the time of a product and of a square through the length dispatch from a few
// words past the Karatsuba rows into the FFT rows, the Karatsuba kernel alone, and the schoolbook vs
// Karatsuba crossover of 64-bit and 32-bit words next to the thresholds of the build values. Runs as the
// AVX2 build (with the AVX2 kernels when the processor has them), its FFT engine registered and the
// twiddle tables built for the longest product, as a computation does: the FFT rows read their roots
// from those tables, so a dispatch past the Karatsuba rows needs them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_timing.h"
#include "bignum/convolution.h"
#include "bignum/karatsuba.h"
#include "bignum/mul1.h"
#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"

namespace {

using nb::test::AlignedBuffer;

// Rounds of at least 0.01 s each.
constexpr double kRound = 0.01;

template <typename W>
std::vector<W> random_words(uint64_t n, std::mt19937_64& rng) {
    std::vector<W> v(n);
    for (auto& w : v) w = static_cast<W>(rng());
    return v;
}

constexpr uint64_t kMaxWords = 10241;  // the last FFT row of 64-bit words in the AVX2 build

struct Timing {
    double product_us = -1, square_us = -1;
};

// Product of total/2 x total/2 words and square of total/2 words through the dispatch.
Timing dispatch_time(const TwiddleTables* tables, uint64_t total, std::mt19937_64& rng) {
    const uint64_t half = total / 2;
    const auto A = random_words<uint64_t>(total - half, rng), B = random_words<uint64_t>(half, rng);
    std::vector<uint64_t> out(total);
    AlignedBuffer scratch(conv_memory_c64i(total, 1, false));
    Timing t;
    t.product_us = 1e6 * seconds_per_call([&] {
        conv_mul_c64i(tables, out.data(), A.data(), total - half, B.data(), half, scratch.p, 1);
    }, kRound);
    t.square_us =
        1e6 * seconds_per_call([&] { conv_sqr_c64i(tables, out.data(), B.data(), half, scratch.p, 1); }, kRound);
    return t;
}

void dispatch_times(const TwiddleTables* tables, std::mt19937_64& rng) {
    std::printf("Products through the dispatch (64-bit words, 1 thread)\n");
    std::printf("%10s %6s %14s %14s\n", "words", "algo", "product us", "square us");
    const uint64_t lengths[] = {4, 8, 16, 29, 32, 58, 59, 116, 232, 464, 1000, 2000, 5000, kMaxWords};
    for (uint64_t total : lengths) {
        const Timing t = dispatch_time(tables, total, rng);
        std::printf("%10llu %6s %14.3f %14.3f\n", static_cast<unsigned long long>(total),
                    conv_lookup_c64i(total).name, t.product_us, t.square_us);
    }
    std::printf("\n");
    for (uint64_t total : {uint64_t(58), uint64_t(464)}) {
        const Timing t = dispatch_time(tables, total, rng);
        std::printf("%llu-word product (%s): %.3f us\n", static_cast<unsigned long long>(total),
                    conv_lookup_c64i(total).name, t.product_us);
    }
}

// The Karatsuba kernel by itself at lengths past the BKT rows, for comparison with the dispatch.
void karatsuba_times(std::mt19937_64& rng) {
    std::printf("\nKaratsuba kernel alone (64-bit words, La = Lb = words / 2)\n");
    for (uint64_t total : {58ull, 116ull, 232ull, 464ull, 1000ull}) {
        const uint64_t h = total / 2;
        const auto A = random_words<uint64_t>(h, rng), B = random_words<uint64_t>(h, rng);
        std::vector<uint64_t> out(total), scratch(karatsuba_elm_scratch_c64i(h) + 16);
        const double t =
            seconds_per_call([&] { nmb_MULB_c64i_mul(out.data(), A.data(), h, B.data(), h, scratch.data()); }, kRound);
        std::printf("%10llu words %12.3f us\n", static_cast<unsigned long long>(total), t * 1e6);
    }
}

// ---- One Karatsuba level over a basecase, to find where splitting starts to pay ----

template <typename W>
using Wide = std::conditional_t<sizeof(W) == 8, unsigned __int128, uint64_t>;

// out[0, n) = |x - y| over n words; returns 1 when x < y.
template <typename W>
int abs_diff(W* out, const W* x, const W* y, uint64_t n) {
    int less = 0;
    for (uint64_t i = n; i-- > 0;)
        if (x[i] != y[i]) {
            less = x[i] < y[i];
            break;
        }
    const W* a = less ? y : x;
    const W* b = less ? x : y;
    W borrow = 0;
    for (uint64_t i = 0; i < n; i++) {
        const W d = a[i] - b[i] - borrow;
        borrow = (a[i] < b[i]) || (a[i] - b[i] < borrow);
        out[i] = d;
    }
    return less;
}

// out[0, 2n) = a x b with one split into halves of h = ceil(n / 2) words, each half product by `base`.
// tmp holds 8h + 4 words.
template <typename W, typename Base>
void karatsuba_one_level(W* out, const W* a, const W* b, uint64_t n, W* tmp, Base base) {
    const uint64_t h = (n + 1) / 2, l = n - h;
    W* ah = tmp;          // high halves zero-extended to h words
    W* bh = ah + h;
    W* da = bh + h;       // |lo - hi|
    W* db = da + h;
    W* mid = db + h;      // 2h + 2 words
    W* dd = mid + 2 * h + 2;  // 2h words (shares no word with the others: 8h + 2 in all)
    std::memset(ah, 0, 2 * h * sizeof(W));
    std::memcpy(ah, a + h, l * sizeof(W));
    std::memcpy(bh, b + h, l * sizeof(W));
    const int sa = abs_diff(da, a, ah, h), sb = abs_diff(db, b, bh, h);
    std::memset(out, 0, 2 * n * sizeof(W));
    base(out, a, b, h);
    if (l > 0) base(out + 2 * h, a + h, b + h, l);
    base(dd, da, db, h);
    // mid = lo^2 + hi^2 -/+ |da| |db| (the middle term is never negative).
    Wide<W> acc = 0;
    for (uint64_t i = 0; i < 2 * h + 2; i++) {
        acc += (i < 2 * h ? Wide<W>(out[i]) : 0) + (i < 2 * l ? Wide<W>(out[2 * h + i]) : 0);
        mid[i] = static_cast<W>(acc);
        acc >>= 8 * sizeof(W);
    }
    W c = 0;
    for (uint64_t i = 0; i < 2 * h + 2; i++) {
        const W x = i < 2 * h ? dd[i] : 0;
        if (sa == sb) {
            const W r = mid[i] - x - c;
            c = (mid[i] < x) || (mid[i] - x < c);
            mid[i] = r;
        } else {
            const Wide<W> s = Wide<W>(mid[i]) + x + c;
            mid[i] = static_cast<W>(s);
            c = static_cast<W>(s >> (8 * sizeof(W)));
        }
    }
    Wide<W> carry = 0;
    for (uint64_t i = 0; h + i < 2 * n; i++) {
        carry += Wide<W>(out[h + i]) + (i < 2 * h + 2 ? mid[i] : 0);
        out[h + i] = static_cast<W>(carry);
        carry >>= 8 * sizeof(W);
    }
}

// Times schoolbook and one level over it for equal lengths; returns the first n from which the split
// wins at three lengths in a row (0 when it never does).
template <typename W, typename School>
uint64_t crossover_of(const char* label, School school, std::mt19937_64& rng) {
    std::printf("\n%s: schoolbook vs one Karatsuba level over it, equal-length products (us per product)\n", label);
    std::printf("%6s %12s %12s\n", "n", "schoolbook", "one level");
    uint64_t first = 0, run = 0;
    for (uint64_t n = 4; n <= 80; n += 2) {
        const auto a = random_words<W>(n, rng), b = random_words<W>(n, rng);
        std::vector<W> o1(2 * n), o2(2 * n), tmp(8 * n + 16);
        auto split = [&] { karatsuba_one_level(o2.data(), a.data(), b.data(), n, tmp.data(), school); };
        school(o1.data(), a.data(), b.data(), n);
        split();
        if (o1 != o2) {
            std::printf("one-level product differs from schoolbook at n = %llu\n", static_cast<unsigned long long>(n));
            std::exit(1);
        }
        const double ts = seconds_per_call([&] { school(o1.data(), a.data(), b.data(), n); }, kRound);
        const double tk = seconds_per_call(split, kRound);
        std::printf("%6llu %12.4f %12.4f\n", static_cast<unsigned long long>(n), ts * 1e6, tk * 1e6);
        if (tk < ts) {
            if (run++ == 0) first = n;
            if (run == 3) break;
        } else {
            run = 0;
        }
    }
    return run >= 3 ? first : 0;
}

void crossover(std::mt19937_64& rng) {
    const uint64_t c64 = crossover_of<uint64_t>(
        "c64i", [](uint64_t* o, const uint64_t* a, const uint64_t* b, uint64_t n) { Mul1_c64i(o, a, n, b, n); },
        rng);
    const uint64_t c32 = crossover_of<uint32_t>(
        "c32i", [](uint32_t* o, const uint32_t* a, const uint32_t* b, uint64_t n) { nmb_MULB_c32i_elmB(a, b, n, o); },
        rng);
    const nb::MulValues& v = nb::this_build().mul;
    std::printf("\nCrossover on this machine (first of three lengths in a row where one level wins):\n");
    std::printf("  c64i: %llu words   threshold of %s: mul %llu, sqr %llu\n", static_cast<unsigned long long>(c64),
                nb::this_build().name, static_cast<unsigned long long>(v.c64i_mul_threshold),
                static_cast<unsigned long long>(v.c64i_sqr_threshold));
    std::printf("  c32i: %llu words   threshold of %s: mul %llu, sqr %llu\n", static_cast<unsigned long long>(c32),
                nb::this_build().name, static_cast<unsigned long long>(v.c32i_mul_threshold),
                static_cast<unsigned long long>(v.c32i_sqr_threshold));
    std::printf("(0: the split did not win up to 80 words)\n");
}

}  // namespace

int main() {
    nb::test::use_fastest_build();
    register_fft_engines();
    const uint64_t bits = kMaxWords * 64;
    FFT_TwiddleBuilder builder(bits);
    AlignedBuffer table_buffer(builder.total_bytes);
    builder.build(static_cast<char*>(table_buffer.p));
    const TwiddleTables tables{bits, 0x100000, static_cast<char*>(table_buffer.p), nullptr};
    std::printf("kernel set: %s\n\n", nb::this_kernels().level);
    std::mt19937_64 rng(12345);
    try {
        dispatch_times(&tables, rng);
    } catch (const nm_exception& e) {
        std::printf("dispatch refused a length: code %d\n", e.code);
    }
    karatsuba_times(rng);
    crossover(rng);
    return 0;
}
