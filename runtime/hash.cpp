#include "runtime/hash.h"

namespace {

// h * 2^32 + w mod p for h < p and a 32-bit w: the bits of h above bit 29 wrap round to the bottom.
inline uint64_t step32(uint64_t h, uint64_t w) {
    const uint64_t r = ((h << 32) & kM61) + w + (h >> 29);
    return r >= kM61 ? r - kM61 : r;
}

inline uint64_t reduce_seed(uint64_t s) { return m61_reduce(s); }

uint64_t pow_mod(uint64_t base, uint64_t inverse, int64_t e) {
    if (e == 0) return 1;
    uint64_t b = base;
    uint64_t n = static_cast<uint64_t>(e);
    if (e < 0) {
        b = inverse;
        n = 0 - n;  // also right for the most negative exponent
    }
    int top = 63;
    while (((n >> top) & 1) == 0) --top;
    uint64_t r = b;
    for (int bit = top - 1; bit >= 0; --bit) {
        r = m61_mul(r, r);
        if ((n >> bit) & 1) r = m61_mul(r, b);
    }
    return r;
}

}  // namespace

void m61_hash_u32(uint64_t* out, const uint32_t* words, size_t count, uint64_t seed) {
    if (count == 0) {
        *out = seed;
        return;
    }
    uint64_t h = reduce_seed(seed);
    for (size_t i = count; i-- > 0;) h = step32(h, words[i]);
    *out = h;
}

void m61_hash_u64(uint64_t* out, const uint64_t* words, size_t count, uint64_t seed) {
    if (count == 0) {
        *out = seed;
        return;
    }
    uint64_t h = reduce_seed(seed);
    for (size_t i = count; i-- > 0;) {
        h = step32(h, words[i] >> 32);
        h = step32(h, words[i] & 0xffffffffu);
    }
    *out = h;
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

uint64_t m61_pow_radix32(int64_t e) { return pow_mod(uint64_t(1) << 32, uint64_t(1) << 29, e); }

uint64_t m61_pow_radix64(int64_t e) { return pow_mod(8, uint64_t(1) << 58, e); }

uint64_t m61_word_power32(int64_t n) { return n == 0 ? 1 : m61_pow_radix32(n); }

uint64_t m61_word_power(int64_t n) { return n == 0 ? 1 : m61_pow_radix64(n); }
