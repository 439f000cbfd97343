#pragma once
// Arithmetic modulo one prime p of the integer NTT, 2^62 < p < 2^63, in the scalar form the set-up code
// uses. A factor w < p is stored with its quotient w' = floor(w·2^64/p) (a pair), so a product by it is
// the Shoup product: q = floor(a·w'/2^64), r = a·w - q·p in [0, 2p) for any 64-bit a, then one
// conditional subtraction. Quotients of new factors come from the 128-bit reciprocal floor(2^128/p),
// never from a division.

#include <cstdint>

struct ntt64_pair_t {
    uint64_t value;
    uint64_t quot;  // floor(value·2^64 / p)
};

// recip_hi·2^64 + recip_lo = floor(2^128/p); recip_hi is 2 or 3 for these primes.
void ntt64_reciprocal_constants(uint64_t& recip_lo, uint64_t& recip_hi, uint64_t p);

// The constants a scalar product needs.
struct ntt64_scalar_mod_t {
    uint64_t p, neg_p, recip_lo, recip_hi;

    static ntt64_scalar_mod_t of(uint64_t p) {
        ntt64_scalar_mod_t m{p, 0 - p, 0, 0};
        ntt64_reciprocal_constants(m.recip_lo, m.recip_hi, p);
        return m;
    }

    // v - p when v >= p (signed test, exact below 2p).
    uint64_t reduce(uint64_t v) const { return int64_t(v - p) >= 0 ? v - p : v; }

    // floor(x·2^64/p) for x < p: the estimate is exact or one less; its remainder tells which.
    uint64_t quotient(uint64_t x) const {
        const uint64_t q0 = uint64_t((unsigned __int128)x * recip_lo >> 64) + x * recip_hi;
        return q0 * neg_p >= p ? q0 + 1 : q0;
    }
    ntt64_pair_t pair(uint64_t w) const { return {w, quotient(w)}; }

    // a·w mod p for any 64-bit a, reduced.
    uint64_t mul(uint64_t a, ntt64_pair_t w) const {
        const uint64_t q = uint64_t((unsigned __int128)a * w.quot >> 64);
        return reduce(a * w.value + q * neg_p);
    }
    uint64_t mul(uint64_t a, uint64_t w) const { return mul(a, pair(w)); }
    // w^e by squarings and products; w^0 = 1 (also for w = 0).
    uint64_t pow(ntt64_pair_t w, uint64_t e) const;
};
