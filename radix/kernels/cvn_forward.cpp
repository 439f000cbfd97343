// Forward-packed decimal words (19 digits each, the first most significant) to and from raw digits.
#include <cstdint>
#include <cstring>

#include "radix/kernels/cvn_decimal.h"
#include "radix/kernels/cvn_kernel_set.h"

namespace nb::NB_KERNEL_NS {

using cvn::U64x2;

namespace {

// The decimal number of the 8 raw digits at p (first most significant): neighbours merge into 2-, 4-
// and then 8-digit fields inside one integer, three multiplies in all. Exact for digit values 0..9.
inline uint64_t eight_digits(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);  // first digit in the low byte
    x = ((x * 10) + (x >> 8)) & 0x00FF00FF00FF00FFull;
    x = ((x * 100) + (x >> 16)) & 0x0000FFFF0000FFFFull;
    return ((x * 10000) + (x >> 32)) & 0xFFFFFFFFull;
}

inline uint64_t pack19(const char* p) {
    const uint64_t tail = uint64_t(uint8_t(p[16])) * 100 + uint64_t(uint8_t(p[17])) * 10 + uint8_t(p[18]);
    return eight_digits(p) * 100000000000ull + eight_digits(p + 8) * 1000 + tail;
}

template <bool Chars>
void unpack(char* out, const uint64_t* words, uint64_t word_count) {
    if constexpr (!cvn::kVectorSplit) {
        for (uint64_t k = 0; k < word_count; k++) cvn::word_digits(out + 19 * k, words[k], Chars ? '0' : 0);
        return;
    }
    uint64_t k = 0;
    for (; k + 2 <= word_count; k += 2, out += 38) {
        cvn::Digits19 d = cvn::split_word(U64x2::loadu(words + k));
        if constexpr (Chars) d = cvn::as_chars(d);
        cvn::store_lo(out, d);
        cvn::store_hi(out + 19, d);
    }
    if (k < word_count) {
        cvn::Digits19 d = cvn::split_word(U64x2::set1(words[k]));
        if constexpr (Chars) d = cvn::as_chars(d);
        cvn::store_lo(out, d);
    }
}

}  // namespace

void raw_to_u64_dec(uint64_t* words, const char* raw, uint64_t word_count) {
    uint64_t w = 0;
    for (; w + 4 <= word_count; w += 4, raw += 76) {
        const uint64_t a = pack19(raw), b = pack19(raw + 19), c = pack19(raw + 38), d = pack19(raw + 57);
        words[w] = a, words[w + 1] = b, words[w + 2] = c, words[w + 3] = d;
    }
    for (; w < word_count; w++, raw += 19) words[w] = pack19(raw);
}

void u64_to_raw_dec(char* raw, const uint64_t* words, uint64_t word_count) { unpack<false>(raw, words, word_count); }

void u64_to_str_dec(char* str, const uint64_t* words, uint64_t word_count) { unpack<true>(str, words, word_count); }

}  // namespace nb::NB_KERNEL_NS
