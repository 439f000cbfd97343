/*
 * Derives the constants of each prime set from a compact table of exponents and multipliers. The
 * first call to vst_primeset_table constructs one static Storage, whose build finds the roots and
 * inverses prime by prime while multiplying up the product P, then uses the finished P for the
 * reconstruction constants. Exact integers serve throughout, and results become doubles only when
 * stored; the scale alone is a rounded quotient.
 */
#include "vst/vst_primesets.h"

#include <cmath>
#include <vector>

namespace {

struct PrimeSpec {
    uint32_t m;
    uint32_t e;
};

// odd·2^max_log2 has to divide p − 1 for each prime of the row, or no root of that order exists.
// For {15, 44} with odd = 3 and max_log2 = 41 the quotient is 40.
struct SetSpec {
    int k, odd, max_log2;
    PrimeSpec primes[9];
};

// Each prime is m·2^e + 1.
const SetSpec kSets[24] = {
    {4, 1, 43, {{15, 44}, {29, 43}, {11, 43}, {9, 43}}},
    {4, 3, 41, {{15, 44}, {99, 41}, {39, 42}, {9, 43}}},
    {4, 5, 39, {{495, 39}, {15, 44}, {205, 40}, {375, 39}}},
    {4, 7, 39, {{49, 42}, {371, 39}, {189, 39}, {21, 41}}},
    {5, 1, 42, {{15, 44}, {29, 43}, {49, 42}, {39, 42}, {11, 43}}},
    {5, 3, 39, {{495, 39}, {15, 44}, {477, 39}, {99, 41}, {375, 39}}},
    {5, 5, 39, {{495, 39}, {15, 44}, {205, 40}, {375, 39}, {165, 39}}},
    {5, 7, 38, {{987, 38}, {847, 38}, {49, 42}, {371, 39}, {595, 38}}},
    {6, 1, 42, {{15, 44}, {29, 43}, {49, 42}, {39, 42}, {11, 43}, {9, 43}}},
    {6, 3, 39, {{495, 39}, {15, 44}, {477, 39}, {99, 41}, {375, 39}, {369, 39}}},
    {6, 5, 39, {{495, 39}, {15, 44}, {205, 40}, {375, 39}, {165, 39}, {135, 39}}},
    {6, 7, 38, {{987, 38}, {847, 38}, {49, 42}, {371, 39}, {595, 38}, {189, 39}}},
    {7, 1, 41, {{15, 44}, {29, 43}, {99, 41}, {49, 42}, {39, 42}, {11, 43}, {9, 43}}},
    {7, 3, 39, {{495, 39}, {15, 44}, {477, 39}, {99, 41}, {375, 39}, {369, 39}, {39, 42}}},
    {7, 5, 38, {{495, 39}, {15, 44}, {955, 38}, {885, 38}, {205, 40}, {375, 39}, {685, 38}}},
    {7, 7, 38, {{987, 38}, {847, 38}, {49, 42}, {371, 39}, {595, 38}, {189, 39}, {259, 38}}},
    {8, 1, 40, {{15, 44}, {29, 43}, {205, 40}, {99, 41}, {49, 42}, {39, 42}, {103, 40}, {97, 40}}},
    {8, 3, 39, {{495, 39}, {15, 44}, {477, 39}, {99, 41}, {375, 39}, {369, 39}, {39, 42}, {291, 39}}},
    {8, 5, 38, {{495, 39}, {15, 44}, {955, 38}, {885, 38}, {205, 40}, {375, 39}, {685, 38}, {595, 38}}},
    {8, 7, 37, {{987, 38}, {1701, 37}, {847, 38}, {49, 42}, {371, 39}, {1379, 37}, {1295, 37}, {1281, 37}}},
    {9, 1, 40, {{15, 44}, {29, 43}, {205, 40}, {99, 41}, {49, 42}, {39, 42}, {103, 40}, {97, 40}, {11, 43}}},
    {9, 3, 39, {{495, 39}, {15, 44}, {477, 39}, {99, 41}, {375, 39}, {369, 39}, {39, 42}, {291, 39}, {189, 39}}},
    {9, 5, 38, {{495, 39}, {15, 44}, {955, 38}, {885, 38}, {205, 40}, {375, 39}, {685, 38}, {595, 38}, {505, 38}}},
    {9, 7, 37,
     {{987, 38}, {1701, 37}, {847, 38}, {49, 42}, {371, 39}, {1379, 37}, {1295, 37}, {1281, 37}, {595, 38}}},
};

// Little-endian 64-bit limbs, enough for the product of nine 48-bit primes.
using Big = std::vector<uint64_t>;

// The result is one limb longer than a even when that limb is zero; the other helpers accept
// leading zero limbs.
Big big_mul_small(const Big& a, uint64_t b) {
    Big r(a.size() + 1, 0);
    unsigned __int128 c = 0;
    for (size_t i = 0; i < a.size(); i++) {
        c += static_cast<unsigned __int128>(a[i]) * b;
        r[i] = static_cast<uint64_t>(c);
        c >>= 64;
    }
    r[a.size()] = static_cast<uint64_t>(c);
    return r;
}

// The remainder stays below p, so shifting it up by one limb fits in 128 bits.
uint64_t big_mod_small(const Big& a, uint64_t p) {
    unsigned __int128 r = 0;
    for (size_t i = a.size(); i-- > 0;) r = ((r << 64) | a[i]) % p;
    return static_cast<uint64_t>(r);
}

Big big_div_small(const Big& a, uint64_t p) {
    Big q(a.size(), 0);
    unsigned __int128 r = 0;
    for (size_t i = a.size(); i-- > 0;) {
        r = (r << 64) | a[i];
        q[i] = static_cast<uint64_t>(r / p);
        r %= p;
    }
    return q;
}

// Bits past the end of a read as zero, so callers need not check the length.
uint64_t big_bits(const Big& a, int pos, int width) {
    uint64_t v = 0;
    for (int b = 0; b < width; b++) {
        int i = pos + b;
        if (size_t(i / 64) < a.size() && ((a[i / 64] >> (i % 64)) & 1)) v |= uint64_t(1) << b;
    }
    return v;
}

// k balanced digits of base 2^48, least significant first; the top digit takes what is left.
void balanced_digits(double* out, const Big& a, int k) {
    // A digit of 2^47 or more drops by 2^48 and carries 1 upward: a low digit of 2^48 − 1 becomes
    // −1 with a carry.
    int64_t carry = 0;
    for (int j = 0; j < k; j++) {
        int64_t d = static_cast<int64_t>(big_bits(a, 48 * j, 48)) + carry;
        carry = 0;
        if (j + 1 < k && d >= (int64_t(1) << 47)) {
            d -= int64_t(1) << 48;
            carry = 1;
        }
        if (j + 1 == k) d += static_cast<int64_t>(big_bits(a, 48 * k, 64)) << 48;
        out[j] = static_cast<double>(d);
    }
}

// For p = 17, 8 stays 8 and 9 becomes −8.
double balanced(uint64_t x, uint64_t p) { return x > p / 2 ? double(x) - double(p) : double(x); }

// odd is 1, 3, 5 or 7, so 2 and odd are the only prime factors of order; ruling out order / 2 and
// order / odd proves the order exact.
bool has_order(uint64_t r, uint64_t order, int odd, uint64_t p) {
    if (vst_powmod_u64(r, order, p) != 1 || vst_powmod_u64(r, order / 2, p) == 1) return false;
    return odd == 1 || vst_powmod_u64(r, order / uint64_t(odd), p) != 1;
}

struct Storage {
    vst_primeset_t records[24];
    // Four arrays of nine (primes, roots, inverses, modulus) come before up to 9·9 idempotent
    // digits. The records point into this storage, so a copied Storage would still refer to the
    // original.
    double values[24][9 * 4 + 81];
    const vst_primeset_t* table[vst_primeset_slots] = {};

    Storage() {
        for (int s = 0; s < 24; s++) build(s);
    }

    void build(int s) {
        const SetSpec& spec = kSets[s];
        const int k = spec.k;
        double* primes = values[s];
        double* roots = primes + 9;
        double* inv2 = roots + 9;
        double* modulus = inv2 + 9;
        double* idem = modulus + 9;
        const uint64_t order = uint64_t(spec.odd) << spec.max_log2;
        Big P{1};
        for (int i = 0; i < k; i++) {
            const uint64_t p = (uint64_t(spec.primes[i].m) << spec.primes[i].e) + 1;
            primes[i] = double(p);
            uint64_t r = 0;
            // Any g to the power (p − 1)/order has an order dividing the wanted one, so the search
            // only has to find a g that reaches it.
            for (uint64_t g = 2;; g++) {
                r = vst_powmod_u64(g, (p - 1) / order, p);
                if (has_order(r, order, spec.odd, p)) break;
            }
            roots[i] = balanced(r, p);
            // By Fermat's little theorem the power p − 2 is the inverse modulo the prime p.
            inv2[i] = balanced(vst_powmod_u64(2 * uint64_t(spec.odd) % p, p - 2, p), p);
            P = big_mul_small(P, p);
        }
        balanced_digits(modulus, P, k);
        for (int i = 0; i < k; i++) {
            const uint64_t p = uint64_t(primes[i]);
            // Mi is divisible by the other primes, and y is its inverse modulo p, so Mi·y is 1
            // modulo p and 0 modulo the others. With primes 3 and 5, the entry for 5 is 3·2 = 6.
            Big Mi = big_div_small(P, p);
            uint64_t y = vst_powmod_u64(big_mod_small(Mi, p), p - 2, p);
            balanced_digits(idem + i * k, big_mul_small(Mi, y), k);
        }
        long double Pl = 0;
        for (size_t i = P.size(); i-- > 0;) Pl = Pl * 18446744073709551616.0L + (long double)P[i];
        vst_primeset_t& rec = records[s];
        rec = {uint8_t(k), uint8_t(spec.odd), uint8_t(spec.max_log2), primes, roots, inv2, idem, modulus,
               static_cast<double>(-std::ldexp(1.0L, 48 * k) / Pl)};
        table[vst_primeset_slot(k, spec.odd)] = &rec;
    }
};

}  // namespace

uint64_t vst_mulmod_u64(uint64_t a, uint64_t b, uint64_t p) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % p);
}

// Starting from 1 % p makes the result 0 for p = 1, even when e is 0.
uint64_t vst_powmod_u64(uint64_t a, uint64_t e, uint64_t p) {
    uint64_t r = 1 % p;
    a %= p;
    while (e) {
        if (e & 1) r = vst_mulmod_u64(r, a, p);
        a = vst_mulmod_u64(a, a, p);
        e >>= 1;
    }
    return r;
}

const vst_primeset_t* const* vst_primeset_table() {
    // Initialisation of a local static runs once even with concurrent first callers, and the table
    // then stays valid until program exit.
    static const Storage storage;
    return storage.table;
}
