/*
 * Fills the program's lookup tables during static initialisation, before main runs, and gives
 * other code read-only access to them. The containers are private to this file, and the exported
 * names are const references bound to them. One guarded function runs the build steps in a fixed
 * order, with the benchmark sizes ahead of the maps that hold pointers into them. Nothing here
 * changes a table afterwards, so threads can read them without a lock. A static initialiser in
 * another file can't count on finding them filled, because the order between files isn't fixed.
 */
#include "app/global_tables.h"

#include <sched.h>

#include <initializer_list>
#include <utility>

#include "app/command_options.h"
#include "app/info_screens.h"
#include "constants/constant_registry.h"
#include "constants/log_formula_text.h"
#include "runtime/cpu_features.h"
#include "runtime/threads.h"
#include "testers/swap_mul_test.h"

namespace {

// Storage first (empty), then the one initialiser below fills it: objects of one file are built in
// the order they are defined, so everything exists before the initialiser runs.
Menu g_advanced_options_menu;
// init_global_tables leaves this array alone: default construction is all the filling it gets.
nmp::Serialization::ParseException g_parse_exceptions[3];
std::vector<BenchSize> g_bench_sizes_decimal;
std::vector<BenchSize> g_bench_sizes_binary;
std::map<std::string, const BenchSize*> g_bench_size_map;
std::map<std::string, BenchOptionHandler> g_bench_option_map;
std::map<std::string, StressOptionHandler> g_stress_option_map;
std::map<std::string, BenchioOptionHandler> g_benchio_option_map;
std::map<std::string, int32_t> g_constant_word_map;
std::map<std::string, CustomOptionHandler> g_custom_option_map;

void build_advanced_options_menu() {
    g_advanced_options_menu.title = "Advanced Options";
    g_advanced_options_menu.items = {
        {"Log(n) Formula Generator", 'T', screen_action<log_formula_generator_menu>},
        {"Hardware Features", 'T', screen_action<hardware_features_menu>},
        {"Compilation Options", 'T', screen_action<compilation_options_menu>},
        {"Test Swap Multiply", 'Y', swap_mul_test_entry},
    };
}

// The bounds belong to the SCHED_RR policy alone. Linux reports 1 and 99 for it, while the normal
// policy has the range 0 to 0.
void query_rt_priority_bounds() {
    rt_priority_min = sched_get_priority_min(SCHED_RR);
    rt_priority_max = sched_get_priority_max(SCHED_RR);
}

// last_digits is a number, so a leading zero disappears: the 100m row holds 187751592 for the
// digits 0187751592. Showing it as text needs padding to ten places. The menu numbers follow the
// position of a row, so inserting or reordering rows renumbers the menu.
void build_bench_sizes() {
    g_bench_sizes_decimal = {
        {"25m", 25000000ull, 6191884322ull},
        {"50m", 50000000ull, 7945652654ull},
        {"100m", 100000000ull, 187751592ull},
        {"250m", 250000000ull, 3452027780ull},
        {"500m", 500000000ull, 3293261427ull},
        {"1b", 1000000000ull, 5275045519ull},
        {"2.5b", 2500000000ull, 7255998083ull},
        {"5b", 5000000000ull, 5440797257ull},
        {"10b", 10000000000ull, 4758821220ull},
        {"25b", 25000000000ull, 9913806533ull},
        {"50b", 50000000000ull, 7510930042ull},
        {"100b", 100000000000ull, 191295669ull},
        {"250b", 250000000000ull, 2295830629ull},
        {"500b", 500000000000ull, 9054201320ull},
        {"1t", 1000000000000ull, 6680122702ull},
        {"2.5t", 2500000000000ull, 8718886518ull},
    };
    // Each size doubles the one before, from 2^20 digits (1M) to 2^37 (128G), which makes the 18
    // rows.
    g_bench_sizes_binary = {
        {"1M", 1048576ull, 1637429204ull},
        {"2M", 2097152ull, 3664312379ull},
        {"4M", 4194304ull, 638311120ull},
        {"8M", 8388608ull, 6340425119ull},
        {"16M", 16777216ull, 5273188571ull},
        {"32M", 33554432ull, 5226097306ull},
        {"64M", 67108864ull, 6223409803ull},
        {"128M", 134217728ull, 5448946822ull},
        {"256M", 268435456ull, 804962812ull},
        {"512M", 536870912ull, 7422375529ull},
        {"1G", 1073741824ull, 6495505184ull},
        {"2G", 2147483648ull, 913685104ull},
        {"4G", 4294967296ull, 2422262299ull},
        {"8G", 8589934592ull, 5603066578ull},
        {"16G", 17179869184ull, 4654009194ull},
        {"32G", 34359738368ull, 8765781155ull},
        {"64G", 68719476736ull, 9247382865ull},
        {"128G", 137438953472ull, 4195937134ull},
    };
}

// The maps point into the size vectors, which are never resized after this.
void build_bench_maps() {
    g_bench_option_map["-T"] = option_T_bench;
    for (const std::vector<BenchSize>* rows : {&g_bench_sizes_decimal, &g_bench_sizes_binary}) {
        // The loop variable must be a reference: the map stores its address, and a copy would be
        // gone after the iteration.
        for (const BenchSize& row : *rows) {
            g_bench_size_map[row.name] = &row;
            // All 34 size words share this handler; what tells them apart is the entry under the
            // same word in g_bench_size_map.
            g_bench_option_map[row.name] = option_bench_size;
        }
    }
}

// insert keeps an existing key, so the first of two equal words wins and the later one is dropped
// silently, where operator[] would overwrite. Map is deduced from the first argument alone, which
// lets callers write the pairs as nested braces.
template <typename Map>
void insert_unique(Map& map, std::initializer_list<typename Map::value_type> pairs) {
    for (const auto& pair : pairs) map.insert(pair);
}

void build_word_maps() {
    insert_unique(g_stress_option_map, {{"-M", option_M_stress},
                                        {"-T", option_T_stress},
                                        {"-D", option_D_stress},
                                        {"BKT", option_algorithm_stress},
                                        {"FFT", option_algorithm_stress},
                                        {"HNT", option_algorithm_stress},
                                        {"VST", option_algorithm_stress}});
    insert_unique(g_benchio_option_map, {{"-M", option_M_benchio},
                                         {"-T", option_T_benchio},
                                         {"-minIO", option_minIO_benchio},
                                         {"-swap", option_swap_benchio}});
    // A constant can have several words, each leading to the id of its row. Null slots must be
    // skipped, since a std::string key can't be built from null. A word found in two rows keeps
    // the id of the earlier row.
    for (const ConstantRow* row = constant_table_begin(); row != constant_table_end(); row++)
        for (const char* word : row->words)
            if (word != nullptr) insert_unique(g_constant_word_map, {{word, row->id}});
    insert_unique(g_custom_option_map, {{"-algorithm", option_algorithm},
                                        {"-dec", option_dec},
                                        {"-hex", option_hex},
                                        {"-T", option_T},
                                        {"-o", option_o},
                                        {"-C", option_C},
                                        {"-mode", option_mode},
                                        {"-M", option_M},
                                        {"-minIO", option_minIO},
                                        {"-swap", option_swap_custom}});
}

// init_global_tables returns void, so the comma expression supplies the value that the constant
// needs.
[[maybe_unused]] const bool init_global_tables_entry = (init_global_tables(), true);

}  // namespace

const Menu& advanced_options_menu = g_advanced_options_menu;
const nmp::Serialization::ParseException (&checkpoint_parse_exceptions)[3] = g_parse_exceptions;
const std::vector<BenchSize>& bench_sizes_decimal = g_bench_sizes_decimal;
const std::vector<BenchSize>& bench_sizes_binary = g_bench_sizes_binary;
const std::map<std::string, const BenchSize*>& bench_size_map = g_bench_size_map;
const std::map<std::string, BenchOptionHandler>& bench_option_map = g_bench_option_map;
const std::map<std::string, StressOptionHandler>& stress_option_map = g_stress_option_map;
const std::map<std::string, BenchioOptionHandler>& benchio_option_map = g_benchio_option_map;
const std::map<std::string, int32_t>& constant_word_map = g_constant_word_map;
const std::map<std::string, CustomOptionHandler>& custom_option_map = g_custom_option_map;

void init_global_tables() {
    // Turns later calls into no-ops. A second run would assign the size vectors again underneath
    // maps that already point into them.
    static bool done = false;
    if (done) return;
    done = true;
    build_advanced_options_menu();
    query_rt_priority_bounds();
    build_bench_sizes();
    // Needs the filled size vectors: with empty ones the loop would register no size word.
    build_bench_maps();
    build_word_maps();
}
