// Cancelling the small primes a left R shares with a right Q: the exponents counted along arithmetic
// progressions agree with trial division, the Hensel division is exact and refuses non-multiples, the
// serial recursion with cancellation gives the unreduced P, Q, R divided by one common factor (so P/Q and
// R/Q are unchanged) and smaller, and a factor list that claims too much fails the residue check.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bignum/mul1.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"
#include "series/common_factors.h"
#include "series/engine_views.h"
#include "series/modular_check.h"
#include "series/series_classes.h"
#include "series/test/support/fft_tables.h"

namespace {

using engine_views::exact_at;

std::vector<uint64_t> product(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y) {
    std::vector<uint64_t> out(x.size() + y.size());
    Mul1_c64i(out.data(), x.data(), x.size(), y.data(), y.size());
    while (out.size() > 1 && out.back() == 0) out.pop_back();
    return out;
}

std::vector<uint64_t> random_words(std::mt19937_64& rng, uint64_t n) {
    std::vector<uint64_t> w(n);
    for (uint64_t& x : w) x = rng();
    if (w.back() == 0) w.back() = 1;
    return w;
}

TEST(DivideExactOdd, QuotientOfEveryShapeAndNonMultiplesRefused) {
    std::mt19937_64 rng(7);
    struct Shape {
        uint64_t g_words, q_words;
        bool all_ones;  // every word 2^64 - 1: the largest products and the longest borrows
    };
    for (const Shape s : {Shape{1, 1, false}, Shape{1, 40, false}, Shape{3, 1, false}, Shape{3, 17, false},
                          Shape{25, 25, false}, Shape{60, 9, false}, Shape{1, 5, true}, Shape{7, 7, true},
                          Shape{4, 30, true}}) {
        SCOPED_TRACE(testing::Message() << s.g_words << " x " << s.q_words << (s.all_ones ? " all ones" : ""));
        std::vector<uint64_t> g = random_words(rng, s.g_words), q = random_words(rng, s.q_words);
        if (s.all_ones) {
            g.assign(g.size(), UINT64_MAX);
            q.assign(q.size(), UINT64_MAX);
        }
        g[0] |= 1;
        std::vector<uint64_t> x = product(g, q);
        // The quotient takes the low words, the rest is left 0.
        EXPECT_TRUE(divide_exact_odd(x.data(), x.size(), g.data(), g.size()));
        std::vector<uint64_t> expect = q;
        expect.resize(x.size(), 0);
        EXPECT_EQ(x, expect);

        // g q + 2 is no multiple of an odd g above 2.
        std::vector<uint64_t> y = product(g, q);
        y.push_back(0);
        nb_words::carry_n(y.data(), y.size(), uint64_t{2});
        if (g.size() > 1 || g[0] > 2) {
            EXPECT_FALSE(divide_exact_odd(y.data(), y.size(), g.data(), g.size()));
        }

        // Two numbers at once, as R_L and Q_R are divided: each gets the quotient or the refusal it gets
        // alone, whichever is longer, and a number shorter than g is left as it was.
        const std::vector<uint64_t> q2 = random_words(rng, 1 + rng() % 30);
        const std::vector<uint64_t> multiple = product(g, q), other = product(g, q2);
        std::vector<uint64_t> non_multiple = product(g, q2);
        non_multiple.push_back(0);
        nb_words::carry_n(non_multiple.data(), non_multiple.size(), uint64_t{2});
        const std::vector<uint64_t> shorter(g.size() > 1 ? g.size() - 1 : 0, 5);
        struct Pair {
            const std::vector<uint64_t>*x, *y;
        };
        for (const Pair pr : {Pair{&multiple, &other}, Pair{&other, &multiple}, Pair{&multiple, &non_multiple},
                              Pair{&non_multiple, &multiple}, Pair{&shorter, &multiple}}) {
            std::vector<uint64_t> x2 = *pr.x, y2 = *pr.y, x1 = x2, y1 = y2;
            bool x_ok = false, y_ok = false;
            divide_exact_odd2(x2.data(), x2.size(), y2.data(), y2.size(), g.data(), g.size(), x_ok, y_ok);
            const bool x_alone = x1.size() >= g.size() && divide_exact_odd(x1.data(), x1.size(), g.data(), g.size());
            const bool y_alone = divide_exact_odd(y1.data(), y1.size(), g.data(), g.size());
            EXPECT_EQ(x_ok, x_alone);
            EXPECT_EQ(y_ok, y_alone);
            if (x_ok) {
                EXPECT_EQ(x2, x1);
            }
            if (y_ok) {
                EXPECT_EQ(y2, y1);
            }
            if (pr.x == &shorter) {
                EXPECT_EQ(x2, shorter);
            }
        }
    }
}

uint16_t valuation(uint64_t x, uint64_t p) {
    uint16_t v = 0;
    for (; x % p == 0; x /= p) ++v;
    return v;
}

TEST(CommonFactors, ExponentsOfLeafRangesMatchTrialDivision) {
    // Lupas's own list against its terms r(k) = 32 k^3 (2k - 1), q(k) = (4k + 1)^2 (4k + 3)^2.
    const CommonFactors& f = *Series_Catalan_Lupas().common_factors();
    ASSERT_EQ(f.prime_count(), 171);  // the odd primes below 1024
    struct Range {
        uint64_t a, b;                // subtree
        uint64_t leaf_a, leaf_b;      // a leaf inside it
    };
    for (const Range r : {Range{0, 1024, 0, 9}, Range{0, 1024, 1015, 1024}, Range{3000, 3700, 3333, 3342},
                          Range{123456789, 123457000, 123456900, 123456909}}) {
        SCOPED_TRACE(testing::Message() << "[" << r.leaf_a << ", " << r.leaf_b << ")");
        const CommonFactors::Subtree subtree(f, r.a, r.b);
        CommonFactors::Exponents e;
        subtree.leaf(r.leaf_a, r.leaf_b, e);
        for (int i = 0; i < f.prime_count(); ++i) {
            const uint64_t p = f.prime(i);
            uint64_t vr = 0, vq = 0;
            for (uint64_t k = r.leaf_a + 1; k <= r.leaf_b; ++k) {
                vr += 3 * valuation(k, p) + valuation(2 * k - 1, p);
                vq += 2 * valuation(4 * k + 1, p) + 2 * valuation(4 * k + 3, p);
            }
            ASSERT_EQ(e.r[i], vr) << "prime " << p;
            ASSERT_EQ(e.q[i], vq) << "prime " << p;
        }
    }
}

// Exponent of the odd prime p in a number of several words.
uint64_t valuation(std::vector<uint64_t> x, uint64_t p) {
    uint64_t v = 0;
    for (;;) {
        unsigned __int128 rem = 0;
        std::vector<uint64_t> q(x.size());
        for (size_t i = x.size(); i-- > 0;) {
            const unsigned __int128 cur = (rem << 64) | x[i];
            q[i] = static_cast<uint64_t>(cur / p);
            rem = cur % p;
        }
        if (rem != 0) return v;
        x = q;
        ++v;
    }
}

struct LeafCase {
    const char* name;
    const nb_BSS_P2B3_Type0* series;
    std::vector<uint64_t> constant_primes;  // odd primes of constant factors the list leaves out
};

// Every series' list against the numbers its leaf writes: no exponent above the true one, and equal to
// it for every prime of no constant factor.
TEST(CommonFactors, EverySeriesCountsItsLeafNumbersExactly) {
    const Series_Catalan_Lupas lupas;
    const Series_Zeta3_AZ1 az1;
    const Series_Zeta3_AZ2 az2;
    const Series_ArcCoth arccoth(3);
    const Series_ArcSinlemn arcsin(1, 2);
    const Series_EulerGamma_BM_C c_series(30);
    const Series_Pi_Chudnovsky chudnovsky;
    const Series_Pi_Ramanujan ramanujan;
    // q(k) = k^3 640320^3 / 24 and k^3 396^4 / 8: their constants' odd primes are 3, 5, 23, 29 and 3, 11.
    for (const LeafCase& c : {LeafCase{"Lupas", &lupas, {}}, LeafCase{"Zeta(3) AZ1", &az1, {}},
                              LeafCase{"Zeta(3) AZ2", &az2, {3}}, LeafCase{"ArcCoth(3)", &arccoth, {3}},
                              LeafCase{"ArcSinlemn", &arcsin, {}}, LeafCase{"C series", &c_series, {}},
                              LeafCase{"Chudnovsky", &chudnovsky, {3, 5, 23, 29}},
                              LeafCase{"Ramanujan", &ramanujan, {3, 11}}}) {
        const CommonFactors* f = c.series->common_factors();
        ASSERT_NE(f, nullptr) << c.name;
        for (const uint64_t a : {uint64_t{0}, uint64_t{4095}, uint64_t{987654}}) {
            SCOPED_TRACE(testing::Message() << c.name << " from " << a);
            const uint64_t b = a + c.series->leaf_terms - 1;
            std::vector<uint64_t> p(512), q(512), r(512), t1(512), t2(512);
            BasicIntR P, Q, R, T1, T2;
            P.bind(p.data(), p.size()), Q.bind(q.data(), q.size()), R.bind(r.data(), r.size());
            T1.bind(t1.data(), t1.size()), T2.bind(t2.data(), t2.size());
            c.series->BSR_End(P, Q, R, T1, T2, a, b);
            const CommonFactors::Subtree subtree(*f, a, b);
            CommonFactors::Exponents e;
            subtree.leaf(a, b, e);
            for (int i = 0; i < f->prime_count(); ++i) {
                const uint64_t prime = f->prime(i);
                const uint64_t vr = valuation({r.begin(), r.begin() + R.L}, prime);
                const uint64_t vq = valuation({q.begin(), q.begin() + Q.L}, prime);
                if (std::find(c.constant_primes.begin(), c.constant_primes.end(), prime) != c.constant_primes.end()) {
                    ASSERT_LE(e.r[i], vr);
                    ASSERT_LT(e.q[i], vq);
                } else {
                    ASSERT_EQ(e.r[i], vr) << "prime " << prime;
                    ASSERT_EQ(e.q[i], vq) << "prime " << prime;
                }
            }
        }
    }
}

constexpr uint64_t kCap = 8192;

const TwiddleTables& tables() {
    static fft_fixture::Tables t(2 * kCap * 64);
    return t.tables;
}

// Lupas's series without cancelling, and with a factor list that claims a factor k + 1 of r(k) it
// does not have.
class LupasPlain : public Series_Catalan_Lupas {
public:
    const CommonFactors* common_factors() const override { return nullptr; }
};
class LupasLying : public Series_Catalan_Lupas {
public:
    const CommonFactors* common_factors() const override {
        static const CommonFactors f({{1, 0, 3, false}, {1, 1, 1, false}, {4, 1, 2, true}, {4, 3, 2, true}}, 64, 512);
        return &f;
    }
};

struct Evaluated {
    std::vector<uint64_t> p = std::vector<uint64_t>(kCap), q = p, r = p, t = p;
    nb::test::AlignedVector<char> scratch = nb::test::AlignedVector<char>(8 << 20);
    ExactFloatR P, Q, R;

    Evaluated(const nb_BSS_P2B3_Type0& s, uint64_t a, uint64_t b) {
        P = exact_at(p.data(), kCap), Q = exact_at(q.data(), kCap), R = exact_at(r.data(), kCap);
        ExactFloatR T = exact_at(t.data(), kCap);
        const MulParams mp{&tables(), scratch.data(), scratch.size(), 1};
        s.B_BSR_serial(mp, P, Q, R, T, a, b);
    }
    static std::vector<uint64_t> words(const ExactFloatR& x) { return std::vector<uint64_t>(x.T, x.T + x.L); }
};

class ReducedRecursion : public ::testing::TestWithParam<std::pair<uint64_t, uint64_t>> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
};

TEST_P(ReducedRecursion, DividesAllThreeByOneFactorAndShrinksThem) {
    const auto [a, b] = GetParam();
    const Evaluated plain(LupasPlain(), a, b), reduced(Series_Catalan_Lupas(), a, b);
    check_residues_x3(nullptr, a, b, reduced.P, reduced.Q, reduced.R);

    // G = Q / Q': exact, then P = P' G and R = R' G word for word.
    std::vector<uint64_t> g = Evaluated::words(plain.Q);
    const std::vector<uint64_t> q_reduced = Evaluated::words(reduced.Q);
    ASSERT_TRUE(divide_exact_odd(g.data(), g.size(), q_reduced.data(), q_reduced.size()));
    g.resize(g.size() - q_reduced.size() + 1);
    while (g.size() > 1 && g.back() == 0) g.pop_back();
    EXPECT_EQ(product(Evaluated::words(reduced.P), g), Evaluated::words(plain.P));
    EXPECT_EQ(product(Evaluated::words(reduced.R), g), Evaluated::words(plain.R));
    EXPECT_EQ(reduced.R.exp, plain.R.exp);
    EXPECT_EQ(reduced.P.exp, plain.P.exp);

    // The odd numbers of q are those of r a few times over: a quarter and more of the words goes.
    EXPECT_LT(double(reduced.Q.L), 0.8 * double(plain.Q.L));
    EXPECT_LT(double(reduced.R.L), 0.8 * double(plain.R.L));
}

INSTANTIATE_TEST_SUITE_P(Lupas, ReducedRecursion,
                         ::testing::Values(std::make_pair(0, 1024), std::make_pair(5000, 5700),
                                           std::make_pair(2000000, 2001000),
                                           // several subtrees under one unreduced top
                                           std::make_pair(100000, 103000)));

TEST(ReducedRecursionChecks, FactorListClaimingTooMuchFailsTheResidueCheck) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    EXPECT_THROW(Evaluated(LupasLying(), 1000, 1400), nb_BSRModularCheckFailed);
}

}  // namespace
