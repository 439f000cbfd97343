// Log(n): the class that carries the two Machin-like formulas of its parameter.
#include "constants/constant_classes.h"
#include "constants/drivers_series.h"
#include "constants/drivers_series_S.h"
#include "constants/log_formula_text.h"
#include "runtime/fatal.h"

nbr_Log::nbr_Log(uint64_t n, uint64_t p) {
    param = n;
    regenerate_log_formulas(formula, n, p);
}

void nbr_Log::update_for_precision(uint64_t p) { regenerate_log_formulas(formula, param, p); }

std::string nbr_Log::short_name() const { return "Log(" + std::to_string(param) + ")"; }

std::string nbr_Log::algorithm_short_name(uint32_t index, uint64_t) const {
    if (index == 0) return "Machin 1";
    if (index == 1) return "Machin 2";
    return "";
}

// Only the two stored formulas have texts; any other index has none rather than reading past them.
std::string nbr_Log::algorithm_name(uint32_t index, uint64_t) const {
    return index < 2 ? log_algorithm_name(index, formula[index]) : "";
}

std::string nbr_Log::algorithm_description(uint32_t index, uint64_t p) const {
    return index < 2 ? format_log_formula(param, formula[index], p) : "";
}

void nbr_Log::run_B(uint32_t index, ComputeSession& session) const {
    nbf_Log_Machin_B(session, recipe_or_fatal(recipe(index)));
}
void nbr_Log::run_S(uint32_t index, ComputeSession& session) const {
    nbf_Log_Machin_S(session, recipe_or_fatal(recipe(index)));
}


nbr_Constant* new_log_constant(uint64_t n, uint64_t p) { return new nbr_Log(n, p); }
