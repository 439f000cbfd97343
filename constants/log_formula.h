#pragma once
// Machin-like formulas of Log(n): ln n = sum c * ArcCoth(x), with ArcCoth(x) = ln((x+1)/(x-1)) / 2.
//
// A formula is found by decomposing n into numbers whose factors are small primes: known formulas of a
// few n, ready ArcCoth terms of single primes, and base sets of m arguments whose neighbours x +- 1
// factor over the first m primes. The arithmetic steps 2*ArcCoth(y) = ln((y+1)/(y-1)) move the
// remaining number to a neighbour with smaller factors. A branch-and-bound search keeps the cheapest
// formula under a cost model of the series work, and every finished formula is checked exactly by
// factoring the neighbours of its arguments.

#include <cstdint>

// 65 words: the count, then 32 sorted slots {key, value}. As a formula the keys are ArcCoth arguments
// and the values their coefficients; as a factor list the keys are primes and the values weights in
// half logarithms (q^e enters with weight 2e).
struct MachinFormula {
    struct Slot {
        uint64_t key;
        int64_t value;
    };
    uint64_t count = 0;
    Slot slots[32];
};
using FactorList = MachinFormula;
static_assert(sizeof(MachinFormula) == 65 * 8, "a formula is 65 words");

// The value standing for "no formula" (2^100).
inline constexpr double kInfiniteCost = 1.2676506002282294e30;
// Capacity used by the search; the verification uses the full 32 slots.
inline constexpr uint64_t kSearchSlots = 16;

// Adds value to the key's slot, or inserts the key in order; 1 when the list is full (list unchanged).
int list_insert_add(MachinFormula& list, uint64_t key, int64_t value, uint64_t capacity);
// 1 when the key is present (binary search); a null list contains nothing.
int list_contains(const MachinFormula* list, uint64_t key);
// 1 when some key occurs in both with the same value; null lists share nothing.
int shares_identical_term(const MachinFormula* a, const MachinFormula* b);
// Drops slots whose value is 0, keeping the order.
void remove_zero_terms(MachinFormula& list);

// Estimated work of one term ArcCoth(x) at X nats of precision.
double arccoth_term_cost(uint64_t x, double X);
// Sum of the term costs of the slots whose coefficient is not 0.
double log_formula_cost(const MachinFormula& f, double X);

// 0 when the formula is exactly ln n (prod ((x+1)/(x-1))^c = n^2), non-zero otherwise.
int verify_log_formula(const MachinFormula& f, uint64_t n);

// Builds one formula at X nats and returns its cost (kInfiniteCost when none was found). other null
// builds the primary formula; the primary as other builds the secondary one, which differs from it.
double build_log_formula(MachinFormula& out, uint64_t n, const MachinFormula* other, double X);

// Builds and verifies formula[0] (primary) and formula[1] (secondary), printing the time of each.
// Returns null, or the error text.
const char* generate_log_formulas(MachinFormula formula[2], uint64_t n, double X);

// What the Log(n) constant does on creation and on every precision change: checks n, generates both
// formulas at p words, and ends the program on any failure.
void regenerate_log_formulas(MachinFormula formula[2], uint64_t n, uint64_t p);
