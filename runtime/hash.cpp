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

namespace {

// Words per block of the base hash: a block is a dot product with the powers b^0 .. b^31 in 128 bits (each
// term below 2^93, the block's sum below 2^98), so the only chain from block to block is one product and
// one reduction per 32 words. Blocks of 16 to 128 words ran at the same speed within the noise of a shared
// machine (a plain Horner loop, one chain of products, at an eighth of it).
constexpr size_t kBaseBlock = 32;

}  // namespace

void m61_hash_u32_base(uint64_t* out, uint64_t base, const uint32_t* words, size_t count, uint64_t seed) {
    const uint64_t b = m61_reduce(base);
    uint64_t h = reduce_seed(seed);
    // The words above the last full block, one at a time; h then stands above the blocks.
    const size_t blocks = count / kBaseBlock;
    for (size_t i = count; i-- > blocks * kBaseBlock;) h = m61_reduce(static_cast<unsigned __int128>(h) * b + words[i]);
    if (blocks == 0) {
        *out = h;
        return;
    }
    uint64_t power[kBaseBlock];
    power[0] = 1;
    for (size_t j = 1; j < kBaseBlock; j++) power[j] = m61_mul(power[j - 1], b);
    const uint64_t block_power = m61_mul(power[kBaseBlock - 1], b);
    for (size_t k = blocks; k-- > 0;) {
        const uint32_t* w = words + k * kBaseBlock;
        // h * b^32 < 2^122 and the dot product < 2^98: the sum stays below the 2^124 m61_reduce takes.
        unsigned __int128 even = static_cast<unsigned __int128>(h) * block_power, odd = 0;
        for (size_t j = 0; j < kBaseBlock; j += 2) {
            even += static_cast<unsigned __int128>(power[j]) * w[j];
            odd += static_cast<unsigned __int128>(power[j + 1]) * w[j + 1];
        }
        h = m61_reduce(even + odd);
    }
    *out = h;
}

uint64_t m61_pow_radix32(int64_t e) { return pow2_mod(32, e); }

uint64_t m61_pow_radix64(int64_t e) { return pow2_mod(3, e); }

uint64_t m61_word_power32(int64_t n) { return n == 0 ? 1 : m61_pow_radix32(n); }

uint64_t m61_word_power(int64_t n) { return n == 0 ? 1 : m61_pow_radix64(n); }
