/*
 * Holds the default behaviour of nbr_Constant, the table of constants and the checks on ids and
 * parameters. Lookup goes by position: constant_row turns an id into a table row, and new_constant
 * calls that row's make function and copies its algorithm count into the object. Creation does not
 * check the parameter; constant_refusal does that separately and has to be asked first.
 */
#include "constants/constant_registry.h"

#include <cmath>
#include <iterator>

#include "constants/constant_classes.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/fatal.h"

uint64_t nbr_Constant::max_digits() const { return 90000000000050ull; }
char nbr_Constant::menu_colour() const { return 'G'; }
// The defaults form a chain: description falls back to algorithm name, that to algorithm short
// name, and long name to short name. A class therefore has to supply only the two short names.
std::string nbr_Constant::long_name() const { return short_name(); }
std::string nbr_Constant::algorithm_name(uint32_t index, uint64_t p) const { return algorithm_short_name(index, p); }
std::string nbr_Constant::algorithm_description(uint32_t index, uint64_t p) const { return algorithm_name(index, p); }

// With p = 0 the call is merely a question, so the answer false comes without a message; with a
// real precision the missing estimate is also reported. Either way the output pointer is left
// untouched, so a caller must not read it after false.
bool nbr_Constant::get_memory_B(uint32_t, uint64_t p, uint64_t, uint64_t, uint64_t*) const {
    if (p != 0) Console::print_error("nbr_Constant::get_memory_B() - Function not implemented");
    return false;
}

bool nbr_Constant::get_memory_S(uint32_t, uint64_t p, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*,
                                uint64_t*) const {
    if (p != 0) Console::print_error("nbr_Constant::get_memory_S() - Function not implemented");
    return false;
}

void nbr_Constant::run_B(uint32_t, ComputeSession&) const {
    fatal_error("nbr_Constant::run_B() - Function not implemented");
}
// Unlike run_B, which ends in a fatal error, this raises an exception that names the constant, for
// example "Pi (swap mode)".
void nbr_Constant::run_S(uint32_t, ComputeSession&) const { constant_not_available(short_name() + " (swap mode)"); }
void nbr_Constant::update_for_precision(uint64_t) {}

void constant_not_available(const std::string& name) {
    nm_exception e;
    e.code = nm_code::invalid_parameters;
    e.text = "The computation of " + name + " is not available in this build.";
    e.raise_mode = RAISE_PRINT_THROW;
    e.location = "nbr_Constant::run_B()";
    e.raise();
    throw e;  // not reached: the raise mode throws
}

int32_t euler_gamma_exponent(uint64_t p) {
    const double t = 11.090354888959125 * double(p) + 10;
    if (!(t > 4)) return 2;
    // Tries 8, 16, 32 and so on until the power reaches t. For p = 100, t is about 1119: 2^10 =
    // 1024 falls short and 2^11 = 2048 suffices, so the result is 11. For p = 0, t = 10 gives 4.
    // The exponent stops at 63.
    int32_t e = 3;
    while (e < 63 && std::ldexp(1.0, e) < t) e++;
    return e;
}

// The checks run from general to specific, so the range tests are reached just for selectable ids.
// Ids other than 0, 4 and 5 ignore n.
const char* constant_refusal(int32_t id, uint64_t n) {
    const ConstantRow* row = constant_row(id);
    if (row == nullptr || !row->selectable) return "Invalid constant, or not yet implemented.";
    if (id == 0) {
        // 2^64 - 1 is the one word whose double seed 2^-32 makes n*Y^2 exactly 1 - 2^-64: the Newton
        // step would strip every word and fail mid-run. It is also what a number beyond 64 bits reads as.
        if (n == ~uint64_t(0)) return "Parameter out of range";
        // Adding 0.5 before truncation rounds to the nearest integer, which absorbs a root that
        // comes out slightly low; the exact test is then done in integers. n = 16 gives r = 4 and
        // is refused, n = 10 gives r = 3 and 9 differs. 0 and 1 are refused here as squares too.
        const uint64_t r = uint64_t(std::sqrt(double(n)) + 0.5);
        if (r * r == n) return "This is a perfect square.";
    }
    if (id == 4 && (n < 2 || n > 4294967295ull)) return "Parameter out of range";
    if (id == 5 && (n < 2 || n > 2147483647ull)) return "Parameter out of range";
    return nullptr;
}

// Declared here and defined in constant_log.cpp, so the two signatures must be kept equal by hand.
// It takes p because the formulas of Log are built in its constructor.
nbr_Constant* new_log_constant(uint64_t n, uint64_t p);

namespace {

// The menu's rows keep their columns: number, name, value, difficulty in memory / swap mode.
constexpr ConstantRow kConstants[] = {
    {0, {"sqrt"}, kMenuFast, "  0         Sqrt(n)                                         1.42", true, 1,
     [](uint64_t n, uint64_t) -> nbr_Constant* { return new nbr_Sqrt(n); }},
    {1, {"phi", "goldenratio"}, kMenuFast, "  1         Golden Ratio                = 1.618034...       1.42", true, 1,
     [](uint64_t, uint64_t) -> nbr_Constant* { return new nbr_GoldenRatio(); }},
    {2, {"e"}, kMenuModerate, "  2         e                           = 2.718281...       4.02 / 4.02", true, 2,
     [](uint64_t, uint64_t) -> nbr_Constant* { return new nbr_E(); }},
    {3, {"pi"}, kMenuModerate, "  3         Pi                          = 3.141592...       12.8 / 19.0", true, 2,
     [](uint64_t, uint64_t) -> nbr_Constant* { return new nbr_Pi(); }},
    {4, {"arccoth"}, kMenuModerate, "  4         ArcCoth(n)                                      6.25 - 72.8", true, 1,
     [](uint64_t n, uint64_t) -> nbr_Constant* { return new nbr_ArcCoth(n); }},
    {5, {"log"}, kMenuModerate, "  5         Log(n)                                        > 34.2", true, 2,
     [](uint64_t n, uint64_t p) { return new_log_constant(n, p); }},
    {6, {"apery", "zeta(3)"}, kMenuModerate, "  6         Zeta(3) (Apery's Constant)  = 1.202056...       61.9 / 64.8",
     true, 2, [](uint64_t, uint64_t) -> nbr_Constant* { return new nbr_Zeta3(); }},
    {7, {"lemniscate"}, kMenuModerate, "  7         Lemniscate                  = 5.244115...       121. / 150.", true, 2,
     [](uint64_t, uint64_t) -> nbr_Constant* { return new nbr_Lemniscate(); }},
    {8, {"catalan"}, kMenuSlow, "  8         Catalan's Constant          = 0.915965...       279. / 313.", true, 2,
     [](uint64_t, uint64_t) -> nbr_Constant* { return new nbr_Catalan(); }},
    {9, {"gamma"}, kMenuSlow, "  9         Euler-Mascheroni Constant   = 0.577215...       355. / 528.", true, 2,
     [](uint64_t, uint64_t p) -> nbr_Constant* { return new nbr_EulerGamma(euler_gamma_exponent(p)); }},
    // Euler's constant with the exponent n = 2^k chosen by hand: a word and a menu number (which asks
    // for k) but refused, so only the factory's tests make it.
    {10, {"brent"}, kNoMenuRow, nullptr, false, 2,
     [](uint64_t n, uint64_t) -> nbr_Constant* { return new nbr_EulerGamma_Override(int32_t(uint32_t(n))); }},
};

// Evaluated at compile time. constant_row uses the id directly as an array index, so a row
// inserted or moved without renumbering must stop the build instead of yielding a different
// constant.
constexpr bool ids_are_positions() {
    for (std::size_t i = 0; i < std::size(kConstants); i++)
        if (kConstants[i].id != int32_t(i)) return false;
    return true;
}
static_assert(ids_are_positions(), "row i of the constant table has id i");

}  // namespace

const ConstantRow* constant_table_begin() { return std::begin(kConstants); }
const ConstantRow* constant_table_end() { return std::end(kConstants); }
int32_t constant_id_count() { return int32_t(std::size(kConstants)); }

// Takes 64 bits so that a wide value is compared before any narrowing: 4294967296 is rejected
// here, while cut to 32 bits it would become id 0.
const ConstantRow* constant_row(int64_t id) {
    return id >= 0 && id < constant_id_count() ? &kConstants[id] : nullptr;
}

// Does not look at selectable, so id 10 can be made here although constant_refusal rejects it. The
// object comes from new and belongs to the caller.
nbr_Constant* new_constant(int32_t id, uint64_t n, uint64_t p) {
    const ConstantRow* row = constant_row(id);
    if (row == nullptr) return nullptr;
    nbr_Constant* constant = row->make(n, p);
    // Replaces the default count of 1, which index_valid compares against: with 2, indices 0 and 1
    // pass and 2 does not.
    constant->algorithm_count = row->algorithms;
    return constant;
}
