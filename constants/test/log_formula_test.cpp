// Machin-like formulas of Log(n): tables checked by exact factorisation, the search against the formulas
// known to come out of it, and the texts of the generator screen.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "constants/log_formula.h"
#include "constants/log_formula_tables.h"
#include "constants/log_formula_text.h"
#include "runtime/console.h"

namespace {

using Terms = std::vector<std::pair<uint64_t, int64_t>>;

// Builds a formula through the same insertion routine the search results are compared with, so the
// terms may be given in any order and a repeated argument would merge into one term. A return
// other than 0 (a 33rd distinct key) fails the calling test without stopping it.
MachinFormula make(const Terms& terms) {
    MachinFormula f;
    for (const auto& [x, c] : terms) EXPECT_EQ(list_insert_add(f, x, c, 32), 0);
    return f;
}

// Copies the slots in stored order and keeps terms whose coefficient is 0, so comparing the result
// checks the ordering and the removal of zeros as well as the values.
Terms terms_of(const MachinFormula& f) {
    Terms t;
    for (uint64_t i = 0; i < f.count; ++i) t.emplace_back(f.slots[i].key, f.slots[i].value);
    return t;
}

// Turns decimal digits into the parameter X of the cost functions, the natural logarithm of
// 10^digits: 1000 digits give X of about 2302.6.
constexpr double kLn10 = 2.302585092994046;

// Death tests match their pattern against what the child process writes to stderr, so console
// output has to go there. The blank lines answer a read made on the way out. Both objects are
// static because the console is given their addresses and uses them after this function returns.
void to_stderr() {
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    static Console::ScriptedInput enter(std::string("\n\n\n"));
    Console::set_input(&enter);
}

TEST(LogFormulaLists, InsertKeepsOrderAddsToEqualKeysAndRefusesWhenFull) {
    MachinFormula f;
    // The keys arrive out of order and exactly fill the capacity of 4, which sets up the refusal
    // below.
    for (uint64_t key : {50u, 10u, 30u, 20u}) EXPECT_EQ(list_insert_add(f, key, 1, 4), 0);
    EXPECT_EQ(terms_of(f), (Terms{{10, 1}, {20, 1}, {30, 1}, {50, 1}}));
    EXPECT_EQ(list_insert_add(f, 40, 1, 4), 1) << "a new key in a full list";
    EXPECT_EQ(f.count, 4u);
    // 1 + (-1) leaves the term in place with coefficient 0. It still takes up a slot until
    // remove_zero_terms drops it.
    EXPECT_EQ(list_insert_add(f, 30, -1, 4), 0) << "an existing key still adds when the list is full";
    EXPECT_EQ(terms_of(f), (Terms{{10, 1}, {20, 1}, {30, 0}, {50, 1}}));
    remove_zero_terms(f);
    EXPECT_EQ(terms_of(f), (Terms{{10, 1}, {20, 1}, {50, 1}}));
    // Removing the zero term left three of the four slots in use, so a new key fits again. Read as
    // signed, this key would be -1 and would land in slot 0 instead of slot 3.
    EXPECT_EQ(list_insert_add(f, ~0ull, 7, 4), 0) << "keys compare unsigned";
    EXPECT_EQ(f.slots[3].key, ~0ull);
}

TEST(LogFormulaLists, ContainsAndSharedTerms) {
    const MachinFormula a = make({{26, 18}, {4801, -2}, {8749, 8}});
    const MachinFormula b = make({{26, 17}, {4801, -2}});
    const MachinFormula c = make({{26, 17}, {4801, 2}});
    for (uint64_t key : {26u, 4801u, 8749u}) EXPECT_EQ(list_contains(&a, key), 1) << key;
    // These probes lie below the first key, on either side of 26, and above the last key, so a
    // search that stops at a neighbour or runs past the end shows up.
    for (uint64_t key : {0u, 25u, 27u, 9000u}) EXPECT_EQ(list_contains(&a, key), 0) << key;
    EXPECT_EQ(list_contains(nullptr, 26), 0);
    // One equal pair is enough: both hold (4801, -2), although their coefficients for 26 differ.
    EXPECT_EQ(shares_identical_term(&a, &b), 1);
    EXPECT_EQ(shares_identical_term(&a, &c), 0) << "same arguments with other coefficients";
    EXPECT_EQ(shares_identical_term(&a, nullptr), 0);
}

TEST(LogFormulaCost, GrowsAsTheArgumentShrinksAndRefusesOne) {
    const double X = 1000 * kLn10;
    // ArcCoth(1) diverges, so its cost has to be high enough that a formula containing it loses
    // every comparison.
    EXPECT_GE(arccoth_term_cost(1, X), kInfiniteCost);
    EXPECT_GT(arccoth_term_cost(26, X), arccoth_term_cost(4801, X));
    EXPECT_GT(arccoth_term_cost(4801, X), arccoth_term_cost(4294967295u, X));
    // Every term costs at least its fixed part 0.7813 X + 2 X.
    EXPECT_GT(arccoth_term_cost(4294967295u, X), 2.7813 * X);
    // Terms with coefficient 0 are free.
    const MachinFormula f = make({{26, 0}, {4801, 1}});
    EXPECT_DOUBLE_EQ(log_formula_cost(f, X), arccoth_term_cost(4801, X));
    EXPECT_EQ(log_formula_cost(MachinFormula{}, X), 0.0);
}

TEST(LogFormulaVerify, KnownFormulasOfBothTablesAreExactAndOneChangedCoefficientIsNot) {
    for (bool secondary : {false, true}) {
        const LogTableFamily& fam = log_table_family(secondary);
        for (int i = 0; i < fam.known_count; ++i) {
            const KnownLogFormula& row = fam.known[i];
            MachinFormula f;
            for (uint32_t j = 0; j < row.terms; ++j) list_insert_add(f, row.x[j], row.c[j], 32);
            EXPECT_EQ(verify_log_formula(f, row.n), 0) << "secondary " << secondary << " n " << row.n;
            // The same terms must fail for the neighbouring number, otherwise a check that accepts
            // everything would pass the line above.
            EXPECT_NE(verify_log_formula(f, row.n + 1), 0);
            // A step of 2 keeps the parity of the coefficient. ArcCoth(x) is half of
            // ln((x+1)/(x-1)), so a step of 1 could be refused merely for a half exponent; a step
            // of 2 multiplies the result by (x+1)/(x-1) and has to be caught by the factorisation.
            f.slots[0].value += 2;
            EXPECT_NE(verify_log_formula(f, row.n), 0) << "secondary " << secondary << " n " << row.n;
        }
    }
    EXPECT_NE(verify_log_formula(make({{3, 1}}), 2), 0) << "ArcCoth(3) is ln(2)/2: an odd weight";
    // 2 ArcCoth(3) = ln(4/2) = ln 2.
    EXPECT_EQ(verify_log_formula(make({{3, 2}}), 2), 0);
    // An empty sum is 0, which is ln 1.
    EXPECT_EQ(verify_log_formula(MachinFormula{}, 1), 0);
}

TEST(LogFormulaTables, BaseSetRowsAreHalfLogarithmsOfTheirPrimes) {
    // Pins the row of the prime 2 in both four-prime sets. Rows hold half of the final
    // coefficients: doubled, the first one gives 144, 54, -38, 62, the secondary formula expected
    // for 2 in kExpected.
    const std::pair<bool, std::vector<int64_t>> row_of_two[] = {
        {false, {72, 27, -19, 31}}, {true, {27, 18, 8, -14}}};
    for (const auto& [secondary, expected] : row_of_two) {
        const LogBaseSet& set = log_table_family(secondary).base[4];
        EXPECT_EQ(std::vector<int64_t>(set.row[0], set.row[0] + 4), expected);
    }
    for (bool secondary : {false, true}) {
        for (int m = 4; m <= 8; ++m) {
            const LogBaseSet& set = log_table_family(secondary).base[m];
            ASSERT_EQ(set.m, m);
            for (int j = 0; j < m; ++j) {
                int e[kLogPrimeCount];
                // factor_small divides out the first m primes and returns what is left, so 1 means
                // the number has no other prime factor. For 4801 the neighbours are 4802 = 2 * 7^4
                // and 4800 = 2^6 * 3 * 5^2, both complete with m = 4.
                EXPECT_EQ(factor_small(set.x[j] + 1, m, e), 1u) << set.x[j];
                EXPECT_EQ(factor_small(set.x[j] - 1, m, e), 1u) << set.x[j];
            }
            for (int p = 0; p < m; ++p) {
                MachinFormula f;  // ln p = sum 2 row[p][j] ArcCoth(x_j)
                for (int j = 0; j < m; ++j) list_insert_add(f, set.x[j], 2 * set.row[p][j], 32);
                EXPECT_EQ(verify_log_formula(f, kLogPrimes[p]), 0)
                    << "secondary " << secondary << " m " << m << " prime " << kLogPrimes[p];
            }
        }
    }
}

TEST(LogFormulaTables, PrimeTermRowsFollowFromTheirArguments) {
    const auto& primary = log_table_family(false).rows;
    const auto& secondary = log_table_family(true).rows;
    EXPECT_EQ(primary.size(), 199u);
    EXPECT_EQ(secondary.size(), 201u);
    // Worked example of a row: 6050 = 2 * 5^2 * 11^2 and 6048 = 2^5 * 3^3 * 7, so ArcCoth(6049) =
    // ln 11 + ln 5 - 2 ln 2 - (3 ln 3)/2 - (ln 7)/2. Solved for ln 11 this gives c = 1 and, in
    // halves, d = 4, 3, -2, 1.
    const PrimeTermRow& eleven = secondary.front();
    EXPECT_EQ(eleven.p, 11u);
    EXPECT_EQ(eleven.x, 6049u);
    EXPECT_EQ(eleven.c, 1);
    EXPECT_EQ(std::vector<uint64_t>(eleven.aux, eleven.aux + eleven.aux_count), (std::vector<uint64_t>{2, 3, 5, 7}));
    EXPECT_EQ(std::vector<int64_t>(eleven.d, eleven.d + eleven.aux_count), (std::vector<int64_t>{4, 3, -2, 1}));
    for (const auto* rows : {&primary, &secondary}) {
        for (size_t i = 0; i < rows->size(); ++i) {
            const PrimeTermRow& r = (*rows)[i];
            if (i > 0) {
                const PrimeTermRow& prev = (*rows)[i - 1];
                // Strictly ascending by prime and then by argument, which also rules out a
                // duplicate row.
                EXPECT_TRUE(prev.p < r.p || (prev.p == r.p && prev.x < r.x)) << r.p << " " << r.x;
            }
            // x +- 1 factor over p and the primes up to 19, and ln p follows exactly:
            // ln p = c ArcCoth(x) + sum d (ln q) / 2.
            int e[kLogPrimeCount];
            // If p divides x + 1 or x - 1 exactly k times, ArcCoth(x) holds k/2 of ln p and c has
            // to be 2/k with the matching sign. One factor of p therefore gives 2 or -2, and two
            // factors give 1 or -1.
            EXPECT_TRUE(r.c == 1 || r.c == -1 || r.c == 2 || r.c == -2) << r.p << " " << r.x;
            for (uint64_t v : {r.x + 1, r.x - 1}) {
                uint64_t rest = factor_small(v, 8, e);
                while (rest % r.p == 0) rest /= r.p;
                EXPECT_EQ(rest, 1u) << r.p << " " << r.x;
            }
            EXPECT_LE(r.largest_aux(), 19u);
            // atanh(1/x) equals ArcCoth(x). The sum is kept in long double so that rounding stays
            // well inside the tolerance of 1e-12.
            long double log_sum = r.c * std::atanh(1.0L / r.x);
            for (int j = 0; j < r.aux_count; ++j) log_sum += r.d[j] * std::log(static_cast<long double>(r.aux[j])) / 2;
            EXPECT_NEAR(static_cast<double>(log_sum), std::log(static_cast<double>(r.p)), 1e-12) << r.p << " " << r.x;
        }
    }
}

// One known search result. Larger n can build on the formula for 2: since 256/254 = 128/127, ln
// 127 = 7 ln 2 - 2 ArcCoth(255), and 7 times (18, -2, 8) gives the 126, -14, 56 of its row. In the
// same way 2147483647 = 2^31 - 1 uses 31 times that formula and ArcCoth(4294967295).
struct ExpectedFormula {
    uint64_t n;
    double digits;
    bool secondary;
    // Must be listed by ascending argument, because the comparison is made in stored order.
    Terms terms;
};

// Formulas the search is known to produce (worked out by hand from the tables and the steps).
const ExpectedFormula kExpected[] = {
    {2, 1e6, false, {{26, 18}, {4801, -2}, {8749, 8}}},
    {2, 1e6, true, {{251, 144}, {449, 54}, {4801, -38}, {8749, 62}}},
    {127, 1000, false, {{26, 126}, {255, -2}, {4801, -14}, {8749, 56}}},
    {10, 1e6, false, {{251, 478}, {449, 180}, {4801, -126}, {8749, 206}}},
    {10, 1e6, true, {{99, 180}, {244, 118}, {4801, 54}, {8749, -92}}},
    {2147483647, 1e6, false, {{26, 558}, {4801, -62}, {8749, 248}, {4294967295u, -2}}},
};

TEST(LogFormulaBuild, ProducesTheExpectedFormulas) {
    for (const ExpectedFormula& e : kExpected) {
        const double X = e.digits * kLn10;
        Console::ScopedCapture cap;
        MachinFormula primary;
        const double cost = build_log_formula(primary, e.n, nullptr, X);
        MachinFormula secondary;
        // The primary has to be built first, since the second search receives it. In the expected
        // pair for 2 both formulas use 4801 and 8749, but with different coefficients.
        if (e.secondary) build_log_formula(secondary, e.n, &primary, X);
        const MachinFormula& got = e.secondary ? secondary : primary;
        EXPECT_EQ(terms_of(got), e.terms) << "n " << e.n << " secondary " << e.secondary;
        // For the primary formula of 2 the sum is 9 ln(27/25) - ln(4802/4800) + 4 ln(8750/8748).
        // The powers of 3, 5 and 7 cancel and a single factor 2 remains.
        EXPECT_EQ(verify_log_formula(got, e.n), 0);
        EXPECT_DOUBLE_EQ(cost, log_formula_cost(primary, X));
    }
}

TEST(LogFormulaBuild, BetterSearchResultReplacesTheTableEntryWithOneNotice) {
    Console::ScopedCapture cap;
    MachinFormula f;
    build_log_formula(f, 127, nullptr, 1000 * kLn10);
    const std::string notice = "The heuristic has found a better formula than the table entry.";
    const size_t first = cap.text().find(notice);
    ASSERT_NE(first, std::string::npos);
    // Searching on from one character past the first hit proves that the notice is printed exactly
    // once.
    EXPECT_EQ(cap.text().find(notice, first + 1), std::string::npos);
    // Without this the notice from 127 would still be in the capture and the empty-text check
    // below would fail.
    cap.clear();
    build_log_formula(f, 2, nullptr, 1e6 * kLn10);
    EXPECT_EQ(cap.text(), "") << "the table entry for 2 stays at a million digits";
}

// For n = 1 the list keeps whatever it held before, so a caller must go by n or the cost of 0 and
// not read the slots as a result.
TEST(LogFormulaBuild, OneIsFreeAndLeavesTheFormulaAlone) {
    MachinFormula f = make({{26, 1}});
    EXPECT_EQ(build_log_formula(f, 1, nullptr, 1000), 0.0);
    EXPECT_EQ(terms_of(f), (Terms{{26, 1}}));
}

TEST(LogFormulaBuild, EveryNUpToThreeHundredGetsTwoVerifiedFormulasWithinTheLimits) {
    Console::ScopedCapture cap;
    for (uint64_t n = 2; n <= 300; ++n) {
        MachinFormula formula[2];
        ASSERT_EQ(generate_log_formulas(formula, n, 1e5 * kLn10), nullptr) << n;
        for (const MachinFormula& f : formula) {
            EXPECT_EQ(verify_log_formula(f, n), 0) << n;
            EXPECT_LE(f.count, kSearchSlots);
            for (uint64_t i = 0; i < f.count; ++i) {
                // Arguments have to fit in 32 bits; 4294967295, used in kExpected, is the largest
                // that does.
                EXPECT_LT(f.slots[i].key, 1ull << 32) << n;
                EXPECT_NE(f.slots[i].value, 0) << n;
            }
        }
    }
}

TEST(LogFormulaBuildDeathTest, ZeroAndOutOfRangeParameterEndTheProgram) {
    MachinFormula f;
    // The comma expression runs in the child process, so redirecting the console there leaves this
    // process untouched.
    EXPECT_EXIT((to_stderr(), build_log_formula(f, 0, nullptr, 1000)), ::testing::ExitedWithCode(1), "Error: Log\\(0\\)");
    MachinFormula two[2];
    // 2^31 is one above the largest accepted n, and 1 below is one under the smallest.
    EXPECT_EXIT((to_stderr(), regenerate_log_formulas(two, 2147483648ull, 100)), ::testing::ExitedWithCode(1),
                "Parameter out of range");
    EXPECT_EXIT((to_stderr(), regenerate_log_formulas(two, 1, 100)), ::testing::ExitedWithCode(1),
                "Parameter out of range");
}

TEST(LogFormulaText, FormulaTextNamesAndCompactForms) {
    const MachinFormula f = make({{26, 18}, {4801, -2}, {8749, 8}});
    const std::string blanks(20, ' ');
    const std::string text = format_log_formula(2, f, 0);
    EXPECT_EQ(text, "Log[2] = \n" + blanks + "+ 18 * ArcCoth[26]\n" + blanks + "- 2 * ArcCoth[4801]\n" + blanks +
                        "+ 8 * ArcCoth[8749]\n\n        Cost = 0.000\n\n");
    // 44.3614195558365 is 64 ln 2, so the last argument of format_log_formula counts 64-bit words,
    // not decimal digits.
    const double cost = log_formula_cost(f, 1000 * 44.3614195558365);
    char expect[64];
    std::snprintf(expect, sizeof expect, "Cost = %.3f\n\n", cost);
    EXPECT_NE(format_log_formula(2, f, 1000).find(expect), std::string::npos);
    EXPECT_EQ(log_algorithm_name(0, f), "Primary Machin-like Formula (3 terms)");
    EXPECT_EQ(log_algorithm_name(1, make({{3, 2}})), "Secondary Machin-like Formula (1 terms)");
    // A leading plus sign is left out, while a leading minus is kept, as the next case shows.
    EXPECT_EQ(compact_formula_text(f, "*ArcCoth["), "18*ArcCoth[26] - 2*ArcCoth[4801] + 8*ArcCoth[8749]\n");
    EXPECT_EQ(compact_formula_text(make({{5, -3}, {7, 4}}), "*ArcCoth["), "- 3*ArcCoth[5] + 4*ArcCoth[7]\n");
    const FactorList q = make({{2, 4}, {3, -2}});
    // The divisor is part of the text passed in, so a stored coefficient of 4 prints as 4/2 and is
    // not reduced.
    EXPECT_EQ(compact_formula_text(q, "/2*Log["), "4/2*Log[2] - 2/2*Log[3]\n");
    // "Log[3] = " and its line break take 10 characters; the next 24 are the 20 blanks and the
    // signed coefficient.
    EXPECT_EQ(format_log_formula(3, make({{5, -3}}), 0).substr(10, 24), blanks + "- 3 ");
}

TEST(LogFormulaText, GeneratorScreenAsksAgainAndShowsBothFormulas) {
    Console::ScopedCapture cap;
    // 1 and 2147483648 are refused as n, then 2 is accepted, and 19 answers the question for
    // decimal digits.
    Console::ScopedInput in(std::string("1\n2147483648\n2\n19\n"));
    log_formula_generator_menu();
    const std::string& out = cap.text();
    const std::string w(Console::color_escape('w'));
    const std::string t(Console::color_escape('T'));
    EXPECT_EQ(out.find(w + "\nLog(n)\n"), 0u);
    EXPECT_NE(out.find("\nDecimal Digits\n"), std::string::npos);
    EXPECT_NE(out.find("Generating Primary Formula...       "), std::string::npos);
    EXPECT_NE(out.find(" seconds\nGenerating Secondary Formula...     "), std::string::npos);
    const size_t primary = out.find("\n\nPrimary Formula:\n\n        " + t + "Log[2] = \n");
    ASSERT_NE(primary, std::string::npos);
    const size_t secondary = out.find("Secondary Formula:\n\n        " + t + "Log[2] = \n", primary);
    ASSERT_NE(secondary, std::string::npos);
    // Both searches can agree only if the first cost line is followed directly by the secondary
    // heading.
    EXPECT_EQ(out.find("Cost = 0.000\n\n" + w + "Secondary"), out.find("Cost = 0.000"));
    EXPECT_EQ(out.find("Cost = ", secondary) , out.rfind("Cost = 0.000"));
}

TEST(LogFormulaText, ListingVerifiesEveryFormula) {
    Console::ScopedCapture cap;
    // The limit is inclusive: 4 is listed and 5 is not.
    list_log_formulas(4, 1000 * kLn10);
    EXPECT_NE(cap.text().find("\tLog[3] = "), std::string::npos);
    EXPECT_NE(cap.text().find("\tLog[4] = "), std::string::npos);
    EXPECT_EQ(cap.text().find("\tLog[5] = "), std::string::npos);
}

}  // namespace
