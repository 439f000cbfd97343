// BigFloat: sum and difference windows, windowed products, word scaling, doubles, in-place addition,
// comparison and the buffer checks, against reference big-integer arithmetic written in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bignum/bigfloat.h"
#include "bignum/convolution.h"
#include "bignum/test/support/ref_arith.h"
#include "bignum/test/support/num.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"

namespace {

using ref::Words;

// Products here stay in the AVX2 build's BKT range (at most 58 words), so no twiddle tables are needed.
struct Env {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    std::vector<uint64_t> scratch = std::vector<uint64_t>(1 << 14);
    // scratch has to be declared before params, because members are initialised in declaration
    // order and params takes the address of its storage. The size is passed in bytes: 2^14 words
    // of 8 bytes are 131072.
    MulParams params{nullptr, scratch.data(), scratch.size() * 8, 1};
};

// Poisoned numbers: the spare word above the capacity shows a write past the buffer.
constexpr uint64_t kPoison = 0x5a5a5a5a5a5a5a5aull;
// Both constructors pass the poison on to the base class, so a test can compare the word just
// above the capacity with kPoison after an operation.
struct Num : bignum_test::Num {
    explicit Num(uint64_t capacity) : bignum_test::Num(capacity, kPoison) {}
    Num(const Words& w, int64_t exp, uint8_t sign, uint64_t extra) : bignum_test::Num(w, exp, sign, extra, kPoison) {}
};
Num make(const Words& w, int64_t exp, uint8_t sign = 1, uint64_t extra = 4) { return Num(w, exp, sign, extra); }

Words words_of(const BigFloat& x) { return Words(x.T, x.T + x.L); }

// |x| as an integer in units of W^lo (lo at or below x.exp).
Words at(const BigFloat& x, int64_t lo) {
    // Zero returns early because its exponent carries no meaning and may lie below lo, which would
    // make the word shift below wrap around.
    if (x.L == 0) return {};
    // For example, {3} at exponent 2 with lo = 0 becomes {0, 0, 3}.
    return ref::shift_words(words_of(x), uint64_t(x.exp - lo));
}

// |x| restricted to positions >= low, in units of W^low.
Words window_of(const BigFloat& x, int64_t low) {
    Words r;
    // A number that starts above low gets zero words for the positions under its exponent: {7, 9}
    // at exponent 10 with low = 9 gives {0, 7, 9}. A number that ends at or below low gives an
    // empty result.
    for (int64_t pos = low; pos < x.top(); pos++) r.push_back(x.word_at(pos));
    return ref::trim(r);
}

// Run inside EXPECT_EXIT so that the report reaches stderr, where the matcher looks, and so that a
// prompt for enter is answered. The objects are static because they are used after the return.
void to_stderr() {
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    static Console::ScriptedInput enter(std::string("\n\n\n"));
    Console::set_input(&enter);
}

// Death test messages are matched as regular expressions, so the parentheses in a name such as
// "BigFloat::set_gfp()" need a backslash to stand for themselves.
std::string escaped(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (std::strchr("()[].*+?\\", c)) r += '\\';
        r += c;
    }
    return r;
}

// Builds the pattern for a failed buffer check. Only the name is escaped, as the labels and the
// numbers contain no special characters.
std::string buffer_report(const std::string& name, uint64_t have, uint64_t need) {
    return "Location: " + escaped(name) + "\n    Buffer Size  : " + std::to_string(have) +
           "\n    Required Size: " + std::to_string(need);
}

// The random test casts iter % 4 to this type, so the number of enumerators and that modulus must
// stay in step.
enum class SumOp { add, sub, uadd, usub };

}  // namespace

// ---- Sums and differences ----

TEST(BigFloatSums, WindowedResultIsTheExactSumOfTheTruncatedOperands) {
    const uint64_t seed = 31337;
    std::mt19937_64 rng(seed);
    for (int iter = 0; iter < 600; iter++) {
        // Mostly short operands; some cross the 128-word blocks of the window walk.
        const bool long_case = iter % 10 == 0;
        const uint64_t la = 1 + rng() % (long_case ? 300 : 8), lb = 1 + rng() % (long_case ? 300 : 8);
        const int64_t ea = int64_t(rng() % 11) - 5, eb = int64_t(rng() % 11) - 5 + (long_case ? int64_t(rng() % 40) : 0);
        // The values run from p = 0, a window of one word, to p = 400, which keeps everything: the
        // operands below span at most 300 + 44 + 5 = 349 positions.
        const uint64_t ps[] = {0, 1, 2, 3, 7, 50, 400};
        const uint64_t p = ps[rng() % 7];
        const uint8_t sa = rng() & 1, sb = rng() & 1;
        const SumOp op = static_cast<SumOp>(iter % 4);
        Num a = make(ref::random_words(rng, la, true), ea, sa), b = make(ref::random_words(rng, lb, true), eb, sb);
        const int64_t lo_all = std::min(ea, eb);
        // usub needs the first magnitude to be at least the second. sa and sb are not swapped
        // along with the numbers, which does no harm because the expected sign of usub is 1
        // whatever the operands' signs are.
        if (op == SumOp::usub && ref::cmp(at(a.f, lo_all), at(b.f, lo_all)) < 0) std::swap(a, b);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " iter " << iter << " op " << int(op) << " p " << p
                                          << " a: L " << a.f.L << " exp " << a.f.exp << " sign " << int(a.f.sign)
                                          << " b: L " << b.f.L << " exp " << b.f.exp << " sign " << int(b.f.sign));
        const int64_t top = std::max(a.f.top(), b.f.top());
        // The window is the p + 1 positions below the higher top, or fewer if both numbers end
        // sooner. With tops at 12 and 1, exponents 10 and 0 and p = 2, it starts at 12 - 2 - 1 =
        // 9.
        const int64_t low = std::max(std::min(a.f.exp, b.f.exp), top - int64_t(p) - 1);
        // Each operand is cut to the window before the arithmetic, so a carry or borrow from the
        // words below it does not enter the expected result.
        const Words ta = window_of(a.f, low), tb = window_of(b.f, low);

        // Expected magnitude and sign, the sign taken from the comparison of the whole operands.
        const bool subtract = op == SumOp::usub || (op == SumOp::add && sa != sb) || (op == SumOp::sub && sa == sb);
        // The comparison uses the whole operands, since two numbers can agree inside the window
        // and differ below it. Cutting low words cannot reverse the order, so the reference
        // subtraction chosen from c does not go negative.
        const int c = ref::cmp(at(a.f, lo_all), at(b.f, lo_all));
        Words mag;
        uint8_t sign = 1;
        if (!subtract) {
            mag = ref::add(ta, tb);
            sign = (op == SumOp::add || op == SumOp::sub) ? sa : 1;
        } else if (c > 0) {
            mag = ref::sub(ta, tb);
            sign = op == SumOp::usub ? 1 : sa;
        } else if (c < 0) {
            mag = ref::sub(tb, ta);
            // When b is larger, a + b takes b's sign. For a - b this branch means that the signs
            // are equal, so the result has the opposite of a's sign.
            sign = op == SumOp::add ? sb : uint8_t(sa ^ 1);
        }
        // Also covers windows that cancel although the whole operands differ: -{1, 5} minus -{5}
        // at exponent 1 with p = 0 compares {5} with {5} and gives zero with sign 1.
        if (mag.empty()) sign = 1;

        Num r(p + 3);
        switch (op) {
            case SumOp::add: r.f.set_add(a.f, b.f, p); break;
            case SumOp::sub: r.f.set_sub(a.f, b.f, p); break;
            case SumOp::uadd: r.f.set_uadd(a.f, b.f, p); break;
            case SumOp::usub: r.f.set_usub(a.f, b.f, p); break;
        }
        // The p + 1 window words plus one carry word are the most a result can have.
        ASSERT_LE(r.f.L, p + 2);
        if (r.f.L > 0) {
            EXPECT_EQ(r.f.T, r.f.base);
            EXPECT_GE(r.f.exp, low);
        }
        EXPECT_EQ(r.f.sign, sign);
        // The result is brought to units of W^low before the comparison, so it may start above low
        // when its exponent says so.
        const Words got = r.f.L == 0 ? Words{} : at(r.f, low);
        EXPECT_EQ(ref::cmp(got, mag), 0) << "got " << ref::hex(got) << "\nwant " << ref::hex(mag);
        EXPECT_EQ(r.buf[p + 3], 0x5a5a5a5a5a5a5a5aull) << "wrote past the buffer";
    }
}

TEST(BigFloatSums, EdgeCases) {
    const uint64_t ones = ~uint64_t(0);
    struct Case {
        const char* what;
        Words a;
        int64_t ea;
        uint8_t sa;
        Words b;
        int64_t eb;
        uint8_t sb;
        uint64_t p;
        bool add;
        Words want;  // result words from its exponent
        int64_t want_exp;
        uint8_t want_sign;
    };
    // In the second case the window starts at 12 - 2 - 1 = 9, one below a's lowest word, hence the
    // leading zero word, while b sits at position 0 and contributes nothing. In "zero plus b" the
    // copy keeps p + 2 = 3 words, one more than a sum window, so {1, 2, 3, 4} at exponent 3
    // becomes {2, 3, 4} at exponent 4.
    const Case cases[] = {
        {"carry word appended", {ones, ones}, 0, 1, {1}, 0, 1, 5, true, {0, 0, 1}, 0, 1},
        {"smaller number wholly below the window vanishes", {7, 9}, 10, 1, {5}, 0, 1, 2, true, {0, 7, 9}, 9, 1},
        {"two negatives give a negative sum", {3}, 0, 0, {4}, 0, 0, 4, true, {7}, 0, 0},
        {"number plus its negation is zero with sign 1", {3, 8}, 2, 0, {3, 8}, 2, 1, 4, true, {}, 0, 1},
        {"difference of equal windows is zero with sign 1", {1, 5}, 0, 0, {5}, 1, 0, 0, false, {}, 0, 1},
        {"difference drops zero top words", {9, 4, 6}, 0, 1, {2, 4, 6}, 0, 1, 6, false, {7}, 0, 1},
        {"smaller minus larger flips the sign", {2}, 0, 1, {5}, 0, 1, 3, false, {3}, 0, 0},
        {"zero plus b copies b's top words", {}, 0, 1, {1, 2, 3, 4}, 3, 0, 1, true, {2, 3, 4}, 4, 0},
        {"zero minus b negates b", {}, 0, 1, {6}, -2, 1, 1, false, {6}, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Num a = make(c.a, c.ea, c.sa), b = make(c.b, c.eb, c.sb);
        Num r(c.p + 3);
        if (c.add)
            r.f.set_add(a.f, b.f, c.p);
        else
            r.f.set_sub(a.f, b.f, c.p);
        EXPECT_EQ(words_of(r.f), c.want);
        // For a zero result only the empty word list, the sign and signum are checked, not the
        // exponent.
        if (!c.want.empty()) {
            EXPECT_EQ(r.f.exp, c.want_exp);
        }
        EXPECT_EQ(r.f.sign, c.want_sign);
        // Zero carries sign 1, so signum has to look at the length as well; the sign flag alone
        // cannot tell zero from a positive number.
        EXPECT_EQ(r.f.signum(), c.want.empty() ? 0 : (c.want_sign ? 1 : -1));
    }
}

TEST(BigFloatSums, InPlaceWhenTheOperandStartsAtOrBelowTheWindow) {
    const uint64_t ones = ~uint64_t(0);
    struct Case {
        Words x;
        Words y;
        int64_t ey;
        uint64_t p;
        Words want;
        int64_t want_exp;
    };
    // First case: the low words wrap to 0 with a carry, then 2 + 5 + 1 = 8 and 3 stays. Second
    // case: the top is 3 and p = 1, so the window starts at 1, the 7 is cut off, and {2, 3} + {0,
    // 5} = {2, 8} at exponent 1.
    const Case cases[] = {
        {{ones, 2, 3}, {1, 5}, 0, 10, {0, 8, 3}, 0},   // window starts at x's lowest word
        {{7, 2, 3}, {5}, 2, 1, {2, 8}, 1},             // window starts above it
    };
    for (const Case& c : cases) {
        Num x = make(c.x, 0, 1, 4), y = make(c.y, c.ey);
        // x is destination and operand at once. Its words move to the same or a lower index, from
        // index 1 to index 0 in the second case, so working upwards reads a word before its place
        // is overwritten.
        x.f.set_add(x.f, y.f, c.p);
        EXPECT_EQ(words_of(x.f), c.want);
        EXPECT_EQ(x.f.exp, c.want_exp);
    }
}

TEST(BigFloatSums, RemainderStepTakesTheWordsBelowAPosition) {
    std::mt19937_64 rng(99);
    for (int iter = 0; iter < 200; iter++) {
        const uint64_t n = rng() % 140;
        const int64_t pos = int64_t(rng() % 21) - 10;
        // The exponent lies 0 to 159 words below pos and the length is 1 to 150, so a number can
        // reach above pos, end inside the range or lie wholly below it.
        Num a = make(ref::random_words(rng, 1 + rng() % 150, true), pos - int64_t(rng() % 160));
        Num b = make(ref::random_words(rng, 1 + rng() % 150, true), pos - int64_t(rng() % 160));
        const uint8_t s = rng() & 1;
        SCOPED_TRACE(::testing::Message() << "iter " << iter << " n " << n << " pos " << pos);
        const int64_t low = pos - int64_t(n + 1);
        // (a - b) over [low, pos) modulo W^(n+1): the borrow out of the top is dropped.
        Words xa, xb;
        for (int64_t q = low; q < pos; q++) {
            xa.push_back(a.f.word_at(q));
            xb.push_back(b.f.word_at(q));
        }
        xa.push_back(1);  // W^(n+1) added so the difference stays non-negative
        // Keeping n + 1 words removes the W^(n+1) that was added. For n = 0, 3 - 5 becomes {3, 1}
        // - {5}, whose low word is 2^64 - 2, which is the difference modulo W.
        Words want = ref::slice(ref::sub(xa, xb), 0, n + 1);
        want = ref::trim(want);
        Num r(n + 1);
        r.f.set_rsub(a.f, b.f, pos, n, s);
        EXPECT_EQ(ref::cmp(r.f.L == 0 ? Words{} : at(r.f, low), want), 0);
        if (!want.empty()) {
            // The sign is the one passed in by the caller, not one derived from the operands. It
            // is checked only for a non-zero result.
            EXPECT_EQ(r.f.sign, s);
            EXPECT_NE(r.f.T[r.f.L - 1], 0u);
        }
    }
}

// ---- Products ----

TEST(BigFloatProducts, WindowIsExactOrAtMostTwoUnitsLow) {
    Env env;
    const uint64_t seed = 2718;
    std::mt19937_64 rng(seed);
    for (int iter = 0; iter < 800; iter++) {
        const bool square = iter % 3 == 0;
        // The lengths add up to at most 58 words, the range Env is set up for; a square reaches 29
        // + 29.
        const uint64_t la = 1 + rng() % 29, lb = square ? la : 1 + rng() % (58 - la);
        // p = 200 is larger than any product length here, so about a third of the cases keep the
        // whole product. The others cut at a random place.
        const uint64_t p = rng() % 3 == 0 ? 200 : rng() % (la + lb);
        Num a = make(ref::random_words(rng, la, true), int64_t(rng() % 9) - 4, rng() & 1);
        Num b = square ? make(words_of(a.f), a.f.exp, a.f.sign) : make(ref::random_words(rng, lb, true),
                                                                         int64_t(rng() % 9) - 4, rng() & 1);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " iter " << iter << " La " << la << " Lb " << lb
                                          << " p " << p << (square ? " square" : ""));
        // d is the full product length, c the number of words kept and s the number of low words
        // dropped. For 10 x 10 words and p = 2 these are 20, 4 and 16.
        const uint64_t d = la + lb, c = std::min(d, p + 2), s = d - c;
        const Words exact = ref::mul(words_of(a.f), words_of(b.f));
        const Words want = ref::trim(ref::slice(exact, s, d));
        // The buffer has exactly the c words that the operation asks for.
        Num r(c);
        if (square)
            r.f.set_sqr(env.params, a.f, p);
        else
            r.f.set_mul(env.params, a.f, b.f, p);
        // The exponent is that of the window's first word, so the s dropped positions are added to
        // the operands' exponents.
        EXPECT_EQ(r.f.exp, int64_t(s) + a.f.exp + b.f.exp);
        EXPECT_EQ(r.f.sign, square ? 1 : (a.f.sign == b.f.sign ? 1 : 0));
        // A product of la and lb words with non-zero top words has d or d - 1 words, so at most
        // one zero word is dropped at the top.
        ASSERT_TRUE(r.f.L == c || r.f.L == c - 1);
        if (r.f.L == c - 1) {
            // The dropped top word has still been written as zero; only the length leaves it out.
            EXPECT_EQ(r.buf[c - 1], 0u);
        }
        if (r.f.L > 0) {
            EXPECT_NE(r.f.T[r.f.L - 1], 0u) << "top word kept although zero";
        }
        const Words got = ref::trim(words_of(r.f));
        // As long as no more words are dropped than the shorter operand has, the result must match
        // the reference exactly. Beyond that it may fall short, never exceed, by up to two units
        // of the lowest kept word.
        if (s <= std::min(la, lb)) {
            EXPECT_EQ(got, want) << "nothing dropped, so exact";
        } else {
            ASSERT_LE(ref::cmp(got, want), 0);
            const Words gap = ref::sub(want, got);
            EXPECT_TRUE(gap.empty() || (gap.size() == 1 && gap[0] <= 2)) << "shortfall " << ref::hex(gap);
        }
    }
}

TEST(BigFloatProducts, WorkedValues) {
    Env env;
    std::mt19937_64 rng(5);
    // 1 x 1 kept whole: the zero top word is dropped.
    Num one = make({1}, 3);
    Num r(4);
    // The product has d = 2 words and p = 10 keeps both, so nothing is dropped from below and the
    // exponent is 3 + 3 = 6.
    r.f.set_mul(env.params, one.f, one.f, 10);
    EXPECT_EQ(words_of(r.f), Words{1});
    EXPECT_EQ(r.f.exp, 6);
    // 10 x 10 words: p = 2 keeps 4 words from position 16; p = 8 keeps 10 exact words.
    Num a = make(ref::random_words(rng, 10), 0), b = make(ref::random_words(rng, 10), 0);
    const Words exact = ref::mul(words_of(a.f), words_of(b.f));
    // The capacity is exactly min(20, 2 + 2) = 4 words.
    Num r2(4);
    r2.f.set_mul(env.params, a.f, b.f, 2);
    EXPECT_EQ(r2.f.exp, 16);
    const Words want2 = ref::slice(exact, 16, 20), got2 = ref::slice(words_of(r2.f), 0, 4);
    ASSERT_LE(ref::cmp(got2, want2), 0);
    EXPECT_LE(ref::cmp(ref::sub(want2, got2), Words{2}), 0);
    Num r8(10);
    r8.f.set_mul(env.params, a.f, b.f, 8);
    EXPECT_EQ(r8.f.exp, 10);
    EXPECT_EQ(ref::slice(words_of(r8.f), 0, 10), ref::slice(exact, 10, 20));
    // Zero operands give zero with sign 1.
    Num zero(2), neg = make({5}, 0, 0), rz(4);
    // The other operand is negative, so a sign taken from the operands alone would come out as 0.
    rz.f.set_mul(env.params, zero.f, neg.f, 3);
    EXPECT_TRUE(rz.f.is_zero());
    EXPECT_EQ(rz.f.sign, 1);
}

// ---- Word scaling and powers of two ----

TEST(BigFloatScaling, WordProductsAndPowersOfTwo) {
    std::mt19937_64 rng(17);
    for (int iter = 0; iter < 300; iter++) {
        const Words w = ref::random_words(rng, 1 + rng() % 12, true);
        const int64_t e = int64_t(rng() % 9) - 4;
        // The random shift spreads the multiplier over the bit lengths from 64 down to 0. A shift
        // of 63 leaves 0 or 1, so the zero product below is reached as well.
        const uint64_t mul = iter % 7 == 0 ? ~uint64_t(0) : rng() >> (rng() % 64);
        SCOPED_TRACE(::testing::Message() << "iter " << iter << " L " << w.size() << " w " << mul);
        Num a = make(w, e, rng() & 1);
        const Words want = ref::mul(w, mul == 0 ? Words{} : Words{mul});
        // set_mul_uW into a fresh buffer and mul_uW in place agree with the reference product.
        Num r(w.size() + 1);
        r.f.set_mul_uW(a.f, mul);
        Num ip = make(w, e, a.f.sign, 1);
        ip.f.mul_uW(mul);
        for (const BigFloat* x : {&r.f, &ip.f}) {
            EXPECT_EQ(ref::trim(words_of(*x)), want);
            if (!want.empty()) {
                EXPECT_EQ(x->exp, e);
                EXPECT_EQ(x->sign, a.f.sign);
                EXPECT_NE(x->T[x->L - 1], 0u);
            } else {
                EXPECT_TRUE(x->is_zero());
            }
        }
        // mp2 by any signed bit count: value x 2^bits, checked at a common low position.
        const int64_t bits = int64_t(rng() % 400) - 200;
        Num m = make(w, e, 1, 2);
        m.f.mp2(bits);
        // Four extra words keep the shift below non-negative: e - lo is at least 4, which gives
        // 256 bits, and bits is at least -200, so up is at least 56.
        const int64_t lo = std::min(m.f.exp, e) - 4;
        const uint64_t up = uint64_t(64 * (e - lo) + bits);  // bit shift of w relative to W^lo
        Words shifted = ref::shift_words(w, up / 64);
        // The shift is split into up / 64 whole words and a factor 2^(up % 64). With up = 319 that
        // is 4 words and a factor of 2^63.
        shifted = ref::mul(shifted, Words{uint64_t(1) << (up % 64)});
        EXPECT_EQ(ref::cmp(at(m.f, lo), shifted), 0) << "bits " << bits;
    }
    // The worked value: mp2(-1) on 1 at exp 0 gives 2^63 at exp -1.
    Num h = make({1}, 0);
    h.f.mp2(-1);
    EXPECT_EQ(words_of(h.f), Words{uint64_t(1) << 63});
    EXPECT_EQ(h.f.exp, -1);
}

// ---- Doubles ----

TEST(BigFloatDoubles, WorkedValues) {
    Num r(4);
    // 1.0 is the mantissa 2^52 times 2^-52, and -52 = -64 + 12. The mantissa shifted up by 12 bits
    // is 2^64, the words {0, 1}, and the exponent drops from 7 to 6.
    r.f.set_double(7, 1.0);
    EXPECT_EQ(words_of(r.f), (Words{0, 1}));
    EXPECT_EQ(r.f.exp, 6);
    // Here the shift is -53 = -64 + 11, so 2^52 becomes 2^63 and fits in one word at exponent -1.
    r.f.set_double(0, 0.5);
    EXPECT_EQ(words_of(r.f), Words{uint64_t(1) << 63});
    EXPECT_EQ(r.f.exp, -1);
    r.f.set_double(0, -3.0);
    EXPECT_EQ(r.f.sign, 0);
    // Negative zero becomes the plain zero with sign 1, so its sign is lost.
    r.f.set_double(0, -0.0);
    EXPECT_TRUE(r.f.is_zero());
    EXPECT_EQ(r.f.sign, 1);
    // The smallest subnormal, 2^-1074 = 2^(-17*64 + 14): the word 2^14 at exp -17.
    r.f.set_double(0, std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(words_of(r.f), Words{uint64_t(1) << 14});
    EXPECT_EQ(r.f.exp, -17);
    // get_double: 2^63 in the top word is one half; the second word adds its share.
    Num g = make({uint64_t(1) << 62, uint64_t(1) << 63}, -1);
    int64_t top = 0;
    EXPECT_EQ(g.f.get_double(&top), 0.5 + 0.25 / 18446744073709551616.0);
    // The returned position is the number's top: exponent -1 plus two words.
    EXPECT_EQ(top, 1);
}

// Places a double at a random exponent e, reads it back as a fraction and a top position, and
// requires the identical value, so neither direction may round.
template <typename Word>
void double_round_trip(std::mt19937_64& rng) {
    constexpr int wbits = 8 * sizeof(Word);
    std::vector<Word> buf(4);
    BigFloatT<Word> x;
    x.bind(buf.data(), 4);
    for (int iter = 0; iter < 2000; iter++) {
        double v;
        if (iter % 5 == 0) {
            // Clearing the 11 exponent bits leaves the sign and the fraction, which is the
            // encoding of a subnormal or of a zero.
            const uint64_t bits = rng() & ~(uint64_t(0x7ff) << 52);  // subnormal or zero
            std::memcpy(&v, &bits, 8);
        } else {
            // A 53-bit integer divided by 2^53 is an exact fraction below 1, and the scale lies
            // between 2^-1000 and 2^999, so v stays finite.
            v = std::ldexp(double(rng() >> 11) / 9007199254740992.0, int(rng() % 2000) - 1000);
            if (rng() & 1) v = -v;
        }
        const int64_t e = int64_t(rng() % 7) - 3;
        x.set_double(e, v);
        int64_t top = 0;
        const double back = x.get_double(&top);
        // The value is back x 2^(wbits top - wbits e) relative to the exponent e the double was placed at.
        EXPECT_EQ(std::ldexp(back, int(wbits * (top - e))), v) << "word bits " << wbits << " v " << v;
        if (!x.is_zero()) {
            EXPECT_NE(x.T[x.L - 1], Word(0));
        }
    }
}

TEST(BigFloatDoubles, RoundTripExactInBothWordSizes) {
    std::mt19937_64 rng(4);
    double_round_trip<uint64_t>(rng);
    double_round_trip<uint32_t>(rng);
}

TEST(BigFloat32, SmallMembers) {
    std::vector<uint32_t> buf(4);
    BigFloat32 x;
    x.bind(buf.data(), 4);
    // The value is split at 32 bits into 0x23456789 and 1. The smaller values below use one word
    // and none, as zero top words are not counted.
    x.set_u64(0x123456789ull);
    EXPECT_EQ(x.L, 2u);
    EXPECT_EQ(buf[0], 0x23456789u);
    EXPECT_EQ(buf[1], 1u);
    x.set_u64(5);
    EXPECT_EQ(x.L, 1u);
    x.set_u64(0);
    EXPECT_EQ(x.L, 0u);
    // 1.0: the mantissa 2^52 in two words, shifted by -52 = -2 x 32 + 12 bits: {0, 0, 1} at exp -2.
    x.set_double(0, 1.0);
    EXPECT_EQ(x.L, 3u);
    EXPECT_EQ(x.exp, -2);
    EXPECT_EQ(x.T[2], 1u);
    EXPECT_EQ(x.T[1], 0u);
    EXPECT_EQ(x.T[0], 0u);
}

// ---- In-place addition, comparison, windows of words ----

TEST(BigFloatInPlace, AddAtPosition) {
    const uint64_t ones = ~uint64_t(0);
    struct Case {
        Words w;
        int64_t exp;
        uint64_t add;
        int64_t pos;
        Words want;
    };
    // In the third case position -1 is index 1 of a number at exponent -2: the all-ones word wraps
    // to 0 and the carry turns 7 into 8. In the first case position 5 is exactly exponent 3 plus
    // length 2, the highest position accepted.
    const Case cases[] = {
        {{1, 2}, 3, 5, 5, {1, 2, 5}},           // at exp + L: one more word holding w
        {{ones, ones}, 0, 1, 0, {0, 0, 1}},     // carry through all-ones words
        {{4, ones, 7}, -2, 1, -1, {4, 0, 8}},   // carry stops inside
        {{9}, 0, 3, 0, {12}},
    };
    for (const Case& c : cases) {
        Num x = make(c.w, c.exp, 1, 2);
        x.f.add_ip(c.add, c.pos);
        EXPECT_EQ(words_of(x.f), c.want);
        EXPECT_EQ(x.f.exp, c.exp);
    }
    // Out of range or zero: an nm_error with a plain cause, nothing written.
    struct Bad {
        Words w;
        int64_t pos;
    };
    // Zero has no position to add at, -1 lies below the exponent, and 3 lies above exponent plus
    // length, which would leave a gap at position 2.
    for (const Bad& b : {Bad{{}, 0}, Bad{{1, 2}, -1}, Bad{{1, 2}, 3}}) {
        Num x = make(b.w, 0, 1, 2);
        // The copy includes the spare words above the number, so the comparison at the end also
        // catches a write there.
        const std::vector<uint64_t> before = x.buf;
        try {
            x.f.add_ip(1, b.pos);
            ADD_FAILURE() << "no error at " << b.pos;
        } catch (const nm_error& e) {
            EXPECT_EQ(e.cause.code, 0);
            EXPECT_STREQ(e.cause.message, "BigFloat::add_ip(): Magnitude is out of range.");
            EXPECT_EQ(e.note, nullptr);
        }
        EXPECT_EQ(x.buf, before);
    }
}

TEST(BigFloatCompare, MagnitudesAlignedAtTheTop) {
    struct Case {
        Words a;
        int64_t ea;
        Words b;
        int64_t eb;
        int want;
    };
    const Case cases[] = {
        {{1}, 1, {0, 1}, 0, 0},       // 1 x 2^64 both ways
        {{}, 0, {}, 5, 0},
        {{}, 0, {1}, 0, -1},
        {{1}, 0, {}, 0, 1},
        {{1}, 2, {5, 7}, 0, 1},       // larger top wins
        {{3, 7}, 0, {7}, 1, 1},       // a has a non-zero word below b's end
        {{0, 7}, 0, {7}, 1, 0},
        {{6}, 0, {7}, 0, -1},
        {{2, 9}, 0, {3, 9}, 0, -1},
    };
    for (const Case& c : cases) {
        // a gets sign 0 and b keeps sign 1, so a comparison that took the signs into account would
        // fail the cases that expect 0 or 1.
        Num a = make(c.a, c.ea, 0), b = make(c.b, c.eb);
        EXPECT_EQ(BigFloat::ucmp(a.f, b.f), c.want) << ref::hex(c.a) << " vs " << ref::hex(c.b);
        // Swapping the operands must negate the result, which exercises the mirrored branches with
        // the same table.
        EXPECT_EQ(BigFloat::ucmp(b.f, a.f), -c.want);
    }
}

TEST(BigFloatWords, ReadWordsNormalizeAndTopWords) {
    Num x = make({1, 2, 3, 0, 0}, 4);
    uint64_t out[8];
    // The eight positions are 2 to 9. The number covers 4 to 8, where its two zero top words are
    // still stored, so 2, 3 and 9 lie outside it and read as zero.
    BigFloat::read_words(x.f, out, 2, 8);
    EXPECT_EQ(Words(out, out + 8), (Words{0, 0, 1, 2, 3, 0, 0, 0}));
    x.f.normalize();
    EXPECT_EQ(x.f.L, 3u);
    EXPECT_EQ(x.f.top(), 7);
    Num z = make({0, 0}, 5, 0);
    z.f.normalize();
    // A number with nothing but zero words becomes the standard zero: length 0, exponent 0 and
    // sign 1, whatever it had before.
    EXPECT_EQ(z.f.L, 0u);
    EXPECT_EQ(z.f.exp, 0);
    EXPECT_EQ(z.f.sign, 1);
    BigFloat::read_words(z.f, out, -3, 4);
    EXPECT_EQ(Words(out, out + 4), (Words{0, 0, 0, 0}));
    // set_gfp keeps the top p + 2 words, also onto its own buffer.
    Num y = make({1, 2, 3, 4, 5}, -2, 0);
    Num g(3);
    // p = 1 keeps 3 of the 5 words. The two dropped ones raise the exponent from -2 to 0.
    g.f.set_gfp(y.f, 1);
    EXPECT_EQ(words_of(g.f), (Words{3, 4, 5}));
    EXPECT_EQ(g.f.exp, 0);
    EXPECT_EQ(g.f.sign, 0);
    // Source and destination are the same object: the top two words move down to the start and the
    // exponent rises by 3.
    y.f.set_gfp(y.f, 0);
    EXPECT_EQ(words_of(y.f), (Words{4, 5}));
    EXPECT_EQ(y.f.exp, 1);
}

// ---- Buffer checks ----

TEST(BigFloatDeath, EveryOperationChecksItsBufferFirst) {
    Env env;
    std::mt19937_64 rng(8);
    // These shapes fix the sizes in the table below: a covers positions 0 to 5 and b covers -3 to
    // 1.
    Num a = make(ref::random_words(rng, 6), 0), b = make(ref::random_words(rng, 5), -3);
    struct Case {
        std::string name;
        uint64_t have, need;
        std::function<void(BigFloat&)> op;
    };
    // For the sums with p = 9 the window runs from -3 to 5, nine words, and uadd needs one more
    // for the carry. The square needs min(12, 22) = 12 words and the product min(11, 6) = 6. The
    // two in-place cases first copy a's six words, which just fit, so it is the second call that
    // fails for lack of a seventh.
    const Case cases[] = {
        {"BigFloat::set_gfp()", 3, 4, [&](BigFloat& r) { r.set_gfp(a.f, 2); }},
        {"BigFloat::set_uadd()", 9, 10, [&](BigFloat& r) { r.set_uadd(a.f, b.f, 9); }},  // 9 window words + carry
        {"BigFloat::set_usub()", 8, 9, [&](BigFloat& r) { r.set_usub(a.f, b.f, 9); }},
        {"BigFloat::set_rsub()", 4, 5, [&](BigFloat& r) { r.set_rsub(a.f, b.f, 2, 4, 1); }},
        {"BigFloat::set_sqr()", 11, 12, [&](BigFloat& r) { r.set_sqr(env.params, a.f, 20); }},
        {"BigFloat::set_mul()", 5, 6, [&](BigFloat& r) { r.set_mul(env.params, a.f, b.f, 4); }},
        {"BigFloat::set_mul_uW()", 6, 7, [&](BigFloat& r) { r.set_mul_uW(a.f, 3); }},
        {"BigFloat::set_double()", 0, 1, [&](BigFloat& r) { r.set_double(0, 4503599627370497.0); }},  // no shift
        {"BigFloat::mul_uW()", 6, 7, [&](BigFloat& r) { r.set_gfp(a.f, 9); r.mul_uW(3); }},
        {"BigFloat::add_ip()", 6, 7, [&](BigFloat& r) { r.set_gfp(a.f, 9); r.add_ip(1, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Num r(c.have);
        // The failing call runs in a child process, so the exit does not end this test.
        EXPECT_EXIT((to_stderr(), c.op(r.f)), ::testing::ExitedWithCode(1), buffer_report(c.name, c.have, c.need));
        // One word more is enough.
        Num ok(c.have + 1);
        Console::ScopedCapture quiet;
        c.op(ok.f);
    }
}

TEST(BigFloatDeath, CheckNormalizationEndsOnAZeroTopWord) {
    // A number with a non-zero top word and a zero of length 0 both pass; the second shows that
    // the check does not look for a top word when there is none.
    Num good = make({1, 2}, 0);
    good.f.check_normalization();
    Num zero(2);
    zero.f.check_normalization();
    Num bad = make({1, 0}, 0);
    EXPECT_EXIT((to_stderr(), bad.f.check_normalization()), ::testing::ExitedWithCode(1),
                "BigFloat::check_normalization\\(\\): Top word is zero.");
}

TEST(BigFloatBinding, RestOfABufferAndCopiesOfExactNumbers) {
    std::vector<uint64_t> buf(20);
    BigFloat a;
    a.bind(buf.data(), 20);
    a.T = a.base + 4;  // a number that starts four words in
    a.L = 3;
    BigFloat rest;
    // The five words are counted from the number's start, not from the buffer's, so the rest
    // begins at 4 + 5 = 9. They also cover more than a's three words.
    rest.bind_after(a, 5);
    EXPECT_EQ(rest.base, buf.data() + 9);
    EXPECT_EQ(rest.T, rest.base);
    EXPECT_EQ(rest.AL, 11u);  // 20 - 4 - 5
    // Copies of a BasicInt and an ExactFloat, and a view that shares the words.
    std::vector<uint64_t> words = {5, 6, 7};
    BasicIntR bi;
    bi.bind(words.data(), 3);
    bi.set_length(3);
    // rest copies the words into buf, so it no longer depends on the source vector.
    rest.set_bui(bi);
    EXPECT_EQ(Words(rest.T, rest.T + rest.L), words);
    EXPECT_EQ(rest.exp, 0);
    ExactFloat ef = ExactFloat::view_of(bi);
    ef.exp = -2;
    rest.set_efp(ef);
    EXPECT_EQ(rest.exp, -2);
    EXPECT_EQ(Words(rest.T, rest.T + rest.L), words);
    // Unlike the copies above, the view points at the words of ef, which are those of the source
    // vector, so that vector has to outlive it.
    const BigFloat v = BigFloat::view_of(ef);
    EXPECT_EQ(v.T, words.data());
    EXPECT_EQ(v.exp, -2);
    EXPECT_EQ(v.sign, 1);
    // The move hands the binding over. The source is left with null pointers, so it must be bound
    // again before it can hold a number.
    BigFloat moved(std::move(rest));
    EXPECT_EQ(rest.T, nullptr);
    EXPECT_EQ(rest.base, nullptr);
    EXPECT_EQ(moved.L, 3u);
}
