#pragma once
// What each algorithm index of a constant computes: its series, the constants of its formula and its
// switches. The in-memory and swap-mode drivers and both memory estimates read these tables, so a
// recipe is written once. A lookup returns null for an index the setters never pass; the drivers end
// the run on it (recipe_or_fatal), the estimates keep their own answer for it.
#include <cstdint>

#include "constants/pi_driver.h"
#include "runtime/fatal.h"

class nb_BSS_P2B2_BBP;
class nb_BSS_P2B3_Type0;
class Series_ArcSinlemn;

// Pi = b Q c^(-1/2) / (a Q -/+ P): 0 Chudnovsky, 1 Ramanujan, 2 and 3 the same in reduced memory.
struct PiRecipe {
    const nb_BSS_P2B3_Type0& series;
    PiFormula formula;
    bool reduced;  // half the series' memory budget; only the top words of the final product
};
const PiRecipe* pi_recipe(uint32_t index);

// One series S: (a - S) / b of an alternating P/Q/R series (`pqr`), or (a + c S) / b of Huvent's BBP-type
// series of Catalan's constant (`bbp`, a driver of its own). Exactly one of the two is set.
struct SeriesRecipe {
    const nb_BSS_P2B3_Type0* pqr;
    const nb_BSS_P2B2_BBP* bbp;
    uint64_t a, b;
    uint64_t c = 1;
};
// Zeta(3): 0 Amdeberhan-Zeiberger 2, 1 Amdeberhan-Zeiberger 1.
const SeriesRecipe* zeta3_recipe(uint32_t index);
// Catalan's constant: 0 Lupas, 1 Huvent.
const SeriesRecipe* catalan_recipe(uint32_t index);

// Lemniscate = 8 ArcSinlemn(first) +/- 4 ArcSinlemn(second): 0 Gauss (plus), 1 Sebah (minus).
struct LemniscateRecipe {
    const Series_ArcSinlemn& first;
    const Series_ArcSinlemn& second;
    bool subtract;
};
const LemniscateRecipe* lemniscate_recipe(uint32_t index);

// e: 0 the Taylor series of exp(1), 1 that of exp(-1).
struct ERecipe {
    bool negative;
};
const ERecipe* e_recipe(uint32_t index);

// Euler's constant by Brent-McMillan with n = 2^k: 0 refined (with the C series, run at k - 1), 1 plain.
struct EulerGammaRecipe {
    bool refined;
    int32_t exponent(int32_t k) const { return refined ? k - 1 : k; }
};
const EulerGammaRecipe* euler_gamma_recipe(uint32_t index);

// The recipe, or the end of the run for an index the setters never pass.
template <class Recipe>
const Recipe& recipe_or_fatal(const Recipe* recipe) {
    if (recipe == nullptr) fatal_invalid_parameters();
    return *recipe;
}
