#pragma once
// Check values modulo the Mersenne prime p = 2^61 - 1.
//
// A word array w[0] (least significant) .. w[count-1] in radix R stands for N = sum w[i] * R^i. Its hash
// with seed s is (s * R^count + N) mod p: the seed is the hash of the more significant part that comes
// before the array, so hashing a number piece by piece from the top, each piece seeded with the result
// of the previous one, gives the hash of the whole. With seed 0 the hash is N mod p.
//
// Residues are unsigned 64-bit values in [0, p). Reduction uses 2^61 = 1 (mod p), so nothing divides.

#include <cstddef>
#include <cstdint>

constexpr uint64_t kM61 = 0x1fffffffffffffffull;

// Residue of a value below 2^124 (a product of two residues plus a 64-bit word fits): two folds of the
// bits above bit 61 onto the low bits, then one conditional subtraction.
inline uint64_t m61_reduce(unsigned __int128 x) {
    uint64_t r = static_cast<uint64_t>(x & kM61) + static_cast<uint64_t>(x >> 61);
    r = (r & kM61) + (r >> 61);
    return r >= kM61 ? r - kM61 : r;
}

// Products, sums and differences of residues in [0, p).
inline uint64_t m61_mul(uint64_t a, uint64_t b) {
    return m61_reduce(static_cast<unsigned __int128>(a) * b);
}
inline uint64_t m61_add(uint64_t a, uint64_t b) {
    const uint64_t s = a + b;
    return s >= kM61 ? s - kM61 : s;
}
inline uint64_t m61_sub(uint64_t a, uint64_t b) { return a >= b ? a - b : a + kM61 - b; }

// h * 2^32 + w mod p for h < p and a 32-bit w: the bits of h above bit 29 wrap round to the bottom.
inline uint64_t m61_step32(uint64_t h, uint64_t w) {
    const uint64_t r = ((h << 32) & kM61) + w + (h >> 29);
    return r >= kM61 ? r - kM61 : r;
}

// The hash of a few 64-bit words seeded with a residue h, inline for the numbers of the series leaves.
inline uint64_t m61_hash_u64_short(const uint64_t* words, size_t count, uint64_t h) {
    for (size_t i = count; i-- > 0;) h = m61_step32(m61_step32(h, words[i] >> 32), words[i] & 0xffffffffu);
    return h;
}

// *out = hash of count words with radix 2^32 (resp. 2^64), seeded with seed. An empty array stores the
// seed unchanged.
void m61_hash_u32(uint64_t* out, const uint32_t* words, size_t count, uint64_t seed);
void m61_hash_u64(uint64_t* out, const uint64_t* words, size_t count, uint64_t seed);

// The same with any radix; a 64-bit radix is first reduced modulo p. Words may be >= radix.
void m61_hash_u32_radix(uint64_t* out, uint32_t radix, const uint32_t* words, size_t count, uint64_t seed);
void m61_hash_u64_radix(uint64_t* out, uint64_t radix, const uint64_t* words, size_t count, uint64_t seed);

// The same with a 32-bit word array in a base b of 64 bits (reduced modulo p first): seed * b^count + sum
// w[i] b^i. Built for long arrays: blocks of 32 words are dot products with b^0 .. b^31 and only the blocks
// are chained (Horner in b^32), so the products overlap instead of waiting on each other: 11 GB/s on one
// core against 7 GB/s for m61_hash_u64 (bench_swap_stream_bench, saved_check_memory and hash_memory).
void m61_hash_u32_base(uint64_t* out, uint64_t base, const uint32_t* words, size_t count, uint64_t seed);

// (2^32)^e and (2^64)^e = 8^e mod p; negative exponents through the inverses 2^29 and 2^58.
uint64_t m61_pow_radix32(int64_t e);
uint64_t m61_pow_radix64(int64_t e);

// Scales the hash of a number whose lowest word sits at word position n (negative below the unit).
uint64_t m61_word_power32(int64_t n);
uint64_t m61_word_power(int64_t n);
