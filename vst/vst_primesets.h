#pragma once
// The 24 prime sets (k primes below 2^48, odd factor): primes, roots of unity of order odd·2^max_log2 and
// the constants of the Chinese-remainder reconstruction, derived from the primes once on first use.

#include <cstdint>

struct vst_primeset_t {
    uint8_t count;
    uint8_t odd;
    uint8_t max_log2;
    const double* primes;           // k, descending
    const double* roots;            // k, balanced, exact order odd·2^max_log2
    const double* inv_2odd;         // k, (2·odd)^-1 mod p, balanced
    const double* crt_idempotents;  // k·k, row i = E_i in balanced base-2^48 digits, low first
    const double* crt_modulus;      // k, P in the same digits
    double crt_scale;               // -2^(48k)/P
};

// Slot 4·(k−3) + odd/2, k = 3 … 9; the four k = 3 slots are null.
inline constexpr int vst_primeset_slots = 28;
const vst_primeset_t* const* vst_primeset_table();
inline int vst_primeset_slot(int k, int odd) { return 4 * (k - 3) + odd / 2; }

// Modular helpers on exact 64-bit residues (table setup and tests).
uint64_t vst_mulmod_u64(uint64_t a, uint64_t b, uint64_t p);
uint64_t vst_powmod_u64(uint64_t a, uint64_t e, uint64_t p);
