/*
 * Checks the program's global lookup tables against independently written expectations: benchmark
 * sizes, option words, constant names, the advanced menu and values read at start-up. The size
 * tables are compared row by row, then the word maps built over them are checked to lead back to
 * those same rows or to the right handler. Map sizes are compared as well as entries, so an extra
 * word fails just as a missing one does. The tests only read the tables and need no particular
 * order.
 */
#include "app/global_tables.h"

#include <gtest/gtest.h>

#include "runtime/console.h"

#include <set>
#include <string>

#include "app/command_options.h"
#include "app/info_screens.h"
#include "constants/log_formula_text.h"
#include "runtime/cpu_features.h"
#include "runtime/threads.h"
#include "testers/swap_mul_test.h"

#include <sched.h>

namespace {

// One expected row. The digits stay a string here so that a leading zero remains visible, and are
// turned into a number only for the comparison.
struct SizeRow {
    const char* word;
    uint64_t digits;
    const char* last_ten;  // as printed, leading zeros kept
};

// Transcribed from the table of benchmark sizes; the program stores the last ten digits as numbers.
const SizeRow kDecimal[] = {
    {"25m", 25000000ull, "6191884322"},          {"50m", 50000000ull, "7945652654"},
    {"100m", 100000000ull, "0187751592"},        {"250m", 250000000ull, "3452027780"},
    {"500m", 500000000ull, "3293261427"},        {"1b", 1000000000ull, "5275045519"},
    {"2.5b", 2500000000ull, "7255998083"},       {"5b", 5000000000ull, "5440797257"},
    {"10b", 10000000000ull, "4758821220"},       {"25b", 25000000000ull, "9913806533"},
    {"50b", 50000000000ull, "7510930042"},       {"100b", 100000000000ull, "0191295669"},
    {"250b", 250000000000ull, "2295830629"},     {"500b", 500000000000ull, "9054201320"},
    {"1t", 1000000000000ull, "6680122702"},      {"2.5t", 2500000000000ull, "8718886518"},
};

// Sizes here are powers of two, from 2^20 for 1M to 2^37 for 128G, in 18 rows. Their upper-case
// suffixes keep them apart from the decimal words.
const SizeRow kBinary[] = {
    {"1M", 1ull << 20, "1637429204"},   {"2M", 1ull << 21, "3664312379"},   {"4M", 1ull << 22, "0638311120"},
    {"8M", 1ull << 23, "6340425119"},   {"16M", 1ull << 24, "5273188571"},  {"32M", 1ull << 25, "5226097306"},
    {"64M", 1ull << 26, "6223409803"},  {"128M", 1ull << 27, "5448946822"}, {"256M", 1ull << 28, "0804962812"},
    {"512M", 1ull << 29, "7422375529"}, {"1G", 1ull << 30, "6495505184"},   {"2G", 1ull << 31, "0913685104"},
    {"4G", 1ull << 32, "2422262299"},   {"8G", 1ull << 33, "5603066578"},   {"16G", 1ull << 34, "4654009194"},
    {"32G", 1ull << 35, "8765781155"},  {"64G", 1ull << 36, "9247382865"},  {"128G", 1ull << 37, "4195937134"},
};

// N is deduced from the expected array, so adding a row there changes the required table size too.
template <size_t N>
void expect_rows(const std::vector<BenchSize>& table, const SizeRow (&expected)[N]) {
    // Keeps the loop from indexing past a shorter table. A failed ASSERT leaves only this helper,
    // so the caller still goes on to the other table.
    ASSERT_EQ(table.size(), N);
    for (size_t i = 0; i < N; ++i) {
        EXPECT_STREQ(table[i].name, expected[i].word) << "row " << i;
        EXPECT_EQ(table[i].digits, expected[i].digits) << expected[i].word;
        // stoull reads base 10 by default, so a leading zero does not mean octal: "0187751592"
        // becomes 187751592.
        EXPECT_EQ(table[i].last_digits, std::stoull(expected[i].last_ten)) << expected[i].word;
    }
}

TEST(GlobalTables, BenchmarkSizesHoldEveryRowInMenuOrder) {
    expect_rows(bench_sizes_decimal, kDecimal);
    expect_rows(bench_sizes_binary, kBinary);
}

TEST(GlobalTables, SizeWordsMapToTheirOwnRowsAndAreCaseSensitive) {
    // 16 decimal and 18 binary rows make 34. A word used by both tables would collapse into one
    // key and lower the count.
    EXPECT_EQ(bench_size_map.size(), 34u);
    for (const auto* table : {&bench_sizes_decimal, &bench_sizes_binary}) {
        // The row must be bound by reference, because its address is compared below; a loop copy
        // would have a different address from the table's own element.
        for (const BenchSize& row : *table) {
            const auto found = bench_size_map.find(row.name);
            ASSERT_NE(found, bench_size_map.end()) << row.name;
            EXPECT_EQ(found->second, &row) << row.name;  // points into the table, not a copy
        }
    }
    // Near misses: words in the wrong case for their table, a number without its suffix, an
    // unlisted size, the empty word, and -T, which is an option and not a size.
    for (const char* not_a_size : {"25M", "1m", "1B", "2.5", "2.5T", "128g", "1k", "", "-T"}) {
        EXPECT_EQ(bench_size_map.count(not_a_size), 0u) << not_a_size;
    }
    // The suffix decides the base: 1G is 2^30, or 1,073,741,824, while 1b is exactly
    // 1,000,000,000.
    EXPECT_EQ(bench_size_map.at("1M")->digits, 1048576u);
    EXPECT_EQ(bench_size_map.at("1G")->digits, 1073741824u);
    EXPECT_EQ(bench_size_map.at("1b")->digits, 1000000000u);
}

TEST(GlobalTables, BenchOptionsAreTheThreadOptionAndEverySizeWord) {
    // The 34 size words plus -T. All size words share one handler, so that handler has to tell the
    // sizes apart by the word itself.
    EXPECT_EQ(bench_option_map.size(), 35u);
    EXPECT_EQ(bench_option_map.at("-T"), &option_T_bench);
    for (const auto& [word, row] : bench_size_map) {
        ASSERT_TRUE(bench_option_map.count(word)) << word;
        EXPECT_EQ(bench_option_map.at(word), &option_bench_size) << word;
    }
}

TEST(GlobalTables, ConstantWordsGiveTheirIds) {
    // Thirteen words cover eleven ids, 0 to 10, because goldenratio repeats phi and zeta(3)
    // repeats apery.
    const std::pair<const char*, int32_t> expected[] = {
        {"sqrt", 0},  {"phi", 1},     {"goldenratio", 1}, {"e", 2},          {"pi", 3},
        {"arccoth", 4}, {"log", 5},   {"apery", 6},       {"zeta(3)", 6},    {"lemniscate", 7},
        {"catalan", 8}, {"gamma", 9}, {"brent", 10},
    };
    EXPECT_EQ(constant_word_map.size(), std::size(expected));
    for (const auto& [word, id] : expected) {
        // Checked before at(), which throws when the key is absent; this way the failure names the
        // missing word.
        ASSERT_TRUE(constant_word_map.count(word)) << word;
        EXPECT_EQ(constant_word_map.at(word), id) << word;
    }
    // Lookup is exact: other capitalisation, shortened names and a word with its argument attached
    // are not found.
    for (const char* unknown : {"Pi", "PI", "zeta", "golden", "sqrt(2)"}) {
        EXPECT_EQ(constant_word_map.count(unknown), 0u) << unknown;
    }
}

TEST(GlobalTables, CustomOptionsMapToTheirHandlers) {
    const std::pair<const char*, CustomOptionHandler> expected[] = {
        {"-algorithm", option_algorithm}, {"-dec", option_dec}, {"-hex", option_hex},
        {"-T", option_T},                 {"-o", option_o},     {"-C", option_C},
        {"-mode", option_mode},           {"-M", option_M},     {"-minIO", option_minIO},
        {"-swap", option_swap_custom},
    };
    EXPECT_EQ(custom_option_map.size(), std::size(expected));
    // Collects the handlers to show that no two options share one: ten options must leave ten
    // different pointers in the set.
    std::set<CustomOptionHandler> distinct;
    for (const auto& [word, handler] : expected) {
        ASSERT_TRUE(custom_option_map.count(word)) << word;
        EXPECT_EQ(custom_option_map.at(word), handler) << word;
        distinct.insert(handler);
    }
    EXPECT_EQ(distinct.size(), std::size(expected));
    // Option words are case-sensitive, so -t is not another spelling of -T.
    EXPECT_EQ(custom_option_map.count("-t"), 0u);
}

TEST(GlobalTables, AdvancedOptionsMenuListsItsFourItems) {
    EXPECT_STREQ(advanced_options_menu.title, "Advanced Options");
    // Stops the test on a wrong count, since the loop and the checks after it index items 0 to 3
    // directly.
    ASSERT_EQ(advanced_options_menu.items.size(), 4u);
    const struct {
        const char* name;
        char color;
    } expected[] = {{"Log(n) Formula Generator", 'T'},
                    {"Hardware Features", 'T'},
                    {"Compilation Options", 'T'},
                    {"Test Swap Multiply", 'Y'}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(advanced_options_menu.items[i].name, expected[i].name);
        EXPECT_EQ(advanced_options_menu.items[i].color, expected[i].color) << expected[i].name;
        // Each of these items uses only the first of its two function pointers; fn2 must stay
        // null.
        EXPECT_NE(advanced_options_menu.items[i].fn, nullptr) << expected[i].name;
        EXPECT_EQ(advanced_options_menu.items[i].fn2, nullptr) << expected[i].name;
    }
    // The three screens are wrapped by screen_action, each as its own instantiation, while the
    // swap test is entered directly. Comparing addresses ties each label to its action, so
    // reordering the menu fails here.
    EXPECT_EQ(advanced_options_menu.items[0].fn, &screen_action<log_formula_generator_menu>);
    EXPECT_EQ(advanced_options_menu.items[1].fn, &screen_action<hardware_features_menu>);
    EXPECT_EQ(advanced_options_menu.items[2].fn, &screen_action<compilation_options_menu>);
    EXPECT_EQ(advanced_options_menu.items[3].fn, &swap_mul_test_entry);
}

TEST(GlobalTables, StartUpReadsTheRoundRobinPriorityBoundsAndParseErrors) {
    // The expected bounds come from the system at run time and not from fixed numbers, as the
    // range depends on the platform.
    EXPECT_EQ(rt_priority_min, sched_get_priority_min(SCHED_RR));
    EXPECT_EQ(rt_priority_max, sched_get_priority_max(SCHED_RR));
    // Also catches a failed query: both calls return -1 on error, which would make the bounds
    // equal.
    EXPECT_LT(rt_priority_min, rt_priority_max);
    // These entries carry their message in the title alone, with no location and both text fields
    // empty, and are raised as fatal.
    for (const auto& e : checkpoint_parse_exceptions) {
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.raise_mode, RAISE_FATAL);
        EXPECT_STREQ(e.title, "Unexpected end of string.");
        EXPECT_EQ(e.location, nullptr);
        EXPECT_TRUE(e.text.empty());
        EXPECT_TRUE(e.wtext.empty());
    }
}

}  // namespace

