/*
 * Keeps one table per constant and returns the address of the row an index selects, or null past
 * the end. Series and tables are function-local statics, built on the first call and kept until
 * the program ends, so callers may hold on to the pointers and to the references inside the rows.
 */
#include "constants/recipes.h"

#include "series/series_classes.h"

namespace {

// N is deduced from the array, so a new row widens the valid range by itself: with four rows,
// index 3 is the last and 4 gives null.
template <class Recipe, uint32_t N>
const Recipe* row(const Recipe (&rows)[N], uint32_t index) {
    return index < N ? &rows[index] : nullptr;
}

}  // namespace

const PiRecipe* pi_recipe(uint32_t index) {
    static const Series_Pi_Chudnovsky chudnovsky;
    static const Series_Pi_Ramanujan ramanujan;
    static const PiRecipe rows[] = {
        {chudnovsky, kChudnovskyFormula, false},
        {ramanujan, kRamanujanFormula, false},
        {chudnovsky, kChudnovskyFormula, true},
        {ramanujan, kRamanujanFormula, true},
    };
    return row(rows, index);
}

const SeriesRecipe* zeta3_recipe(uint32_t index) {
    static const Series_Zeta3_AZ2 az2;
    static const Series_Zeta3_AZ1 az1;
    static const SeriesRecipe rows[] = {
        {&az2, nullptr, 12463, 10368},
        {&az1, nullptr, 77, 64},
    };
    return row(rows, index);
}

const SeriesRecipe* catalan_recipe(uint32_t index) {
    static const Series_Catalan_Lupas lupas;
    static const Series_Catalan_Huvent huvent;
    static const SeriesRecipe rows[] = {
        {&lupas, nullptr, 19, 18},
        // (S + 469137217/1334025) / 384 = (469137217 + 1334025 S) / (1334025 * 384)
        {nullptr, &huvent, 469137217, 512265600, 1334025},
    };
    return row(rows, index);
}

const LemniscateRecipe* lemniscate_recipe(uint32_t index) {
    // Declared before the table, whose rows hold references to these objects.
    static const Series_ArcSinlemn gauss_first(1, 2), gauss_second(7, 23);
    static const Series_ArcSinlemn sebah_first(2, 3), sebah_second(7, 137);
    static const LemniscateRecipe rows[] = {
        {gauss_first, gauss_second, false},
        {sebah_first, sebah_second, true},
    };
    return row(rows, index);
}

const ERecipe* e_recipe(uint32_t index) {
    static const ERecipe rows[] = {{false}, {true}};
    return row(rows, index);
}

const EulerGammaRecipe* euler_gamma_recipe(uint32_t index) {
    static const EulerGammaRecipe rows[] = {{true}, {false}};
    return row(rows, index);
}
