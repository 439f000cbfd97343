#include "runtime/hash.h"

namespace {

inline uint64_t reduce_seed(uint64_t s) { return m61_reduce(s); }

// 2^(m·e) mod p: 2^61 ≡ 1, so only m·e mod 61 matters, and every power of two below 2^61 is reduced.
uint64_t pow2_mod(uint64_t m, int64_t e) {
    int64_t r = e % 61;
    if (r < 0) r += 61;
    return uint64_t(1) << ((m * uint64_t(r)) % 61);
}

}  // namespace

void m61_hash_u32(uint64_t* out, const uint32_t* words, size_t count, uint64_t seed) {
    if (count == 0) {
        *out = seed;
        return;
    }
    uint64_t h = reduce_seed(seed);
    for (size_t i = count; i-- > 0;) h = m61_step32(h, words[i]);
    *out = h;
}

namespace {

// Hash of words [0, n) with seed 0, four quarters hashed side by side (their chains are independent),
// then joined: each quarter above is worth 2^(64 * words below it).
uint64_t hash_u64_quarters(const uint64_t* w, size_t n) {
    const size_t q = n / 4;
    uint64_t h[4] = {0, 0, 0, 0};
    const uint64_t* base[4] = {w, w + q, w + 2 * q, w + 3 * q};
    for (size_t i = q; i-- > 0;)
        for (int c = 0; c < 4; c++) {
            h[c] = m61_step32(h[c], base[c][i] >> 32);
            h[c] = m61_step32(h[c], base[c][i] & 0xffffffffu);
        }
    // The words above the last full quarter belong to the top part.
    const uint64_t top = m61_hash_u64_short(w + 4 * q, n - 4 * q, 0);
    const uint64_t shift = pow2_mod(3, int64_t(q));
    uint64_t r = m61_add(m61_mul(top, shift), h[3]);
    for (int c = 2; c >= 0; c--) r = m61_add(m61_mul(r, shift), h[c]);
    return r;
}

}  // namespace

void m61_hash_u64(uint64_t* out, const uint64_t* words, size_t count, uint64_t seed) {
    if (count == 0) {
        *out = seed;
        return;
    }
    if (count >= 256) {
        // The seed stands above the top word.
        const uint64_t s = m61_mul(reduce_seed(seed), pow2_mod(3, int64_t(count % 61)));
        *out = m61_add(s, hash_u64_quarters(words, count));
        return;
    }
    *out = m61_hash_u64_short(words, count, reduce_seed(seed));
}

void m61_hash_u32_radix(uint64_t* out, uint32_t radix, const uint32_t* words, size_t count, uint64_t seed) {
    if (count == 0) {
        *out = seed;
        return;
    }
    uint64_t h = reduce_seed(seed);
    for (size_t i = count; i-- > 0;) h = m61_reduce(static_cast<unsigned __int128>(h) * radix + words[i]);
    *out = h;
}

void m61_hash_u64_radix(uint64_t* out, uint64_t radix, const uint64_t* words, size_t count, uint64_t seed) {
    if (count == 0) {
        *out = seed;
        return;
    }
    const uint64_t r = m61_reduce(radix);
    uint64_t h = reduce_seed(seed);
    for (size_t i = count; i-- > 0;) h = m61_reduce(static_cast<unsigned __int128>(h) * r + words[i]);
    *out = h;
}

uint64_t m61_pow_radix32(int64_t e) { return pow2_mod(32, e); }

uint64_t m61_pow_radix64(int64_t e) { return pow2_mod(3, e); }

uint64_t m61_word_power32(int64_t n) { return n == 0 ? 1 : m61_pow_radix32(n); }

uint64_t m61_word_power(int64_t n) { return n == 0 ? 1 : m61_pow_radix64(n); }
