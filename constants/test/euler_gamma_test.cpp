// Euler's constant: the A/B leaves and recursion against the series' definition computed by a plain
// reference integer, both Brent-McMillan drivers against independent digits, the parameter warning and
// partitioned sums of many partitions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "constants/constant_registry.h"
#include "constants/driver_context.h"
#include "constants/drivers_gamma.h"
#include "constants/drivers_series.h"
#include "constants/test/support/constant_digits.h"
#include "constants/test/support/pi_fixture.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"
#include "series/modular_check.h"
#include "series/series_classes.h"
#include "series/series_plan.h"
#include "series/test/support/ref_int.h"

namespace {

using constant_digits::words_for;

ref::Int pow2(uint64_t bits) {
    ref::Int r;
    // One word more than bits / 64 leaves room for the single set bit and no zero word on top:
    // 2^130 takes three words, the last being 1 << 2.
    r.w.assign(bits / 64 + 1, 0);
    r.w.back() = uint64_t(1) << (bits % 64);
    return r;
}

// D(j, k) = (j+1) ... k
ref::Int D(uint64_t j, uint64_t k) {
    // Starting from 1 makes the empty product correct: D(b, b) = 1, which the last term of R and T
    // needs.
    ref::Int r(1);
    for (uint64_t i = j + 1; i <= k; ++i) r = ref::mul(r, ref::Int(i));
    return r;
}

struct ABRef {
    ref::Int P, Q, R, T;
};

// The definitions: P = sum_j D(a,b)/j, Q = D(a,b), R = sum_k n^(2k) D(k,b)^2,
// T = sum_k n^(2k) D(k,b)^2 sum_{j<=k} D(a,b)/j, with j, k over a+1 .. b.
ABRef reference(int K, uint64_t a, uint64_t b) {
    ABRef r;
    r.Q = D(a, b);
    std::vector<ref::Int> quotient;  // D(a,b)/j = D(a, j-1) D(j, b)
    // Each quotient is built as a product that leaves out the factor j, so the reference needs no
    // division.
    for (uint64_t j = a + 1; j <= b; ++j) quotient.push_back(ref::mul(D(a, j - 1), D(j, b)));
    ref::Int partial;
    for (uint64_t k = a + 1; k <= b; ++k) {
        // The partial sum has to include term k before it is multiplied into T, because the inner
        // sum of the definition runs up to and including k.
        partial = ref::add(partial, quotient[k - a - 1]);
        r.P = ref::add(r.P, quotient[k - a - 1]);
        const ref::Int d = D(k, b);
        // With n = 2^K, the power n^(2k) is 2^(2Kk); for K = 3 and k = 1 it is 64.
        const ref::Int term = ref::mul(pow2(2 * uint64_t(K) * k), ref::mul(d, d));
        r.R = ref::add(r.R, term);
        r.T = ref::add(r.T, ref::mul(term, partial));
    }
    return r;
}


// K is the exponent of n = 2^K, and the terms run over a + 1 to b, so a range with b = a + 1 has
// exactly one term.
struct RangeCase {
    int K;
    uint64_t a, b;
    uint64_t threads;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << "K=" << c.K << " [" << c.a << ", " << c.b << ") threads " << c.threads;
}

class ABRecursion : public ::testing::TestWithParam<RangeCase> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
};

TEST_P(ABRecursion, MatchesTheDefinitionWithResidues) {
    const RangeCase& c = GetParam();
    const uint64_t cap = 1 << 14;
    pi_fixture::Tables tables(1 << 20);
    std::vector<uint64_t> buf(7 * cap);
    nb::test::AlignedVector<char> scratch(1 << 23);
    ExactFloatR n[7];
    for (int i = 0; i < 7; ++i) {
        // The buffers are cap words apart, but the first two numbers, P and Q, are offered only
        // half of that. They lack the factor n^(2k) that makes R and T large.
        n[i].bind(buf.data() + i * cap, i < 2 ? cap / 2 : cap);
        n[i].L = 0;
    }
    const MulParams mp{&tables.tables, scratch.data(), scratch.size(), c.threads};
    const Series_EulerGamma_BM_AB series(c.K);
    // The first four numbers receive P, Q, R and T. The last three are only handed over as further
    // operands, and their contents are not checked afterwards.
    series.B_BSR(mp, n[0], n[1], n[2], n[3], n[4], n[5], n[6], c.a, c.b, cap, c.threads);
    const ABRef want = reference(c.K, c.a, c.b);
    EXPECT_TRUE(ref::value_of(n[0]) == want.P) << "P";
    EXPECT_TRUE(ref::value_of(n[1]) == want.Q) << "Q";
    EXPECT_TRUE(ref::value_of(n[2]) == want.R) << "R";
    EXPECT_TRUE(ref::value_of(n[3]) == want.T) << "T";
    // A zero from check_hash means that the stored residue fits the words, so the residues are
    // tested apart from the values.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(n[i].check_hash(), 0u) << "number " << i;
}

// The ranges go from single terms to more than a thousand, the longest with 2 and 3 threads. K =
// 32 makes n^2 = 2^64, the first power that no longer fits one word, and K = 33 and 40 lie beyond
// it.
INSTANTIATE_TEST_SUITE_P(Ranges, ABRecursion,
                         ::testing::Values(RangeCase{3, 0, 1, 1}, RangeCase{3, 0, 2, 1}, RangeCase{3, 0, 3, 1},
                                           RangeCase{3, 5, 6, 1}, RangeCase{5, 1, 4, 1}, RangeCase{5, 2, 9, 1},
                                           RangeCase{7, 0, 40, 1}, RangeCase{7, 3, 131, 1},
                                           RangeCase{32, 0, 2, 1}, RangeCase{32, 6, 17, 1},
                                           RangeCase{33, 0, 12, 1}, RangeCase{40, 10, 37, 1},
                                           RangeCase{6, 0, 1100, 2}, RangeCase{6, 1, 1041, 3}));

// The small values the series' description gives for n = 8.
TEST(ABRecursionKnownValues, NEqualsEight) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    struct Row {
        uint64_t b, P, Q, R, T;
    };
    // For b = 2 the quotients D(0,2)/j are 2 and 1, so P = 3 and Q = 2. The weights are 64 * 2^2 =
    // 256 and 64^2 = 4096, so R = 4352 and T = 256 * 2 + 4096 * 3 = 12800.
    const Row rows[] = {{1, 1, 1, 64, 64}, {2, 3, 2, 4352, 12800}, {3, 11, 6, 301312, 3229184}};
    pi_fixture::Tables tables(1 << 16);
    nb::test::AlignedVector<char> scratch(1 << 20);
    const MulParams mp{&tables.tables, scratch.data(), scratch.size(), 1};
    const Series_EulerGamma_BM_AB series(3);
    for (const Row& r : rows) {
        std::vector<uint64_t> buf(7 * 64);
        ExactFloatR n[7];
        for (int i = 0; i < 7; ++i) n[i].bind(buf.data() + 64 * i, 64);
        // Calls the serial recursion directly, whereas the range test above enters through B_BSR
        // with a thread count.
        series.B_BSR_serial(mp, n[0], n[1], n[2], n[3], n[4], n[5], n[6], 0, r.b);
        EXPECT_TRUE(ref::value_of(n[0]) == ref::Int(r.P)) << r.b;
        EXPECT_TRUE(ref::value_of(n[1]) == ref::Int(r.Q)) << r.b;
        EXPECT_TRUE(ref::value_of(n[2]) == ref::Int(r.R)) << r.b;
        EXPECT_TRUE(ref::value_of(n[3]) == ref::Int(r.T)) << r.b;
    }
}

using Compute = BigFloat& (*)(BigFloat&, const DriverContext&, int32_t);

struct GammaCase {
    const char* name;
    Compute compute;
    uint64_t digits;
    int K_offset;  // the exponent used is the registry's k for the precision plus this
    uint64_t threads;
};

void PrintTo(const GammaCase& c, std::ostream* os) { *os << c.name << " " << c.digits << " digits"; }

class GammaDigits : public ::testing::TestWithParam<GammaCase> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
};

TEST_P(GammaDigits, MatchKnownDigits) {
    const GammaCase& c = GetParam();
    const uint64_t p = words_for(c.digits);
    // At 7 words the registry's exponent is 7, so an offset of -1 runs with n = 2^6 and an offset
    // of 3 with n = 2^10.
    const int32_t K = euler_gamma_exponent(p) + c.K_offset;
    pi_fixture::Tables tables((p + 100) * 128);
    EventLog log;
    const DriverContext ctx{&tables.tables, p, c.threads, nullptr, nullptr, &log};
    BigFloat g;
    c.compute(g, ctx, K);
    const uint64_t exact = c.digits - 5;
    EXPECT_EQ(constant_digits::text_of(g, exact), constant_digits::known_text("gamma", exact)) << c.name << " K=" << K;
    free_words(g);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GammaDigits,
    ::testing::Values(GammaCase{"plain", compute_euler_gamma_BM_B, 100, 0, 1},
                      GammaCase{"refined", compute_euler_gamma_BMR_B, 100, -1, 1},
                      GammaCase{"plain", compute_euler_gamma_BM_B, 1000, 0, 1},
                      GammaCase{"refined", compute_euler_gamma_BMR_B, 1000, -1, 1},
                      GammaCase{"refined, C series skipped", compute_euler_gamma_BMR_B, 100, 3, 1},
                      GammaCase{"plain", compute_euler_gamma_BM_B, 3000, 0, 2},
                      GammaCase{"refined", compute_euler_gamma_BMR_B, 3000, -1, 3}));

TEST(GammaDrivers, SkippedCSeriesIsAnnounced) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture cap;
    const uint64_t p = words_for(100);
    pi_fixture::Tables tables((p + 100) * 128);
    const DriverContext ctx{&tables.tables, p, 1, nullptr, nullptr, nullptr};
    BigFloat g;
    compute_euler_gamma_BMR_B(g, ctx, 9);  // 4n nats far beyond 7 words
    free_words(g);
    EXPECT_NE(cap.text().find("\nSumming Series C...  skipped\n"), std::string::npos) << cap.text();
    cap.clear();
    // Here 4 * 2^6 = 256 nats are less than the 310.5 nats of 7 words, so series C still
    // contributes and must not be skipped.
    compute_euler_gamma_BMR_B(g, ctx, 6);
    free_words(g);
    EXPECT_EQ(cap.text().find("skipped"), std::string::npos);
    EXPECT_NE(cap.text().find("Summing Series A and B...  "), std::string::npos);
}

TEST(GammaDrivers, DamagedBlockIsComputedAgain) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture cap;
    EventLog log;
    const uint64_t p = words_for(1000);
    pi_fixture::Tables tables((p + 100) * 128);
    const DriverContext ctx{&tables.tables, p, 1, nullptr, nullptr, &log};
    BigFloat g;
    // This is a global counter, so it is set just before the run and checked for 0 afterwards: a
    // fault left unused would otherwise strike a later test.
    g_inject_residue_faults = 1;
    compute_euler_gamma_BM_B(g, ctx, euler_gamma_exponent(p));
    EXPECT_EQ(g_inject_residue_faults.load(), 0);
    EXPECT_NE(cap.text().find("Modular Redundancy Check Failed:"), std::string::npos);
    // The message alone would not show a recovery; correct digits prove that the damaged block did
    // not enter the result.
    EXPECT_EQ(constant_digits::text_of(g, 990), constant_digits::known_text("gamma", 990));
    free_words(g);
}

TEST(GammaParameterCheck, WarnsOnlyWhenTheParameterIsTooSmall) {
    Console::ScopedCapture cap;
    // The registry's own choice must pass silently: exponent 7 gives 4 * 2^7 = 512 nats, more than
    // the 310.5 that 7 words need.
    check_brent_mcmillan_parameter(euler_gamma_exponent(7), 7);
    EXPECT_EQ(cap.text(), "");
    // 7 words are 310.5 nats (134 digits); 4 * 2^3 = 32 nats are 13 digits.
    check_brent_mcmillan_parameter(3, 7);
    const std::string& out = cap.text();
    EXPECT_NE(out.find("Warning:"), std::string::npos) << out;
    EXPECT_NE(out.find("The current parameter is too small to meet the target precision.\n"), std::string::npos);
    const size_t target = out.find("Target:");
    const size_t limit = out.find("Limit:");
    ASSERT_NE(target, std::string::npos);
    ASSERT_NE(limit, std::string::npos);
    EXPECT_NE(out.find("134", target), std::string::npos);
    // Searching from the label keeps a 134 printed before it from passing as 13.
    EXPECT_NE(out.find("13", limit), std::string::npos);
}

}  // namespace
