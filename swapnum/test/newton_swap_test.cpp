// The swap-mode Newton iterations against the in-memory tiers: the same words, exponent and sign, whether
// the work buffer holds the whole computation or its upper levels run out of core (many chunks per pass),
// with the products of the schoolbook swap engine. The in-memory tiers are themselves checked by
// multiplying back in bignum's tests; here the result is also multiplied back with a schoolbook product.
#include <gtest/gtest.h>

#include <random>

#include "bignum/newton_div.h"
#include "bignum/newton_invsqrt.h"
#include "bignum/newton_rcp.h"
#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"
#include "fft/test/support/fft_products.h"
#include "runtime/test_support/test_build.h"
#include "runtime/test_support/work_dir.h"
#include "swapnum/newton_swap.h"
#include "swapnum/test/support/schoolbook_swap_engine.h"
#include "swapnum/test/support/swap_numbers.h"

using nb::test::AlignedBuffer;
using ref::Words;

namespace {

class NewtonSwap : public ::testing::Test, protected fft_test::FftProductSetup {
protected:
    // Room for any of these computations in memory, and room for precisions up to about 16 words only: above,
    // the levels run out of core and their passes take many chunks of the buffer.
    static constexpr uint64_t kRoomy = uint64_t(1) << 22, kTight = 5632;
    static constexpr uint64_t kWords = 2400;
    NewtonSwap() : FftProductSetup(kWords) {}
    std::vector<uint64_t> tmp = std::vector<uint64_t>(4 * kWords);
    SchoolbookSwapEngine engine;
    ScopedSwapEngine scoped{&engine};
};

// |P - T| <= k units of the word at position u; P and T given as words from their exponents.
::testing::AssertionResult within(const Words& P, int64_t pe, const Words& T, int64_t te, int64_t u, uint64_t k) {
    const int64_t lo = std::min({pe, te, u});
    const Words a = ref::shift_words(P, uint64_t(pe - lo)), b = ref::shift_words(T, uint64_t(te - lo));
    const Words diff = ref::cmp(a, b) >= 0 ? ref::sub(a, b) : ref::sub(b, a);
    if (ref::cmp(diff, ref::shift_words(Words{k}, uint64_t(u - lo))) <= 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "off by " << ref::hex(ref::slice(diff, uint64_t(u - lo), diff.size()))
                                         << " units of word " << u;
}

}  // namespace

TEST_F(NewtonSwap, ReciprocalEqualsTheInMemoryTier) {
    std::mt19937_64 rng(51);
    for (const uint64_t p : {1u, 9u, 10u, 23u, 64u, 150u, 2000u}) {
        for (const uint64_t buffer : {kRoomy, kTight}) {
            const uint64_t forwards = engine.calls.forward;
            const Words x = ref::random_words(rng, 1 + rng() % (p + 5));
            const int64_t exp = static_cast<int64_t>(rng() % 11) - 5;
            const uint8_t sign = rng() & 1;
            MemNumber mx(x, exp, sign), out({}, 0, 1, p + 3);
            nbp_rcp_B(&tables, scratch.p, scratch_bytes, out.f, mx.f, p, tmp.data(), tmp.size(), 1, nullptr);

            SwapSpace s(buffer, 1, &tables);
            const SwapFloat X = s.number(x, exp, sign);
            const SwapFloat Y = nbm_rcp_S(s.ctx, L"nbr_rcp.sf", X, p);
            EXPECT_TRUE(same_number(Y, out.f)) << "p " << p << ", buffer " << buffer;
            EXPECT_EQ(s.names().size(), 2u);
            EXPECT_TRUE(s.d.exists(L"nbr_rcp.sf"));
            // x * Y = 1 within a few units of word -p.
            EXPECT_TRUE(within(ref::mul(x, s.words(Y)), exp + Y.exp, Words{1}, 0, -static_cast<int64_t>(p), 4))
                << "p " << p;
            // The tight buffer runs the top levels out of core above 20 words; at 23 words their products
            // still fit in it and are made in memory.
            EXPECT_EQ(engine.calls.forward > forwards, buffer == kTight && p > 23) << "p " << p;
        }
    }
}


TEST_F(NewtonSwap, InverseSquareRootEqualsTheInMemoryTier) {
    std::mt19937_64 rng(52);
    for (const uint64_t p : {1u, 9u, 10u, 23u, 64u, 150u, 2000u}) {
        for (const uint64_t n : {uint64_t(2), uint64_t(3), uint64_t(10005), ~uint64_t(0) - 1, rng() | 1}) {
            for (const uint64_t buffer : {kRoomy, kTight}) {
                const uint64_t forwards = engine.calls.forward;
                MemNumber out({}, 0, 1, p + 4);
                ASSERT_EQ(nbm_invsqrt_udw_B(&tables, scratch.p, scratch_bytes, out.f, n, p, tmp.data(), tmp.size(), 1,
                                            nullptr),
                          0);
                SwapSpace s(buffer, 1, &tables);
                const SwapFloat Y = nbm_invsqrt_udw_S(s.ctx, L"nbr_isqrt.sf", n, p);
                EXPECT_TRUE(same_number(Y, out.f)) << "n " << n << ", p " << p << ", buffer " << buffer;
                EXPECT_EQ(s.names(), std::vector<std::wstring>{L"nbr_isqrt.sf"});
                // n * Y^2 = 1 within a few units of word -p.
                const Words y = s.words(Y);
                EXPECT_TRUE(within(ref::mul(ref::mul(y, y), Words{n}), 2 * Y.exp, Words{1}, 0,
                                   -static_cast<int64_t>(p), 8))
                    << "n " << n << ", p " << p;
                if (p >= 64) {
                    EXPECT_EQ(engine.calls.forward > forwards, buffer == kTight) << "p " << p;
                }
            }
        }
    }
    // n = 1: exactly 1 at every precision, in memory and out of core.
    for (const uint64_t buffer : {kRoomy, kTight}) {
        SwapSpace s(buffer, 1, &tables);
        const SwapFloat one = nbm_invsqrt_udw_S(s.ctx, L"nbr_one.sf", 1, 300);
        EXPECT_TRUE(within(s.words(one), one.exp, Words{1}, 0, -400, 0)) << "buffer " << buffer;
    }
}

TEST_F(NewtonSwap, DivisionEqualsTheInMemoryTier) {
    std::mt19937_64 rng(53);
    for (const uint64_t p : {1u, 9u, 10u, 23u, 64u, 150u, 2000u}) {
        for (const uint64_t buffer : {kRoomy, kTight}) {
            const Words a = ref::random_words(rng, 1 + rng() % (p + 5), true);
            const Words b = ref::random_words(rng, 1 + rng() % (p + 5));
            const int64_t ea = static_cast<int64_t>(rng() % 11) - 5, eb = static_cast<int64_t>(rng() % 11) - 5;
            const uint8_t sa = rng() & 1, sb = rng() & 1;
            MemNumber ma(a, ea, sa), mb(b, eb, sb), out({}, 0, 1, p + 2);
            nbm_div_t9_B(&tables, scratch.p, scratch_bytes, out.f, ma.f, mb.f, p, tmp.data(), tmp.size(), 1, nullptr);

            SwapSpace s(buffer, 1, &tables);
            const SwapFloat A = s.number(a, ea, sa), B = s.number(b, eb, sb);
            const SwapFloat Q = nbm_div_t9_S(s.ctx, L"nbr_div.sf", A, B, p);
            EXPECT_TRUE(same_number(Q, out.f)) << "p " << p << ", buffer " << buffer;
            EXPECT_EQ(s.names().size(), 3u);
            EXPECT_TRUE(s.d.exists(L"nbr_div.sf"));
            // Q * B = A within a few units of A's word top(A) - p.
            EXPECT_TRUE(within(ref::mul(s.words(Q), b), Q.exp + eb, a, ea, ea + static_cast<int64_t>(a.size() - p), 8))
                << "p " << p;
        }
    }
}

TEST_F(NewtonSwap, ExactQuotientsAndZeroDividends) {
    for (const uint64_t buffer : {kRoomy, kTight}) {
        SwapSpace s(buffer, 1, &tables);
        std::mt19937_64 rng(54);
        const Words q = ref::random_words(rng, 30), b = ref::random_words(rng, 40);
        const SwapFloat A = s.number(ref::mul(q, b), 0), B = s.number(b, 0);
        // The remainder of an exact quotient is zero: Q extended by a zero correction.
        const SwapFloat Q = nbm_div_t9_S(s.ctx, L"nbr_q.sf", A, B, 80);
        EXPECT_TRUE(within(s.words(Q), Q.exp, q, 0, -50, 8)) << "buffer " << buffer;
        MemNumber ma(ref::mul(q, b), 0), mb(b, 0), out({}, 0, 1, 82);
        nbm_div_t9_B(&tables, scratch.p, scratch_bytes, out.f, ma.f, mb.f, 80, tmp.data(), tmp.size(), 1, nullptr);
        EXPECT_TRUE(same_number(Q, out.f));

        // A zero dividend gives zero without reading the divisor, even a zero one.
        const SwapFloat zero = SwapFloat::create_zero(&s.d, nullptr);
        const uint64_t requests = s.d.requests;
        const SwapFloat Z = nbm_div_t9_S(s.ctx, L"nbr_z.sf", zero, zero, 40);
        EXPECT_EQ(Z.L, 0u);
        EXPECT_EQ(s.d.requests, requests);
        EXPECT_TRUE(s.d.exists(L"nbr_z.sf"));
    }
}

TEST_F(NewtonSwap, InMemoryOnlyReadsTheOperandAndStoresTheResult) {
    SwapSpace s(kRoomy, 1, &tables);
    std::mt19937_64 rng(55);
    const SwapFloat X = s.number(ref::random_words(rng, 500), 0);
    const uint64_t requests = s.d.requests;
    const SwapFloat Y = nbm_rcp_S(s.ctx, L"nbr_rcp.sf", X, 300);
    EXPECT_EQ(s.d.requests - requests, 2u);
    EXPECT_EQ(engine.calls.forward + engine.calls.mul + engine.calls.sqr, 0u);
}

TEST_F(NewtonSwap, AFailedRequestLeavesOnlyTheOperands) {
    std::mt19937_64 rng(56);
    const Words a = ref::random_words(rng, 90), b = ref::random_words(rng, 80);
    // Each run fails one request later than the one before, through every step of an out-of-core division,
    // the reciprocal and the inverse square root included.
    uint64_t k = 1;
    for (;; k += 3) {
        SwapSpace s(kTight, 1, &tables);
        const SwapFloat A = s.number(a, 0), B = s.number(b, 0);
        s.d.fail_at = k;
        try {
            { const SwapFloat Q = nbm_div_t9_S(s.ctx, L"nbr_div.sf", A, B, 70); }
            { const SwapFloat R = nbm_invsqrt_udw_S(s.ctx, L"nbr_isqrt.sf", 7, 70); }
        } catch (const nm_exception&) {
            ASSERT_EQ(s.names().size(), 2u) << "failure at request " << k;
            continue;
        }
        break;
    }
    EXPECT_GT(k, 100u);
}

class NewtonSwapDeath : public WorkDirTest {
protected:
    static void SetUpTestSuite() { register_fft_engines(); }  // the memory estimates of these precisions
};

TEST_F(NewtonSwapDeath, LowPrecisionsThatDoNotFitEndTheProgram) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    SwapSpace s(256, 1);
    const SwapFloat X = s.number({3, 4}, 0);
    EXPECT_EXIT((console_on_stderr(), nbm_rcp_S(s.ctx, nullptr, X, 9)), ::testing::ExitedWithCode(1),
                "nbm_rcp_S\\(\\): Insufficient Allocated Space");
    EXPECT_EXIT((console_on_stderr(), nbm_invsqrt_udw_S(s.ctx, nullptr, 2, 5)), ::testing::ExitedWithCode(1),
                "nbm_invsqrt_udw_S\\(\\): Insufficient Allocated Space");
    EXPECT_EXIT((console_on_stderr(), nbm_div_t9_S(s.ctx, nullptr, X, X, 9)), ::testing::ExitedWithCode(1),
                "nbm_div_t9_S\\(\\): Insufficient Allocated Space");
}
