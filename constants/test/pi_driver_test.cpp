// Pi in memory by both series, normal and reduced memory, one and several threads, against digits
// computed outside this program; a damaged block is caught by its check and computed again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "constants/constant_registry.h"
#include "constants/driver_context.h"
#include "constants/pi_driver.h"
#include "constants/recipes.h"
#include "constants/test/support/constant_digits.h"
#include "constants/test/support/pi_fixture.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/heap.h"
#include "runtime/test_support/test_build.h"
#include "series/modular_check.h"
#include "series/series_classes.h"
#include "series/test/support/ref_int.h"

namespace {

struct Case {
    bool ramanujan;
    uint64_t digits;
    uint64_t threads;
    bool reduced;
};

std::string PrintTo(const Case& c) {
    return std::string(c.ramanujan ? "Ramanujan" : "Chudnovsky") + " " + std::to_string(c.digits) + " digits, " +
           std::to_string(c.threads) + " threads" + (c.reduced ? ", reduced memory" : "");
}

using constant_digits::words_for;

// The digits after the point of a value 3.xxx held as words with a negative exponent.
std::string digits_after_point(const BigFloat& x, uint64_t count) {
    EXPECT_EQ(x.sign, 1);
    EXPECT_EQ(x.top(), 1);
    EXPECT_EQ(x.T[x.L - 1], 3u);
    std::vector<uint64_t> fraction(x.T, x.T + x.L - 1);
    return ref::fraction_digits(fraction, count);
}

class PiDigits : public ::testing::TestWithParam<Case> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
};

TEST_P(PiDigits, MatchKnownDigits) {
    const Case c = GetParam();
    const uint64_t p = words_for(c.digits);
    pi_fixture::Tables tables((p + 100) * 128);
    const DriverContext ctx{&tables.tables, p, c.threads, nullptr, nullptr, nullptr};
    Series_Pi_Chudnovsky chud;
    Series_Pi_Ramanujan ram;
    BigFloat pi;
    if (c.ramanujan)
        compute_pi_B(pi, ctx, ram, kRamanujanFormula, c.reduced);
    else
        compute_pi_B(pi, ctx, chud, kChudnovskyFormula, c.reduced);
    const std::string& known = pi_fixture::known_digits().at(1);
    ASSERT_GE(known.size(), c.digits);
    const std::string got = digits_after_point(pi, c.digits);
    // Truncated arithmetic may leave the last digit or two off by a unit in the last word.
    const uint64_t exact = c.digits - 5;
    EXPECT_EQ(got.substr(0, exact), known.substr(0, exact)) << PrintTo(c);
    free_words(pi);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PiDigits,
                         ::testing::Values(Case{false, 100, 1, false}, Case{true, 100, 1, false},
                                           Case{false, 100, 1, true}, Case{true, 1000, 1, true},
                                           Case{false, 20000, 1, false}, Case{true, 20000, 1, false},
                                           Case{false, 50000, 8, false}, Case{true, 50000, 8, false},
                                           Case{false, 50000, 4, true}, Case{true, 30000, 3, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string s = PrintTo(info.param);
                             for (char& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

// Every row of Pi's recipe table (what run_B, run_S and the estimates read) computes Pi, and a row is
// reduced exactly where the class names its algorithm a reduced-memory form; no row past the four.
TEST(PiRecipes, EveryRowComputesPiAndMatchesItsName) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
    const uint64_t digits = 3000, p = words_for(digits);
    pi_fixture::Tables tables((p + 100) * 128);
    const DriverContext ctx{&tables.tables, p, 2, nullptr, nullptr, nullptr};
    const std::unique_ptr<nbr_Constant> constant(new_constant(3, 0, p));
    const std::string& known = pi_fixture::known_digits().at(1);
    for (uint32_t index = 0; index < 4; ++index) {
        const PiRecipe* r = pi_recipe(index);
        ASSERT_NE(r, nullptr) << index;
        const bool named_reduced = constant->algorithm_name(index, p).find("reduced memory") != std::string::npos;
        EXPECT_EQ(r->reduced, named_reduced) << index;
        BigFloat pi;
        compute_pi_B(pi, ctx, r->series, r->formula, r->reduced);
        EXPECT_EQ(digits_after_point(pi, digits - 5), known.substr(0, digits - 5)) << index;
        free_words(pi);
    }
    EXPECT_EQ(pi_recipe(4), nullptr);
}

TEST(PiResidueFault, DamagedBlockIsReportedAndComputedAgain) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture out;
    EventLog log;
    const uint64_t digits = 20000, p = words_for(digits);
    pi_fixture::Tables tables((p + 100) * 128);
    const DriverContext ctx{&tables.tables, p, 2, nullptr, nullptr, &log};
    Series_Pi_Chudnovsky chud;
    BigFloat pi;
    g_inject_residue_faults = 1;
    compute_pi_B(pi, ctx, chud, kChudnovskyFormula, false);
    EXPECT_EQ(g_inject_residue_faults.load(), 0);
    EXPECT_NE(out.text().find("Modular Redundancy Check Failed:"), std::string::npos);
    EXPECT_NE(log.text.find("Modular Redundancy Check Failed: "), std::string::npos);
    const std::string& known = pi_fixture::known_digits().at(1);
    EXPECT_EQ(digits_after_point(pi, digits - 5), known.substr(0, digits - 5));
    free_words(pi);
}

void to_stderr() {
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    static Console::ScriptedInput enter(std::string("\n\n\n"));
    Console::set_input(&enter);
}

// Every evaluation of every block is damaged: the run must end instead of going on.
void run_with_persistent_faults() {
    to_stderr();
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    const uint64_t p = words_for(2000);
    pi_fixture::Tables tables((p + 100) * 128);
    const DriverContext ctx{&tables.tables, p, 1, nullptr, nullptr, nullptr};
    Series_Pi_Chudnovsky chud;
    BigFloat pi;
    g_inject_residue_faults = 100;
    compute_pi_B(pi, ctx, chud, kChudnovskyFormula, false);
}

TEST(PiResidueFaultDeathTest, ABlockThatKeepsFailingEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_with_persistent_faults(), ::testing::ExitedWithCode(1),
                "Modular Redundancy Check Failed again after recomputing terms");
}

}  // namespace
