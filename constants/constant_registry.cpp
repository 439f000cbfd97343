#include "constants/constant_registry.h"

#include <cmath>

#include "constants/constant_classes.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/fatal.h"

uint64_t nbr_Constant::max_digits() const { return 90000000000050ull; }
char nbr_Constant::menu_colour() const { return 'G'; }
std::string nbr_Constant::long_name() const { return short_name(); }
std::string nbr_Constant::algorithm_name(uint32_t index, uint64_t p) const { return algorithm_short_name(index, p); }
std::string nbr_Constant::algorithm_description(uint32_t index, uint64_t p) const { return algorithm_name(index, p); }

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

const std::map<std::string, int32_t>& constant_word_map() {
    static const std::map<std::string, int32_t> words = {
        {"sqrt", 0},     {"phi", 1},     {"goldenratio", 1}, {"e", 2},       {"pi", 3},
        {"arccoth", 4},  {"log", 5},     {"apery", 6},       {"zeta(3)", 6}, {"lemniscate", 7},
        {"catalan", 8},  {"gamma", 9},   {"brent", 10},
    };
    return words;
}

int32_t euler_gamma_exponent(uint64_t p) {
    const double t = 11.090354888959125 * double(p) + 10;
    if (!(t > 4)) return 2;
    int32_t e = 3;
    while (e < 63 && std::ldexp(1.0, e) < t) e++;
    return e;
}

const char* constant_refusal(int32_t id, uint64_t n) {
    if (uint32_t(id) > 9) return "Invalid constant, or not yet implemented.";
    if (id == 0) {
        // 2^64 - 1 is the one word whose double seed 2^-32 makes n*Y^2 exactly 1 - 2^-64: the Newton
        // step would strip every word and fail mid-run. It is also what a number beyond 64 bits reads as.
        if (n == ~uint64_t(0)) return "Parameter out of range";
        const uint64_t r = uint64_t(std::sqrt(double(n)) + 0.5);
        if (r * r == n) return "This is a perfect square.";
    }
    if (id == 4 && (n < 2 || n > 4294967295ull)) return "Parameter out of range";
    if (id == 5 && (n < 2 || n > 2147483647ull)) return "Parameter out of range";
    return nullptr;
}

nbr_Constant* new_log_constant(uint64_t n, uint64_t p);

nbr_Constant* new_constant(int32_t id, uint64_t n, uint64_t p) {
    switch (id) {
        case 0: return new nbr_Sqrt(n);
        case 1: return new nbr_GoldenRatio();
        case 2: return new nbr_E();
        case 3: return new nbr_Pi();
        case 4: return new nbr_ArcCoth(n);
        case 5: return new_log_constant(n, p);
        case 6: return new nbr_Zeta3();
        case 7: return new nbr_Lemniscate();
        case 8: return new nbr_Catalan();
        case 9: return new nbr_EulerGamma(euler_gamma_exponent(p));
        case 10: return new nbr_EulerGamma_Override(int32_t(uint32_t(n)));
        default: return nullptr;
    }
}
