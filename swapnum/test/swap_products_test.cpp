// The product front ends and the cached transforms over the schoolbook swap engine: every result is
// checked against the exact product computed here.
#include <gtest/gtest.h>

#include <random>

#include "runtime/test_support/work_dir.h"
#include "swapnum/swap_arith.h"
#include "swapnum/test/support/schoolbook_swap_engine.h"
#include "swapnum/test/support/swap_numbers.h"

using nof_cdi_GFP::Transform;
using nof_cdi_GFP::TransformPlan;

namespace {

constexpr uint64_t kOnes = ~uint64_t(0);

// The sign is left out, since the tests derive it from the signs of the factors.
struct Expected {
    ref::Words w;
    int64_t exp;
};

// The top min(full, p + 2) words of the exact product (p 0: all), one zero top word dropped.
Expected kept_product(const ref::Words& a, int64_t ea, const ref::Words& b, int64_t eb, uint64_t p) {
    ref::Words prod = ref::mul(a, b);
    const uint64_t full = a.size() + b.size();
    // The reference product may come without its zero top word. Padding it to the full length
    // makes the cut count from a fixed top, as the code under test does.
    prod.resize(full, 0);
    const uint64_t kept = p == 0 ? full : std::min(full, p + 2);
    // Each dropped low word raises the exponent by one. Two 10-word factors with p = 5 give 20
    // words, of which 7 stay and 13 are dropped, so the exponent is 13 + ea + eb.
    return {ref::trim(ref::slice(prod, full - kept, full)), static_cast<int64_t>(full - kept) + ea + eb};
}

// The engine is declared before its registration, so it is destroyed after the previous engine is
// back in place. Each test has a fixture of its own, so the call counts start at zero.
class SwapProducts : public ::testing::Test {
protected:
    SchoolbookSwapEngine engine;
    ScopedSwapEngine scoped{&engine};
};

}  // namespace

TEST_F(SwapProducts, SquaresAndProductsKeepTheirTopWords) {
    std::mt19937_64 rng(41);
    for (int t = 0; t < 60; t++) {
        const ref::Words a = ref::random_words(rng, 1 + rng() % 30, true), b = ref::random_words(rng, 1 + rng() % 30);
        const int64_t ea = static_cast<int64_t>(rng() % 21) - 10, eb = static_cast<int64_t>(rng() % 21) - 10;
        const uint8_t sa = rng() & 1, sb = rng() & 1;
        const uint64_t p = rng() % 3 == 0 ? 0 : 1 + rng() % 40;
        SwapSpace s(256);
        const SwapFloat A = s.number(a, ea, sa), B = s.number(b, eb, sb);

        SwapFloat r;
        // The last argument alternates between the two kinds of transform; the words must not
        // depend on it.
        SwapFloatO::mul(r, s.ctx, L"nbr_mul.sf", A, B, p, t % 2 == 0);
        const Expected m = kept_product(a, ea, b, eb, p);
        EXPECT_EQ(s.words(r), m.w) << t;
        EXPECT_EQ(r.exp, m.exp) << t;
        EXPECT_EQ(r.sign, sa == sb ? 1 : 0) << t;
        // The result file has its final size already when the engine writes into it.
        EXPECT_EQ(engine.last_result_words, r.AL);
        EXPECT_EQ(engine.last_full - engine.last_dropped + 4, r.AL) << "dropped words are not asked for";

        SwapFloatO::sqr(r, s.ctx, L"nbr_sqr.sf", A, p);
        const Expected q = kept_product(a, ea, a, ea, p);
        EXPECT_EQ(s.words(r), q.w) << t;
        EXPECT_EQ(r.exp, q.exp) << t;
        // A square is positive for either sign of A.
        EXPECT_EQ(r.sign, 1);
        // The square replaced the product in r, and the product's file went with it.
        EXPECT_EQ(s.d.store.size(), 3u) << "only the operands and the last result remain";
    }
}

TEST_F(SwapProducts, EdgeCases) {
    SwapSpace s(256);
    SwapFloat r;
    SwapFloatO::sqr(r, s.ctx, nullptr, s.number({1}, 0), 0);
    EXPECT_EQ(s.words(r), ref::Words{1}) << "the zero top word of the two-word square goes";
    EXPECT_EQ(r.exp, 0);

    std::mt19937_64 rng(42);
    const ref::Words ten_a = ref::random_words(rng, 10), ten_b = ref::random_words(rng, 10);
    SwapFloatO::mul(r, s.ctx, nullptr, s.number(ten_a, 3), s.number(ten_b, -1), 5);
    // The product has 20 words and p + 2 = 7 are kept; the top one may be zero and is then
    // dropped, which leaves the exponent unchanged.
    EXPECT_GE(r.L, 6u);
    EXPECT_LE(r.L, 7u);
    EXPECT_EQ(r.exp, 13 + 3 - 1);

    SwapFloatO::mul(r, s.ctx, nullptr, s.number({3}, 0, 1), s.number({5}, 0, 0), 0);
    EXPECT_EQ(r.sign, 0);
    EXPECT_EQ(s.words(r), ref::Words{15});
    const SwapFloat zero = SwapFloat::create_zero(&s.d, nullptr);
    SwapFloatO::mul(r, s.ctx, L"nbr_z.sf", s.number({3}, 4, 0), zero, 0);
    EXPECT_EQ(r.L, 0u);
    // A zero product has sign 1 even though the other factor is negative.
    EXPECT_EQ(r.sign, 1);
    EXPECT_TRUE(s.d.exists(L"nbr_z.sf"));
    // The two counted products are 10 by 10 words and 3 by 5; the square above has a counter of
    // its own.
    EXPECT_EQ(engine.calls.mul, 2u) << "a zero factor asks no product";

    // Word products: 0 gives zero, 1 a copy in a new file, others the exact product with a carry word.
    const SwapFloat X = s.number({kOnes, 5}, -2, 0);
    SwapFloatO::mul_uW(r, s.ctx, nullptr, X, 0);
    EXPECT_EQ(r.L, 0u);
    SwapFloatO::mul_uW(r, s.ctx, L"nbr_copy.sf", X, 1);
    EXPECT_EQ(s.words(r), (ref::Words{kOnes, 5}));
    // The copy must own its file rather than share that of X, or a change to one would show in the
    // other.
    EXPECT_NE(r.swap_file, X.swap_file);
    EXPECT_EQ(r.sign, 0);
    EXPECT_EQ(r.exp, -2);
    SwapFloatO::mul_uW(r, s.ctx, nullptr, X, kOnes);
    // With B = 2^64, X is 6B - 1 and the factor is B - 1, so the product is 6B^2 - 7B + 1: the
    // words 1, B - 7 and 5, one more than X has.
    EXPECT_EQ(s.words(r), ref::mul({kOnes, 5}, {kOnes}));
    EXPECT_EQ(r.AL, 6u);
}

TEST_F(SwapProducts, ThirtyTwoBitWordProducts) {
    std::mt19937_64 rng(43);
    for (int t = 0; t < 20; t++) {
        std::vector<uint32_t> a(1 + rng() % 25), b(1 + rng() % 25);
        for (auto& v : a) v = static_cast<uint32_t>(rng());
        for (auto& v : b) v = static_cast<uint32_t>(rng());
        // A nonzero top unit normalizes the operands, so the product is at most one unit short of
        // the full length.
        a.back() |= 1, b.back() |= 1;
        const uint64_t p = rng() % 30;
        SwapSpace s(256);
        // Built by hand because SwapSpace::number writes 64-bit words; here L and AL count 32-bit
        // units and a unit takes 4 bytes of the file.
        auto make = [&](const std::vector<uint32_t>& w) {
            SwapFloat x;
            x.owner = s.d.create_file(4 * w.size(), nullptr);
            x.swap_file = x.owner.get();
            x.swap_file->write(0, 4 * w.size(), w.data());
            x.L = w.size();
            x.AL = w.size();
            return x;
        };
        SwapFloat r;
        SwapFloatO::mul_w32(r, s.ctx, nullptr, make(a), make(b), p);
        // The exact product in 32-bit units, its top min(full, p + 2) units.
        const ref::Words wide = ref::mul(ref::pack(a.data(), a.size()), ref::pack(b.data(), b.size()));
        std::vector<uint32_t> prod(a.size() + b.size(), 0);
        // Unit i is the low or the high half of word i / 2, so unit 5 is the high half of word 2.
        // Units past the end of the wide product stay zero.
        for (size_t i = 0; i < prod.size() && i / 2 < wide.size(); i++) {
            prod[i] = uint32_t(wide[i / 2] >> (32 * (i % 2)));
        }
        const uint64_t full = prod.size(), kept = p == 0 ? full : std::min<uint64_t>(full, p + 2);
        std::vector<uint32_t> expect(prod.end() - kept, prod.end());
        // One step is enough, because both operands have nonzero top units.
        if (expect.back() == 0) expect.pop_back();
        std::vector<uint32_t> got(r.L);
        r.swap_file->read(0, 4 * r.L, got.data());
        EXPECT_EQ(got, expect) << t;
        // The exponent counts dropped 32-bit units here, not 64-bit words.
        EXPECT_EQ(r.exp, static_cast<int64_t>(full - kept)) << t;
    }
}

TEST_F(SwapProducts, CachedTransformsGiveTheExactWordsOfTheirWindow) {
    std::mt19937_64 rng(44);
    SwapSpace s(512);
    const ref::Words a = ref::random_words(rng, 12), b = ref::random_words(rng, 9);
    const SwapFloat A = s.number(a, -3, 0), B = s.number(b, 2, 1);
    const TransformPlan plan(s.ctx, 40);  // clen 46: these products do not wrap
    SwapFloat r;
    {
        Transform TA(A, plan, L"nbr_Ta.sf", 0), TB(B, plan, L"nbr_Tb.sf", 0);
        // The third argument keeps TB for the squares below, while TA is given up either way.
        TA.inverse_fmul_full(r, TB, true, L"nbr_full.sf");
        EXPECT_EQ(s.words(r), ref::mul(a, b));
        EXPECT_EQ(r.exp, -1);
        EXPECT_EQ(r.sign, 0);
        EXPECT_EQ(TA.tfile, nullptr) << "the first operand's transform is consumed";
        ASSERT_NE(TB.tfile, nullptr) << "keep leaves the second";
        EXPECT_FALSE(s.d.exists(L"nbr_Ta.sf"));

        // Squares with keep set, twice: same words, one forward transform of B in all.
        SwapFloat q1, q2;
        // B has 9 words at exponent 2, so TB.top is 11 and the square ends at 22. With p = 6 the
        // top 8 words stay, positions 14 to 21, which are words 10 to 17 of a square that starts
        // at exponent 4.
        TB.inverse_fsqr(q1, L"nbr_q1.sf", true, TB.top * 2, 6);
        TB.inverse_fsqr(q2, L"nbr_q2.sf", true, TB.top * 2, 6);
        EXPECT_EQ(s.words(q1), s.words(q2));
        EXPECT_EQ(s.words(q1), ref::trim(ref::slice(ref::mul(b, b), 10, 18)));
        EXPECT_EQ(q1.exp, 4 + 10);
        // One forward transform for A and one for B: the product and both squares reuse the kept
        // one.
        EXPECT_EQ(engine.calls.forward, 2u);
        // Without keep, the last use releases the file of TB.
        TB.inverse_fsqr(q2, L"nbr_q2.sf", false, TB.top * 2, 6);
        EXPECT_EQ(TB.tfile, nullptr);
        EXPECT_EQ(s.words(q2), s.words(q1));
    }
    // q1, q2 and both transforms went out of scope with the block; r was declared outside it and
    // still holds the product.
    EXPECT_EQ(s.d.store.size(), 3u) << "A, B and the product; no transform or scratch file";

    // A transform of the top p + 2 words only.
    Transform TA(A, plan, nullptr, 3);
    // Of 12 words the lowest 7 are left out, which moves the exponent from -3 to 4. The top stays
    // at 4 + 5 = 9, where A itself ends.
    EXPECT_EQ(TA.L, 5u);
    EXPECT_EQ(TA.exp, -3 + 7);
    EXPECT_EQ(TA.top, 9);
}

TEST_F(SwapProducts, AWrappedProductGivesItsExactMiddleWords) {
    std::mt19937_64 rng(45);
    SwapSpace s(512);
    const ref::Words a = ref::random_words(rng, 14), b = ref::random_words(rng, 12);
    const SwapFloat A = s.number(a, 0), B = s.number(b, 0);
    // Words 16 to 25 fold back onto words 0 to 9 and can spoil them; only the words between have
    // nothing added.
    const TransformPlan plan(s.ctx, 10);  // clen 16; the product has 26 words: m = 10, exact [10, 16)
    const ref::Words prod = ref::mul(a, b);
    struct Case {
        int64_t te;
        uint64_t p;
        uint64_t lo;
    };
    // The request reaches p + 2 words down from te but never below word 10: te 16 with p = 2
    // starts at 12, while p = 20 would start at -6 and is cut at 10.
    for (const Case c : {Case{16, 20, 10}, Case{16, 2, 12}, Case{13, 1, 10}, Case{11, 0, 10}}) {
        // Made anew for every case, because a product without keep consumes both transforms.
        Transform TA(A, plan, nullptr, 0), TB(B, plan, nullptr, 0);
        SwapFloat r;
        TA.inverse_fmul(r, TB, false, nullptr, c.te, c.p);
        EXPECT_EQ(s.words(r), ref::trim(ref::slice(prod, c.lo, c.te))) << "te " << c.te;
        EXPECT_EQ(r.exp, static_cast<int64_t>(c.lo));
        EXPECT_EQ(TB.tfile, nullptr);
    }
    // At or below the exact window's start: zero, and A's transform released, B's kept.
    Transform TA(A, plan, nullptr, 0), TB(B, plan, nullptr, 0);
    SwapFloat z;
    TA.inverse_fmul(z, TB, false, L"nbr_z.sf", 10, 4);
    EXPECT_EQ(z.L, 0u);
    EXPECT_EQ(TA.tfile, nullptr);
    EXPECT_NE(TB.tfile, nullptr);
}

TEST_F(SwapProducts, AFailedStepLeavesNoFileBehind) {
    std::mt19937_64 rng(46);
    const ref::Words a = ref::random_words(rng, 20), b = ref::random_words(rng, 15);
    for (uint64_t k = 1;; k++) {
        SwapSpace s(256);
        const SwapFloat A = s.number(a, 0), B = s.number(b, 0);
        // The engine outlives the swap spaces, so its countdown is set afresh for each round, and
        // k moves the failure one engine call further.
        engine.fail_at = k;
        try {
            // The plan, transforms and results live inside the try block, so unwinding has
            // destroyed them by the time the handler counts files. The steps cover both forward
            // transforms, a square that keeps its transform, a product that consumes two, and a
            // plain square.
            const TransformPlan plan(s.ctx, 40);
            Transform TA(A, plan, L"nbr_Ta.sf", 0), TB(B, plan, L"nbr_Tb.sf", 0);
            SwapFloat q, r;
            TB.inverse_fsqr(q, L"nbr_q.sf", true, TB.top * 2, 10);
            TA.inverse_fmul(r, TB, false, L"nbr_r.sf", TA.top + TB.top, 10);
            SwapFloatO::sqr(r, s.ctx, L"nbr_s.sf", A, 5);
        } catch (const nm_exception&) {
            EXPECT_EQ(s.names().size(), 2u) << "failure at call " << k;
            continue;
        }
        engine.fail_at = 0;
        // Guards against a loop that ends early because the engine was hardly called: at least six
        // calls must have failed in turn before one round got through.
        EXPECT_GT(k, 6u);
        break;
    }
}

class SwapProductsDeath : public WorkDirTest {
protected:
    SchoolbookSwapEngine engine;
    ScopedSwapEngine scoped{&engine};
};

TEST_F(SwapProductsDeath, RangesBeyondTheTransformEndTheProgram) {
    SwapSpace s(512);
    std::mt19937_64 rng(47);
    const SwapFloat A = s.number(ref::random_words(rng, 14), 0), B = s.number(ref::random_words(rng, 12), 0);
    const TransformPlan plan(s.ctx, 10);
    // Called only in the child process, so the transforms are made and abandoned there. The end 17
    // is one word past clen = 16.
    auto product_beyond = [&] {
        Transform TA(A, plan, nullptr, 0), TB(B, plan, nullptr, 0);
        SwapFloat r;
        TA.inverse_fmul(r, TB, true, nullptr, 17, 4);
    };
    auto square_beyond = [&] {
        Transform TA(A, plan, nullptr, 0);
        SwapFloat r;
        TA.inverse_fsqr(r, nullptr, true, 17, 4);
    };
    EXPECT_EXIT((console_on_stderr(), product_beyond()), ::testing::ExitedWithCode(1),
                "A.L = +14\nB.L = +12\nclen = +16\nie = +16\nte = +17(.|\n)*"
                "nof_cdi_GFP::Transform::inverse_fmul\\(\\): Truncated Range");
    EXPECT_EXIT((console_on_stderr(), square_beyond()), ::testing::ExitedWithCode(1),
                "L = +14\nclen = +16\nie = +16\nte = +17(.|\n)*inverse_fsqr\\(\\): Truncated Range");
    // 17 words do not fit a transform of 16, so the constructor itself must refuse them.
    const SwapFloat long_one = s.number(ref::Words(17, 1), 0);
    EXPECT_EXIT((console_on_stderr(), Transform(long_one, plan, nullptr, 0)), ::testing::ExitedWithCode(1),
                "Invalid Function Parameters:");
}

// A product by a single word needs no transform, so no engine is registered here.
TEST(SwapWordProducts, EqualTheInMemoryTierThroughManyChunks) {
    std::mt19937_64 rng(48);
    for (const uint64_t n : {1u, 15u, 16u, 300u, 5000u}) {
        const ref::Words x = ref::random_words(rng, n, true);
        const uint64_t w = rng();
        const int64_t exp = static_cast<int64_t>(rng() % 9) - 4;
        // The chunk's carry has to reach the next chunk: 5000 words at 2 per chunk pass it on 2499
        // times. At 25 words per chunk, 300 words fill exactly 12 chunks, so the final carry word
        // falls beyond a full one.
        for (const uint64_t buffer : {16u, 200u, 1u << 16}) {  // 2 words: two-word chunks; 25; 8192
            SwapSpace s(buffer);
            const SwapFloat X = s.number(x, exp, 0);
            MemNumber m({}, 0, 1, n + 2);
            m.f.set_mul_uW(MemNumber(x, exp, 0).f, w);

            SwapFloat out;
            SwapFloatO::mul_uW(out, s.ctx, L"nbr_w.sf", X, w);
            EXPECT_TRUE(same_number(out, m.f)) << n << " words, buffer " << buffer;

            // A separate copy, because this form overwrites its operand; the spare words above it
            // in the file take the carry word.
            SwapFloat in_place = s.number(x, exp, 0);
            in_place.mul_uW(s.ctx, w);
            EXPECT_TRUE(same_number(in_place, m.f)) << n << " words, buffer " << buffer << " (in place)";
        }
    }
}
