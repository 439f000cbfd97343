// Products and Newton iterations past the Karatsuba range, through the floating-point FFT engine of the
// AVX2 build: the engine is registered and the twiddle tables built as a computation does. Results are
// checked by schoolbook products written in the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bignum/convolution.h"
#include "bignum/newton_div.h"
#include "bignum/newton_invsqrt.h"
#include "bignum/newton_rcp.h"
#include "bignum/test/support/ref_arith.h"
#include "bignum/transform_helper.h"
#include "bignum/test/support/num.h"
#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"
#include "fft/test/support/fft_products.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"

namespace {

using nb::test::AlignedBuffer;

using ref::Words;

// Twiddle tables and scratch for products up to `words` 64-bit words.
class FftProducts : public ::testing::Test, protected fft_test::FftProductSetup {
protected:
    static constexpr uint64_t kWords = 4200;
    FftProducts() : FftProductSetup(kWords) {}
    MulParams params{&tables, scratch.p, scratch_bytes, 1};
};

using bignum_test::Num;
using bignum_test::make;

Words words_of(const BigFloat& x) { return Words(x.T, x.T + x.L); }

// |P - target| <= k units of position u, P given from position pe, target from position te.
::testing::AssertionResult within(const Words& P, int64_t pe, const Words& target, int64_t te, int64_t u, uint64_t k) {
    const int64_t lo = std::min({pe, te, u});
    const Words a = ref::shift_words(P, uint64_t(pe - lo)), b = ref::shift_words(target, uint64_t(te - lo));
    const Words diff = ref::cmp(a, b) >= 0 ? ref::sub(a, b) : ref::sub(b, a);
    const Words limit = ref::shift_words(Words{k}, uint64_t(u - lo));
    if (ref::cmp(diff, limit) <= 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "difference " << ref::hex(ref::slice(diff, uint64_t(u - lo), diff.size()))
                                         << " units of the last word";
}

}  // namespace

TEST_F(FftProducts, DispatchedWindowsMatchSchoolbook) {
    std::mt19937_64 rng(606);
    for (int iter = 0; iter < 24; iter++) {
        const uint64_t la = 30 + rng() % 700, lb = 30 + rng() % 700;
        // Windows that start at most 27 words up: no operand word is dropped, so the words are exact.
        const uint64_t p = iter % 3 == 0 ? 5000 : la + lb - 2 - rng() % 28;
        const uint64_t psq = iter % 3 == 0 ? 5000 : 2 * la - 2 - rng() % 28;
        Num a = make(ref::random_words(rng, la, true), -int64_t(la)), b = make(ref::random_words(rng, lb, true), 3);
        SCOPED_TRACE(::testing::Message() << "iter " << iter << " La " << la << " Lb " << lb << " p " << p << " -> "
                                          << conv_lookup_c64i(la + lb).name);
        const Words exact = ref::mul(words_of(a.f), words_of(b.f));
        const uint64_t d = la + lb, c = std::min(d, p + 2), s = d - c;
        Num r(c);
        r.f.set_mul(params, a.f, b.f, p);
        EXPECT_EQ(r.f.exp, int64_t(s) + a.f.exp + b.f.exp);
        EXPECT_EQ(ref::trim(words_of(r.f)), ref::trim(ref::slice(exact, s, d)));
        Num q(std::min(2 * la, psq + 2));
        q.f.set_sqr(params, a.f, psq);
        const uint64_t ds = 2 * la, ss = ds - std::min(ds, psq + 2);
        EXPECT_EQ(ref::trim(words_of(q.f)), ref::trim(ref::slice(ref::mul(words_of(a.f), words_of(a.f)), ss, ds)));
    }
}

TEST_F(FftProducts, SharedTransformOfTwoProducts) {
    std::mt19937_64 rng(707);
    for (int iter = 0; iter < 12; iter++) {
        const bool same = iter % 2 == 0;
        const uint64_t la = 40 + rng() % 400, lb = 40 + rng() % 400, ld = same ? la : 40 + rng() % 400;
        const uint64_t px = 30 + rng() % 400, py = 30 + rng() % 400;
        Num a = make(ref::random_words(rng, la), -5, 0), b = make(ref::random_words(rng, lb), 2),
            d = make(ref::random_words(rng, ld), 0);
        SCOPED_TRACE(::testing::Message() << "iter " << iter << " La " << la << " Lb " << lb << " Ld " << ld);
        Num x(px + 2), y(py + 2);
        TransformHelper::set_mul2(params, x.f, px, y.f, py, a.f, b.f, d.f);
        // Each result: the words below the product's top of the top-word operands, exact for the FFT.
        auto check = [&](const BigFloat& r, const BigFloat& u, uint64_t pu, const BigFloat& v, uint64_t pv) {
            const uint64_t cu = std::min(u.L, pu + 2), cv = std::min(v.L, pv + 2);
            const Words tu(u.T + (u.L - cu), u.T + u.L), tv(v.T + (v.L - cv), v.T + v.L);
            const int64_t f = u.top() - int64_t(cu) + v.top() - int64_t(cv), end = u.top() + v.top();
            const int64_t lo = std::max(f, end - int64_t(pu) - 2);
            Words got;
            for (int64_t pos = lo; pos < end; pos++) got.push_back(r.word_at(pos));
            EXPECT_EQ(ref::trim(got), ref::trim(ref::slice(ref::mul(tu, tv), uint64_t(lo - f), uint64_t(end - f))));
            EXPECT_EQ(r.sign, u.sign == v.sign ? 1 : 0);
        };
        // Shared when the two product lengths get transforms of equal parameters.
        alignas(64) unsigned char s1[4096], s2[4096];
        const bool shared = transforms_compatible(conv_get_transform_c64i(s1, la + lb + 6, 1, &tables),
                                                  conv_get_transform_c64i(s2, lb + ld + 6, 1, &tables));
        if (same) {
            EXPECT_TRUE(shared);
        }
        check(x.f, a.f, px, b.f, shared ? std::max(px, py) : px);
        check(y.f, d.f, py, b.f, shared ? std::max(px, py) : py);
    }
}

TEST_F(FftProducts, ShortTransformGivesTheMiddleWords) {
    // A transform for e words and a product of 1.25 e words: the top words wrap onto the low ones. The
    // words [d - e, e) are those of the product, up to the one unit of their lowest word that the
    // wrap-around of a product modulo 2^N + 1 borrows.
    std::mt19937_64 rng(808);
    for (uint64_t e : {64u, 200u, 1000u}) {
        alignas(64) unsigned char storage[4096];
        ConvolutionTransform* t = conv_get_transform_c64i(storage, e, 1, &tables);
        ASSERT_EQ(t->length_bits / 64, e);
        AlignedBuffer slot_a(t->operand_bytes), slot_b(t->operand_bytes), area(t->scratch_bytes + 64);
        const uint64_t la = e * 5 / 8, lb = e * 5 / 8, d = la + lb;
        const Words wa = ref::random_words(rng, la), wb = ref::random_words(rng, lb);
        Num a = make(wa, 0), b = make(wb, 0);
        BigFloatTransform ta, tb;
        BigFloatTransform::forward(ta, a.f, area.p, t, slot_a.p, 1 << 20);
        BigFloatTransform::forward(tb, b.f, area.p, t, slot_b.p, 1 << 20);
        Num r(2 * e);
        r.f.set_inverse_fmul(area.p, ta, tb, int64_t(e), 1 << 20);
        SCOPED_TRACE(::testing::Message() << "e " << e);
        const int64_t lo = int64_t(d - e);
        Words got;
        for (int64_t pos = lo; pos < int64_t(e); pos++) got.push_back(r.f.word_at(pos));
        const Words want = ref::trim(ref::slice(ref::mul(wa, wb), uint64_t(lo), e));
        got = ref::trim(got);
        ASSERT_LE(ref::cmp(got, want), 0);
        EXPECT_LE(ref::cmp(ref::sub(want, got), Words{1}), 0);
        EXPECT_GE(r.f.exp, lo);
    }
}

TEST_F(FftProducts, NewtonAtAThousandWordsMultipliesBack) {
    const uint64_t p = 1000;
    std::vector<uint64_t> tmp(3 * p + 40);
    // 1/7: 7 x Y is 1 within a few units of Y's last word.
    {
        Num x = make({7}, 0), out(p + 3);
        nbp_rcp_B(&tables, scratch.p, scratch_bytes, out.f, x.f, p, tmp.data(), tmp.size(), 1, nullptr);
        ASSERT_LE(out.f.L, p + 2);
        ASSERT_GE(out.f.L, p);
        // Y within 4 units of its last word: 7 Y - 1 within 28.
        EXPECT_TRUE(within(ref::mul(Words{7}, words_of(out.f)), out.f.exp, Words{1}, 0, out.f.exp, 28));
        // 1/7 = 0.249249..._16: every word but the last two is one of the three shifts of the pattern.
        const uint64_t pats[3] = {0x2492492492492492ull, 0x4924924924924924ull, 0x9249249249249249ull};
        for (uint64_t i = out.f.L - 1; i >= 2 && i + 30 > out.f.L; i--)
            EXPECT_TRUE(out.f.T[i] == pats[0] || out.f.T[i] == pats[1] || out.f.T[i] == pats[2]) << i;
    }
    // 1/sqrt(2): Y within 4 units of its last word makes 2 Y^2 - 1 at most 4 x 2.83 < 12 units.
    {
        Num out(p + 4);
        ASSERT_EQ(nbm_invsqrt_udw_B(&tables, scratch.p, scratch_bytes, out.f, 2, p, tmp.data(), tmp.size(), 1,
                                    nullptr),
                  0);
        ASSERT_GE(out.f.L, p);
        const Words y = words_of(out.f);
        EXPECT_TRUE(within(ref::mul(Words{2}, ref::mul(y, y)), 2 * out.f.exp, Words{1}, 0, out.f.exp, 12));
        EXPECT_EQ(out.f.T[out.f.L - 1], 0xb504f333f9de6484ull) << "top word of 1/sqrt(2)";
    }
    // A quotient of two random 1000-word numbers: B x Q is A's top words within units of Q's p-th word.
    {
        std::mt19937_64 rng(909);
        const Words wa = ref::random_words(rng, p + 2), wb = ref::random_words(rng, p);
        Num a = make(wa, -3), b = make(wb, 5), out(p + 3);
        nbm_div_t9_B(&tables, scratch.p, scratch_bytes, out.f, a.f, b.f, p, tmp.data(), tmp.size(), 1, nullptr);
        ASSERT_LE(out.f.L, p + 2);
        ASSERT_GE(out.f.L, p);
        EXPECT_TRUE(within(ref::mul(wb, words_of(out.f)), b.f.exp + out.f.exp, wa, a.f.exp,
                           b.f.top() + out.f.top() - int64_t(p), 4));
    }
}

TEST_F(FftProducts, ClippedWindowsAreAtMostTwoUnitsLow) {
    // Windows that start above the shorter operand: the dispatch drops the operand words that cannot
    // reach them, so the kept words may lie up to two units of their lowest word below the exact ones.
    std::mt19937_64 rng(1001);
    for (int iter = 0; iter < 30; iter++) {
        const uint64_t la = 40 + rng() % 600, lb = 40 + rng() % 600, d = la + lb;
        const uint64_t p = 10 + rng() % (d / 2);
        Num a = make(ref::random_words(rng, la, true), 0), b = make(ref::random_words(rng, lb, true), -7);
        SCOPED_TRACE(::testing::Message() << "iter " << iter << " La " << la << " Lb " << lb << " p " << p);
        const uint64_t c = std::min(d, p + 2), s = d - c;
        Num r(c);
        r.f.set_mul(params, a.f, b.f, p);
        ASSERT_EQ(r.f.exp, int64_t(s) + a.f.exp + b.f.exp);
        const Words want = ref::trim(ref::slice(ref::mul(words_of(a.f), words_of(b.f)), s, d));
        const Words got = ref::trim(words_of(r.f));
        ASSERT_LE(ref::cmp(got, want), 0);
        EXPECT_LE(ref::cmp(ref::sub(want, got), Words{2}), 0);
    }
}

TEST_F(FftProducts, ExactProductsThroughTheDispatchKeepTheirResidue) {
    std::mt19937_64 rng(1002);
    for (uint64_t la : {20u, 45u, 300u, 1200u}) {
        const uint64_t lb = 10 + rng() % la;
        std::vector<uint64_t> ba(la + 2), bb(lb + 2), bo(la + lb + 2);
        ExactFloat a, b, o;
        a.bind(ba.data(), ba.size());
        b.bind(bb.data(), bb.size());
        o.bind(bo.data(), bo.size());
        const Words wa = ref::random_words(rng, la), wb = ref::random_words(rng, lb);
        std::copy(wa.begin(), wa.end(), ba.begin());
        std::copy(wb.begin(), wb.end(), bb.begin());
        a.set_length(la, -3);
        b.set_length(lb, 2);
        o.set_mul(params, a, b);
        SCOPED_TRACE(::testing::Message() << "La " << la << " Lb " << lb << " " << conv_lookup_c64i(la + lb).name);
        EXPECT_EQ(ref::trim(Words(o.T, o.T + o.L)), ref::mul(wa, wb));
        EXPECT_EQ(o.exp, -1);
        EXPECT_EQ(o.check_hash(), 0u);
    }
}

TEST_F(FftProducts, NewtonAcrossPrecisionsMultipliesBack) {
    std::mt19937_64 rng(1003);
    std::vector<uint64_t> tmp(3 * 2100 + 40);
    for (uint64_t p : {10u, 31u, 58u, 59u, 120u, 257u, 600u, 2049u}) {
        SCOPED_TRACE(::testing::Message() << "p " << p);
        const Words wx = ref::random_words(rng, 1 + rng() % (p + 2));
        Num x = make(wx, int64_t(rng() % 7) - 3), y(p + 3);
        nbp_rcp_B(&tables, scratch.p, scratch_bytes, y.f, x.f, p, tmp.data(), tmp.size(), 1, nullptr);
        ASSERT_LE(y.f.L, p + 2);
        // x Y = 1 within a few units of Y's last word scaled by x: compare at x's top word.
        EXPECT_TRUE(within(ref::mul(wx, words_of(y.f)), x.f.exp + y.f.exp, Words{1}, 0, y.f.exp + x.f.top(), 4));

        const uint64_t n = 2 + rng() % 1000000;
        Num z(p + 4);
        ASSERT_EQ(nbm_invsqrt_udw_B(&tables, scratch.p, scratch_bytes, z.f, n, p, tmp.data(), tmp.size(), 1, nullptr),
                  0);
        const Words zz = ref::mul(words_of(z.f), words_of(z.f));
        // n Z^2 - 1 ~ 2 sqrt(n) x (error of Z): below one unit of the word above Z's last.
        EXPECT_TRUE(within(ref::mul(Words{n}, zz), 2 * z.f.exp, Words{1}, 0, z.f.exp + 1, 1)) << "n " << n;

        const Words wa = ref::random_words(rng, 1 + rng() % (p + 2)), wb = ref::random_words(rng, 1 + rng() % (p + 2));
        Num a = make(wa, 2), b = make(wb, -1), q(p + 3);
        nbm_div_t9_B(&tables, scratch.p, scratch_bytes, q.f, a.f, b.f, p, tmp.data(), tmp.size(), 1, nullptr);
        ASSERT_LE(q.f.L, p + 2);
        const uint64_t keep = std::min<uint64_t>(wa.size(), p + 2);
        const Words atop(wa.end() - int64_t(keep), wa.end());
        EXPECT_TRUE(within(ref::mul(wb, words_of(q.f)), b.f.exp + q.f.exp, atop, a.f.exp + int64_t(wa.size() - keep),
                           b.f.top() + q.f.top() - int64_t(p), 4));
    }
}
