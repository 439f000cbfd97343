// Element products against the reference ring, by Karatsuba and by the FFT, with the values that never
// reach a multiplication (-1) and the fold of a 2n-word product.
#include <gtest/gtest.h>

#include "hnt/hnt_element.h"
#include "hnt/test/support/hnt_fixture.h"
#include "runtime/test_support/test_build.h"

namespace {

using namespace hnt_test;

class HntElements : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The FFT engines are registered as well because
    // the larger elements are multiplied by FFT.
    static void SetUpTestSuite() {
        register_fft_engines();
        register_hnt_engines();
    }
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
};

// count elements at a stride with a gap after each, the gaps holding a sentinel.
struct Strided {
    uint64_t n, stride, count;
    std::vector<uint32_t> words;
    // An element fills n + 1 words, so the stride of n + 5 leaves four sentinel words after it:
    // for n = 4, words 0 to 4 are the element and 5 to 8 the gap. words is sized from stride, so
    // stride must stay declared before it.
    Strided(uint64_t n_, uint64_t count_) : n(n_), stride(n_ + 5), count(count_), words(stride * count_, 0xabababab) {}
    uint32_t* at(uint64_t i) { return words.data() + i * stride; }
    Elem get(uint64_t i) const { return Elem(words.begin() + i * stride, words.begin() + i * stride + n + 1); }
    // Copies as many words as e holds, so e must have exactly n + 1 or the gap is overwritten.
    void set(uint64_t i, const Elem& e) { std::copy(e.begin(), e.end(), words.begin() + i * stride); }
    // Detects a product that writes past its element, which comparing the elements alone would not
    // show.
    bool gaps_intact() const {
        for (uint64_t i = 0; i < count; ++i)
            for (uint64_t j = n + 1; j < stride; ++j)
                if (words[i * stride + j] != 0xabababab) return false;
        return true;
    }
};

TEST_F(HntElements, SquaresAndProductsMatchTheReferenceRing) {
    std::mt19937_64 rng(17);
    HntTables tables(1 << 20);
    // The sizes lie on both sides of the switch between methods: 4, 12 and 20 words give plan kind
    // 0, and 36 words upwards give kind 1.
    for (uint64_t n : {4, 12, 20, 36, 64, 96, 640, 1024}) {
        const Ring r{n};
        hnt_element_plan plan;
        hnt_pointwise_setup(plan, n, &tables.tables);
        EXPECT_EQ(plan.kind, n <= 23 ? 0u : 1u);
        nb::test::AlignedBuffer scratch(hnt_element_scratch_bytes(n));
        const uint64_t count = 12;
        Strided x(n, count), y(n, count);
        std::vector<Elem> xs(count), ys(count);
        for (uint64_t i = 0; i < count; ++i) {
            // The same random element goes into the strided array and into xs, because x is
            // overwritten by the product and the check needs the original.
            x.set(i, xs[i] = r.random(rng));
            y.set(i, ys[i] = r.random(rng));
        }
        // Squaring works in place, so it gets its own copy; x must still hold the operands for the
        // multiplication after it.
        Strided sq = x;
        hnt_sqr_elements(sq.at(0), n, sq.stride, count, scratch.p, plan);
        hnt_mul_elements(x.at(0), y.at(0), n, x.stride, count, scratch.p, plan);
        for (uint64_t i = 0; i < count; ++i) {
            EXPECT_EQ(sq.get(i), r.mul(xs[i], xs[i])) << "n " << n << " element " << i;
            EXPECT_EQ(x.get(i), r.mul(xs[i], ys[i])) << "n " << n << " element " << i;
            EXPECT_EQ(y.get(i), ys[i]) << "the second operand is not changed";
        }
        EXPECT_TRUE(sq.gaps_intact() && x.gaps_intact() && y.gaps_intact()) << "n " << n;
    }
}

TEST_F(HntElements, WorkedCases) {
    HntTables tables(1 << 16);
    // One size for each plan kind, so the special values are tried with both methods.
    for (uint64_t n : {20, 36}) {
        const Ring r{n};
        hnt_element_plan plan;
        hnt_pointwise_setup(plan, n, &tables.tables);
        nb::test::AlignedBuffer scratch(hnt_element_scratch_bytes(n));
        // -1 equals 2^(32n) in this ring, the one value that needs the top word: it is 1 and all
        // the lower words are 0.
        const Elem minus1 = r.neg(r.pow2(0)), one = r.pow2(0), zero = r.zero();
        // y stays empty in the square cases and is never read there. In the second case 2^(16n)
        // squared is 2^(32n) = -1; for n = 20 that is 2^320 squared giving 2^640.
        struct Case {
            Elem x, y, want;
            bool square;
        } cases[] = {
            {minus1, {}, one, true},                  // (-1)^2 = 1, no product
            {r.pow2(16 * n), {}, minus1, true},       // the fourth root of unity squared
            {minus1, zero, zero, false},              // -1 · 0 = 0
            {minus1, one, minus1, false},             // -1 · 1 = 2^R
            {minus1, minus1, one, false},
            {r.pow2(5), minus1, r.neg(r.pow2(5)), false},
        };
        for (const Case& c : cases) {
            Strided x(n, 1), y(n, 1);
            x.set(0, c.x);
            if (c.square) {
                hnt_sqr_elements(x.at(0), n, x.stride, 1, scratch.p, plan);
            } else {
                y.set(0, c.y);
                hnt_mul_elements(x.at(0), y.at(0), n, x.stride, 1, scratch.p, plan);
            }
            EXPECT_EQ(x.get(0), c.want) << "n " << n;
        }
    }
}

TEST_F(HntElements, Fold) {
    const uint64_t n = 4;
    // dst starts filled with 9 so that a word the fold fails to write shows up in the comparison.
    std::vector<uint32_t> src(2 * n, 0), dst(n + 1, 9);
    // High half = low half + 1: the difference is -1, that is 2^R.
    src = {5, 0, 0, 0, 6, 0, 0, 0};
    // Since 2^(32n) = -1, the fold is the low half minus the high half: 5 - 6 = -1, stored as a
    // top word of 1 over zeros.
    hnt_fold(dst.data(), src.data(), n);
    EXPECT_EQ(dst, (std::vector<uint32_t>{0, 0, 0, 0, 1}));
    // Equal halves cancel to zero, which must come out as all zero words, including the top one.
    src = {5, 1, 2, 3, 5, 1, 2, 3};
    hnt_fold(dst.data(), src.data(), n);
    EXPECT_EQ(dst, (std::vector<uint32_t>{0, 0, 0, 0, 0}));
    std::mt19937_64 rng(3);
    for (int i = 0; i < 50; ++i) {
        // Full-range words make both signs of the difference occur, and the reference reduction
        // gives the expected element.
        for (auto& w : src) w = uint32_t(rng());
        hnt_fold(dst.data(), src.data(), n);
        EXPECT_EQ(dst, Ring{n}.reduce(src));
    }
}

}  // namespace
