/*
 * Declares the concrete constants that the factory in constant_registry.cpp creates and hands out
 * as nbr_Constant pointers. Each object answers for its names, memory estimates and computations,
 * and the algorithm index selects the variant. Classes with a parameter keep it in the inherited
 * param, while the named ones take their texts from a Texts record given at construction. Euler's
 * constant and Log also hold state derived from the precision. The run methods are const and
 * cannot refresh that state, so update_for_precision has to be called when the precision changes.
 */
#pragma once
// The eleven constant classes (factory ids 0 .. 10). Each class's run_B and run_S stand side by side in
// constant_classes.cpp (Log's in constant_log.cpp) and read the same recipe (recipes.h).
#include "constants/constant_registry.h"
#include "constants/log_formula.h"
#include "constants/recipes.h"

// Stores n in the inherited param. The class is also a base: a derived class that leaves one of
// these overrides out gets the square root's version and not the default of nbr_Constant.
class nbr_Sqrt : public nbr_Constant {
public:
    explicit nbr_Sqrt(uint64_t n) { param = n; }
    char menu_colour() const override { return 'P'; }
    std::string short_name() const override;
    std::string algorithm_short_name(uint32_t index, uint64_t p) const override;
    std::string algorithm_name(uint32_t index, uint64_t p) const override;
    std::string algorithm_description(uint32_t index, uint64_t p) const override;
    bool get_memory_B(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t*) const override;
    bool get_memory_S(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*, uint64_t*) const override;
    void run_B(uint32_t index, ComputeSession& session) const override;
    void run_S(uint32_t index, ComputeSession& session) const override;
};

// Passes 0 as the parameter because this constant has none. The algorithm texts, the menu colour
// and the swap-mode memory estimate are those of nbr_Sqrt; only the short name, the in-memory
// estimate and the two runs are its own.
class nbr_GoldenRatio : public nbr_Sqrt {
public:
    nbr_GoldenRatio() : nbr_Sqrt(0) {}
    std::string short_name() const override { return "Golden Ratio"; }
    bool get_memory_B(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t*) const override;
    void run_B(uint32_t index, ComputeSession& session) const override;
    void run_S(uint32_t index, ComputeSession& session) const override;
};

// A constant with fixed texts per algorithm index; the computations come from each class.
class nbr_NamedConstant : public nbr_Constant {
public:
    // One text per algorithm index in each array. There are four slots although the constant table
    // offers at most two algorithms, so an index beyond the selectable ones can still have texts.
    // The record holds bare pointers, so the strings must outlive the constant; short_name and
    // long_name must not be null, since a std::string is built from them.
    struct Texts {
        const char* short_name;
        const char* long_name;
        char colour;
        const char* algorithm_short[4];
        const char* algorithm_name[4];
        const char* description[4];
    };
    explicit nbr_NamedConstant(const Texts& texts) : texts_(texts) {}
    char menu_colour() const override { return texts_.colour; }
    std::string short_name() const override { return texts_.short_name; }
    std::string long_name() const override { return texts_.long_name; }
    std::string algorithm_short_name(uint32_t index, uint64_t p) const override;
    std::string algorithm_name(uint32_t index, uint64_t p) const override;
    std::string algorithm_description(uint32_t index, uint64_t p) const override;
    bool get_memory_B(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t*) const override;
    bool get_memory_S(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*, uint64_t*) const override;
    // There is no run_S beside it: a derived class that does not override run_S falls back to
    // nbr_Constant, which raises the not-available error with this constant's short name in it.
    void run_B(uint32_t index, ComputeSession& session) const override;

private:
    Texts texts_;
};

// A constant of one series per algorithm (Zeta(3), Catalan's constant): its recipe table says which.
class nbr_SeriesConstant : public nbr_NamedConstant {
public:
    using Recipes = const SeriesRecipe* (*)(uint32_t index);
    // Keeps the address of a lookup function, not a recipe, so the choice of series waits until an
    // algorithm index is known. A derived class supplies just its texts and this function.
    nbr_SeriesConstant(const Texts& texts, Recipes recipes) : nbr_NamedConstant(texts), recipes_(recipes) {}
    bool get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const override;
    bool get_memory_S(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*, uint64_t*) const override;
    void run_B(uint32_t index, ComputeSession& session) const override;
    void run_S(uint32_t index, ComputeSession& session) const override;

private:
    Recipes recipes_;
};

class nbr_E : public nbr_NamedConstant {
public:
    // The constructor takes no texts from the caller, since the base needs its Texts record before
    // the body runs and the class must supply it itself.
    nbr_E();
    bool get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const override;
    bool get_memory_S(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*, uint64_t*) const override;
    void run_B(uint32_t index, ComputeSession& session) const override;
    void run_S(uint32_t index, ComputeSession& session) const override;
};

class nbr_Pi : public nbr_NamedConstant {
public:
    nbr_Pi();
    bool get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const override;
    bool get_memory_S(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*, uint64_t*) const override;
    void run_B(uint32_t index, ComputeSession& session) const override;
    void run_S(uint32_t index, ComputeSession& session) const override;
};

// Takes nothing but the storing of n from nbr_Sqrt: every other operation that class defines is
// overridden here. The colour has to be restated as 'G', because the default of nbr_Constant is
// hidden by the 'P' of nbr_Sqrt.
class nbr_ArcCoth : public nbr_Sqrt {
public:
    explicit nbr_ArcCoth(uint64_t n) : nbr_Sqrt(n) {}
    char menu_colour() const override { return 'G'; }
    std::string short_name() const override;
    std::string algorithm_short_name(uint32_t index, uint64_t p) const override;
    std::string algorithm_name(uint32_t index, uint64_t p) const override;
    std::string algorithm_description(uint32_t index, uint64_t p) const override;
    bool get_memory_B(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t*) const override;
    bool get_memory_S(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*, uint64_t*) const override;
    void run_B(uint32_t index, ComputeSession& session) const override;
    void run_S(uint32_t index, ComputeSession& session) const override;
};

// Adds no operations: estimates and runs are those of nbr_SeriesConstant, steered by the texts and
// the recipe lookup its constructor passes up.
class nbr_Zeta3 : public nbr_SeriesConstant {
public:
    nbr_Zeta3();
};

class nbr_Lemniscate : public nbr_NamedConstant {
public:
    nbr_Lemniscate();
    bool get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const override;
    bool get_memory_S(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*, uint64_t*) const override;
    void run_B(uint32_t index, ComputeSession& session) const override;
    void run_S(uint32_t index, ComputeSession& session) const override;
};

class nbr_Catalan : public nbr_SeriesConstant {
public:
    nbr_Catalan();
};

// Keeps its exponent in the inherited k and leaves param at 0. It declares no
// algorithm_description, so a request for one ends in algorithm_name.
class nbr_EulerGamma : public nbr_Constant {
public:
    explicit nbr_EulerGamma(int32_t k_) { k = k_; }
    char menu_colour() const override { return 'B'; }
    std::string short_name() const override { return "Euler's Constant"; }
    std::string long_name() const override { return "Euler-Mascheroni Constant"; }
    std::string algorithm_short_name(uint32_t index, uint64_t p) const override;
    std::string algorithm_name(uint32_t index, uint64_t p) const override;
    bool get_memory_B(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t*) const override;
    bool get_memory_S(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*, uint64_t*) const override;
    void run_B(uint32_t index, ComputeSession& session) const override;
    void run_S(uint32_t index, ComputeSession& session) const override;
    // Replaces k, including the value given to the constructor. Going from p = 100 to p = 200
    // moves it from 11 to 12, so a k read before this call may no longer fit the precision.
    void update_for_precision(uint64_t p) override { k = euler_gamma_exponent(p); }
};

class nbr_EulerGamma_Override : public nbr_EulerGamma {
public:
    explicit nbr_EulerGamma_Override(int32_t k_) : nbr_EulerGamma(k_) {}
    std::string long_name() const override { return "Euler-Mascheroni Constant (parameter override)"; }
    // Deliberately empty: the inherited version would overwrite the exponent chosen by hand at the
    // next change of precision.
    void update_for_precision(uint64_t) override {}
};

// Log(n) by its two Machin-like ArcCoth formulas, rebuilt for every precision (constant_log.cpp).
class nbr_Log : public nbr_Constant {
public:
    // Both entries are rewritten together for the current param and precision, by the constructor
    // and by update_for_precision. The runs, names and descriptions read them by index, so they
    // must match the precision in use.
    MachinFormula formula[2];  // [0] primary, [1] secondary

    nbr_Log(uint64_t n, uint64_t p);
    std::string short_name() const override;
    std::string algorithm_short_name(uint32_t index, uint64_t p) const override;
    std::string algorithm_name(uint32_t index, uint64_t p) const override;
    std::string algorithm_description(uint32_t index, uint64_t p) const override;
    bool get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const override;
    bool get_memory_S(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*, uint64_t*) const override;
    void run_B(uint32_t index, ComputeSession& session) const override;
    void run_S(uint32_t index, ComputeSession& session) const override;
    // Rebuilds both formulas in place from the stored param. A pointer obtained earlier from
    // recipe() stays valid but then points at the new formula, so this must not happen while a run
    // is using one.
    void update_for_precision(uint64_t p) override;
    // The formula an algorithm index runs; null for an index the setters never pass.
    const MachinFormula* recipe(uint32_t index) const { return index < 2 ? &formula[index] : nullptr; }
};
