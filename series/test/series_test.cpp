// Size functions of the series classes and the partition planner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "fft/fft_transform.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"
#include "series/series_classes.h"
#include "series/series_plan.h"

namespace {

// A P/Q/R class with sizes only (the leaf is never called by these tests).
template <typename Base>
struct Sized : Base {
    using Base::Base;
    void BSR_End(BasicIntR&, BasicIntR&, BasicIntR&, BasicIntR&, BasicIntR&, uint64_t, uint64_t) const override {
        // ADD_FAILURE records the failure and carries on without touching the outputs, so a size
        // function that evaluated terms would fail the test that called it.
        ADD_FAILURE() << "leaf called";
    }
};

// Decimal digits become hex digits through the factor 1 / log10(16), and 16 hex digits fill a
// 64-bit word. The added 1 and 2 cover the truncations: 1000000 digits give 830483 hex digits,
// then 51905 + 2 = 51907 words.
uint64_t precision_of_digits(uint64_t dec) {
    const uint64_t hex = uint64_t(double(dec) * 0.8304820237218407) + 1;
    return hex / 16 + 2;
}

TEST(SeriesSizes, StirlingIsZeroUpToOneAndCloseToLnFactorialAbove) {
    EXPECT_EQ(stirling_ln_factorial(0), 0);
    EXPECT_EQ(stirling_ln_factorial(1), 0);
    // lgamma(x + 1) is ln x!. The bound shrinks with x, from 0.02 at 5 to 0.001 at 100, and leaves
    // room for a formula without the 1 / (12 x) correction term, which is 0.0167 at 5.
    for (double x : {5.0, 20.0, 100.0}) EXPECT_NEAR(stirling_ln_factorial(x), std::lgamma(x + 1), 0.1 / x) << x;
}

TEST(SeriesSizes, TermsNeededOfTheLinearSeries) {
    Series_Pi_Chudnovsky chud;
    Series_Pi_Ramanujan ram;
    Sized<Series_Catalan_Lupas> lupas;
    Series_Catalan_Huvent huvent;
    Sized<Series_Zeta3_AZ2> az2;
    Sized<Series_ArcCoth> acoth(10);
    // The counts are compared exactly, so a change in rounding shows as well. The Lupas row fits 2
    // bits a term plus 2 terms: 10 words are 640 bits, and 640 / 2 + 2 = 322. The Huvent row fits
    // 6 bits a term: 192 / 6 + 2 = 34.
    struct Row {
        const nb_BSS* s;
        uint64_t p;
        uint64_t terms;
    } rows[] = {
        {&chud, 1000000, 1358512},
        {&chud, precision_of_digits(1000000), 70518},
        {&ram, 1000, 2415},
        {&lupas, 10, 322},
        {&huvent, 3, 34},
        {&az2, 100, 383},
        // ArcCoth(10): 64 ln 2 / ln 100 = 9.633 terms per word.
        {&acoth, 100, 965},
    };
    for (const Row& r : rows) EXPECT_EQ(r.s->terms_needed(r.p), r.terms) << "p = " << r.p;
}

TEST(SeriesSizes, LogSizeAtZeroIsZeroExceptForTheShiftedSeries) {
    Series_Pi_Chudnovsky chud;
    Series_E_Taylor e(false);
    Sized<Series_Zeta3_AZ2> az2;
    Sized<Series_Zeta3_AZ1> az1;
    Sized<Series_EulerGamma_BM_C> c(5);
    Sized<Series_ArcSinlemn> lemn(1, 2);
    // Index 0 needs care in a size function: a formula that evaluates 0 * ln 0 yields NaN, which
    // is equal to nothing and fails here.
    EXPECT_EQ(chud.log_size_at(0), 0);
    EXPECT_EQ(e.log_size_at(0), 0);
    EXPECT_EQ(lemn.log_size_at(0), 0);
    EXPECT_DOUBLE_EQ(az2.log_size_at(0), 13.693044574403508);
    EXPECT_DOUBLE_EQ(az1.log_size_at(0), 6.931471805599453);
    EXPECT_DOUBLE_EQ(c.log_size_at(0), 3.7923701627780075);
    // With the arguments 1 and 2 both logarithms must be ln 16, that is 4 ln 2. EXPECT_DOUBLE_EQ
    // allows a few units in the last place, unlike the exact zeros above.
    EXPECT_DOUBLE_EQ(lemn.log_ratio4, std::log(16.0));
    EXPECT_DOUBLE_EQ(lemn.log_den4, std::log(16.0));
}

TEST(SeriesSizes, SplitPointLiesInsideTheRangeAndBalancesTheProducts) {
    Series_Pi_Chudnovsky chud;
    for (uint64_t a : {0ull, 1ull, 7ull, 1000ull}) {
        const uint64_t m = chud.split_point(a, a + 2);
        // The split lies in (a, b], so for two terms the upper end itself is accepted.
        EXPECT_TRUE(m == a + 1 || m == a + 2) << a;
    }
    const uint64_t a = 100, b = 100000;
    const uint64_t m = chud.split_point(a, b);
    ASSERT_GT(m, a);
    ASSERT_LE(m, b);
    // The split is the first index whose log size reaches the mean of the sizes at both ends.
    // Testing m and m - 1 pins it down, because the size grows with the index.
    const double target = (chud.log_size_at(a) + chud.log_size_at(b)) / 2;
    EXPECT_GE(chud.log_size_at(double(m)), target);
    EXPECT_LT(chud.log_size_at(double(m - 1)), target);
    // Product sizes grow with the index, so the split sits above the middle index.
    EXPECT_GT(m, (a + b) / 2);
}

TEST(SeriesSizes, TheSearchedTermCountsKeepTheirBounds) {
    for (int32_t k : {3, 5, 10}) {
        const Series_EulerGamma_BM_AB ab(k);
        const Sized<Series_EulerGamma_BM_C> c(k);
        const uint64_t n = uint64_t(1) << k;
        for (uint64_t p : {1ull, 7ull, 100ull}) {
            // With k = 3, n is 8: the AB series must take at least 11 terms and the C series at
            // most 16, whatever the precision asked for.
            EXPECT_GE(ab.terms_needed(p), n + 3) << k << " " << p;
            EXPECT_LE(c.terms_needed(p), 2 * n) << k << " " << p;
        }
        // Both ends of the C series' longest range, 0 and 2 n, are included: the precision must
        // not drop below two words at any of these indices.
        for (uint64_t m : {uint64_t(0), uint64_t(1), n, 2 * n}) EXPECT_GE(c.PrecisionAtIndex(m, 3), 2u);
    }
    // e: the smallest count whose factorial exceeds the target, plus 2.
    Series_E_Taylor e(false);
    for (uint64_t p : {1ull, 10ull, 1000ull}) {
        // Taking off the 2 spare terms gives the searched n. For p = 1 the target is 64 ln 2 + 1 =
        // 45.36; ln 20! = 42.34 is below it and ln 21! = 45.38 reaches it, so n is 21 and the
        // count 23.
        const uint64_t n = e.terms_needed(p) - 2;
        const double t = 44.3614195558365 * double(p) + 1;
        EXPECT_GE(stirling_ln_factorial(double(n)), t);
        EXPECT_LT(stirling_ln_factorial(double(n - 1)), t);
    }
}

TEST(SeriesSizes, PrecisionAtIndexIsRefusedOutsideTheTruncatedSeries) {
    Console::ScopedCapture quiet;
    Series_Pi_Chudnovsky chud;
    try {
        chud.PrecisionAtIndex(5, 10);
        // FAIL() records the failure and returns from the test, so a call that does not throw
        // cannot reach the message check below.
        FAIL() << "no exception";
    } catch (const nm_exception& e) {
        EXPECT_STREQ(e.message, "nb_BSS::PrecisionAtIndex() is required to use ASR.");
    }
}

// ---- Plans ----

void expect_well_formed(const nb_BSS& s, const SeriesPartitionPlan& plan) {
    // front() and back() of an empty vector are undefined, so this has to come first. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_FALSE(plan.partitions.empty());
    EXPECT_EQ(plan.partitions.front().start, 0u);
    EXPECT_EQ(plan.partitions.back().end, plan.terms);
    for (size_t i = 0; i < plan.partitions.size(); i++) {
        const SeriesPartition& q = plan.partitions[i];
        EXPECT_LT(q.start, q.end) << i;
        EXPECT_EQ(q.product_words, s.product_words(q.start, q.end)) << i;
        if (i + 1 < plan.partitions.size()) {
            // Each partition starts where the one before ends. Together with the checks of front
            // and back, the partitions cover [0, terms) with no gap and no overlap.
            EXPECT_EQ(q.end, plan.partitions[i + 1].start) << i;
            // What is left after a partition is the sum that the next one starts with. The last
            // partition has no successor, so its tail is checked by the tests that know its value.
            EXPECT_EQ(q.tail_words, plan.partitions[i + 1].sum_words) << i;
        }
    }
}

TEST(PartitionPlans, LargePrecisionsCutWhereTheBudgetEndsAndHalfBudgetCutsMore) {
    Series_Pi_Chudnovsky chud;
    Series_Pi_Ramanujan ram;
    for (const nb_BSS* s : {static_cast<const nb_BSS*>(&chud), static_cast<const nb_BSS*>(&ram)}) {
        const SeriesPartitionPlan full = plan_partitions(*s, 1000000, 1.0);
        const SeriesPartitionPlan half = plan_partitions(*s, 1000000, 0.5);
        expect_well_formed(*s, full);
        expect_well_formed(*s, half);
        EXPECT_GT(full.partitions.size(), 1u);
        EXPECT_GT(half.partitions.size(), full.partitions.size());
        // Partition 0 ends at the first index where its products reach the budget of p words or what
        // the rest of the series still contributes.
        const SeriesPartition& first = full.partitions[0];
        // Sizes are natural logarithms and a word is worth 64 ln 2 = 44.36, so this is the budget
        // of 1000000 words in the units of log_size_at.
        const double budget = 1000000 * 44.3614195558365;
        auto reached = [&](uint64_t x) {
            return std::min(budget, s->log_size_range(x, full.terms)) <= s->log_size_at(double(x));
        };
        EXPECT_TRUE(reached(first.end));
        // The index before the end must not reach the limit yet, which makes the end the smallest
        // index that does.
        EXPECT_FALSE(reached(first.end - 1));
        // The factor is 1 / (64 ln 2) and turns a log size back into words. The cast truncates,
        // and 2 words are added.
        EXPECT_EQ(first.sum_words, uint64_t(s->log_size_range(0, full.terms) * 0.022542110013890053) + 2);
    }
}

// Every term adds the same size, so each partition takes exactly `step` terms of the budget.
struct EvenSeries : Sized<nb_BSS_P2B3_Type0> {
    uint64_t n;
    double per_term;
    // The half term keeps the cut away from a rounding tie. With p = 100 and step 5000 the budget
    // is 4436.14: 4999 terms give 4435.70 and stay below it, 5000 give 4436.59 and pass it.
    EvenSeries(uint64_t n_, uint64_t p, uint64_t step)
        : Sized<nb_BSS_P2B3_Type0>(false, 4, 8), n(n_), per_term(double(p) * 44.3614195558365 / (double(step) - 0.5)) {}
    uint64_t terms_needed(uint64_t) const override { return n; }
    double log_size_at(double x) const override { return per_term * x; }
    // A single remaining term already counts 1e9, far above the budgets used here, so the budget
    // and not the rest of the series decides the cut. An empty range still gives 0.
    double log_size_range(uint64_t a, uint64_t b) const override { return 1e9 * double(b - a); }
};

TEST(PartitionPlans, SmallPrecisionGivesOnePartitionWithItsTailAtTheEnd) {
    EvenSeries s(500, 7, 5000);
    const SeriesPartitionPlan plan = plan_partitions(s, 7, 1.0);
    ASSERT_EQ(plan.partitions.size(), 1u);
    EXPECT_EQ(plan.terms, 500u);
    EXPECT_EQ(plan.precision_words, 7u);
    EXPECT_EQ(plan.partitions[0].tail_words, 2u);  // w0(N) of the empty rest
    expect_well_formed(s, plan);
}

TEST(PartitionPlans, ARestOfAThousandTermsIsTheLastPartitionAndOneMoreIsCut) {
    const uint64_t p = 100, step = 5000;
    struct Row {
        uint64_t rest;
        size_t partitions;
        // All three rows give four partitions, so only the tail tells how the last one came about.
        // A rest of up to 1000 terms is taken whole with tail 0; with 1001 terms it is cut like
        // the others, and its tail is the 2 words of an empty range.
        uint64_t last_tail;
    } rows[] = {{1000, 4, 0}, {1001, 4, 2}, {999, 4, 0}};
    for (const Row& r : rows) {
        EvenSeries s(3 * step + r.rest, p, step);
        const SeriesPartitionPlan plan = plan_partitions(s, p, 1.0);
        SCOPED_TRACE(r.rest);
        expect_well_formed(s, plan);
        // This must stop the test on a mismatch, since partitions[2] is read next.
        ASSERT_EQ(plan.partitions.size(), r.partitions);
        EXPECT_EQ(plan.partitions[2].end, 3 * step);
        EXPECT_EQ(plan.partitions.back().tail_words, r.last_tail);
    }
}

// The memory formulas size products through the AVX2 build's convolution table.
struct WithProducts : ::testing::Test {
    // The engines are registered once, before the first test of the suite, while the build below
    // is selected anew for each test and stays in force until that test ends.
    static void SetUpTestSuite() { register_fft_engines(); }
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
};

TEST_F(WithProducts, TruncatedPlansWithoutMemoryBoundKeepOnlyPartitionZeroExact) {
    const int32_t k = 12;
    const Sized<Series_EulerGamma_BM_C> c(k);
    // The 0 stands for no memory bound; the next test passes 1, which is a real bound of one byte.
    const SeriesPartitionPlan plan = plan_partitions_ASR(c, 4000, 0, 1, 1.0);
    expect_well_formed(c, plan);
    // Guards the access to partitions[1] below.
    ASSERT_GT(plan.partitions.size(), 2u);
    EXPECT_EQ(plan.partitions[0].truncated, 0);
    for (size_t i = 1; i < plan.partitions.size(); i++) EXPECT_EQ(plan.partitions[i].truncated, 1) << i;
    // Truncated partitions are cut at the size of the first candidate after partition 0.
    const uint64_t size = plan.partitions[1].product_words;
    // The last partition is not compared, because it takes whatever terms remain and may be
    // smaller. The others may differ by 2 words, since a cut can only fall between whole terms.
    for (size_t i = 1; i + 1 < plan.partitions.size(); i++)
        EXPECT_NEAR(double(plan.partitions[i].product_words), double(size), 2.0) << i;
}

TEST_F(WithProducts, TruncatedPlanWithATightMemoryBoundStaysExact) {
    const Sized<Series_EulerGamma_BM_C> c(12);
    // One byte of memory: no candidate fits, so every partition is exact as in the plain plan.
    const SeriesPartitionPlan plan = plan_partitions_ASR(c, 4000, 1, 1, 1.0);
    const SeriesPartitionPlan plain = plan_partitions(c, 4000, 1.0);
    // The loop indexes both plans by the same i, so different lengths must end the test here.
    ASSERT_EQ(plan.partitions.size(), plain.partitions.size());
    for (size_t i = 0; i < plan.partitions.size(); i++) {
        EXPECT_EQ(plan.partitions[i].truncated, 0);
        EXPECT_EQ(plan.partitions[i].end, plain.partitions[i].end);
    }
}

}  // namespace
