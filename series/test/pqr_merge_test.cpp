// A merge of two neighbouring ranges whose product pairs run side by side gives exactly the numbers of
// the whole range evaluated in order on one thread (where the halves lie next to each other and the
// pairs always run one after the other), with residues that pass the check; the pairs are kept in
// order when one would write over the other's operands or the scratch cannot hold both. The fold of a
// partition into running sums gives the same words side by side as in order.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"
#include "series/engine_views.h"
#include "series/modular_check.h"
#include "series/series_classes.h"
#include "series/test/support/fft_tables.h"

namespace {

using engine_views::exact_at;

constexpr uint64_t kCap = 4096;  // words of each half's buffers

std::vector<uint64_t> words_of(const ExactFloat& x) { return std::vector<uint64_t>(x.T, x.T + x.L); }

// Four buffers of two halves each and a scratch; the left half at the start, the right one kCap words
// further (the layout of a fork), or right behind the left's words (the layout of the serial recursion).
// Twiddles for products up to 2 kCap words, built once.
const TwiddleTables& tables() {
    static fft_fixture::Tables t(2 * kCap * 64);
    return t.tables;
}

struct MergeFixture {
    std::vector<uint64_t> p = std::vector<uint64_t>(2 * kCap), q = p, r = p, t = p;
    nb::test::AlignedVector<char> scratch = nb::test::AlignedVector<char>(4 << 20);
    ExactFloatR P, Q, R, T, PL, QL, RL, PR, QR, RR;

    MulParams params(uint64_t threads, uint64_t bytes = 0) {
        return {&tables(), scratch.data(), bytes != 0 ? bytes : scratch.size(), threads};
    }

    void evaluate_halves(const nb_BSS_P2B3_Type0& s, uint64_t a, uint64_t m, uint64_t b, bool adjacent) {
        P = exact_at(p.data(), 2 * kCap), Q = exact_at(q.data(), 2 * kCap), R = exact_at(r.data(), 2 * kCap);
        T = exact_at(t.data(), 2 * kCap);
        PL = exact_at(p.data(), kCap), QL = exact_at(q.data(), kCap), RL = exact_at(r.data(), kCap);
        ExactFloatR TL = exact_at(t.data(), kCap);
        s.B_BSR_serial(params(1), PL, QL, RL, TL, a, m);
        // Adjacent: just above the left half's words, which dropped low zero words may have moved up.
        auto right_of = [&](const ExactFloatR& left, std::vector<uint64_t>& v) {
            return exact_at(adjacent ? left.T + left.L : v.data() + kCap, kCap);
        };
        PR = right_of(PL, p), QR = right_of(QL, q), RR = right_of(RL, r);
        s.B_BSR_serial(params(1), PR, QR, RR, TL, m, b);
    }

    bool lanes(uint64_t threads, uint64_t bytes = 0) {
        return nb_BSS_P2B3_Type0::merge_in_lanes(params(threads, bytes), P, Q, R, T, PL, QL, RL, PR, QR, RR);
    }
};

// The whole range's top merge would cancel common factors that a bare merge of its halves keeps.
template <class Series>
struct Uncancelled : Series {
    using Series::Series;
    const CommonFactors* common_factors() const override { return nullptr; }
};

struct LaneCase {
    const char* name;
    // 0: Catalan (Lupas), an alternating series; 1: ArcCoth(3); 2: the Euler-Mascheroni C series for
    // n = 2^30, whose Q carries 65 zero bits a term and so lies above word position 0
    int series;
    uint64_t a, b, threads;
    bool adjacent = false;  // the serial recursion's layout, where P covers P_R
};

void PrintTo(const LaneCase& c, std::ostream* os) {
    *os << c.name << " [" << c.a << ", " << c.b << ") " << c.threads << " threads" << (c.adjacent ? " adjacent" : "");
}

class MergeLanes : public ::testing::TestWithParam<LaneCase> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
};

TEST_P(MergeLanes, SideBySideEqualsInOrder) {
    const LaneCase& c = GetParam();
    const Uncancelled<Series_Catalan_Lupas> lupas;
    const Uncancelled<Series_ArcCoth> arccoth(3);
    const Uncancelled<Series_EulerGamma_BM_C> c_series(30);
    const nb_BSS_P2B3_Type0* all[] = {&lupas, &arccoth, &c_series};
    const nb_BSS_P2B3_Type0& s = *all[c.series];
    const uint64_t m = c.b - c.a > 100 ? s.split_point(c.a, c.b) : (c.a + c.b) / 2;

    MergeFixture whole;
    ExactFloatR P = exact_at(whole.p.data(), 2 * kCap), Q = exact_at(whole.q.data(), 2 * kCap);
    ExactFloatR R = exact_at(whole.r.data(), 2 * kCap), T = exact_at(whole.t.data(), 2 * kCap);
    s.B_BSR_serial(whole.params(1), P, Q, R, T, c.a, c.b);

    MergeFixture f;
    f.evaluate_halves(s, c.a, m, c.b, c.adjacent);
    if (c.adjacent) {
        ASSERT_GT(f.PL.L + f.QR.L, uint64_t(f.PR.T - f.PL.T)) << "P does not reach P_R";
    }
    ASSERT_TRUE(f.lanes(c.threads));
    s.merge(f.params(c.threads), f.P, f.Q, f.R, f.T, f.PL, f.QL, f.RL, f.PR, f.QR, f.RR, s.subtract_at(c.a, m));

    EXPECT_EQ(words_of(f.P), words_of(P));
    EXPECT_EQ(words_of(f.Q), words_of(Q));
    EXPECT_EQ(words_of(f.R), words_of(R));
    EXPECT_EQ(f.P.exp, P.exp);
    EXPECT_EQ(f.Q.exp, Q.exp);
    EXPECT_EQ(f.R.exp, R.exp);
    if (c.series == 2) {
        EXPECT_GT(f.QL.exp + f.QR.exp, 0) << "no gap below Q to fill";
    }
    EXPECT_NO_THROW(check_residues_x3(nullptr, c.a, c.b, f.P, f.Q, f.R));
}

INSTANTIATE_TEST_SUITE_P(Ranges, MergeLanes,
                         ::testing::Values(LaneCase{"Lupas", 0, 0, 600, 2}, LaneCase{"Lupas", 0, 1000, 1801, 3},
                                           LaneCase{"Lupas odd split", 0, 7, 640, 4},
                                           LaneCase{"ArcCoth(3)", 1, 0, 900, 2},
                                           LaneCase{"ArcCoth(3)", 1, 300, 1300, 8},
                                           LaneCase{"C series", 2, 0, 300, 2}, LaneCase{"C series", 2, 40, 420, 4},
                                           LaneCase{"Lupas", 0, 0, 1200, 2, true},
                                           LaneCase{"ArcCoth(3)", 1, 100, 1500, 4, true},
                                           LaneCase{"C series", 2, 0, 400, 3, true}));

TEST(MergeLanesRefused, WhenAPairWouldCoverTheOthersOperandsOrTheScratchIsShort) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    const Series_Catalan_Lupas s;
    MergeFixture f;
    f.evaluate_halves(s, 0, 300, 600, false);
    EXPECT_TRUE(f.lanes(2));
    EXPECT_FALSE(f.lanes(1));
    // Half of 4 KiB holds no transform of a few hundred words.
    EXPECT_FALSE(f.lanes(2, 4096));
    // Right behind the left half P_L Q_R runs over P_R, which the other pair reads first: allowed.
    MergeFixture g;
    g.evaluate_halves(s, 0, 300, 600, true);
    EXPECT_TRUE(g.lanes(2));
    // A Q written over P_R is not: nothing orders it after the other pair's reads.
    MergeFixture h;
    h.evaluate_halves(s, 0, 300, 600, false);
    h.PR.T = h.q.data() + h.QL.L + 1;  // only where its words lie matters here
    EXPECT_FALSE(h.lanes(2));
}

// The work buffers of a fold as the partitioned sum lays them out: A = [R_i | Q_i], B = [P_i | cross],
// each part W words, with the running sums P, Q apart; U and V are the whole of A and B.
struct FoldFixture {
    static constexpr uint64_t W = 1024;
    std::vector<uint64_t> a = std::vector<uint64_t>(2 * W), b = a, p = std::vector<uint64_t>(W), q = p;
    nb::test::AlignedVector<char> scratch = nb::test::AlignedVector<char>(4 << 20);
    BigFloat Pi, Qi, Ri, P, Q, U, V;

    // Partition [0, m) exact; running sums of [m, n) exact too, as the sums of a short series are.
    FoldFixture(const nb_BSS_P2B3_Type0& s, uint64_t m, uint64_t n) {
        ExactFloatR pe = exact_at(b.data(), W), qe = exact_at(a.data() + W, W), re = exact_at(a.data(), W);
        ExactFloatR te = exact_at(b.data() + W, W);
        s.B_BSR_serial(params(1), pe, qe, re, te, 0, m);
        Pi = BigFloat::view_of(pe), Qi = BigFloat::view_of(qe), Ri = BigFloat::view_of(re);
        std::vector<uint64_t> r2(W), t2(W);
        ExactFloatR ps = exact_at(p.data(), W), qs = exact_at(q.data(), W), rs = exact_at(r2.data(), W);
        ExactFloatR ts = exact_at(t2.data(), W);
        s.B_BSR_serial(params(1), ps, qs, rs, ts, m, n);
        P = BigFloat::view_of(ps), Q = BigFloat::view_of(qs);
        U.bind(a.data(), 2 * W);
        V.bind(b.data(), 2 * W);
    }
    MulParams params(uint64_t threads) { return {&tables(), scratch.data(), scratch.size(), threads}; }
};

std::vector<uint64_t> words_of(const BigFloat& x) { return std::vector<uint64_t>(x.T, x.T + x.L); }

TEST(FoldLanes, SideBySideEqualsInOrder) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    const Series_Catalan_Lupas s;
    for (uint64_t threads : {2, 3, 8}) {
        for (uint64_t p : {40, 200}) {
            FoldFixture in_order(s, 300, 700), side(s, 300, 700);
            merge_lanes::Lanes l;
            ASSERT_FALSE(nb_BSS_P2B3_Type0::fold_in_lanes(in_order.params(1), in_order.Pi, in_order.Qi, in_order.Ri,
                                                          in_order.P, in_order.Q, in_order.U, in_order.V, p, l));
            ASSERT_TRUE(nb_BSS_P2B3_Type0::fold_in_lanes(side.params(threads), side.Pi, side.Qi, side.Ri, side.P,
                                                         side.Q, side.U, side.V, p, l))
                << threads << " threads, p " << p;
            EXPECT_EQ(l.first.threads + l.second.threads, threads);
            s.merge_partition(in_order.params(1), in_order.Pi, in_order.Qi, in_order.Ri, in_order.P, in_order.Q,
                              in_order.U, in_order.V, true, p);
            s.merge_partition(side.params(threads), side.Pi, side.Qi, side.Ri, side.P, side.Q, side.U, side.V, true,
                              p);
            EXPECT_EQ(words_of(side.P), words_of(in_order.P)) << threads << " threads, p " << p;
            EXPECT_EQ(words_of(side.Q), words_of(in_order.Q)) << threads << " threads, p " << p;
            EXPECT_EQ(side.P.exp, in_order.P.exp);
            EXPECT_EQ(side.P.sign, in_order.P.sign);
            EXPECT_EQ(side.Q.exp, in_order.Q.exp);
        }
    }
}

// A kept product longer than R_i's part of A would run over Q_i, which the other lane still reads.
TEST(FoldLanes, RefusedWhenUWouldCoverQi) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    const Series_Catalan_Lupas s;
    FoldFixture f(s, 300, 700);
    merge_lanes::Lanes l;
    EXPECT_TRUE(nb_BSS_P2B3_Type0::fold_in_lanes(f.params(4), f.Pi, f.Qi, f.Ri, f.P, f.Q, f.U, f.V, 200, l));
    EXPECT_FALSE(nb_BSS_P2B3_Type0::fold_in_lanes(f.params(4), f.Pi, f.Qi, f.Ri, f.P, f.Q, f.U, f.V,
                                                  FoldFixture::W, l));
}

}  // namespace
