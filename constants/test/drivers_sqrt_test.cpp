// Sqrt(n) and the golden ratio in memory against digits computed outside this program.
#include <gtest/gtest.h>

#include <cmath>

#include "constants/driver_context.h"
#include "constants/drivers_sqrt.h"
#include "constants/test/support/constant_digits.h"
#include "constants/test/support/pi_fixture.h"
#include "runtime/console.h"
#include "runtime/test_support/test_build.h"

namespace {

// Two words of margin are added to the digits' own size: 100 digits give 83 + 1 = 84, 84 / 16 = 5,
// and so 7 words.
uint64_t words_for(uint64_t dec) { return (uint64_t(double(dec) * 0.8304820237218407) + 1) / 16 + 2; }

struct Case {
    uint64_t n;  // 0: the golden ratio
    const char* known;
    uint64_t digits;
    uint64_t threads;
};

class SqrtDigits : public ::testing::TestWithParam<Case> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
};

TEST_P(SqrtDigits, MatchKnownDigits) {
    const Case c = GetParam();
    const uint64_t p = words_for(c.digits);
    pi_fixture::Tables tables((p + 100) * 128);
    const DriverContext ctx{&tables.tables, p, c.threads, nullptr, nullptr, nullptr};
    BigFloat x;
    // Zero is free to mark the golden ratio because it is never wanted as a square root argument
    // here.
    if (c.n == 0) {
        compute_golden_ratio_B(x, ctx);
    } else {
        compute_sqrt_B(x, ctx, c.n);
    }
    const uint64_t exact = c.digits - 5;
    EXPECT_EQ(constant_digits::text_of(x, exact), constant_digits::known_text(c.known, exact)) << c.n;
    free_words(x);
}

INSTANTIATE_TEST_SUITE_P(Known, SqrtDigits,
                         ::testing::Values(Case{2, "sqrt2", 100, 1}, Case{2, "sqrt2", 5000, 2},
                                           Case{3, "sqrt3", 1000, 1}, Case{3, "sqrt3", 5000, 3},
                                           Case{0, "phi", 100, 1}, Case{0, "phi", 5000, 2}));

TEST(SqrtDriver, OneWordParameterNearTheTopOfTheRange) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
    const uint64_t p = words_for(300);
    pi_fixture::Tables tables((p + 100) * 128);
    const DriverContext ctx{&tables.tables, p, 1, nullptr, nullptr, nullptr};
    // This is 2^64 - 59, so the root is about 2^32 - 59 / 2^33: the integer word is 2^32 - 1 and
    // the fraction lies only about 7e-9 below 1. A result rounded up to 2^32 would fail the check
    // on the integer word.
    const uint64_t n = 18446744073709551557ull;  // a prime, so not a square
    BigFloat x;
    compute_sqrt_B(x, ctx, n);
    // x^2 = n: the integer part is floor(sqrt n) and the square of the value rounds back to n.
    const uint64_t r = x.word_at(0);
    EXPECT_EQ(r, 4294967295u);
    // Word 0 holds the integer part and word -1 the first 64 fraction bits, which are scaled by
    // 2^-64.
    const double frac = std::ldexp(static_cast<double>(x.word_at(-1)), -64);
    // A double cannot hold the 32 integer bits and the whole fraction together, so the square is
    // compared as a ratio with a relative tolerance.
    EXPECT_NEAR((r + frac) * (r + frac) / static_cast<double>(n), 1.0, 1e-15);
    free_words(x);
}

}  // namespace
