#pragma once
// Small odd primes common to a left R and a right Q in the serial P/Q/R recursion.
//
// With P = P_L Q_R -/+ R_L P_R, Q = Q_L Q_R and R = R_L R_R, dividing R_L and Q_R by a common factor g
// divides all three results by g and leaves the ratios P/Q and R/Q, which are all the series needs,
// as they were. When r(k) and q(k) are products of linear factors alpha k + beta, a prime divides each
// factor along an arithmetic progression of k, so the exponents of the small primes in every range's
// R and Q follow from counting alone and g costs no gcd. For a series whose r and q are made of the
// same small numbers (Lupas's series of Catalan's constant) the numbers above the cancelling subtrees
// come out about a quarter smaller.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bignum/exact_float.h"

// One linear factor alpha k + beta of r(k) (in_q false) or q(k), taken mult times. Constant and
// power-of-two factors need no entry: only odd primes are cancelled.
struct TermFactor {
    uint64_t alpha;
    int64_t beta;
    uint32_t mult;
    bool in_q;
};

class CommonFactors {
public:
    static constexpr int kMaxPrimes = 172;  // the odd primes below 1024
    static constexpr uint64_t kMaxSubtree = 1024;
    static constexpr int kMaxFactors = 16;
    static constexpr int kMaxProgressions = kMaxPrimes * kMaxFactors;

    // Odd primes below prime_bound (at most 1024) are cancelled in subtrees of up to subtree_terms terms.
    CommonFactors(std::initializer_list<TermFactor> factors, uint64_t prime_bound = 1024,
                  uint64_t subtree_terms = kMaxSubtree);

    // Exponents of the tracked primes in a range's R and Q as they stand after its own cancellations.
    struct Exponents {
        uint16_t r[kMaxPrimes];
        uint16_t q[kMaxPrimes];
    };

    // The prime factors of the terms a+1 .. b of one subtree, sorted by term.
    class Subtree {
    public:
        Subtree(const CommonFactors& f, uint64_t a, uint64_t b);
        // Exponents of the unreduced R and Q of the leaf range a+1 .. b inside the subtree.
        void leaf(uint64_t a, uint64_t b, Exponents& out) const;
        const CommonFactors& factors;

    private:
        struct Hit {
            uint16_t term;   // k - first
            uint16_t prime;  // index into the prime table
            uint16_t v;      // exponent times the factor's multiplicity
            uint16_t in_q;
        };
        uint64_t first;              // the subtree's first term
        std::vector<Hit> hits;       // by term
        std::vector<uint32_t> start; // hits of term first + i from start[i] on
    };

    // Divides RL and QR (of the neighbours [a, m) and [m, b)) by the part of the tracked primes they
    // share and leaves in `left` the exponents of [a, b). The quotients' residues come from their words
    // and must agree with their operands'; a quotient that does not fails the residue check of [a, b).
    void cancel(ExactFloatR& RL, ExactFloatR& QR, Exponents& left, const Exponents& right, uint64_t a,
                uint64_t b) const;

    uint64_t subtree_terms() const { return subtree; }
    int prime_count() const { return count; }
    uint64_t prime(int i) const { return primes[i]; }

private:
    struct Progression {
        uint32_t residue;  // k = residue (mod prime) makes the factor a multiple of the prime
        uint32_t factor;   // index into terms
        uint32_t prime;    // index into primes
    };
    std::vector<TermFactor> terms;
    uint64_t primes[kMaxPrimes] = {};
    uint64_t inverses[kMaxPrimes] = {};  // of each prime modulo 2^64
    std::vector<uint64_t> powers;        // p, p^2, ... up to the largest power below 2^64, prime by prime
    uint16_t power_at[kMaxPrimes] = {};  // where each prime's powers start
    uint8_t max_power[kMaxPrimes] = {};
    std::vector<Progression> progressions;
    int count = 0;
    uint64_t subtree;
};

// x = x / g in place for an odd g of m <= n words (Hensel division from the low word up): the quotient
// takes the words 0 .. n - m, the words above are left 0. False when g does not divide x.
bool divide_exact_odd(uint64_t* x, uint64_t n, const uint64_t* g, uint64_t m);
// Both x and y divided by g at once (two independent borrow chains); x_ok and y_ok as divide_exact_odd's
// results. A number shorter than g is left as it was and not ok.
void divide_exact_odd2(uint64_t* x, uint64_t nx, uint64_t* y, uint64_t ny, const uint64_t* g, uint64_t m,
                       bool& x_ok, bool& y_ok);
