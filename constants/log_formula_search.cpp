// Branch-and-bound search for Machin-like formulas of Log(n).
//
// Invariant of every step: ln n = value(F) + value(Q) + ln a, where F is the formula so far, Q a list of
// base primes with weights in half logarithms and a the number still to decompose. A step works on
// copies of F and Q and returns the cost of the cheapest finished formula below it, or kInfiniteCost.
// The base step divides the base primes out of a; the non-base step replaces larger primes by ready
// single-prime terms; the four arithmetic steps move a to a neighbour through 2*ArcCoth(y) =
// ln((y+1)/(y-1)). When a reaches 1, Q is expanded through a known formula or a base set.
#include <cstdlib>

#include "constants/log_formula.h"
#include "constants/log_formula_tables.h"
#include "runtime/console.h"
#include "runtime/fatal.h"

namespace {

struct SearchState {
    uint64_t k;                  // base size: primes 0 .. k-1 are base primes
    const MachinFormula* other;  // the primary formula while building the secondary, else null
    double X;                    // target precision in nats
    const LogTableFamily& tables() const { return log_table_family(other != nullptr); }
};

}  // namespace

// F += multiplier * (known formula of n); the term costs of the row, or infinite when n has no row or
// the terms do not all fit (F unchanged then).
double lookup_known_formula(MachinFormula& F, uint64_t n, int64_t multiplier, const MachinFormula* other,
                            double X) {
    const LogTableFamily& fam = log_table_family(other != nullptr);
    int lo = 0;
    int hi = fam.known_count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (fam.known[mid].n < n) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == fam.known_count || fam.known[lo].n != n) return kInfiniteCost;
    const KnownLogFormula& row = fam.known[lo];
    MachinFormula copy = F;
    double cost = 0;
    for (uint32_t i = 0; i < row.terms; ++i) {
        if (list_insert_add(copy, row.x[i], multiplier * row.c[i], kSearchSlots) != 0) return kInfiniteCost;
        cost += arccoth_term_cost(row.x[i], X);
    }
    F = copy;
    return cost;
}

// Divides the first k primes out of a, adding (p, 2e) to Q; returns the cofactor.
uint64_t factor_over_base(FactorList& Q, uint64_t a, uint64_t k) {
    for (uint64_t i = 0; i < k && a > 1 && kLogPrimes[i] <= a; ++i) {
        int64_t e = 0;
        while (a % kLogPrimes[i] == 0) {
            a /= kLogPrimes[i];
            ++e;
        }
        if (e != 0) list_insert_add(Q, kLogPrimes[i], 2 * e, kSearchSlots);
    }
    return a;
}

// Replaces p^e by e times a single-prime term; infinite cost when no row fits the base.
double add_prime_term(MachinFormula& F, FactorList& Q, uint64_t p, int64_t e, uint64_t k,
                      const MachinFormula* other, double X) {
    const std::vector<PrimeTermRow>& rows = log_table_family(other != nullptr).rows;
    const uint64_t largest_base = kLogPrimes[k - 1];
    size_t i = 0;
    size_t hi = rows.size();
    while (i < hi) {
        const size_t mid = (i + hi) / 2;
        if (rows[mid].p < p) {
            i = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (i == rows.size() || rows[i].p != p || rows[i].largest_aux() > largest_base || rows[i].x >= (1ull << 32))
        return kInfiniteCost;
    const PrimeTermRow* chosen = nullptr;
    for (; i < rows.size() && rows[i].p == p && rows[i].largest_aux() <= largest_base; ++i)
        if (rows[i].x < (1ull << 32)) chosen = &rows[i];
    MachinFormula f = F;
    FactorList q = Q;
    if (list_insert_add(f, chosen->x, e * chosen->c, kSearchSlots) != 0) return kInfiniteCost;
    for (int j = 0; j < chosen->aux_count; ++j)
        if (list_insert_add(q, chosen->aux[j], e * chosen->d[j], kSearchSlots) != 0) return kInfiniteCost;
    F = f;
    Q = q;
    return arccoth_term_cost(chosen->x, X);
}

// Divides the non-base primes that have a usable term out of a; returns the cofactor, *cost the sum.
uint64_t factor_out_nonbase(MachinFormula& F, FactorList& Q, uint64_t a, uint64_t k, const MachinFormula* other,
                            double X, double* cost) {
    *cost = 0;
    for (int i = static_cast<int>(k); i < kLogPrimeCount && kLogPrimes[i] <= a; ++i) {
        const uint64_t p = kLogPrimes[i];
        if (a % p != 0) continue;
        int64_t e = 0;
        uint64_t rest = a;
        while (rest % p == 0) {
            rest /= p;
            ++e;
        }
        const double c = add_prime_term(F, Q, p, e, k, other, X);
        if (c >= kInfiniteCost) continue;
        a = rest;
        *cost += c;
    }
    return a;
}

// F completed with the base primes left in Q; returns the formula's cost or infinite.
double complete_formula(MachinFormula& F, const FactorList& Q, uint64_t k, const MachinFormula* other, double X) {
    if (Q.count == 0) return log_formula_cost(F, X);
    const uint64_t largest = Q.slots[Q.count - 1].key;
    if (largest > kLogPrimes[k - 1]) fatal_error("Non-base prime found in queue.");
    int m = 0;
    while (kLogPrimes[m] <= largest) ++m;
    if (m < 4) m = 4;
    if (Q.count == 1 && (Q.slots[0].value & 1) == 0 &&
        lookup_known_formula(F, Q.slots[0].key, Q.slots[0].value / 2, other, X) < kInfiniteCost)
        return log_formula_cost(F, X);
    const LogBaseSet& set = log_table_family(other != nullptr).base[m];
    for (uint64_t i = 0; i < Q.count; ++i) {
        int qi = 0;
        while (kLogPrimes[qi] != Q.slots[i].key) ++qi;
        for (int j = 0; j < m; ++j)
            if (list_insert_add(F, set.x[j], Q.slots[i].value * set.row[qi][j], kSearchSlots) != 0)
                return kInfiniteCost;
    }
    if (other != nullptr && shares_identical_term(&F, other)) return kInfiniteCost;
    return log_formula_cost(F, X);
}

namespace {

// Keeps the cheapest of a step's alternatives, tightening the bound as the rules say: the first result
// counts when within the bound, the second alternative still sees the step's bound, later ones the
// current bound, and ties go to the earlier alternative.
class Alternatives {
public:
    Alternatives(MachinFormula& result, double bound) : result_(result), step_bound_(bound), bound_(bound) {}
    double bound_for_next() const { return index_ <= 1 ? step_bound_ : bound_; }
    double bound() const { return bound_; }
    void offer(double r, const MachinFormula& f) {
        if (index_ == 0) {
            if (r <= step_bound_) keep(r, f);
        } else if (r < kept_ && r < bound_) {
            keep(r, f);
            bound_ = r;
        } else if (kept_ < bound_) {
            bound_ = kept_;
        }
        ++index_;
    }
    double kept() const { return kept_; }

private:
    void keep(double r, const MachinFormula& f) {
        kept_ = r;
        result_ = f;
    }
    MachinFormula& result_;
    double step_bound_;
    double bound_;
    double kept_ = kInfiniteCost;
    int index_ = 0;
};

enum class Arith { TwoAPlus1, TwoAMinus1, APlus1, AMinus1 };

double try_base_step(MachinFormula& result, const MachinFormula& F, const FactorList& Q, uint64_t a,
                     const SearchState& st, double cost, double bound);
double try_nonbase_step(MachinFormula& result, const MachinFormula& F, const FactorList& Q, uint64_t a,
                        const SearchState& st, double cost, double bound);

double try_arith_step(Arith kind, MachinFormula& result, const MachinFormula& F, const FactorList& Q, uint64_t a,
                      const SearchState& st, double cost, double bound) {
    uint64_t y = 0;
    uint64_t next = 0;
    int64_t coef = 0;
    switch (kind) {
        case Arith::TwoAPlus1: y = 2 * a + 1; coef = -2; next = a + 1; break;
        case Arith::TwoAMinus1: y = 2 * a - 1; coef = 2; next = a - 1; break;
        case Arith::APlus1: y = a + 1; coef = -2; next = a + 2; break;
        case Arith::AMinus1: y = a - 1; coef = 2; next = a - 2; break;
    }
    if (y > 0xffffffffull || list_contains(st.other, y)) return kInfiniteCost;
    MachinFormula f = F;
    if (list_insert_add(f, y, coef, kSearchSlots) != 0) return kInfiniteCost;
    cost += arccoth_term_cost(y, st.X);
    if (!(cost <= bound)) return kInfiniteCost;
    Alternatives alt(result, bound);
    MachinFormula scratch;
    alt.offer(try_base_step(scratch, f, Q, next, st, cost, alt.bound_for_next()), scratch);
    alt.offer(try_nonbase_step(scratch, f, Q, next, st, cost, alt.bound_for_next()), scratch);
    return alt.kept();
}

// The arithmetic steps on a, then (when given) the non-base step, each while cost is within the bound.
double try_alternatives(MachinFormula& result, const MachinFormula& F, const FactorList& Q, uint64_t a,
                        const SearchState& st, double cost, double bound, bool with_nonbase) {
    Alternatives alt(result, bound);
    MachinFormula scratch;
    for (Arith kind : {Arith::TwoAPlus1, Arith::TwoAMinus1, Arith::APlus1, Arith::AMinus1}) {
        if (!(cost <= alt.bound())) return alt.kept();
        alt.offer(try_arith_step(kind, scratch, F, Q, a, st, cost, alt.bound_for_next()), scratch);
    }
    if (with_nonbase && cost <= alt.bound())
        alt.offer(try_nonbase_step(scratch, F, Q, a, st, cost, alt.bound_for_next()), scratch);
    return alt.kept();
}

double try_base_step(MachinFormula& result, const MachinFormula& F, const FactorList& Q, uint64_t a,
                     const SearchState& st, double cost, double bound) {
    FactorList q = Q;
    const uint64_t rest = factor_over_base(q, a, st.k);
    if (rest == a) return kInfiniteCost;
    if (rest == 1) {
        result = F;
        return complete_formula(result, q, st.k, st.other, st.X);
    }
    return try_alternatives(result, F, q, rest, st, cost, bound, true);
}

double try_nonbase_step(MachinFormula& result, const MachinFormula& F, const FactorList& Q, uint64_t a,
                        const SearchState& st, double cost, double bound) {
    MachinFormula f = F;
    FactorList q = Q;
    double added = 0;
    const uint64_t rest = factor_out_nonbase(f, q, a, st.k, st.other, st.X, &added);
    if (rest == a) return kInfiniteCost;
    cost += added;
    if (!(cost <= bound)) return kInfiniteCost;
    if (rest == 1) {
        result = f;
        return complete_formula(result, q, st.k, st.other, st.X);
    }
    return try_alternatives(result, f, q, rest, st, cost, bound, false);
}

}  // namespace

double search_log_formula(MachinFormula& result, uint64_t n, uint64_t k, const MachinFormula* other, double X) {
    const SearchState st{k, other, X};
    const MachinFormula F{};
    const FactorList Q{};
    MachinFormula scratch;
    double best = try_base_step(result, F, Q, n, st, 0, kInfiniteCost);
    auto consider = [&](double r) {
        if (r < best) {
            best = r;
            result = scratch;
        }
    };
    consider(try_nonbase_step(scratch, F, Q, n, st, 0, best));
    for (Arith kind : {Arith::TwoAPlus1, Arith::TwoAMinus1, Arith::APlus1, Arith::AMinus1})
        consider(try_arith_step(kind, scratch, F, Q, n, st, 0, best));
    return best;
}

double build_log_formula(MachinFormula& out, uint64_t n, const MachinFormula* other, double X) {
    if (n == 1) return 0;
    if (n == 0) fatal_error("Error: Log(0)");
    out.count = 0;
    double best = lookup_known_formula(out, n, 1, other, X);
    const bool known = best < kInfiniteCost;
    for (uint64_t k = 4; k <= 8; ++k) {
        MachinFormula scratch;
        const double r = search_log_formula(scratch, n, k, other, X);
        if (r < best) {
            if (known) Console::print_error("The heuristic has found a better formula than the table entry.");
            out = scratch;
            best = r;
        }
    }
    remove_zero_terms(out);
    return best;
}
