// Series constants in memory against digits computed outside this program; both algorithms of each
// constant reach the same digits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "constants/driver_context.h"
#include "constants/drivers_e.h"
#include "constants/drivers_series.h"
#include "constants/recipes.h"
#include "constants/test/support/constant_digits.h"
#include "constants/test/support/pi_fixture.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/test_support/test_build.h"
#include "series/leaves.h"

namespace {

// The factor is log2(10) / 4, the hexadecimal digits per decimal digit; 16 of them fill a word and
// two words are added as a margin. For 1000 digits this gives 830 + 1 = 831, 831 / 16 = 51, and so
// 53 words; 100 digits give 7 words.
uint64_t words_for(uint64_t dec) { return (uint64_t(double(dec) * 0.8304820237218407) + 1) / 16 + 2; }

// Each pair is an argument and its coefficient, in that order: {26, 18} stands for 18 *
// ArcCoth(26).
MachinFormula formula(std::initializer_list<std::pair<uint64_t, int64_t>> terms) {
    MachinFormula f;
    for (const auto& [x, c] : terms) list_insert_add(f, x, c, 32);
    return f;
}

using Compute = std::function<void(BigFloat&, const DriverContext&)>;

// The field known is the key under which constant_digits finds the reference digits, so cases with
// different algorithms share one key. The field name appears only in messages.
struct Case {
    const char* name;
    const char* known;
    uint64_t digits;
    uint64_t threads;
    Compute compute;
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe a case;
// otherwise it would fall back to dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " " << c.digits; }

const Compute kZeta3AZ2 = [](BigFloat& out, const DriverContext& ctx) {
    compute_series_constant_B(out, ctx, Series_Zeta3_AZ2(), 12463, 10368);
};
const Compute kZeta3AZ1 = [](BigFloat& out, const DriverContext& ctx) {
    compute_series_constant_B(out, ctx, Series_Zeta3_AZ1(), 77, 64);
};
const Compute kLupas = [](BigFloat& out, const DriverContext& ctx) {
    compute_series_constant_B(out, ctx, Series_Catalan_Lupas(), 19, 18);
};
const Compute kGauss = [](BigFloat& out, const DriverContext& ctx) {
    compute_lemniscate_B(out, ctx, Series_ArcSinlemn(1, 2), Series_ArcSinlemn(7, 23), false);
};
// The two arguments belong to the formula 8 * ArcSinlemn(2/3) - 4 * ArcSinlemn(7/137), whose terms
// the headings test below looks for. Numerically that is 8 * 0.68106 - 4 * 0.05109 = 5.2441. The
// arguments and the flag form a set and cannot be exchanged with those of kGauss.
const Compute kSebah = [](BigFloat& out, const DriverContext& ctx) {
    compute_lemniscate_B(out, ctx, Series_ArcSinlemn(2, 3), Series_ArcSinlemn(7, 137), true);
};
const Compute kHuvent = [](BigFloat& out, const DriverContext& ctx) {
    compute_catalan_huvent_B(out, ctx, *catalan_recipe(1));
};
const Compute kExp1 = [](BigFloat& out, const DriverContext& ctx) { compute_e_B(out, ctx, false); };
// The flag selects the exp(-1) series; the result is still e, which is why both variants are
// checked against the same digits.
const Compute kExpMinus1 = [](BigFloat& out, const DriverContext& ctx) { compute_e_B(out, ctx, true); };
Compute arccoth(uint64_t n) {
    // Captured by value, because the returned closure outlives the parameter.
    return [n](BigFloat& out, const DriverContext& ctx) { compute_arccoth_B(out, ctx, n); };
}
Compute log_of(MachinFormula f) {
    // The closure owns a copy of the formula, and passing the Case around copies it again, so no
    // case depends on the lifetime of the argument.
    return [f](BigFloat& out, const DriverContext& ctx) { compute_log_B(out, ctx, f); };
}
// Primary and secondary formulas of the generator.
const MachinFormula kLog2A = formula({{26, 18}, {4801, -2}, {8749, 8}});
// A quick check of a formula is to replace ArcCoth(x) by 1/x: 144/251 + 54/449 - 38/4801 + 62/8749
// = 0.69314, against ln 2 = 0.69315. A wrong sign or coefficient shows up at once.
const MachinFormula kLog2B = formula({{251, 144}, {449, 54}, {4801, -38}, {8749, 62}});
const MachinFormula kLog10A = formula({{251, 478}, {449, 180}, {4801, -126}, {8749, 206}});
const MachinFormula kLog10B = formula({{99, 180}, {244, 118}, {4801, 54}, {8749, -92}});

// GoogleTest builds a new fixture for each case, so the selected build and the console capture
// last for exactly one computation.
class SeriesConstantDigits : public ::testing::TestWithParam<Case> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
};

TEST_P(SeriesConstantDigits, MatchKnownDigits) {
    const Case& c = GetParam();
    const uint64_t p = words_for(c.digits);
    // The tables are sized from the precision and must outlive ctx, which keeps only a pointer to
    // them; the same holds for the log.
    pi_fixture::Tables tables((p + 100) * 128);
    EventLog log;
    const DriverContext ctx{&tables.tables, p, c.threads, nullptr, nullptr, &log};
    BigFloat x;
    // The driver binds the storage of x itself, so x starts unbound and the test has to release it
    // at the end.
    c.compute(x, ctx);
    // The last few digits of a p-word value may differ by the truncation.
    const uint64_t exact = c.digits - 5;
    EXPECT_EQ(constant_digits::text_of(x, exact), constant_digits::known_text(c.known, exact)) << c.name;
    free_words(x);
}

// 1000 digits run on 53 words and 100 digits on 7. The short cases cover series with very few
// terms, where a plan has little to split.
INSTANTIATE_TEST_SUITE_P(
    Small, SeriesConstantDigits,
    ::testing::Values(Case{"ArcCoth(2)", "arccoth2", 1000, 1, arccoth(2)},
                      Case{"Log(2) primary", "log2", 1000, 1, log_of(kLog2A)},
                      Case{"Log(2) secondary", "log2", 1000, 1, log_of(kLog2B)},
                      Case{"Log(10) primary", "log10", 1000, 1, log_of(kLog10A)},
                      Case{"Log(10) secondary", "log10", 1000, 1, log_of(kLog10B)},
                      Case{"Zeta(3) AZ2", "zeta3", 1000, 1, kZeta3AZ2},
                      Case{"Zeta(3) AZ1", "zeta3", 1000, 1, kZeta3AZ1},
                      Case{"Catalan Lupas", "catalan", 1000, 1, kLupas},
                      Case{"Lemniscate Gauss", "lemniscate", 1000, 1, kGauss},
                      Case{"Lemniscate Sebah", "lemniscate", 1000, 1, kSebah},
                      Case{"Log(2) 100 digits", "log2", 100, 1, log_of(kLog2A)},
                      Case{"Catalan Huvent", "catalan", 1000, 1, kHuvent},
                      Case{"Catalan Huvent 100 digits", "catalan", 100, 1, kHuvent},
                      Case{"e exp(1)", "e", 1000, 1, kExp1},
                      Case{"e exp(-1)", "e", 1000, 1, kExpMinus1},
                      Case{"e exp(1) 100 digits", "e", 100, 1, kExp1},
                      Case{"e exp(-1) 100 digits", "e", 100, 2, kExpMinus1}));

// 5000 digits take 261 words. Huvent's formula runs with 2, 3 and 4 threads and exp(1) with 1 and
// 2, so the digits must not depend on how the work is divided.
INSTANTIATE_TEST_SUITE_P(
    Large, SeriesConstantDigits,
    ::testing::Values(Case{"ArcCoth(2)", "arccoth2", 5000, 2, arccoth(2)},
                      Case{"Log(2) primary", "log2", 5000, 2, log_of(kLog2A)},
                      Case{"Log(10) secondary", "log10", 5000, 3, log_of(kLog10B)},
                      Case{"Zeta(3) AZ2", "zeta3", 5000, 2, kZeta3AZ2},
                      Case{"Zeta(3) AZ1", "zeta3", 5000, 1, kZeta3AZ1},
                      Case{"Catalan Lupas", "catalan", 5000, 2, kLupas},
                      Case{"Lemniscate Gauss", "lemniscate", 5000, 2, kGauss},
                      Case{"Lemniscate Sebah", "lemniscate", 5000, 1, kSebah},
                      Case{"Catalan Huvent", "catalan", 5000, 2, kHuvent},
                      Case{"Catalan Huvent 3 threads", "catalan", 5000, 3, kHuvent},
                      Case{"e exp(1)", "e", 5000, 2, kExp1},
                      Case{"e exp(-1)", "e", 5000, 3, kExpMinus1},
                      Case{"e exp(1) 1 thread", "e", 5000, 1, kExp1},
                      Case{"Catalan Huvent 4 threads", "catalan", 5000, 4, kHuvent}));

// Sizes where the fork-join recursions run below the top split: the two algorithms of a constant
// (different series) agree on every digit, and their start matches the known digits.
struct PairCase {
    const char* name;
    const char* known;
    Compute first, second;
    uint64_t threads;
};

// Needed separately from the overload for Case, since overloads are chosen by the parameter type.
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class AlgorithmsAgree : public ::testing::TestWithParam<PairCase> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
};

TEST_P(AlgorithmsAgree, At12000Digits) {
    const PairCase& c = GetParam();
    // 12000 digits give 9965 + 1 = 9966, 9966 / 16 = 622, and so 624 words.
    const uint64_t digits = 12000, p = words_for(digits);
    pi_fixture::Tables tables((p + 100) * 128);
    const DriverContext ctx{&tables.tables, p, c.threads, nullptr, nullptr, nullptr};
    // Both results are alive at once, so the second driver must not rely on or disturb the storage
    // of the first.
    BigFloat x, y;
    c.first(x, ctx);
    c.second(y, ctx);
    const std::string a = constant_digits::text_of(x, digits - 5), b = constant_digits::text_of(y, digits - 5);
    EXPECT_EQ(a, b) << c.name;
    // Only the start is compared with stored digits; the remaining digits, up to 11995, rest on
    // the agreement of two different series. Both strings are cut to 4990 characters, so their
    // lengths cannot cause a mismatch.
    EXPECT_EQ(a.substr(0, 4990), constant_digits::known_text(c.known, 4990).substr(0, 4990)) << c.name;
    free_words(y);
    free_words(x);
}

INSTANTIATE_TEST_SUITE_P(Pairs, AlgorithmsAgree,
                         ::testing::Values(PairCase{"e", "e", kExp1, kExpMinus1, 4},
                                           PairCase{"Catalan", "catalan", kLupas, kHuvent, 3},
                                           PairCase{"Zeta(3)", "zeta3", kZeta3AZ2, kZeta3AZ1, 4},
                                           PairCase{"Lemniscate", "lemniscate", kGauss, kSebah, 2}));

TEST(SeriesConstantDrivers, NegativeCoefficientsAndLargeArgumentsKeepTheirSign) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
    const uint64_t p = words_for(500);
    pi_fixture::Tables tables((p + 100) * 128);
    const DriverContext ctx{&tables.tables, p, 1, nullptr, nullptr, nullptr};
    BigFloat minus_log2;
    compute_log_B(minus_log2, ctx, formula({{3, -2}}));  // -2 ArcCoth(3) = -ln 2
    // A sign of 0 marks a negative number. It has to be checked before negate, because the digit
    // comparison below covers only the positive value.
    EXPECT_EQ(minus_log2.sign, 0);
    minus_log2.negate();
    EXPECT_EQ(constant_digits::text_of(minus_log2, 490), constant_digits::known_text("log2", 490));
    free_words(minus_log2);
    // ArcCoth(2^32 - 1) = 1/x + 1/(3x^3) + ...: its leaves take the two-word products.
    BigFloat big;
    compute_arccoth_B(big, ctx, 4294967295u);
    const double x = 4294967295.0;
    int64_t top = 0;
    // The value is f * 2^(64 * top), with top counted in words, hence the factor 64 in ldexp.
    const double f = big.get_double(&top);
    // Multiplying by x scales the tiny value to about 1. The correction 1 / (3x^2) is near 2e-20
    // and vanishes in a double, so this checks the leading term and the exponent, not the later
    // terms.
    EXPECT_NEAR(std::ldexp(f, int(64 * top)) * x, 1 + 1 / (3 * x * x), 1e-15);
    free_words(big);
}

TEST(SeriesConstantDrivers, HeadingsOnConsoleAndInTheEventLog) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture cap;
    const uint64_t p = words_for(200);
    pi_fixture::Tables tables((p + 100) * 128);
    EventLog log;
    const DriverContext ctx{&tables.tables, p, 1, nullptr, nullptr, &log};
    BigFloat x;
    compute_lemniscate_B(x, ctx, Series_ArcSinlemn(2, 3), Series_ArcSinlemn(7, 137), true);
    free_words(x);
    const std::string& out = cap.text();
    const size_t first = out.find("8 * ArcSinlemn( 2 / 3 ):\nSumming Series...  ");
    ASSERT_NE(first, std::string::npos) << out;
    // The search starts at the first heading, so the test also fixes the order of the two series.
    // The second heading carries its negative coefficient.
    EXPECT_NE(out.find("\n-4 * ArcSinlemn( 7 / 137 ):\nSumming Series...  ", first), std::string::npos) << out;
    // Event log lines start with a tab and end in a carriage return and line feed, and they leave
    // out the colon that the console prints.
    EXPECT_NE(log.text.find("\t8 * ArcSinlemn( 2 / 3 )\r\n"), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("\t-4 * ArcSinlemn( 7 / 137 )\r\n"), std::string::npos);
    // Without this, the text of the lemniscate run would still be at the front and the position
    // check below would fail.
    cap.clear();
    compute_log_B(x, ctx, kLog2A);
    free_words(x);
    // Position 0 means that nothing, not even a newline, comes before the first heading; later
    // headings follow a blank line.
    EXPECT_EQ(cap.text().find("18 ArcCoth( 26 ):\nSumming Series...  "), 0u) << cap.text();
    EXPECT_NE(cap.text().find("\n\n-2 ArcCoth( 4801 ):\n"), std::string::npos) << cap.text();
}

}  // namespace
