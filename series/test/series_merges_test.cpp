// The out-of-core series merges against their formulas computed here on exact integers: halves exactly,
// partitions within the last kept word; both signs; operands of equal and of very different lengths (one
// shared transform, or two plain products); inputs unchanged and no temporary file left behind.
#include <gtest/gtest.h>

#include <functional>

#include "series/series_merges.h"
#include "series/test/support/series_fixture.h"

using namespace series_fixture;

namespace {

class SeriesMerges : public ::testing::Test {
protected:
    static Tables& tables() {
        // A function-local static is built on first use and then shared by all tests of the suite.
        // Every Bench takes a pointer into it, so it must outlive them.
        static Tables t(uint64_t(1) << 22);
        return t;
    }
    // The seed is fixed and gtest makes a new fixture object for each test, so a test draws the
    // same operands whether it runs alone or after the others.
    std::mt19937_64 rng{20};
};

// The operands of one case: six (or eight) values of the given lengths, exponents in [0, 3] or, for
// BBP series whose geometric factor rides in P's exponent, below 0 too.
std::vector<Value> operands(std::mt19937_64& rng, const std::vector<uint64_t>& lengths, int64_t low_exp) {
    std::vector<Value> v;
    // With low_exp = 0 the exponents are 0 to 3, with low_exp = -3 they are -3 to 0. Unequal
    // exponents make the merges add products that are shifted against each other by whole words.
    for (uint64_t n : lengths) v.push_back(random_value(rng, n, low_exp + int64_t(rng() % 4)));
    return v;
}

// One swap space with the inputs of one merge stored in it. The space is declared before the
// inputs, so it is destroyed after them.
struct Bench {
    SwapSpace s;
    std::vector<SwapFloat> in;
    explicit Bench(const Tables& t, const std::vector<Value>& values) : s(1 << 16, 2, &t.tables) {
        for (const Value& v : values) in.push_back(make(s.d, v));
    }
    // The inputs as they were, and no file but the inputs' and the `outputs` results'.
    void check_clean(const std::vector<Value>& values, size_t outputs) {
        for (size_t i = 0; i < values.size(); i++) EXPECT_TRUE(same_value(in[i], values[i])) << "input " << i;
        // Call this while the results are still in scope, since their files are counted too. A
        // leftover temporary raises the count and a dropped input lowers it.
        EXPECT_EQ(s.d.store.size(), values.size() + outputs);
    }
};

// Lengths of the halves' six numbers: balanced, and a long right P with short R's (different engines).
const std::vector<std::vector<uint64_t>> kShapes = {{40, 41, 39, 38, 40, 37}, {12, 30, 9, 700, 28, 5}, {1, 1, 1, 3, 2, 1}};

}  // namespace

TEST_F(SeriesMerges, PqrHalvesAreExact) {
    for (const auto& shape : kShapes)
        for (bool subtract : {false, true}) {
            // The order is P0, Q0, R0, P1, Q1, R1. In the second shape P0 Q1 multiplies 12 by 28
            // words while R0 P1 multiplies 9 by 700, so the two terms of P differ greatly in
            // length.
            const auto v = operands(rng, shape, 0);
            const Value &P0 = v[0], &Q0 = v[1], &R0 = v[2], &P1 = v[3], &Q1 = v[4], &R1 = v[5];
            Bench r(tables(), v);
            SwapFloat P, Q, R;
            swap_series::S_BSR_merge(Series_Pi_Chudnovsky(), r.s.ctx, P, Q, R, r.in[0], r.in[1], r.in[2], r.in[3],
                                     r.in[4], r.in[5], subtract);
            // The length of P1 (38, 700 or 3) is enough to tell in a failure message which shape
            // was running.
            EXPECT_TRUE(same_value(P, add(mul(P0, Q1), mul(R0, P1), subtract))) << shape[3] << " " << subtract;
            EXPECT_TRUE(same_value(Q, mul(Q0, Q1)));
            EXPECT_TRUE(same_value(R, mul(R0, R1)));
            r.check_clean(v, 3);
        }
}

TEST_F(SeriesMerges, PqrPartitionKeepsTheTopWords) {
    for (const auto& shape : kShapes)
        for (uint64_t size : {3, 20}) {
            // The sign is tied to the size, so each shape runs twice: subtracting with 3 kept
            // words and adding with 20. For the shape of one to three words, 20 is more than the
            // full products need, which covers the case where nothing has to be cut.
            const bool subtract = size == 3;
            const auto v = operands(rng, shape, 0);
            const Value &P0 = v[0], &Q0 = v[1], &R0 = v[2], &P1 = v[3], &Q1 = v[4];
            // R1 is drawn with the others but not stored: a partition merge takes no right R and
            // returns no R. The space therefore starts with five files, and in[4] is Q1.
            Bench r(tables(), {P0, Q0, R0, P1, Q1});
            SwapFloat P, Q;
            swap_series::S_PSR_merge(Series_Pi_Chudnovsky(), r.s.ctx, P, Q, r.in[0], r.in[1], r.in[2], r.in[3],
                                     r.in[4], subtract, size);
            const Value a = mul(P0, Q1), b = mul(R0, P1);
            // The error is measured from the top of the larger product and not from the top of the
            // sum. When subtracting, leading words can cancel, and a bound taken from the shorter
            // difference would demand words that the truncated products no longer hold.
            EXPECT_TRUE(close_value(P, add(a, b, subtract), std::max(top(a), top(b)), size)) << size;
            EXPECT_TRUE(close_value(Q, mul(Q0, Q1), top(mul(Q0, Q1)), size));
            // Closeness alone would also accept an untruncated product. In the first shape Q0 Q1
            // has 80 or 81 words, so with size 3 a length of at most 5 shows that the low words
            // were really dropped.
            EXPECT_LE(Q.L, size + 2);
            r.check_clean({P0, Q0, R0, P1, Q1}, 2);
        }
}

TEST_F(SeriesMerges, BbpHalvesAndPartitions) {
    for (const auto& shape : kShapes)
        for (bool subtract : {false, true}) {
            // The two R lengths of the shape are skipped, since these series carry only P and Q.
            // Q0 takes the place of R0 in the second term of P.
            const auto v = operands(rng, {shape[0], shape[1], shape[3], shape[4]}, -3);
            const Value &P0 = v[0], &Q0 = v[1], &P1 = v[2], &Q1 = v[3];
            const Value P = add(mul(P0, Q1), mul(Q0, P1), subtract), Q = mul(Q0, Q1);
            {
                Bench r(tables(), v);
                SwapFloat p, q;
                swap_series::S_BSR_merge(Series_Catalan_Huvent(), r.s.ctx, p, q, r.in[0], r.in[1], r.in[2], r.in[3],
                                         subtract);
                EXPECT_TRUE(same_value(p, P));
                EXPECT_TRUE(same_value(q, Q));
                r.check_clean(v, 2);
            }
            // The partition merge starts from a fresh space with the same values, so its file
            // count does not depend on what the exact merge above left in its own.
            Bench r(tables(), v);
            SwapFloat p, q;
            const uint64_t size = 4;
            swap_series::S_PSR_merge(Series_Catalan_Huvent(), r.s.ctx, p, q, r.in[0], r.in[1], r.in[2], r.in[3],
                                     subtract, size);
            EXPECT_TRUE(close_value(p, P, std::max(top(mul(P0, Q1)), top(mul(Q0, P1))), size));
            EXPECT_TRUE(close_value(q, Q, top(Q), size));
            r.check_clean(v, 2);
        }
}

TEST_F(SeriesMerges, ExpHalvesAreExact) {
    for (const auto& shape : kShapes)
        for (bool subtract : {false, true}) {
            const auto v = operands(rng, {shape[0], shape[1], shape[3], shape[4]}, 0);
            Bench r(tables(), v);
            SwapFloat P, Q;
            // The series object and the merge get the same sign flag; true is the series of
            // exp(-1).
            swap_series::S_BSR_merge(Series_E_Taylor(subtract), r.s.ctx, P, Q, r.in[0], r.in[1], r.in[2], r.in[3],
                                     subtract);
            // P1 is added without a factor, so only Q1 is shared by the two products. In the
            // second shape the 700 words of P1 are far longer than P0 Q1 with about 40, so the sum
            // takes its length from the addend.
            EXPECT_TRUE(same_value(P, add(mul(v[0], v[3]), v[2], subtract)));
            EXPECT_TRUE(same_value(Q, mul(v[1], v[3])));
            r.check_clean(v, 2);
        }
}

namespace {

// The four numbers of one index range, as exact values.
struct AB {
    Value P, Q, R, T;
};

// The expected union of a left range l and the range r right after it; swapping the arguments
// changes R and T. P / Q adds like fractions: 1/2 and 1/3 give P = 1 * 3 + 1 * 2 = 5 and Q = 6. R
// and T need the square and the cube of the right Q, which are built once here.
AB ab_union(const AB& l, const AB& r) {
    const Value Q2 = mul(r.Q, r.Q), Q3 = mul(Q2, r.Q);
    return {add(mul(l.P, r.Q), mul(r.P, l.Q)), mul(l.Q, r.Q), add(mul(l.R, Q2), r.R),
            add(add(mul(l.T, Q3), mul(mul(l.P, r.Q), r.R)), mul(l.Q, r.T))};
}

}  // namespace

TEST_F(SeriesMerges, EulerGammaHalvesAreExactAndPartitionsKeepTheTopWords) {
    const Series_EulerGamma_BM_AB series(5);
    for (const auto& shape : kShapes) {
        // The order is P, Q, R, T of the left half, then of the right half. The shapes have no T,
        // so its length is R's plus 3 on the left and plus 2 on the right: 39 gives 42 and 37
        // gives 39 in the first shape.
        const auto v = operands(rng, {shape[0], shape[1], shape[2], shape[2] + 3, shape[3], shape[4], shape[5],
                                      shape[5] + 2},
                                0);
        const AB l{v[0], v[1], v[2], v[3]}, rt{v[4], v[5], v[6], v[7]};
        const AB want = ab_union(l, rt);
        {
            Bench r(tables(), v);
            SwapFloat P, Q, R, T;
            swap_series::S_BSR_merge(series, r.s.ctx, P, Q, R, T, r.in[0], r.in[1], r.in[2], r.in[3], r.in[4], r.in[5],
                                     r.in[6], r.in[7]);
            EXPECT_TRUE(same_value(P, want.P));
            EXPECT_TRUE(same_value(Q, want.Q));
            EXPECT_TRUE(same_value(R, want.R));
            EXPECT_TRUE(same_value(T, want.T));
            r.check_clean(v, 4);
        }
        // The right P (v[4]) is left out: in ab_union it enters only the new P, which a partition
        // merge does not return. So in[4] is the right Q here, one place earlier than in the merge
        // of halves.
        const std::vector<Value> pv = {v[0], v[1], v[2], v[3], v[5], v[6], v[7]};
        Bench r(tables(), pv);
        SwapFloat Q, R, T;
        const uint64_t size = 6;
        swap_series::S_PSR_merge(series, r.s.ctx, Q, R, T, r.in[0], r.in[1], r.in[2], r.in[3], r.in[4], r.in[5],
                                 r.in[6], size);
        EXPECT_TRUE(close_value(Q, want.Q, top(want.Q), size));
        EXPECT_TRUE(close_value(R, want.R, top(want.R), size));
        EXPECT_TRUE(close_value(T, want.T, top(want.T), size));
        r.check_clean(pv, 3);
    }
}
