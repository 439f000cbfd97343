// Newton reciprocal, inverse square root and division, checked by multiplying the result back with a
// schoolbook product written here (independent of the program's kernels and dispatch).
//
// Products go through the length dispatch; lengths that route to FFT/VST wait for those engines, so the
// sizes here stay in the BKT range of the AVX2 build (a step's transform of p + 9 words <= 58 words).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bignum/newton_div.h"
#include "bignum/newton_invsqrt.h"
#include "bignum/newton_rcp.h"
#include "bignum/test/support/num.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"

namespace {

using Words = std::vector<uint64_t>;

// Adds one row a[i] * b per pass into out. The result keeps la + lb words even when the top one is
// zero, so callers can work out positions from the lengths alone.
Words mul_ref(const uint64_t* a, uint64_t la, const uint64_t* b, uint64_t lb) {
    Words out(la + lb, 0);
    for (uint64_t i = 0; i < la; i++) {
        unsigned __int128 carry = 0;
        for (uint64_t j = 0; j < lb; j++) {
            // The sum cannot overflow 128 bits: (2^64 - 1)^2 plus two further words of at most
            // 2^64 - 1 (the old out word and the carry) is exactly 2^128 - 1.
            carry += static_cast<unsigned __int128>(a[i]) * b[j] + out[i + j];
            out[i + j] = static_cast<uint64_t>(carry);
            carry >>= 64;
        }
        // Plain assignment is enough, because row i is the first to reach word i + lb.
        out[i + lb] = static_cast<uint64_t>(carry);
    }
    return out;
}

// |P - T| < (k + 1) * 2^(64 u), with P and T given as words from their exponents.
bool close_to(const Words& P, int64_t pe, const Words& Tw, int64_t te, int64_t u, uint64_t k) {
    const int64_t lo = std::min({pe, te, u});
    const int64_t hi = std::max(pe + int64_t(P.size()), te + int64_t(Tw.size())) + 1;
    Words d(static_cast<size_t>(hi - lo), 0), t(d.size(), 0);
    for (size_t i = 0; i < P.size(); i++) d[pe - lo + i] = P[i];
    for (size_t i = 0; i < Tw.size(); i++) t[te - lo + i] = Tw[i];
    uint64_t borrow = 0;
    for (size_t i = 0; i < d.size(); i++) {
        // A negative result wraps modulo 2^128 and fills the upper half with ones, so a nonzero
        // upper half means a borrow.
        const unsigned __int128 s = static_cast<unsigned __int128>(d[i]) - t[i] - borrow;
        d[i] = static_cast<uint64_t>(s);
        borrow = (s >> 64) != 0;
    }
    // A borrow left after the top word means P < T. The added one moves on only while words turn
    // to zero: two words of all ones become {1, 0}, a difference of 1.
    if (borrow) {  // negative: two's complement
        uint64_t c = 1;
        for (auto& w : d) {
            w = ~w + c;
            c = (c && w == 0) ? 1 : 0;
        }
    }
    for (size_t i = static_cast<size_t>(u - lo) + 1; i < d.size(); i++)
        if (d[i] != 0) {
            std::printf("difference reaches %ld words above the unit position (word %lx)\n", long(i - (u - lo)),
                        (unsigned long)d[i]);
            return false;
        }
    return d[u - lo] <= k;
}

using bignum_test::Num;

Num make_number(const Words& words, int64_t exp) { return Num(words, exp); }

// The top word is forced nonzero so that the length is the true length of the number. n must be at
// least 1, since back() needs an element.
Words random_words(std::mt19937_64& rng, uint64_t n) {
    Words w(n);
    for (auto& x : w) x = rng();
    if (w.back() == 0) w.back() = 1;
    return w;
}

// The sizes here are those of the AVX2 build's BKT range.
struct Scratch {
    // Declared first, so the build is pinned before the buffers exist and stays pinned as long as
    // the Scratch lives. A test must therefore create its Scratch before calling the arithmetic.
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    std::vector<uint64_t> buf = std::vector<uint64_t>(1 << 16);
    std::vector<uint64_t> tmp = std::vector<uint64_t>(4096);
    void* data() { return buf.data(); }
    // The transform buffer is passed in bytes (65536 words give 524288), whereas tmp is passed as
    // a count of words.
    uint64_t bytes() const { return buf.size() * 8; }
};

// Death tests: the fatal paths write to the console and wait for ENTER.
void to_stderr() {
    // The console is handed pointers to these objects, so they are static to outlive this call. It
    // runs inside the EXPECT_EXIT statement, that is in the child process, and leaves the parent's
    // console alone.
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    static Console::ScriptedInput enter(std::string("\n\n\n"));
    Console::set_input(&enter);
}

// p is the precision in words, and out needs room for p + 3 of them.
void reciprocal(Scratch& s, BigFloat& out, const BigFloat& x, uint64_t p) {
    nbp_rcp_B(nullptr, s.data(), s.bytes(), out, x, p, s.tmp.data(), s.tmp.size(), 1, nullptr);
}

}  // namespace

TEST(NewtonReciprocal, OfTwoToThe64IsExactAtEveryTier) {
    Scratch s;
    for (uint64_t p : {1, 2, 5, 9, 10, 20, 40}) {
        SCOPED_TRACE(p);
        Num x = make_number({1}, 1);
        Num out(p + 3);
        reciprocal(s, out.f, x.f, p);
        BigFloat r = out.f;
        r.normalize();
        uint64_t low = 0;
        while (low < r.L && r.T[low] == 0) low++;
        // Zero words may remain below the single 1, so they are skipped and the position is taken
        // as exp + low: with exp -4 and three zero words, the 1 stands at -1, which is 2^-64.
        ASSERT_EQ(r.L - low, 1u);
        EXPECT_EQ(r.T[low], 1u);
        EXPECT_EQ(r.exp + int64_t(low), -1);
        EXPECT_EQ(r.sign, 1);
    }
}

TEST(NewtonReciprocal, MultipliedBackIsOneWithinUnitsOfTheLastWord) {
    Scratch s;
    std::mt19937_64 rng(20240601);
    struct Case {
        Words x;
        int64_t exp;
        uint64_t p;
    };
    std::vector<Case> cases = {{{7}, 0, 10}, {{7}, 0, 1}, {{7}, -3, 9}, {{3, 5}, 2, 20}};
    for (uint64_t p : {1, 2, 3, 8, 9, 10, 11, 17, 25, 33, 45, 49})
        for (int rep = 0; rep < 3; rep++)
            cases.push_back({random_words(rng, 1 + rng() % (p + 2)), int64_t(rng() % 11) - 5, p});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p=" << c.p << " L=" << c.x.size() << " exp=" << c.exp
                                          << " top=" << c.x.back());
        Num x = make_number(c.x, c.exp);
        Num out(c.p + 3);
        reciprocal(s, out.f, x.f, c.p);
        ASSERT_LE(out.f.L, c.p + 2);
        const Words P = mul_ref(x.f.T, x.f.L, out.f.T, out.f.L);
        // One unit in the reciprocal's last word changes the product by x at that position, which
        // is why the unit lies x.f.top() words above out.f.exp.
        EXPECT_TRUE(close_to(P, x.f.exp + out.f.exp, {1}, 0, out.f.exp + x.f.top(), 4));
    }
}

TEST(NewtonReciprocal, NegativeDivisorGivesNegativeReciprocal) {
    Scratch s;
    Num x = make_number({7}, 0);
    // Sign 0 marks a negative number. mul_ref sees only the words, so the product is compared with
    // +1 and the sign is checked separately.
    x.f.sign = 0;
    Num out(13);
    reciprocal(s, out.f, x.f, 10);
    EXPECT_EQ(out.f.sign, 0);
    const Words P = mul_ref(x.f.T, x.f.L, out.f.T, out.f.L);
    EXPECT_TRUE(close_to(P, out.f.exp, {1}, 0, out.f.exp + x.f.top(), 4));
}

TEST(NewtonReciprocal, ZeroRaisesDivideByZero) {
    Scratch s;
    Num x(4);
    Num out(8);
    Console::ScopedCapture cap;
    try {
        reciprocal(s, out.f, x.f, 5);
        // FAIL() returns from the test rather than throwing, so the handler below sees only the
        // library's exception.
        FAIL() << "no exception";
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.code, -3);
        EXPECT_STREQ(e.message, "nbb_rcp_E(): Divide-by-Zero");
    }
}

TEST(NewtonReciprocalDeath, ShortBuffersEndTheProgram) {
    Scratch s;
    Num x = make_number({7}, 0);
    Num small_out(12);  // p + 3 = 13 needed
    EXPECT_EXIT((to_stderr(), reciprocal(s, small_out.f, x.f, 10)), ::testing::ExitedWithCode(1),
                "Location: nbp_rcp_B\\(\\)\n    Buffer Size  : 12\n    Required Size: 13");
    // 23 words are exactly p + 3 for the p = 20 call below and ample for p = 5, so the output size
    // cannot be what stops either one. The first gets 10 words of scratch where 11 are needed, the
    // second a transform buffer of 64 bytes.
    Num out(23);
    EXPECT_EXIT((to_stderr(), nbb_rcp_E(nullptr, s.data(), s.bytes(), out.f, x.f, 5, s.tmp.data(), 10)),
                ::testing::ExitedWithCode(1), "10  11\n.*\n.*nbb_rcp_E\\(\\): Insufficient Allocated Space - PL");
    EXPECT_EXIT((to_stderr(), nbp_rcp_B(nullptr, s.data(), 64, out.f, x.f, 20, s.tmp.data(), s.tmp.size(), 1,
                                        nullptr)),
                ::testing::ExitedWithCode(1), "TransformHelper::TransformHelper\\(\\)");
}

TEST(NewtonInvSqrt, OfOneIsExactlyOne) {
    Scratch s;
    for (uint64_t p : {0, 1, 2, 9, 10, 21, 40}) {
        SCOPED_TRACE(p);
        Num out(p + 4);
        ASSERT_EQ(nbm_invsqrt_udw_B(nullptr, s.data(), s.bytes(), out.f, 1, p, s.tmp.data(), s.tmp.size(), 1, nullptr),
                  0);
        BigFloat r = out.f;
        r.normalize();
        uint64_t low = 0;
        while (low < r.L && r.T[low] == 0) low++;
        ASSERT_EQ(r.L - low, 1u);
        EXPECT_EQ(r.T[low], 1u);
        EXPECT_EQ(r.exp + int64_t(low), 0);
    }
}

TEST(NewtonInvSqrt, SquaredTimesNIsOne) {
    Scratch s;
    std::mt19937_64 rng(77);
    // n = 1 has its own test above. The value 2^64 - 2 covers the upper end of a one-word n, where
    // sqrt(n) is close to 2^32.
    std::vector<std::pair<uint64_t, uint64_t>> cases = {{2, 10}, {2, 1}, {2, 9}, {3, 40}, {~uint64_t(0) - 1, 20}};
    for (uint64_t p : {1, 2, 5, 9, 10, 13, 24, 37, 49}) cases.push_back({2 + rng() % 1000000007, p});
    for (auto [n, p] : cases) {
        SCOPED_TRACE(::testing::Message() << "n=" << n << " p=" << p);
        Num out(p + 4);
        ASSERT_EQ(nbm_invsqrt_udw_B(nullptr, s.data(), s.bytes(), out.f, n, p, s.tmp.data(), s.tmp.size(), 1, nullptr),
                  0);
        ASSERT_LE(out.f.L, p + 2);
        const Words sq = mul_ref(out.f.T, out.f.L, out.f.T, out.f.L);
        const Words P = mul_ref(sq.data(), sq.size(), &n, 1);
        // n * r^2 - 1 ~ 2 sqrt(n) * (error of r): a few units of r's last word, scaled by sqrt(n) < 2^32.
        EXPECT_TRUE(close_to(P, 2 * out.f.exp, {1}, 0, out.f.exp + 1, 0));
    }
}

TEST(NewtonInvSqrtDeath, ShortOutputEndsTheProgram) {
    Scratch s;
    Num out(13);  // p + 4 = 14 needed
    // The call enters through nbm_invsqrt_udw_B, but the expected message names nbp_invsqrt_udw_B.
    EXPECT_EXIT((to_stderr(), nbm_invsqrt_udw_B(nullptr, s.data(), s.bytes(), out.f, 2, 10, s.tmp.data(),
                                                 s.tmp.size(), 1, nullptr)),
                ::testing::ExitedWithCode(1), "nbp_invsqrt_udw_B\\(\\)");
}

TEST(NewtonDivision, QuotientMultipliedBackGivesTheDividend) {
    Scratch s;
    std::mt19937_64 rng(4242);
    struct Case {
        Words a, b;
        int64_t ea, eb;
        uint64_t p;
    };
    std::vector<Case> cases = {{{1}, {7}, 0, 0, 10}, {{22}, {7}, 0, 0, 9}, {{5, 9}, {3}, -2, 1, 20}};
    for (uint64_t p : {1, 4, 9, 10, 12, 19, 30, 41, 49})
        for (int rep = 0; rep < 3; rep++)
            cases.push_back({random_words(rng, 1 + rng() % (p + 2)), random_words(rng, 1 + rng() % (p + 2)),
                             int64_t(rng() % 7) - 3, int64_t(rng() % 7) - 3, p});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p=" << c.p << " La=" << c.a.size() << " Lb=" << c.b.size());
        Num a = make_number(c.a, c.ea), b = make_number(c.b, c.eb);
        Num out(c.p + 3);
        nbm_div_t9_B(nullptr, s.data(), s.bytes(), out.f, a.f, b.f, c.p, s.tmp.data(), s.tmp.size(), 1, nullptr);
        ASSERT_LE(out.f.L, c.p + 2);
        // Take the dividend's top p + 2 words: the quotient cannot know more of it.
        const uint64_t keep = std::min<uint64_t>(c.a.size(), c.p + 2);
        const Words atop(c.a.end() - keep, c.a.end());
        const int64_t atop_exp = c.ea + int64_t(c.a.size() - keep);
        const Words P = mul_ref(b.f.T, b.f.L, out.f.T, out.f.L);
        // Correct to p words: B x Q within a few units of the quotient's p-th word.
        EXPECT_TRUE(close_to(P, b.f.exp + out.f.exp, atop, atop_exp, b.f.top() + out.f.top() - int64_t(c.p), 4));
    }
}

TEST(NewtonDivision, ZeroDividendGivesZeroWithoutTouchingTheDivisor) {
    Scratch s;
    // With a zero divisor too, any attempt to invert b would raise the divide-by-zero tested
    // above, so a normal return shows that the dividend is examined first.
    Num a(4), b(4);  // both zero
    Num out(20);
    // A nonzero starting value makes sure the zero is really written to out, not just left there.
    out.f.set_uW(5);
    nbm_div_t9_B(nullptr, s.data(), s.bytes(), out.f, a.f, b.f, 15, s.tmp.data(), s.tmp.size(), 1, nullptr);
    EXPECT_TRUE(out.f.is_zero());
    EXPECT_EQ(out.f.sign, 1);
}
