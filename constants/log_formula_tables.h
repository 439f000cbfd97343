#pragma once
// Read-only tables of the Log(n) formula generator: the primes 2..251, the known formulas, the base
// sets and the single-prime ArcCoth terms, each in a primary and a secondary family. The base-set rows
// and the prime-term coefficients follow from the arguments alone and are derived once at first use.

#include <cstdint>
#include <vector>

inline constexpr int kLogPrimeCount = 54;
extern const uint64_t kLogPrimes[kLogPrimeCount];  // 2, 3, 5, ..., 251

struct KnownLogFormula {
    uint64_t n;
    uint32_t terms;
    uint64_t x[10];
    int64_t c[10];
};

// A base set of m arguments; row[i] expresses (ln prime[i]) / 2 = sum row[i][j] * ArcCoth(x[j]).
struct LogBaseSet {
    int m = 0;
    uint64_t x[8] = {};
    int64_t row[8][8] = {};
};

// ln p = c * ArcCoth(x) + sum d * (ln q) / 2 over the auxiliary primes q (ascending).
struct PrimeTermRow {
    uint64_t p = 0;
    uint64_t x = 0;
    int64_t c = 0;
    int aux_count = 0;
    uint64_t aux[8] = {};
    int64_t d[8] = {};
    uint64_t largest_aux() const { return aux_count ? aux[aux_count - 1] : 0; }
};

struct LogTableFamily {
    const KnownLogFormula* known;
    int known_count;
    LogBaseSet base[9];              // index m = 4..8
    std::vector<PrimeTermRow> rows;  // sorted by p, then x
};

// The primary (secondary = false) or secondary family.
const LogTableFamily& log_table_family(bool secondary);

// Exponents of the first prime_count primes in v; returns the cofactor left over.
uint64_t factor_small(uint64_t v, int prime_count, int exponents[kLogPrimeCount]);
