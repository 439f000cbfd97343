// Products that reuse an operand's forward transform, on the Karatsuba transform of the AVX2 build:
// windows of truncated products, the valid range of a transform shorter than the product, the shared
// operand of two products, exact products with their residues, and the fatal paths.
#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bignum/convolution.h"
#include "bignum/exact_float.h"
#include "bignum/test/support/exact_number.h"
#include "bignum/test/support/ref_arith.h"
#include "bignum/transform_helper.h"
#include "bignum/test/support/num.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"

namespace {

using bignum_test::Exact;
using bignum_test::make_exact;
using ref::Words;

// Multiplies random and hand-picked numbers through TransformHelper and through single transform
// records, and checks the words, exponents and residues against the schoolbook arithmetic in ref.
// With records, forward turns an operand into a slot, and an inverse combines records into a
// product; an inverse that runs spends its first record and leaves the second usable. Truncated
// products are compared as a window of word positions, exact ones as a whole. The failure tests
// match console text from an exiting child process, or the message of a thrown nm_exception. Each
// test creates one Env first, as its source of scratch memory.
struct Env {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    std::vector<uint64_t> scratch = std::vector<uint64_t>(1 << 14);
    // Must stay below scratch: members are initialised in declaration order, and this one takes
    // the address and byte size (2^14 * 8 = 131072) of that vector.
    MulParams params{nullptr, scratch.data(), scratch.size() * 8, 1};
};

using bignum_test::Num;
// Leaves two spare words above the value instead of the four that Num gives by default.
Num make(const Words& w, int64_t exp, uint8_t sign = 1) { return Num(w, exp, sign, 2); }

// The part of an operand that a product of precision p is expected to use: with L = 5 and p = 1 it
// is the top 3 words. The minimum keeps the start from falling below T when x is shorter than p +
// 2.
Words top_words(const BigFloat& x, uint64_t p) {
    const uint64_t c = std::min<uint64_t>(x.L, p + 2);
    return Words(x.T + (x.L - c), x.T + x.L);
}

// Checks r = words [lo, end) of the product of the truncated operands ta (lowest position ea) and tb (eb),
// lo = max(ea + eb, end - p - 2); exact unless the window starts above the shorter operand, then up to two
// units of its lowest word low.
void expect_window(const BigFloat& r, const Words& ta, int64_t ea, const Words& tb, int64_t eb, int64_t end,
                   uint64_t p, uint8_t sign) {
    // Position of the lowest word of the full product, so position pos is index pos - f in the
    // schoolbook result.
    const int64_t f = ea + eb;
    // With f = 0, end = 12 and p = 5 the window is [5, 12), which is p + 2 = 7 words. A large p
    // would reach below the product, and the maximum stops it at f.
    const int64_t lo = std::max(f, end - int64_t(p) - 2);
    const Words full = ref::mul(ta, tb);
    const Words want = ref::trim(ref::slice(full, uint64_t(lo - f), uint64_t(end - f)));
    Words got;
    // Read by position and not by index, since r may start above lo when its low words are zero.
    for (int64_t pos = lo; pos < end; pos++) got.push_back(r.word_at(pos));
    got = ref::trim(got);
    if (!got.empty()) {
        EXPECT_EQ(r.sign, sign);
    }
    ASSERT_LE(r.L, p + 2);
    // A zero result has no top word to look at; any other must have a non-zero one.
    if (r.L > 0) {
        EXPECT_GE(r.exp, lo);
        EXPECT_NE(r.T[r.L - 1], 0u);
    }
    // lo - f is the number of low words cut from the full product.
    if (uint64_t(lo - f) <= std::min(ta.size(), tb.size())) {
        EXPECT_EQ(got, want) << "got  " << ref::hex(got) << "\nwant " << ref::hex(want);
    } else {
        // Fatal if got is larger, because ref::sub needs its first argument to be at least as
        // large as the second.
        ASSERT_LE(ref::cmp(got, want), 0);
        EXPECT_LE(ref::cmp(ref::sub(want, got), Words{2}), 0);
    }
}

// Called first inside the death-test statements, so that the error text goes to stderr, where the
// expected pattern is matched, and console input comes from a script. The objects are static
// because the console is handed only their addresses and uses them after this function returns.
void to_stderr() {
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    static Console::ScriptedInput enter(std::string("\n\n\n"));
    Console::set_input(&enter);
}

// A transform made for `words` product words, with its two operand slots and work area.
struct Made {
    // The transform is set up in this memory, so a Made has to stay in place for as long as t or a
    // record made with it is used.
    alignas(64) unsigned char storage[4096];
    // Has to be declared before the vectors, whose sizes are read from it. Dividing by 8 and
    // adding 1 covers a byte count that is not a whole number of words: 100 bytes give 13 words.
    ConvolutionTransform* t;
    std::vector<uint64_t> slot_a, slot_b, slot_c, area;
    Made(uint64_t words, const TwiddleTables* tables = nullptr)
        : t(conv_get_transform_c64i(storage, words, 1, tables)),
          slot_a(t->operand_bytes / 8 + 1),
          slot_b(t->operand_bytes / 8 + 1),
          slot_c(t->operand_bytes / 8 + 1),
          area(t->scratch_bytes / 8 + 1) {}
};

}  // namespace

TEST(TransformHelperProducts, TruncatedProductsAgainstSchoolbook) {
    Env env;
    const uint64_t seed = 777;
    std::mt19937_64 rng(seed);
    for (int iter = 0; iter < 300; iter++) {
        // The lengths add up to at most 52 words.
        const uint64_t la = 1 + rng() % 25, lb = 1 + rng() % (52 - la);
        // A quarter of the rounds use p = 100, whose window of 102 words exceeds any product here,
        // so nothing is cut and the result must be exact. p = 0 still keeps two words.
        const uint64_t p = rng() % 4 == 0 ? 100 : rng() % 30;
        Num a = make(ref::random_words(rng, la, true), int64_t(rng() % 9) - 4, rng() & 1);
        Num b = make(ref::random_words(rng, lb, true), int64_t(rng() % 9) - 4, rng() & 1);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " iter " << iter << " La " << la << " Lb " << lb
                                          << " p " << p);
        // Room for exactly the p + 2 words of the window, so the product has to be cut before it
        // is stored.
        Num x(p + 2);
        TransformHelper::set_mul(x.f, env.params, a.f, b.f, p);
        const Words ta = top_words(a.f, p), tb = top_words(b.f, p);
        // Cutting an operand raises its lowest position but not its top: 10 words from position -2
        // have top 8, and with p = 3 the remaining 5 words start at position 3.
        expect_window(x.f, ta, a.f.top() - int64_t(ta.size()), tb, b.f.top() - int64_t(tb.size()),
                      a.f.top() + b.f.top(), p, a.f.sign == b.f.sign);
    }
}

TEST(TransformHelperProducts, TwoProductsSharingAnOperand) {
    Env env;
    const uint64_t seed = 4711;
    std::mt19937_64 rng(seed);
    for (int iter = 0; iter < 200; iter++) {
        // Equal product lengths share one transform; different ones run one after the other.
        const bool same = iter % 2 == 0;
        // D takes the length of A in even rounds; in odd rounds the two can still be equal by
        // chance, which is why shared is worked out again from the lengths below.
        const uint64_t la = 1 + rng() % 20, lb = 1 + rng() % 20, ld = same ? la : 1 + rng() % 20;
        const uint64_t px = rng() % 25, py = rng() % 25;
        Num a = make(ref::random_words(rng, la, true), int64_t(rng() % 5) - 2, rng() & 1);
        Num b = make(ref::random_words(rng, lb, true), int64_t(rng() % 5) - 2, rng() & 1);
        Num d = make(ref::random_words(rng, ld, true), int64_t(rng() % 5) - 2, rng() & 1);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " iter " << iter << " La " << la << " Lb " << lb
                                          << " Ld " << ld << " pX " << px << " pY " << py);
        Num x(px + 2), y(py + 2);
        TransformHelper::set_mul2(env.params, x.f, px, y.f, py, a.f, b.f, d.f);
        const bool shared = la + lb == lb + ld;
        // A shared transform holds B once, cut for the larger precision, so both expected products
        // must use that longer B. Separate products cut B by their own precision.
        const Words tbx = top_words(b.f, shared ? std::max(px, py) : px);
        const Words tby = top_words(b.f, shared ? std::max(px, py) : py);
        const Words ta = top_words(a.f, px), td = top_words(d.f, py);
        expect_window(x.f, ta, a.f.top() - int64_t(ta.size()), tbx, b.f.top() - int64_t(tbx.size()),
                      a.f.top() + b.f.top(), px, a.f.sign == b.f.sign);
        expect_window(y.f, td, d.f.top() - int64_t(td.size()), tby, b.f.top() - int64_t(tby.size()),
                      d.f.top() + b.f.top(), py, d.f.sign == b.f.sign);
        if (!shared) {  // then exactly two separate products
            // Compared word for word and not through expect_window, so even the low-word error
            // allowed there has to be the same.
            Num x1(px + 2), y1(py + 2);
            TransformHelper::set_mul(x1.f, env.params, a.f, b.f, px);
            TransformHelper::set_mul(y1.f, env.params, d.f, b.f, py);
            EXPECT_EQ(Words(x.f.T, x.f.T + x.f.L), Words(x1.f.T, x1.f.T + x1.f.L));
            EXPECT_EQ(Words(y.f.T, y.f.T + y.f.L), Words(y1.f.T, y1.f.T + y1.f.L));
            EXPECT_EQ(x.f.exp, x1.f.exp);
            EXPECT_EQ(y.f.exp, y1.f.exp);
        }
    }
}

TEST(TransformHelperProducts, ExactPairsWithResidues) {
    Env env;
    std::mt19937_64 rng(31);
    for (int iter = 0; iter < 100; iter++) {
        const uint64_t la = 1 + rng() % 25, lb = 1 + rng() % 25, ld = iter % 2 ? la : 1 + rng() % 25;
        Exact a = make_exact(ref::random_words(rng, la, true), int64_t(rng() % 9) - 4);
        Exact b = make_exact(ref::random_words(rng, lb, true), int64_t(rng() % 9) - 4);
        Exact d = make_exact(ref::random_words(rng, ld, true), int64_t(rng() % 9) - 4);
        SCOPED_TRACE(::testing::Message() << "iter " << iter << " La " << la << " Lb " << lb << " Ld " << ld);
        const Words ab = ref::mul(Words(a.f.T, a.f.T + la), Words(b.f.T, b.f.T + lb));
        const Words db = ref::mul(Words(d.f.T, d.f.T + ld), Words(b.f.T, b.f.T + lb));
        // Exactly the length of each product, so an exact product may not ask for a spare word.
        Exact x(la + lb), y(ld + lb);
        TransformHelper::set_mul2_exact(env.params, x.f, y.f, a.f, b.f, d.f);
        EXPECT_EQ(ref::trim(Words(x.f.T, x.f.T + x.f.L)), ab);
        EXPECT_EQ(x.f.exp, a.f.exp + b.f.exp);
        EXPECT_EQ(x.f.check_hash(), 0u);
        // Since 2^61 is 1 modulo 2^61 - 1, 2^64 is 8, and a product at exponent 2 has the residue
        // of its words times 64. This checks the stored residue without the program's own hash
        // helpers.
        EXPECT_EQ(x.f.hash, uint64_t((unsigned __int128)ref::residue(ab) * ref::word_power(x.f.exp) % ref::kM61));
        EXPECT_EQ(ref::trim(Words(y.f.T, y.f.T + y.f.L)), db);
        EXPECT_EQ(y.f.exp, d.f.exp + b.f.exp);
        EXPECT_EQ(y.f.check_hash(), 0u);
        // Positioned three words below the lower product: zero words from pos up.
        const int64_t pos = std::min(a.f.exp, d.f.exp) + b.f.exp - 3;
        // Exponents lie in -4 to 4, so the products start at most 8 words apart. With the 3 words
        // below the lower one that makes up to 11 zero words, and 12 leaves one over.
        Exact xr(la + lb + 12), yr(ld + lb + 12);
        TransformHelper::set_mul2_exactR(env.params, xr.f, yr.f, a.f, b.f, d.f, pos);
        for (auto [r, want, e] : {std::tuple{&xr, &ab, a.f.exp}, std::tuple{&yr, &db, d.f.exp}}) {
            EXPECT_EQ(r->f.exp, pos);
            // With exponents 1 for A, -2 for D and 0 for B, pos is -5, so X has 6 zero words below
            // its product and Y has 3.
            const uint64_t z = uint64_t(e + b.f.exp - pos);
            for (uint64_t i = 0; i < z; i++) EXPECT_EQ(r->f.T[i], 0u) << i;
            EXPECT_EQ(ref::trim(Words(r->f.T + z, r->f.T + r->f.L)), *want);
            EXPECT_EQ(r->f.check_hash(), 0u);
        }
    }
}

// What a product running beside the pair relies on: once operands_read() is called A may be overwritten
// (here it is, with ones), and nothing of X is written before before_write() returns.
TEST(TransformHelperProducts, ExactPairStepsOrderTheFirstProduct) {
    Env env;
    std::mt19937_64 rng(37);
    for (int iter = 0; iter < 20; iter++) {
        const uint64_t la = 1 + rng() % 25, lb = 1 + rng() % 25, ld = 1 + rng() % 25;
        Exact a = make_exact(ref::random_words(rng, la, true), 0), b = make_exact(ref::random_words(rng, lb, true), 0);
        Exact d = make_exact(ref::random_words(rng, ld, true), 0);
        // Both references are computed before the call, because the step object destroys A while
        // the call runs.
        const Words ab = ref::mul(Words(a.f.T, a.f.T + la), Words(b.f.T, b.f.T + lb));
        const Words db = ref::mul(Words(d.f.T, d.f.T + ld), Words(b.f.T, b.f.T + lb));
        Exact x(la + lb + 2), y(ld + lb + 2);
        // Marks the whole room from base, not just the part a result would fill, so a write
        // anywhere in it is noticed.
        std::fill(x.f.base, x.f.base + la + lb + 2, 0x5a5a5a5a5a5a5a5aull);
        struct Steps : PairSteps {
            Exact *a, *x;
            uint64_t n;
            int calls = 0;
            // Starts false, so the test also fails if before_write is never called.
            bool x_untouched = false;
            void operands_read() override {
                calls++;
                // If the operand were read again after this point, the product would come out as
                // if A were all ones.
                std::fill(a->f.T, a->f.T + a->f.L, ~uint64_t(0));
            }
            void before_write() override {
                calls++;
                x_untouched = std::all_of(x->f.base, x->f.base + n, [](uint64_t w) { return w == 0x5a5a5a5a5a5a5a5aull; });
            }
        } steps;
        steps.a = &a, steps.x = &x, steps.n = la + lb + 2;
        SCOPED_TRACE(::testing::Message() << "iter " << iter << " La " << la << " Lb " << lb << " Ld " << ld);
        TransformHelper::set_mul2_exactR(env.params, x.f, y.f, a.f, b.f, d.f, 0, &steps);
        // One call to each step is expected; the counter adds both together, and x_untouched shows
        // that before_write was among them.
        EXPECT_EQ(steps.calls, 2);
        EXPECT_TRUE(steps.x_untouched);
        EXPECT_EQ(ref::trim(Words(x.f.T, x.f.T + x.f.L)), ab);
        EXPECT_EQ(ref::trim(Words(y.f.T, y.f.T + y.f.L)), db);
        EXPECT_EQ(x.f.check_hash(), 0u);
        EXPECT_EQ(y.f.check_hash(), 0u);
    }
}

TEST(TransformRecords, ValidRangeOfAShortTransform) {
    Env env;
    std::mt19937_64 rng(12);
    const Words wa = ref::random_words(rng, 6), wb = ref::random_words(rng, 6), wd = ref::random_words(rng, 6);
    Num a = make(wa, 0), b = make(wb, 0), d = make(wd, 0);
    const Words ab = ref::mul(wa, wb);
    struct Case {
        const char* what;
        uint64_t transform_words;
        int64_t end;
        uint64_t p;
        int64_t lo;  // lowest kept position; the result is words [lo, end) of the product
    };
    // The product of two 6-word operands has 12 words. In an 8-word transform words 8 to 11 wrap
    // onto 0 to 3, which leaves [4, 8) valid. The kept range starts at the larger of the lowest
    // valid position and end - p - 2: 8 - 1 - 2 = 5 in the first case, 7 - 2 - 2 = 3 in the last.
    const Case cases[] = {
        {"4 words wrap: end 8 with p = 1 keeps [5, 8)", 8, 8, 1, 5},
        {"the whole middle [4, 8)", 8, 8, 10, 4},
        {"a capacity equal to the product is complete", 12, 12, 20, 0},
        {"end inside the complete product", 12, 7, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Made m(c.transform_words);
        BigFloatTransform ta, tb;
        // Precision 100 is far above the 6 words of an operand, so the operands go in whole and
        // the wrap is the only limit.
        BigFloatTransform::forward(ta, a.f, m.area.data(), m.t, m.slot_a.data(), 100);
        BigFloatTransform::forward(tb, b.f, m.area.data(), m.t, m.slot_b.data(), 100);
        Num r(c.p + 2);
        r.f.set_inverse_fmul(m.area.data(), ta, tb, c.end, c.p);
        EXPECT_EQ(ta.data, nullptr) << "the first operand is spent";
        EXPECT_NE(tb.data, nullptr);
        EXPECT_EQ(r.f.exp, c.lo);
        // r is not trimmed here, so its own length must already leave out zero top words.
        EXPECT_EQ(Words(r.f.T, r.f.T + r.f.L), ref::trim(ref::slice(ab, uint64_t(c.lo), uint64_t(c.end))));
        // The second operand still serves: D x B as a fresh forward of B would give.
        BigFloatTransform td;
        // Needs the third slot, because tb still uses slot_b for the product that follows.
        BigFloatTransform::forward(td, d.f, m.area.data(), m.t, m.slot_c.data(), 100);
        Num r2(c.p + 2);
        r2.f.set_inverse_fmul(m.area.data(), td, tb, c.end, c.p);
        EXPECT_EQ(Words(r2.f.T, r2.f.T + r2.f.L),
                  ref::trim(ref::slice(ref::mul(wd, wb), uint64_t(c.lo), uint64_t(c.end))));
        // Squares: the valid range is [g, d - g).
        BigFloatTransform ts;
        // slot_a can be filled again: the first inverse spent the record that used it.
        BigFloatTransform::forward(ts, a.f, m.area.data(), m.t, m.slot_a.data(), 100);
        Num sq(c.p + 2);
        sq.f.set_inverse_fsqr(m.area.data(), ts, c.end, c.p);
        EXPECT_EQ(ts.data, nullptr);
        EXPECT_EQ(Words(sq.f.T, sq.f.T + sq.f.L), ref::trim(ref::slice(ref::mul(wa, wa), uint64_t(c.lo), uint64_t(c.end))));
    }
    // An end at or below the lowest valid position gives zero without running the inverse.
    Made m(8);
    BigFloatTransform ta, tb;
    BigFloatTransform::forward(ta, a.f, m.area.data(), m.t, m.slot_a.data(), 100);
    BigFloatTransform::forward(tb, b.f, m.area.data(), m.t, m.slot_b.data(), 100);
    // Starts as a non-zero number with sign 0, so the checks below show that length and sign were
    // really reset.
    Num r = make({9}, 3, 0);
    r.f.set_inverse_fmul(m.area.data(), ta, tb, 4, 5);
    EXPECT_TRUE(r.f.is_zero());
    EXPECT_EQ(r.f.sign, 1);
    // No inverse ran, so the first record is not spent, unlike in the cases above.
    EXPECT_NE(ta.data, nullptr);
}

TEST(TransformRecordsDeath, FatalPaths) {
    Env env;
    std::mt19937_64 rng(13);
    Num a = make(ref::random_words(rng, 6), 0), b = make(ref::random_words(rng, 6), 0);
    // Each death statement runs in a child process and its changes never reach the parent, so the
    // records have to be made again inside each statement.
    auto forward_both = [&](Made& m, BigFloatTransform& ta, BigFloatTransform& tb) {
        BigFloatTransform::forward(ta, a.f, m.area.data(), m.t, m.slot_a.data(), 100);
        BigFloatTransform::forward(tb, b.f, m.area.data(), m.t, m.slot_b.data(), 100);
    };
    Made m(8);
    BigFloatTransform ta, tb;
    Num r(10);
    EXPECT_EXIT((to_stderr(), forward_both(m, ta, tb), r.f.set_inverse_fmul(m.area.data(), ta, tb, 9, 5)),
                ::testing::ExitedWithCode(1),
                "ie = +8\n(.|\n)*te = +9\n(.|\n)*BigFloat::set_inverse_fmul\\(\\): Truncated Range");
    EXPECT_EXIT((to_stderr(), forward_both(m, ta, tb), r.f.set_inverse_fsqr(m.area.data(), ta, 9, 5)),
                ::testing::ExitedWithCode(1),
                "ie = +8\n(.|\n)*te = +9\n(.|\n)*BigFloat::set_inverse_fsqr\\(\\): Truncated Range");
    // A square that does not wrap still refuses an end above its top.
    Made big(12);
    // Twelve words hold the whole square, so the limit here is the top of the product and not a
    // wrap.
    EXPECT_EXIT((to_stderr(), forward_both(big, ta, tb), r.f.set_inverse_fsqr(big.area.data(), ta, 13, 5)),
                ::testing::ExitedWithCode(1), "ie = +12\n(.|\n)*te = +13\n(.|\n)*Truncated Range");
    // Records of transforms with different parameters do not combine.
    Made other(10);
    auto mismatched = [&] {
        BigFloatTransform::forward(ta, a.f, m.area.data(), m.t, m.slot_a.data(), 100);
        BigFloatTransform::forward(tb, b.f, other.area.data(), other.t, other.slot_b.data(), 100);
        // End 8 is within range for the 8-word transform, which leaves the differing parameters as
        // the reason to stop.
        r.f.set_inverse_fmul(m.area.data(), ta, tb, 8, 5);
    };
    EXPECT_EXIT((to_stderr(), mismatched()), ::testing::ExitedWithCode(1),
                "BigFloat::set_inverse_fmul\\(\\): Mismatching Transform Parameters");
    // An operand longer than the transform.
    Num long_a = make(ref::random_words(rng, 10), 0);
    BigFloatTransform tl;
    // With precision 100 the 10 words are not cut down to the 8 that the transform can take.
    EXPECT_EXIT((to_stderr(), BigFloatTransform::forward(tl, long_a.f, m.area.data(), m.t, m.slot_a.data(), 100)),
                ::testing::ExitedWithCode(1), "Invalid Function Parameters");
    // Too little scratch for the slots and the work area.
    MulParams small{nullptr, env.scratch.data(), 64, 1};
    // 64 is a size in bytes, room for 8 words, and returns as the buffer size in the message.
    EXPECT_EXIT((to_stderr(), [&] { TransformHelper h(small, 20); }()), ::testing::ExitedWithCode(1),
                "Location: TransformHelper::TransformHelper\\(\\)\n    Buffer Size  : 64");
    // The result buffer is checked before the inverse writes.
    Num tiny(2);
    // The range is valid, as the transform holds all 12 words; the window [5, 12) needs p + 2 = 7
    // words and the result has room for 2.
    EXPECT_EXIT((to_stderr(), forward_both(big, ta, tb), tiny.f.set_inverse_fmul(big.area.data(), ta, tb, 12, 5)),
                ::testing::ExitedWithCode(1),
                "Location: BigFloat::set_inverse_fmul\\(\\)\n    Buffer Size  : 2\n    Required Size: 7");
}

TEST(TransformRecords, ExactInversesRefuseMismatchesAndShortTransforms) {
    Env env;
    std::mt19937_64 rng(14);
    Exact a = make_exact(ref::random_words(rng, 6), 0), b = make_exact(ref::random_words(rng, 6), 0);
    struct Case {
        const char* message;
        bool mismatch;
        bool square;
    };
    const Case cases[] = {
        {"ExactFloat::set_inverse_fmul(): Truncated Range\n\n", false, false},
        {"ExactFloat::set_inverse_fmul(): Mismatching Transform Parameters", true, false},
        {"ExactFloat::set_inverse_fsqr(): Truncated Range\n\n", false, true},
    };
    // An exact product may not lose words, so an 8-word transform of a 12-word product is refused,
    // and as an exception the test can catch instead of an exit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A mismatch drops both transform objects before its error leaves: every case makes its own.
        Made m(8), other(10);
        ExactFloatTransform ta, tb;
        ExactFloatTransform::forward(ta, a.f, m.area.data(), m.t, m.slot_a.data());
        Made& mb = c.mismatch ? other : m;
        ExactFloatTransform::forward(tb, b.f, mb.area.data(), mb.t, mb.slot_b.data());
        // Room for the full 12-word product, so a small buffer cannot be what stops the inverse.
        Exact r(12);
        try {
            if (c.square)
                r.f.set_inverse_fsqr(m.area.data(), ta);
            else
                r.f.set_inverse_fmul(m.area.data(), ta, tb);
            ADD_FAILURE() << "no exception";
        } catch (const nm_exception& e) {
            EXPECT_EQ(e.code, 0);
            EXPECT_STREQ(e.message, c.message);
        }
    }
    // The positioned form has its own messages.
    Made m(8);
    ExactFloatTransform ta, tb;
    ExactFloatTransform::forward(ta, a.f, m.area.data(), m.t, m.slot_a.data());
    ExactFloatTransform::forward(tb, b.f, m.area.data(), m.t, m.slot_b.data());
    // From position -3 up to the product's top at 12 takes 15 words, so 20 are enough and the
    // short transform remains the cause of the error.
    Exact r(20);
    try {
        r.f.set_inverse_fmul(m.area.data(), ta, tb, -3);
        ADD_FAILURE() << "no exception";
    } catch (const nm_exception& e) {
        EXPECT_STREQ(e.message, "ExactFloatR::set_inverse_fmul(exp): Truncated Range\n\n");
    }
}
