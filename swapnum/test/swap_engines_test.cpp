// Swap-number products and the swap Newton iterations over the program's own out-of-core engines (the HNT
// up to 10,241 words, the VST above), with the twiddle tables a computation builds: the products equal the
// in-memory products of the same words (whose residues modulo 2^61-1 are checked against the operands'),
// and the iterations, with their upper levels out of core, equal the in-memory tiers.
#include <gtest/gtest.h>

#include <random>

#include "bignum/newton_div.h"
#include "bignum/newton_invsqrt.h"
#include "bignum/newton_rcp.h"
#include "fft/fft_transform.h"
#include "hnt/hnt_transform.h"
#include "runtime/test_support/test_build.h"
#include "swapnum/memory_products.h"
#include "swapnum/newton_swap.h"
#include "swapnum/swap_arith.h"
#include "swapnum/test/support/swap_numbers.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

using nb::test::AlignedBuffer;
using ref::Words;

namespace {

// Products of up to kWords words in all.
constexpr uint64_t kWords = 48000;

struct Tables {
    AlignedBuffer buffer{twiddle_tables_bytes(kWords * 64)};
    TwiddleTables tables{};
    Tables() { build_twiddle_tables(tables, buffer.bytes(), kWords * 64); }
};

class SwapEngines : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        register_fft_engines();
        register_hnt_engines();
        register_vst_engines();
    }
    static Tables& shared() {
        static Tables t;
        return t;
    }
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    const TwiddleTables* tables = &shared().tables;
    uint64_t scratch_bytes = 4 * conv_memory_c64i(kWords, 1, true) + (1 << 20);
    AlignedBuffer scratch{scratch_bytes};

    // The whole product in memory, checked by its residue.
    Words in_memory(const Words& a, const Words& b) {
        Words out(a.size() + b.size());
        if (&a == &b) {
            conv_sqr_c64i(tables, out.data(), a.data(), a.size(), scratch.p, 1);
        } else {
            conv_mul_c64i(tables, out.data(), a.data(), a.size(), b.data(), b.size(), scratch.p, 1);
        }
        EXPECT_EQ(ref::residue(out), ref::residue(a) * (unsigned __int128)ref::residue(b) % ref::kM61);
        return out;
    }
};

// The least work buffer the dispatch asks for a product of `length` words, and a roomy one.
uint64_t least_buffer(uint64_t length, bool crt) {
    uint64_t transforms = 0, work = 0;
    conv_swap_memory_c64i(transforms, work, length, 262144, 1, crt);
    return work;
}

}  // namespace

TEST_F(SwapEngines, ProductsEqualTheInMemoryProducts) {
    struct Case {
        uint64_t la, lb;  // lb 0: a square
        uint64_t p;       // 0: the whole product
        bool crt;
    };
    // Both sides of the HNT/VST boundary at 10,241 words, balanced and not, whole and truncated.
    const Case cases[] = {
        {1500, 1400, 0, false},  {1500, 1400, 100, true}, {5120, 5121, 0, false}, {5121, 5121, 0, true},
        {5121, 5121, 7000, false}, {12000, 9000, 0, true}, {3000, 17000, 3, false}, {17000, 3000, 19995, true},
        {5120, 0, 0, false},     {5121, 0, 0, false},     {9000, 0, 2000, false},
    };
    std::mt19937_64 rng(61);
    for (const Case& c : cases) {
        const Words a = ref::random_words(rng, c.la, true), b = c.lb ? ref::random_words(rng, c.lb) : Words{};
        const Words& second = c.lb ? b : a;
        const Words full = in_memory(a, second);
        const uint64_t n = full.size(), kept = c.p == 0 ? n : std::min(n, c.p + 2);
        const Words expect = ref::trim(ref::slice(full, n - kept, n));
        for (const uint64_t buffer : {least_buffer(n, c.crt), uint64_t(64) << 20}) {
            SwapSpace s(buffer, 1, tables);
            const SwapFloat A = s.number(a, -3, 0), B = s.number(second, 5, c.lb ? 1 : 0);
            SwapFloat r;
            if (c.lb) {
                SwapFloatO::mul(r, s.ctx, L"nbr_r.sf", A, B, c.p, c.crt);
            } else {
                SwapFloatO::sqr(r, s.ctx, L"nbr_r.sf", A, c.p);
            }
            const std::string what = std::to_string(c.la) + " x " + std::to_string(c.lb) + ", p " +
                                     std::to_string(c.p) + ", buffer " + std::to_string(buffer);
            EXPECT_EQ(s.words(r), expect) << what;
            EXPECT_EQ(r.exp, static_cast<int64_t>(n - kept) + (c.lb ? 2 : -6)) << what;
            EXPECT_EQ(r.sign, c.lb ? 0 : 1) << what;
            EXPECT_EQ(s.names().size(), 3u) << what << ": a temporary file is left";
        }
    }
}

// A product whose operands, product and transform fit in the work buffer is made there: one read of each
// operand and one write of the kept words. One byte less and it goes through the out-of-core transform.
TEST_F(SwapEngines, ProductsThatFitTheWorkBufferAreMadeInMemory) {
    namespace mp = swap_memory_products;
    std::mt19937_64 rng(65);
    // HNT, VST, and a VST length whose whole product comes from two half-length products in memory.
    for (const uint64_t n : {uint64_t(3000), uint64_t(14000), uint64_t(40000)}) {
        const Words a = ref::random_words(rng, n / 2 + 5, true), b = ref::random_words(rng, n / 2 - 5);
        const Words full = in_memory(a, b);
        const uint64_t fit = mp::bytes_needed<uint64_t>(n, 1);
        {
            SwapSpace s(mp::bytes_needed<uint64_t>(2 * a.size(), 1), 1, tables);
            const SwapFloat A = s.number(a, 2);
            SwapFloat q;
            SwapFloatO::sqr(q, s.ctx, L"nbr_q.sf", A, 0);
            EXPECT_EQ(s.words(q), ref::trim(in_memory(a, a))) << n << " words squared";
            EXPECT_EQ(q.exp, 4);
        }
        for (const uint64_t p : {uint64_t(0), uint64_t(n / 3)}) {
            const uint64_t kept = p == 0 ? n : p + 2;
            const Words expect = ref::trim(ref::slice(full, n - kept, n));
            for (const uint64_t buffer : {fit, std::max(fit - 1, least_buffer(n, false))}) {
                SwapSpace s(buffer, 1, tables);
                const SwapFloat A = s.number(a, 1), B = s.number(b, -4, 0);
                const bool fits = mp::fits<uint64_t>(s.ctx, n);
                EXPECT_EQ(fits, buffer >= fit);
                const uint64_t before = s.d.requests;
                SwapFloat r;
                SwapFloatO::mul(r, s.ctx, L"nbr_r.sf", A, B, p);
                const std::string what = std::to_string(n) + " words, p " + std::to_string(p) +
                                         (fits ? ", in memory" : ", out of core");
                EXPECT_EQ(s.words(r), expect) << what;
                EXPECT_EQ(r.exp, static_cast<int64_t>(n - kept) - 3) << what;
                EXPECT_EQ(r.sign, 0) << what;
                if (fits) {
                    // A few requests: each operand read once, the kept words written once.
                    EXPECT_LE(s.d.requests - before, 5u) << what;
                } else {
                    EXPECT_GT(s.d.requests - before, 10u) << what;
                }
                EXPECT_EQ(s.names().size(), 3u) << what << ": a temporary file is left";
            }
        }
    }
}

TEST_F(SwapEngines, CachedTransformsGiveTheProductsWords) {
    std::mt19937_64 rng(62);
    // HNT and VST plans, each out of core and with a buffer that holds the products (the plan keeps words).
    for (const uint64_t n : {uint64_t(3000), uint64_t(14000), uint64_t(3001), uint64_t(14001)}) {
        const bool roomy = n % 2 == 1;
        const Words a = ref::random_words(rng, n / 2), b = ref::random_words(rng, n / 2 - 7);
        const Words full = in_memory(a, b);
        SwapSpace s(roomy ? swap_memory_products::bytes_needed<uint64_t>(n + 6, 1) : least_buffer(n, false), 1,
                    tables);
        const SwapFloat A = s.number(a, 3, 0), B = s.number(b, -1);
        const nof_cdi_GFP::TransformPlan plan(s.ctx, n);
        EXPECT_EQ(plan.in_memory, roomy) << n;
        nof_cdi_GFP::Transform TA(A, plan, L"nbr_Ta.sf", 0), TB(B, plan, L"nbr_Tb.sf", 0);
        SwapFloat r, q;
        TB.inverse_fsqr(q, L"nbr_q.sf", true, TB.top * 2, 40);
        EXPECT_EQ(s.words(q), ref::trim(ref::slice(in_memory(b, b), 2 * b.size() - 42, 2 * b.size()))) << n;
        EXPECT_EQ(q.exp, static_cast<int64_t>(2 * b.size()) - 42 - 2) << n;
        EXPECT_EQ(q.sign, 1) << n;
        TA.inverse_fmul_full(r, TB, false, L"nbr_r.sf");
        EXPECT_EQ(s.words(r), ref::trim(full)) << n;
        EXPECT_EQ(r.exp, 2) << n;
        EXPECT_EQ(r.sign, 0) << n;
        EXPECT_EQ(s.names().size(), 4u) << "A, B and the two results";
    }
}

// A plan that keeps words, asked for a wrapped product longer than the buffer holds: the words are
// transformed then, and the exact middle words come out as from the transforms.
TEST_F(SwapEngines, AKeptWordsPlanTransformsWhenAWrappedProductOutgrowsTheBuffer) {
    std::mt19937_64 rng(66);
    const uint64_t n = 9000, la = 7000, lb = 6000;  // la + lb wraps by m = la + lb - (n + 6)
    const Words a = ref::random_words(rng, la, true), b = ref::random_words(rng, lb, true);
    const Words full = in_memory(a, b);
    const uint64_t buffer = std::max(swap_memory_products::bytes_needed<uint64_t>(n + 6, 1), least_buffer(n, false));
    SwapSpace s(buffer, 1, tables);
    ASSERT_FALSE(swap_memory_products::fits<uint64_t>(s.ctx, la + lb));
    const SwapFloat A = s.number(a, 0), B = s.number(b, 0);
    const nof_cdi_GFP::TransformPlan plan(s.ctx, n);
    ASSERT_TRUE(plan.in_memory);
    nof_cdi_GFP::Transform TA(A, plan, L"nbr_Ta.sf", 0), TB(B, plan, L"nbr_Tb.sf", 0);
    const uint64_t m = la + lb - (n + 6);
    SwapFloat r, q;
    TB.inverse_fsqr(q, L"nbr_q.sf", true, 2 * lb - m, 100);
    EXPECT_EQ(s.words(q), ref::trim(ref::slice(in_memory(b, b), 2 * lb - m - 102, 2 * lb - m)));
    TA.inverse_fmul(r, TB, false, L"nbr_r.sf", la + lb - m, la + lb - 2 * m - 2);
    EXPECT_EQ(s.words(r), ref::trim(ref::slice(full, m, la + lb - m)));
    EXPECT_EQ(s.names().size(), 4u) << "A, B and the two results";
}

TEST_F(SwapEngines, NewtonIterationsEqualTheInMemoryTiers) {
    std::mt19937_64 rng(63);
    // Buffers that hold the half-precision level in memory but not the top one, which runs out of core on
    // the HNT (5000 words) or the VST (20000 words).
    struct Case {
        uint64_t p, buffer;
    };
    for (const Case c : {Case{5000, 300 << 10}, Case{20000, 1800 << 10}}) {
        const Words x = ref::random_words(rng, c.p + 3), a = ref::random_words(rng, c.p + 1);
        std::vector<uint64_t> tmp(8 * c.p + 100);

        MemNumber mx(x, -2, 0), ma(a, 4), rcp({}, 0, 1, c.p + 3), isq({}, 0, 1, c.p + 4), quo({}, 0, 1, c.p + 2);
        nbp_rcp_B(tables, scratch.p, scratch_bytes, rcp.f, mx.f, c.p, tmp.data(), tmp.size(), 1, nullptr);
        ASSERT_EQ(nbm_invsqrt_udw_B(tables, scratch.p, scratch_bytes, isq.f, 3, c.p, tmp.data(), tmp.size(), 1,
                                    nullptr),
                  0);
        nbm_div_t9_B(tables, scratch.p, scratch_bytes, quo.f, ma.f, mx.f, c.p, tmp.data(), tmp.size(), 1, nullptr);

        SwapSpace s(c.buffer, 1, tables);
        const SwapFloat X = s.number(x, -2, 0), A = s.number(a, 4);
        // The in-memory path reads the operand and writes the result: two requests.
        auto out_of_core = [&](auto&& run, const BigFloat& expect, const char* what) {
            const uint64_t requests = s.d.requests;
            EXPECT_TRUE(same_number(run(), expect)) << what << ", p " << c.p;
            EXPECT_GT(s.d.requests - requests, 10u) << what << ": the top level ran in memory";
        };
        out_of_core([&] { return nbm_rcp_S(s.ctx, L"nbr_rcp.sf", X, c.p); }, rcp.f, "reciprocal");
        out_of_core([&] { return nbm_invsqrt_udw_S(s.ctx, L"nbr_isq.sf", 3, c.p); }, isq.f, "inverse square root");
        out_of_core([&] { return nbm_div_t9_S(s.ctx, L"nbr_div.sf", A, X, c.p); }, quo.f, "division");
        EXPECT_EQ(s.names().size(), 2u) << "only the operands remain";
    }
}

TEST_F(SwapEngines, AFailedRequestInAProductLeavesOnlyTheOperands) {
    std::mt19937_64 rng(64);
    const Words a = ref::random_words(rng, 5121), b = ref::random_words(rng, 5200);
    for (const bool crt : {false, true}) {
        uint64_t requests = 0;
        {
            SwapSpace s(least_buffer(a.size() + b.size(), crt), 1, tables);
            const SwapFloat A = s.number(a, 0), B = s.number(b, 0);
            const uint64_t before = s.d.requests;
            SwapFloat r;
            SwapFloatO::mul(r, s.ctx, L"nbr_r.sf", A, B, 0, crt);
            requests = s.d.requests - before;
        }
        ASSERT_GT(requests, 8u);
        for (uint64_t k = 1; k <= requests; k += requests / 8) {
            SwapSpace s(least_buffer(a.size() + b.size(), crt), 1, tables);
            const SwapFloat A = s.number(a, 0), B = s.number(b, 0);
            s.d.fail_at = k;
            SwapFloat r;
            EXPECT_THROW(SwapFloatO::mul(r, s.ctx, L"nbr_r.sf", A, B, 0, crt), nm_exception) << k;
            EXPECT_EQ(s.names().size(), 2u) << "request " << k << (crt ? " of the CRT product" : "");
        }
    }
}
