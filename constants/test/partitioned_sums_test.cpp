// Partitioned sums of many partitions give the constant's digits, so every fold of a partition into the
// running sums is exercised (the drivers' own plans have one partition at test sizes).
#include <gtest/gtest.h>

#include <vector>

#include "constants/constant_registry.h"
#include "constants/driver_context.h"
#include "constants/drivers_series.h"
#include "constants/test/support/constant_digits.h"
#include "constants/test/support/pi_fixture.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"
#include "series/series_classes.h"
#include "series/series_plan.h"

namespace {

using constant_digits::words_for;

// Hands out consecutive pieces of one block. Nothing checks the end of the block, so the creator
// has to size words for all takes, and resizing it later would leave the numbers already handed
// out dangling.
struct Buffers {
    std::vector<uint64_t> words;
    nb::test::AlignedVector<char> scratch;
    uint64_t offset = 0;
    BigFloat take(uint64_t n) {
        BigFloat x;
        x.bind(words.data() + offset, n);
        x.set_zero();
        x.exp = 0;
        // Rounds up to a multiple of 4 words, so a request for 5 advances by 8 and every piece
        // starts at a multiple of 4.
        offset += (n + 3) & ~uint64_t(3);
        return x;
    }
};

struct PlanCase {
    uint64_t digits;
    double ratio;
    uint64_t threads;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.digits << " digits ratio " << c.ratio << " threads " << c.threads; }

class ManyPartitions : public ::testing::TestWithParam<PlanCase> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
};

// Catalan = (S + 469137217/1334025) / 384 with Huvent's series S = P/Q.
TEST_P(ManyPartitions, HuventSeries) {
    const PlanCase& c = GetParam();
    const uint64_t p = words_for(c.digits);
    pi_fixture::Tables tables((p + 100) * 128);
    const Series_Catalan_Huvent series;
    const SeriesPartitionPlan plan = plan_partitions(series, p, c.ratio);
    // With a single partition nothing would be folded into running sums, and the test would pass
    // without exercising what it is for.
    ASSERT_GT(plan.partitions.size(), 2u);
    const SeriesMemory mem = series.memory_cost(plan, 0, c.threads);
    // Room for two sums and two work numbers of twice the recursion size. Rounding adds at most 3
    // words to each of the four takes, which the extra 64 cover.
    Buffers b{std::vector<uint64_t>(2 * mem.sum_words + 4 * mem.recursion_words + 64),
              nb::test::AlignedVector<char>(mem.scratch_bytes)};
    BigFloat P = b.take(mem.sum_words), Q = b.take(mem.sum_words);
    BigFloat A = b.take(2 * mem.recursion_words), D = b.take(2 * mem.recursion_words);
    EventLog log;
    const MulParams mp{&tables.tables, b.scratch.data(), b.scratch.size(), c.threads};
    series.B_PSR(&log, mp, plan, 0, P, Q, A, D, nullptr);
    EXPECT_NE(log.text.find(" ( 1 ) "), std::string::npos) << log.text;
    // Puts the formula over one denominator: (1334025 P + 469137217 Q) / (384 * 1334025 * Q),
    // where 384 * 1334025 = 512265600. Q may be scaled only after A has been formed from it. A and
    // D were work space for the series and are free again here.
    D.set_mul_uW(P, 1334025);
    A.set_mul_uW(Q, 469137217);
    Q.mul_uW(512265600);
    P.set_add(A, D, p);
    const DriverContext ctx{&tables.tables, p, c.threads, nullptr, nullptr, nullptr};
    BigFloat g;
    divide_series_B(g, ctx, P, Q, p, nullptr);
    EXPECT_EQ(constant_digits::text_of(g, c.digits - 5), constant_digits::known_text("catalan", c.digits - 5));
    free_words(g);
}

// gamma = T / (Q (Q^2 + R)) - K ln 2 from the A/B sums.
TEST_P(ManyPartitions, EulerGammaABSeries) {
    const PlanCase& c = GetParam();
    const uint64_t p = words_for(c.digits);
    const int32_t K = euler_gamma_exponent(p);
    pi_fixture::Tables tables((p + 100) * 128);
    const Series_EulerGamma_BM_AB series(K);
    const SeriesPartitionPlan plan = plan_partitions(series, p, c.ratio);
    ASSERT_GT(plan.partitions.size(), 2u);
    const SeriesMemory mem = series.memory_cost(plan, 0, c.threads);
    Buffers b{std::vector<uint64_t>(3 * mem.sum_words + 6 * mem.recursion_words + 64),
              nb::test::AlignedVector<char>(mem.scratch_bytes)};
    BigFloat Q = b.take(mem.sum_words), R = b.take(mem.sum_words), T = b.take(mem.sum_words);
    BigFloat X = b.take(2 * mem.recursion_words), Y = b.take(2 * mem.recursion_words);
    BigFloat Z = b.take(2 * mem.recursion_words);
    const MulParams mp{&tables.tables, b.scratch.data(), b.scratch.size(), c.threads};
    series.B_PSR(nullptr, mp, plan, 0, Q, R, T, X, Y, Z, nullptr);
    // The work numbers are reused to build the denominator Q (Q^2 + R) in Z, each step writing to
    // a number it does not read.
    X.set_sqr(mp, Q, p);
    Y.set_add(X, R, p);
    Z.set_mul(mp, Q, Y, p);
    const DriverContext ctx{&tables.tables, p, c.threads, nullptr, nullptr, nullptr};
    BigFloat g;
    divide_series_B(g, ctx, T, Z, p, nullptr);
    MachinFormula ln2;
    // These are the coefficients of ln 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749) with
    // the signs reversed. Scaled by K they give -K ln 2 directly, so the last step is an addition.
    for (auto [x, coef] : {std::pair<uint64_t, int64_t>{26, -18}, {4801, 2}, {8749, -8}})
        list_insert_add(ln2, x, coef * K, 32);
    BigFloat minus_k_ln2;
    compute_log_B(minus_k_ln2, ctx, ln2);
    BigFloat sum;
    // Overwrites the start of the shared block, where Q was. g and minus_k_ln2 have storage of
    // their own and are not touched; sum is only a view and must not be freed.
    sum.bind(b.words.data(), p + 2);  // the sums are dead by now
    sum.set_add(g, minus_k_ln2, p);
    EXPECT_EQ(constant_digits::text_of(sum, c.digits - 5), constant_digits::known_text("gamma", c.digits - 5));
    free_words(minus_k_ln2);
    free_words(g);
}

// Each plan runs through both series, giving six tests with one, two and three threads.
INSTANTIATE_TEST_SUITE_P(Plans, ManyPartitions,
                         ::testing::Values(PlanCase{1000, 0.1, 1}, PlanCase{3000, 0.05, 2}, PlanCase{3000, 0.2, 3}));

}  // namespace
