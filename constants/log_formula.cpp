// Lists, costs and the exact check of Machin-like formulas of Log(n).
#include "constants/log_formula.h"

#include <cmath>

#include "constants/log_formula_tables.h"

// The keys stay in ascending order, which list_contains relies on. A key already present is
// updated even when the list is full, and a value that sums to 0 keeps its slot until
// remove_zero_terms.
int list_insert_add(MachinFormula& list, uint64_t key, int64_t value, uint64_t capacity) {
    uint64_t i = 0;
    while (i < list.count && list.slots[i].key < key) ++i;
    if (i < list.count && list.slots[i].key == key) {
        list.slots[i].value += value;
        return 0;
    }
    if (list.count >= capacity) return 1;
    // Moving from the top down keeps each slot from being overwritten before it is copied: key 5
    // put into {2, 7} first moves 7 up.
    for (uint64_t j = list.count; j > i; --j) list.slots[j] = list.slots[j - 1];
    list.slots[i] = {key, value};
    ++list.count;
    return 0;
}

int list_contains(const MachinFormula* list, uint64_t key) {
    if (list == nullptr) return 0;
    // The search range is [lo, hi). A slot whose value is 0 still counts as present.
    uint64_t lo = 0;
    uint64_t hi = list->count;
    while (lo < hi) {
        const uint64_t mid = (lo + hi) / 2;
        if (list->slots[mid].key < key) {
            lo = mid + 1;
        } else if (list->slots[mid].key > key) {
            hi = mid;
        } else {
            return 1;
        }
    }
    return 0;
}

int shares_identical_term(const MachinFormula* a, const MachinFormula* b) {
    if (a == nullptr || b == nullptr) return 0;
    // Every pair is compared, so order does not matter; the same key with another coefficient is
    // no match.
    for (uint64_t i = 0; i < a->count; ++i)
        for (uint64_t j = 0; j < b->count; ++j)
            if (a->slots[i].key == b->slots[j].key && a->slots[i].value == b->slots[j].value) return 1;
    return 0;
}

void remove_zero_terms(MachinFormula& list) {
    uint64_t out = 0;
    // out never passes i, so the list is compacted in place without losing an unread slot.
    for (uint64_t i = 0; i < list.count; ++i)
        if (list.slots[i].value != 0) list.slots[out++] = list.slots[i];
    list.count = out;
}

double arccoth_term_cost(uint64_t x, double X) {
    const double t = X / std::log(static_cast<double>(x));
    // The product expands to t ln t - t + ln(t)/2 + 0.9189, Stirling's approximation of ln(t!). x
    // must be at least 2, since ln 1 = 0 would be the divisor above. A larger x gives a smaller t
    // and so a cheaper term.
    const double s = t > 1 ? (std::log(t) - 1) * (t + 0.5) + 1.4189385332046727 : 0.0;
    const double u = t * 0.6931471805599453 + s;
    return 0.7813 * X + (2 * (u + X) + u);
}

double log_formula_cost(const MachinFormula& f, double X) {
    // A formula without terms costs 0, not kInfiniteCost.
    double cost = 0;
    for (uint64_t i = 0; i < f.count; ++i)
        if (f.slots[i].value != 0) cost += arccoth_term_cost(f.slots[i].key, X);
    return cost;
}

namespace {

// Adds the factors of v with weight w (a cofactor above 1 as one key); 1 when the list overflowed.
int add_factorisation(FactorList& list, uint64_t v, int64_t w) {
    // The bound is tested against the already reduced v, so the loop stops early; this needs the
    // primes in ascending order. With 2 and 3 in the table, v = 12 and w = -3 add -6 to key 2 and
    // -3 to key 3.
    for (int i = 0; i < kLogPrimeCount && kLogPrimes[i] <= v; ++i) {
        int64_t e = 0;
        while (v % kLogPrimes[i] == 0) {
            v /= kLogPrimes[i];
            ++e;
        }
        if (e != 0 && list_insert_add(list, kLogPrimes[i], e * w, 32) != 0) return 1;
    }
    if (v > 1 && list_insert_add(list, v, w, 32) != 0) return 1;
    return 0;
}

}  // namespace

// For 2 ArcCoth(3), x - 1 = 2 gives key 2 the weight -2 and x + 1 = 4 gives it +4. The sum 2
// halves to the exponent 1, so the product is 2 and the formula is ln 2.
int verify_log_formula(const MachinFormula& f, uint64_t n) {
    FactorList a;
    for (uint64_t i = 0; i < f.count; ++i) {
        const uint64_t x = f.slots[i].key;
        const int64_t c = f.slots[i].value;
        if (add_factorisation(a, x - 1, -c) != 0 || add_factorisation(a, x + 1, c) != 0) return 1;
    }
    remove_zero_terms(a);
    uint64_t product = 1;
    for (uint64_t i = 0; i < a.count; ++i) {
        const int64_t w = a.slots[i].value;
        // A negative weight would leave the key in a denominator and an odd one would leave a
        // square root, so neither can give an integer n.
        if (w < 0 || (w & 1) != 0) return 1;
        for (int64_t e = 0; e < w / 2; ++e) product *= a.slots[i].key;
    }
    return product == n ? 0 : 1;
}
