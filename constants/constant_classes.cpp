// Names, texts and entry points of the constant classes.
#include "constants/constant_classes.h"

#include <string>

#include "constants/drivers_e.h"
#include "constants/drivers_e_S.h"
#include "constants/drivers_gamma.h"
#include "constants/drivers_gamma_S.h"
#include "constants/drivers_pi_S.h"
#include "constants/drivers_series.h"
#include "constants/drivers_series_S.h"
#include "constants/drivers_sqrt.h"
#include "constants/drivers_sqrt_S.h"
#include "constants/pi_driver.h"
#include "runtime/fatal.h"
#include "series/series_classes.h"
#include "session/compute_session.h"

namespace {


// The rows are picked by the same index that run_B and run_S give to e_recipe, so their order has
// to match the recipes'; this holds for the tables below too. Lists shorter than four leave null
// entries, which the lookups turn into empty strings: index 2 gives "" here.
const nbr_NamedConstant::Texts kE{
    "e", "e", 'G',
    {"exp(1)", "exp(-1)"},
    {"Taylor Series of exp(1)", "Taylor Series of exp(-1)"},
    {"Taylor Series of exp(1)", "Taylor Series of exp(-1)   (same speed)"}};

// Rows 2 and 3 have the same short names as rows 0 and 1, so a short name alone cannot tell the
// reduced-memory form from the normal one; the full name can.
const nbr_NamedConstant::Texts kPi{
    "Pi", "Pi", 'G',
    {"Chudnovsky", "Ramanujan", "Chudnovsky", "Ramanujan"},
    {"Chudnovsky Formula", "Ramanujan's Formula", "Chudnovsky Formula (reduced memory)",
     "Ramanujan's Formula (reduced memory)"},
    {"Chudnovsky Formula      (fastest)\n", "Ramanujan's Formula     (~40% slower)\n",
     "Chudnovsky Formula      (reduced memory)\n"
     "        This runs the Chudnovsky Formula using alternate parameters\n"
     "        that use less memory at the cost of performance.\n",
     "Ramanujan's Formula     (reduced memory)\n"
     "        This runs the Ramanujan's Formula using alternate parameters\n"
     "        that use less memory at the cost of performance.\n"}};

const nbr_NamedConstant::Texts kZeta3{
    "Zeta(3)", "Zeta(3) - Apery's Constant", 'G',
    {"Amdeberhan-Zeiberger 2", "Amdeberhan-Zeiberger 1"},
    {"Amdeberhan-Zeiberger Formula 2", "Amdeberhan-Zeiberger Formula 1"},
    {"Amdeberhan-Zeiberger Formula 2      (fastest)", "Amdeberhan-Zeiberger Formula 1      (slightly slower)"}};

// The formulas in the descriptions are plain text. The computation takes its two terms and the
// sign from lemniscate_recipe(index), so a changed recipe needs its text changed here by hand.
const nbr_NamedConstant::Texts kLemniscate{
    "Lemniscate", "Lemniscate", 'G',
    {"Gauss", "Sebah"},
    {"Gauss formula", "Sebah's formula"},
    {"Gauss Formula       (fastest)\n\n            Lemniscate = 8 * ArcSinlemn(1/2) + 4 * ArcSinLemn(7/23)\n",
     "Sebah's Formula     (20% slower)\n\n            Lemniscate = 8 * ArcSinlemn(2/3) - 4 * ArcSinLemn(7/137)\n"}};

const nbr_NamedConstant::Texts kCatalan{
    "Catalan", "Catalan's Constant", 'B',
    {"Lupas", "Huvent"},
    {"Lupas Formula", "Huvent's Formula"},
    {"Lupas Formula       (fastest)", "Huvent's Formula    (20% slower)"}};

// `head` brings the opening bracket: "Sqrt(" with n = 2 gives "Sqrt(2)".
std::string with_parameter(const char* head, uint64_t n) { return head + std::to_string(n) + ")"; }

}  // namespace

// ---- Texts by table ----

std::string nbr_NamedConstant::algorithm_short_name(uint32_t index, uint64_t) const {
    // The bound keeps the read inside the table, and the null test covers unused rows, from which
    // a std::string must not be built. A fifth algorithm would need the bound raised here and in
    // the two lookups below.
    return index < 4 && texts_.algorithm_short[index] != nullptr ? texts_.algorithm_short[index] : "";
}
std::string nbr_NamedConstant::algorithm_name(uint32_t index, uint64_t) const {
    return index < 4 && texts_.algorithm_name[index] != nullptr ? texts_.algorithm_name[index] : "";
}
std::string nbr_NamedConstant::algorithm_description(uint32_t index, uint64_t) const {
    return index < 4 && texts_.description[index] != nullptr ? texts_.description[index] : "";
}

nbr_E::nbr_E() : nbr_NamedConstant(kE) {}
nbr_Pi::nbr_Pi() : nbr_NamedConstant(kPi) {}
// Besides its texts the class hands over the function that maps an index to a recipe row; the
// shared run_B and run_S call it when the computation starts.
nbr_Zeta3::nbr_Zeta3() : nbr_SeriesConstant(kZeta3, zeta3_recipe) {}
nbr_Lemniscate::nbr_Lemniscate() : nbr_NamedConstant(kLemniscate) {}
nbr_Catalan::nbr_Catalan() : nbr_SeriesConstant(kCatalan, catalan_recipe) {}

// ---- Sqrt(n), golden ratio, ArcCoth(n) ----

std::string nbr_Sqrt::short_name() const { return with_parameter("Sqrt(", param); }
// There is one method, so the index is ignored and an invalid one gets this text too, unlike in
// the table lookups, where it gives an empty string.
std::string nbr_Sqrt::algorithm_short_name(uint32_t, uint64_t) const { return "Newton"; }
std::string nbr_Sqrt::algorithm_name(uint32_t, uint64_t) const { return "Newton's Method"; }
std::string nbr_Sqrt::algorithm_description(uint32_t, uint64_t) const { return "1st order Newton's Method"; }

std::string nbr_ArcCoth::short_name() const { return with_parameter("ArcCoth(", param); }
std::string nbr_ArcCoth::algorithm_short_name(uint32_t, uint64_t) const { return "Taylor"; }
std::string nbr_ArcCoth::algorithm_name(uint32_t, uint64_t) const { return "Taylor Series"; }
std::string nbr_ArcCoth::algorithm_description(uint32_t, uint64_t) const { return "Taylor Series of ArcCoth(x)"; }

// ---- Euler-Mascheroni ----

std::string nbr_EulerGamma::algorithm_short_name(uint32_t index, uint64_t) const {
    if (index == 0) return "Brent-McMillan (Refined)";
    if (index == 1) return "Brent-McMillan";
    return "";
}
std::string nbr_EulerGamma::algorithm_name(uint32_t index, uint64_t) const {
    // The refined form is shown with one power of two less: k = 20 gives n = 2^19 here and 2^20
    // for index 1. The drivers get r.exponent(k) instead, so recipe and text have to agree.
    if (index == 0) return "Brent-McMillan with Refinement ( n = 2^" + std::to_string(k - 1) + " )";
    if (index == 1) return "Brent-McMillan ( n = 2^" + std::to_string(k) + " )";
    return "";
}

// ---- Entry points ----
// With p = 0 the estimates answer whether the index is valid; the in-memory estimates are in
// memory_estimates.cpp, the swap-mode ones in memory_estimates_S.cpp.

bool nbr_NamedConstant::get_memory_B(uint32_t i, uint64_t p, uint64_t d, uint64_t t, uint64_t* b) const {
    // With p = 0 the call returns before any estimate and leaves *b unwritten, so a caller must
    // not read it then.
    return p == 0 ? index_valid(i) : nbr_Constant::get_memory_B(i, p, d, t, b);
}
bool nbr_NamedConstant::get_memory_S(uint32_t i, uint64_t p, uint64_t d, uint64_t ml, uint64_t io, uint64_t t,
                                     uint64_t* m, uint64_t* k) const {
    // Likewise *m and *k stay unwritten for p = 0.
    return p == 0 ? index_valid(i) : nbr_Constant::get_memory_S(i, p, d, ml, io, t, m, k);
}

// Each class's two drivers, in memory and in swap mode, read the same recipe. An index the setters never
// pass would compute nothing: recipe_or_fatal ends the run instead.

void nbr_Sqrt::run_B(uint32_t, ComputeSession& session) const { nbf_Sqrt_B(session); }
void nbr_Sqrt::run_S(uint32_t, ComputeSession& session) const { nbf_Sqrt_S(session); }

void nbr_GoldenRatio::run_B(uint32_t, ComputeSession& session) const { nbf_GoldenRatio_B(session); }
void nbr_GoldenRatio::run_S(uint32_t, ComputeSession& session) const { nbf_GoldenRatio_S(session); }

void nbr_ArcCoth::run_B(uint32_t, ComputeSession& session) const { nbf_ArcCoth_B(session); }
void nbr_ArcCoth::run_S(uint32_t, ComputeSession& session) const { nbf_ArcCoth_S(session); }

void nbr_E::run_B(uint32_t index, ComputeSession& session) const {
    // Both signs share one driver; the recipe's `negative` separates exp(-1) from exp(1).
    nbf_E_Taylor_B(session, recipe_or_fatal(e_recipe(index)).negative);
}
void nbr_E::run_S(uint32_t index, ComputeSession& session) const {
    nbf_E_Taylor_S(session, recipe_or_fatal(e_recipe(index)).negative);
}

// The reduced-memory switch is read from the recipe row. The swap driver has no reduced form: its rows
// (2, 3) are beyond the algorithm count, so no setting reaches them in either mode.
void nbr_Pi::run_B(uint32_t index, ComputeSession& session) const {
    // The row carries the series as well as the sign and constants of the formula, so one driver
    // serves both Chudnovsky's and Ramanujan's.
    const PiRecipe& r = recipe_or_fatal(pi_recipe(index));
    nbf_Pi_B(r.series, session, r.formula.subtract, r.formula.a, r.formula.b, r.formula.c, r.reduced);
}
void nbr_Pi::run_S(uint32_t index, ComputeSession& session) const {
    const PiRecipe& r = recipe_or_fatal(pi_recipe(index));
    nbf_Pi_S(r.series, session, r.formula.subtract, r.formula.a, r.formula.b, r.formula.c);
}

void nbr_SeriesConstant::run_B(uint32_t index, ComputeSession& session) const {
    const SeriesRecipe& r = recipe_or_fatal(recipes_(index));
    // A row with a pqr pointer runs the general driver on that series with the row's a and b; a
    // row without one goes to the Huvent driver, which reads the row itself. A new series constant
    // must therefore set pqr, or it would end up in Huvent's.
    if (r.pqr != nullptr)
        nbf_Constant_SS_P2B3_Type0_B(session, *r.pqr, r.a, r.b);
    else
        nbf_Catalan_Huvent_B(session, r);
}
void nbr_SeriesConstant::run_S(uint32_t index, ComputeSession& session) const {
    const SeriesRecipe& r = recipe_or_fatal(recipes_(index));
    // The same choice as in run_B. The general driver's swap form is the name without a suffix,
    // which is easily mistaken for the in-memory one ending in _B.
    if (r.pqr != nullptr)
        nbf_Constant_SS_P2B3_Type0(session, *r.pqr, r.a, r.b);
    else
        nbf_Catalan_Huvent_S(session, r);
}

void nbr_Lemniscate::run_B(uint32_t index, ComputeSession& session) const {
    const LemniscateRecipe& r = recipe_or_fatal(lemniscate_recipe(index));
    nbf_Lemniscate_B(session, r.first, r.second, r.subtract);
}
void nbr_Lemniscate::run_S(uint32_t index, ComputeSession& session) const {
    const LemniscateRecipe& r = recipe_or_fatal(lemniscate_recipe(index));
    nbf_Lemniscate(session, r.first, r.second, r.subtract);
}

// The parameter warning comes before either form.
void nbr_EulerGamma::run_B(uint32_t index, ComputeSession& session) const {
    // The recipe is fetched first, so an invalid index ends the run before the parameter is looked
    // at. The check gets k itself, the driver the exponent derived from it.
    const EulerGammaRecipe& r = recipe_or_fatal(euler_gamma_recipe(index));
    check_brent_mcmillan_parameter(k, session.p);
    if (r.refined)
        nbf_EulerGamma_BMR_B(session, r.exponent(k));
    else
        nbf_EulerGamma_BM_B(session, r.exponent(k));
}
void nbr_EulerGamma::run_S(uint32_t index, ComputeSession& session) const {
    const EulerGammaRecipe& r = recipe_or_fatal(euler_gamma_recipe(index));
    check_brent_mcmillan_parameter(k, session.p);
    if (r.refined)
        nbf_EulerGamma_BMR_S(session, r.exponent(k));
    else
        nbf_EulerGamma_BM_S(session, r.exponent(k));
}

// Reached by a class that does not define its own run_B; index and session are ignored and just
// the short name is passed on.
void nbr_NamedConstant::run_B(uint32_t, ComputeSession&) const { constant_not_available(short_name()); }
