// Hexadecimal words to and from raw digits: one 64-bit word is 16 nibbles, the most significant first.
// Unpacking byte-swaps the word so its top byte comes first in memory, splits every byte into its two
// nibbles and interleaves them, sixteen digits in one vector store.
#include <cstdint>
#include <cstring>

#include "radix/kernels/cvn_kernel_set.h"
#include "runtime/simd/simd.h"

namespace nb::NB_KERNEL_NS {

using simd::U8x16;

namespace {

constexpr uint64_t kNibbles = 0x0F0F0F0F0F0F0F0Full;

// The 16 digit values of w, most significant first.
inline U8x16 nibbles(uint64_t w) {
    const uint64_t b = __builtin_bswap64(w);
    return unpacklo8(U8x16::from_u64((b >> 4) & kNibbles), U8x16::from_u64(b & kNibbles));
}

inline U8x16 hex_chars(U8x16 v) {
    return v + U8x16::set1(0x30) + (ge_u(v, U8x16::set1(10)) & U8x16::set1(39));
}

// The 8 nibbles (low 4 bits of each raw byte at p, first most significant) as one 32-bit number.
inline uint64_t eight_nibbles(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);  // first digit in the low byte
    x &= kNibbles;
    x = ((x << 4) | (x >> 8)) & 0x00FF00FF00FF00FFull;  // byte pairs, the first digit high
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    x = (x | (x >> 16)) & 0xFFFFFFFFull;                 // four bytes, the first pair lowest
    return __builtin_bswap32(uint32_t(x));
}

}  // namespace

void cdi_to_raw_hex(char* raw, const uint64_t* words, uint64_t word_count) {
    for (uint64_t k = 0; k < word_count; k++) nibbles(words[k]).storeu(raw + 16 * (word_count - 1 - k));
}

void u64_to_raw_hex(char* raw, const uint64_t* words, uint64_t word_count) {
    for (uint64_t k = 0; k < word_count; k++) nibbles(words[k]).storeu(raw + 16 * k);
}

void u64_to_str_hex(char* str, const uint64_t* words, uint64_t word_count) {
    for (uint64_t k = 0; k < word_count; k++) hex_chars(nibbles(words[k])).storeu(str + 16 * k);
}

void raw_to_u64_hex(uint64_t* words, const char* raw, uint64_t word_count) {
    for (uint64_t w = 0; w < word_count; w++, raw += 16) words[w] = (eight_nibbles(raw) << 32) | eight_nibbles(raw + 8);
}

}  // namespace nb::NB_KERNEL_NS
