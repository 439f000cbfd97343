// Karatsuba and schoolbook kernels against an independent reference (column sums in 128 bits), on
// random and carry-heavy operands, for both word sizes, under the thresholds of several builds.
#include "bignum/karatsuba.h"
#include "bignum/mul1.h"
#include "runtime/test_support/test_build.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Tests add different offsets to this seed, so each has its own repeatable sequence.
constexpr uint64_t kSeed = 20240611;

// Reference product: column by column, no shared code with the kernels.
template <typename W>
std::vector<W> reference(const std::vector<W>& a, const std::vector<W>& b) {
    constexpr int bits = sizeof(W) * 8;
    std::vector<W> out(a.size() + b.size(), 0);
    unsigned __int128 acc_lo = 0;  // running column sum (low part)
    uint64_t acc_hi = 0;           // overflow of acc_lo
    for (size_t k = 0; k < out.size(); ++k) {
        for (size_t i = 0; i < a.size(); ++i) {
            // k < i is tested first because k - i is unsigned and would wrap around.
            if (k < i || k - i >= b.size()) continue;
            const unsigned __int128 p = static_cast<unsigned __int128>(a[i]) * b[k - i];
            const unsigned __int128 s = acc_lo + p;
            // An unsigned sum smaller than one of its terms has wrapped, so this counts the
            // overflows past 128 bits.
            acc_hi += s < acc_lo;
            acc_lo = s;
        }
        out[k] = static_cast<W>(acc_lo);
        acc_lo >>= bits;
        if constexpr (bits == 64) {
            // An overflow has weight 2^128. After the shift by 64 its weight is 2^64, so the count
            // goes back in at bit 64, where the shift has just left zeros.
            acc_lo |= static_cast<unsigned __int128>(acc_hi) << 64;
            acc_hi = 0;
        } else {
            // The same step for 32-bit words: 2^128 shifted down by 32 is 2^96.
            acc_lo |= static_cast<unsigned __int128>(acc_hi) << 96;
            acc_hi = 0;
        }
    }
    return out;
}

// The patterns aim at the places where a kernel that splits its operands can go wrong: AllOnes
// gives the longest carries, EqualHalves makes the difference of the halves zero, OddZeroTop
// clears the last word of the lower half, and Sparse mixes all-ones, zero and random words.
enum class Fill { Random, AllOnes, EqualHalves, OddZeroTop, Sparse };

template <typename W>
std::vector<W> make(uint64_t n, Fill fill, std::mt19937_64& rng) {
    std::vector<W> v(n);
    for (auto& w : v) w = static_cast<W>(rng());
    // Split point with the lower half rounded up: for n = 5 the lower half is words 0 to 2 and the
    // upper half words 3 and 4.
    const uint64_t h = (n + 1) / 2;
    switch (fill) {
        case Fill::Random: break;
        case Fill::AllOnes:
            for (auto& w : v) w = static_cast<W>(~W(0));
            break;
        case Fill::EqualHalves:
            for (uint64_t i = 0; i < n - h; ++i) v[h + i] = v[i];
            // For odd n the lower half has one word more, and it must be zero for the halves to be
            // equal as numbers. With n = 5, v[3] = v[0], v[4] = v[1] and v[2] = 0; with n = 1 the
            // whole operand becomes zero.
            if (n & 1) v[h - 1] = 0;
            break;
        case Fill::OddZeroTop:
            // For a single word, h - 1 is that word, so without the check the whole operand would
            // be zero.
            if (n > 1) v[h - 1] = 0;
            break;
        case Fill::Sparse:
            // About a quarter of the words stay random; the rest are split evenly between all ones
            // and zero.
            for (uint64_t i = 0; i < n; ++i)
                if (rng() % 4) v[i] = (rng() & 1) ? static_cast<W>(~W(0)) : 0;
            break;
    }
    return v;
}

constexpr Fill kFills[] = {Fill::Random, Fill::AllOnes, Fill::EqualHalves, Fill::OddZeroTop, Fill::Sparse};

// Guard words after the scratch show an overrun of the documented need.
constexpr uint64_t kGuard = 0x5a5a5a5a5a5a5a5aull;
template <typename W>
std::vector<W> guarded_scratch(uint64_t need) {
    // need is counted in words of W, and the 16 words after it hold the guard value. Filling the
    // usable part with the same value also means a kernel cannot count on zeroed scratch.
    return std::vector<W>(need + 16, static_cast<W>(kGuard));
}
template <typename W>
bool guard_intact(const std::vector<W>& s, uint64_t need) {
    for (uint64_t i = need; i < s.size(); ++i)
        if (s[i] != static_cast<W>(kGuard)) return false;
    return true;
}

// The builds whose 32-bit thresholds differ most.
constexpr nb::BuildId kBuilds[] = {nb::BuildId::AVX2, nb::BuildId::SSE41, nb::BuildId::XOP};

TEST(Karatsuba64, SquaresAndEqualProductsMatchReference) {
    std::mt19937_64 rng(kSeed);
    for (uint64_t n = 1; n <= 260; ++n) {
        for (Fill f : kFills) {
            const auto a = make<uint64_t>(n, f, rng), b = make<uint64_t>(n, f, rng);
            // The one extra word holds 7, so that a square written past its 2n words is noticed.
            std::vector<uint64_t> out(2 * n + 1, 7);
            auto s = guarded_scratch<uint64_t>(karatsuba_sqr_scratch_c64i(n));
            nmb_MULB_c64i_sqr(out.data(), a.data(), n, s.data());
            ASSERT_EQ(std::vector<uint64_t>(out.begin(), out.begin() + 2 * n), reference(a, a))
                << "square n=" << n << " fill=" << int(f) << " seed=" << kSeed;
            ASSERT_EQ(out[2 * n], 7u) << "wrote past 2n, n=" << n;
            ASSERT_TRUE(guard_intact(s, karatsuba_sqr_scratch_c64i(n))) << "square scratch overrun n=" << n;
            // A fresh buffer, since the equal-length product has its own scratch formula and needs
            // an intact guard.
            auto s2 = guarded_scratch<uint64_t>(karatsuba_elm_scratch_c64i(n));
            nmb_MULB_c64i_elm(out.data(), a.data(), b.data(), n, s2.data());
            ASSERT_EQ(std::vector<uint64_t>(out.begin(), out.begin() + 2 * n), reference(a, b))
                << "elm n=" << n << " fill=" << int(f);
            ASSERT_TRUE(guard_intact(s2, karatsuba_elm_scratch_c64i(n))) << "elm scratch overrun n=" << n;
        }
    }
}

TEST(Karatsuba64, UnbalancedProductsMatchReference) {
    std::mt19937_64 rng(kSeed + 1);
    // Shapes around the basecase, the b <= 2a path and the block path (b > 2a, every remainder r).
    for (uint64_t a = 1; a <= 40; ++a) {
        // The range runs past b = 5a so that blocks with different remainders occur, and the step
        // grows with a to limit the run time: for a = 12 it is 3, and b goes from 12 up to at most
        // 67.
        for (uint64_t b = a; b <= 5 * a + 7 && b <= 190; b += 1 + a / 6) {
            const auto x = make<uint64_t>(b, Fill::Random, rng), y = make<uint64_t>(a, Fill::Sparse, rng);
            std::vector<uint64_t> out(a + b);
            auto s = guarded_scratch<uint64_t>(karatsuba_mul_scratch_c64i(b, a));
            // Both argument orders.
            nmb_MULB_c64i_mul(out.data(), x.data(), b, y.data(), a, s.data());
            ASSERT_EQ(out, reference(x, y)) << "La=" << b << " Lb=" << a << " seed=" << kSeed + 1;
            ASSERT_TRUE(guard_intact(s, karatsuba_mul_scratch_c64i(b, a))) << "La=" << b << " Lb=" << a;
            // The scratch is not sized again: the need computed for longer and shorter must cover
            // the swapped call as well, because the operands trade places but the work stays the
            // same.
            nmb_MULB_c64i_mul(out.data(), y.data(), a, x.data(), b, s.data());
            ASSERT_EQ(out, reference(x, y)) << "La=" << a << " Lb=" << b;
        }
    }
}

TEST(Karatsuba32, SquaresAndProductsUnderEveryThresholdSet) {
    for (nb::BuildId build : kBuilds) {
        // The scratch functions and the kernels both have to run under the same build, as its
        // thresholds decide how deep the splitting goes.
        nb::test::ScopedBuild scoped(build);
        std::mt19937_64 rng(kSeed + 2);
        // Every length up to 80 is tried, since that is where small differences in threshold
        // matter, then every seventh to keep the run short.
        for (uint64_t n = 1; n <= 300; n += (n < 80 ? 1 : 7)) {
            for (Fill f : kFills) {
                const auto a = make<uint32_t>(n, f, rng), b = make<uint32_t>(n, f, rng);
                std::vector<uint32_t> out(2 * n);
                auto s = guarded_scratch<uint32_t>(karatsuba_sqr_scratch_c32i(n));
                // The 32-bit kernels take their inputs first and the output after them, the
                // reverse of the 64-bit ones.
                nmb_MULB_c32i_sqr(a.data(), n, out.data(), s.data());
                ASSERT_EQ(out, reference(a, a)) << "build=" << int(build) << " n=" << n << " fill=" << int(f);
                ASSERT_TRUE(guard_intact(s, karatsuba_sqr_scratch_c32i(n))) << "n=" << n;
                auto s2 = guarded_scratch<uint32_t>(karatsuba_elm_scratch_c32i(n));
                nmb_MULB_c32i_elm(a.data(), b.data(), n, out.data(), s2.data());
                ASSERT_EQ(out, reference(a, b)) << "build=" << int(build) << " elm n=" << n;
                ASSERT_TRUE(guard_intact(s2, karatsuba_elm_scratch_c32i(n))) << "n=" << n;
            }
        }
        for (uint64_t a = 1; a <= 50; a += 3) {
            for (uint64_t b = a + 1; b <= 4 * a + 30; b += 1 + a / 4) {
                const auto x = make<uint32_t>(b, Fill::Random, rng), y = make<uint32_t>(a, Fill::AllOnes, rng);
                std::vector<uint32_t> out(a + b);
                // This scratch function is called with the shorter length first, while the 64-bit
                // one above gets the longer length first.
                auto s = guarded_scratch<uint32_t>(karatsuba_mul_scratch_c32i(a, b));
                nmb_MULB_c32i_mul(y.data(), a, x.data(), b, out.data(), s.data());
                ASSERT_EQ(out, reference(x, y)) << "build=" << int(build) << " La=" << a << " Lb=" << b;
                ASSERT_TRUE(guard_intact(s, karatsuba_mul_scratch_c32i(a, b)));
            }
        }
    }
}

TEST(Basecase, SchoolbookAndColumnKernelsMatchReference) {
    std::mt19937_64 rng(kSeed + 3);
    for (uint64_t la = 1; la <= 24; ++la) {
        // The full grid includes both la < lb and la > lb, so the kernels have to accept operands
        // in either order.
        for (uint64_t lb = 1; lb <= 24; ++lb) {
            const auto a64 = make<uint64_t>(la, Fill::Sparse, rng), b64 = make<uint64_t>(lb, Fill::Random, rng);
            const auto want64 = reference(a64, b64);
            std::vector<uint64_t> o64(la + lb);
            Mul1_c64i(o64.data(), a64.data(), la, b64.data(), lb);
            ASSERT_EQ(o64, want64) << "Mul1_c64i " << la << "x" << lb;
            nmb_MULB_c64i_mulB(o64.data(), a64.data(), la, b64.data(), lb);
            ASSERT_EQ(o64, want64) << "mulB c64i " << la << "x" << lb;
            const auto a32 = make<uint32_t>(la, Fill::AllOnes, rng), b32 = make<uint32_t>(lb, Fill::Random, rng);
            const auto want32 = reference(a32, b32);
            std::vector<uint32_t> o32(la + lb);
            Mul1_c32i(o32.data(), a32.data(), la, b32.data(), lb);
            ASSERT_EQ(o32, want32) << "Mul1_c32i " << la << "x" << lb;
            nmb_MULB_c32i_mulB(a32.data(), la, b32.data(), lb, o32.data());
            ASSERT_EQ(o32, want32) << "mulB c32i " << la << "x" << lb;
        }
        const auto s64 = make<uint64_t>(la, Fill::AllOnes, rng);
        std::vector<uint64_t> o(2 * la);
        nmb_MULB_c64i_sqrB(o.data(), s64.data(), la);
        EXPECT_EQ(o, reference(s64, s64)) << "sqrB c64i n=" << la;
        const auto s32 = make<uint32_t>(la, Fill::Random, rng);
        std::vector<uint32_t> o32(2 * la);
        nmb_MULB_c32i_sqrB(s32.data(), la, o32.data());
        EXPECT_EQ(o32, reference(s32, s32)) << "sqrB c32i n=" << la;
        // Multiplying by one word makes the result just one word longer than the input.
        std::vector<uint32_t> w(la + 1);
        nmb_MULB_c32i_mulW(s32.data(), la, 0xfffffffbu, w.data());
        EXPECT_EQ(w, reference(s32, std::vector<uint32_t>{0xfffffffbu})) << "mulW n=" << la;
    }
}

// Every kernel set this processor runs gives the same schoolbook product.
TEST(Basecase, Mul1KernelOfEveryRunnableLevel) {
    const auto sets = nb::test::runnable_tables(nb::test::levels_with(&nb::KernelTable::mul1_c64i));
    // With no runnable kernel set the loop below would check nothing and still pass.
    ASSERT_FALSE(sets.empty());
    std::mt19937_64 rng(kSeed + 4);
    for (const nb::KernelTable* k : sets) {
        for (uint64_t la = 1; la <= 30; la += 3) {
            // The lengths always add up to 31 and la runs from 1 to 28, so either operand can be
            // the longer one and neither is empty.
            const auto a = make<uint64_t>(la, Fill::AllOnes, rng), b = make<uint64_t>(31 - la, Fill::Random, rng);
            std::vector<uint64_t> out(31);
            k->mul1_c64i(out.data(), a.data(), la, b.data(), 31 - la);
            ASSERT_EQ(out, reference(a, b)) << "level " << k->level << " La=" << la;
        }
    }
}

// Window = words [start, end) of the full product, short by 0, 1 or 2 units at its lowest word.
template <typename W>
void expect_window(const std::vector<W>& got, const std::vector<W>& full, uint64_t start, uint64_t end,
                   const char* what) {
    // (full window - got) modulo W^(end-start) must be 0, 1 or 2.
    std::vector<W> diff(end - start);
    W borrow = 0;
    for (uint64_t i = 0; i < end - start; ++i) {
        const W x = full[start + i], y = got[i];
        const W d = x - y - borrow;
        // The second condition catches the case x = y with a borrow coming in: the difference is
        // 0, and taking 1 from it wraps and borrows again.
        borrow = (x < y) || (x - y < borrow);
        diff[i] = d;
    }
    // Only the lowest word may hold the shortfall. For full {1, 1} and got {2^64 - 1, 0} the low
    // difference is 2 with a borrow, and the next word is 1 - 0 - 1 = 0, so the window passes. The
    // window must have at least one word.
    bool small = diff[0] <= 2;
    for (uint64_t i = 1; i < diff.size(); ++i) small = small && diff[i] == 0;
    EXPECT_TRUE(small) << what << " window [" << start << ", " << end << ") differs by more than 2 units";
}

TEST(KaratsubaWindow, WindowsMatchFullProductUpToAllowedShortfall) {
    std::mt19937_64 rng(kSeed + 5);
    for (int round = 0; round < 300; ++round) {
        const uint64_t La = 1 + rng() % 120, Lb = 1 + rng() % 120, L = 1 + rng() % 120;
        // start lies below La + Lb and end is at least start + 1, so the window is never empty and
        // never runs past the product. For La + Lb = 10 and start = 9 the only possible end is 10.
        uint64_t start = rng() % (La + Lb), end = start + 1 + rng() % (La + Lb - start);
        const auto A = make<uint64_t>(La, Fill::AllOnes, rng), B = make<uint64_t>(Lb, Fill::Random, rng);
        const auto full = reference(A, B);
        std::vector<uint64_t> out(end - start);
        // The need is given in bytes, so it is divided by the word size, and the extra word covers
        // a remainder.
        std::vector<uint64_t> s(karatsuba_mul_window_bytes_c64i(start, end, La, Lb) / 8 + 1);
        karatsuba_mul_window_c64i(out.data(), start, end, A.data(), La, B.data(), Lb, s.data());
        expect_window(out, full, start, end, "mul c64i");
        // With nothing cut off below the window no carry can be lost, so here the result must
        // match exactly.
        if (start == 0 && end == La + Lb) {
            EXPECT_EQ(out, full);
        }

        const uint64_t ss = rng() % (2 * L), se = ss + 1 + rng() % (2 * L - ss);
        const auto X = make<uint32_t>(L, Fill::AllOnes, rng);
        const auto fx = reference(X, X);
        std::vector<uint32_t> o32(se - ss);
        std::vector<uint32_t> s32(karatsuba_sqr_window_bytes_c32i(ss, se, L) / 4 + 1);
        karatsuba_sqr_window_c32i(o32.data(), ss, se, X.data(), L, s32.data());
        expect_window(o32, fx, ss, se, "sqr c32i");

        const auto Y = make<uint64_t>(L, Fill::Sparse, rng);
        const auto fy = reference(Y, Y);
        std::vector<uint64_t> o64(se - ss);
        // This function returns a structure and the size is its bytes member, unlike the 32-bit
        // one, which returns the number itself.
        std::vector<uint64_t> s64(karatsuba_sqr_window_bytes_c64i(ss, se, L).bytes / 8 + 1);
        karatsuba_sqr_window_c64i(o64.data(), ss, se, Y.data(), L, s64.data());
        expect_window(o64, fy, ss, se, "sqr c64i");
    }
}

// Worked scratch needs: sum over levels of the rounded-up lengths.
TEST(KaratsubaScratch, LevelSums) {
    struct Row {
        uint64_t n, threshold, want;
    } rows[] = {{12, 13, 0}, {13, 13, 14}, {20, 13, 20}, {25, 13, 40}, {58, 13, 104}, {58, 10, 104}, {9, 10, 0},
                {10, 10, 10}, {100, 10, 100 + 50 + 26 + 14}};
    // While the length is at least the threshold, it is rounded up to even, added and halved. For
    // n = 25 and threshold 13: 26, then 13 becomes 14, then 7 stops, which gives 40. A length
    // below the threshold needs nothing, as 12 under 13 shows.
    for (const Row& r : rows) EXPECT_EQ(karatsuba_sum(r.n, r.threshold), r.want) << "n=" << r.n;
}

}  // namespace
