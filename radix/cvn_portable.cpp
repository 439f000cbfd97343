// Portable digit kernels: hexadecimal by nibble spreading inside a 64-bit register (no division),
// decimal by division by 10 and the two constants 10^17 and 10^18; two words per step.
#include "radix/cvn_portable.h"

#include <cstring>

namespace {

void store8(char* p, uint64_t x) { std::memcpy(p, &x, 8); }

// The 8 nibbles of v, one per byte, most significant first in memory: the 16-bit halves, then the bytes,
// then the nibbles trade places.
uint64_t spread_nibbles(uint32_t v) {
    uint64_t x = (uint64_t(v) >> 16) | (uint64_t(v & 0xFFFF) << 32);
    x = ((x & 0x000000FF000000FFull) << 16) | ((x & 0x0000FF000000FF00ull) >> 8);
    x = ((x & 0x000F000F000F000Full) << 8) | ((x & 0x00F000F000F000F0ull) >> 4);
    return x;
}

// Digit values 0 … 15 to "0" … "9", "a" … "f" in all 8 bytes: v + '0' + 39·(v > 9).
uint64_t to_chars(uint64_t x) {
    const uint64_t letters = ((x + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4;
    return x + 0x3030303030303030ull + letters * 39;
}

void hex16(char* out, uint64_t w, bool text) {
    const uint64_t hi = spread_nibbles(uint32_t(w >> 32)), lo = spread_nibbles(uint32_t(w));
    store8(out, text ? to_chars(hi) : hi);
    store8(out + 8, text ? to_chars(lo) : lo);
}

// 19 digits of w < 10^19: the last 17 by division by 10, then w / 10^18 and (w / 10^17) − 10·(w / 10^18).
void dec19(char* out, uint64_t w, char zero) {
    uint64_t q = w;
    for (int i = 18; i >= 2; i--) {
        out[i] = char(q % 10 + uint64_t(zero));
        q /= 10;
    }
    const uint64_t d0 = w / 1000000000000000000ull, d01 = w / 100000000000000000ull;
    out[0] = char(d0 + uint64_t(zero));
    out[1] = char(d01 - 10 * d0 + uint64_t(zero));
}

// 9 digits of w < 10^9: 7 by division, then w / 10^8 and (w / 10^7) mod 10.
void dec9(char* out, uint32_t w) {
    uint32_t q = w;
    for (int i = 8; i >= 2; i--) {
        out[i] = char(q % 10);
        q /= 10;
    }
    out[0] = char(w / 100000000);
    out[1] = char(w / 10000000 % 10);
}

// X·10^11 + Y·10^3 + Z from the 8-, 8- and 3-digit fields, each built in 32-bit arithmetic.
uint64_t digits19(const char* d) {
    auto field = [](const char* p, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) v = v * 10 + uint32_t(int32_t(static_cast<signed char>(p[i])));
        return v;
    };
    return uint64_t(field(d, 8)) * 100000000000ull + uint64_t(field(d + 8, 8)) * 1000 + field(d + 16, 3);
}

// Forward order: word i at position i; two words per step, then the odd one.
template <int Digits, class Word, class Fn>
void forward_words(char* out, const Word* words, uint64_t count, Fn one) {
    uint64_t i = 0;
    for (; i + 2 <= count; i += 2) {
        one(out + i * Digits, words[i]);
        one(out + (i + 1) * Digits, words[i + 1]);
    }
    if (i < count) one(out + i * Digits, words[i]);
}

// Reverse order: from the end of the output backwards, the least significant word last in it.
template <int Digits, class Word, class Fn>
void reverse_words(char* out, const Word* words, uint64_t count, Fn one) {
    char* p = out + count * Digits;
    uint64_t i = 0;
    for (; i + 2 <= count; i += 2) {
        one(p - Digits, words[i]);
        one(p - 2 * Digits, words[i + 1]);
        p -= 2 * Digits;
    }
    if (i < count) one(p - Digits, words[i]);
}

}  // namespace

void CVN_raw_to_u64_dec_SSE2(uint64_t* words, const char* digits, uint64_t count) {
    uint64_t i = 0;
    for (; i + 2 <= count; i += 2) {
        words[i] = digits19(digits + 19 * i);
        words[i + 1] = digits19(digits + 19 * (i + 1));
    }
    if (i < count) words[i] = digits19(digits + 19 * i);
}

void CVN_u64_to_raw_hex_Default(char* digits, const uint64_t* words, uint64_t count) {
    forward_words<16>(digits, words, count, [](char* p, uint64_t w) { hex16(p, w, false); });
}
void CVN_u64_to_str_hex_Default(char* chars, const uint64_t* words, uint64_t count) {
    forward_words<16>(chars, words, count, [](char* p, uint64_t w) { hex16(p, w, true); });
}
void CVN_u64_to_raw_dec_Default(char* digits, const uint64_t* words, uint64_t count) {
    forward_words<19>(digits, words, count, [](char* p, uint64_t w) { dec19(p, w, 0); });
}
void CVN_u64_to_str_dec_Default(char* chars, const uint64_t* words, uint64_t count) {
    forward_words<19>(chars, words, count, [](char* p, uint64_t w) { dec19(p, w, '0'); });
}

void CVN_cdi_to_raw_hex32_Default(char* digits, const uint32_t* words, uint64_t count) {
    reverse_words<8>(digits, words, count, [](char* p, uint32_t w) { store8(p, spread_nibbles(w)); });
}
void CVN_cdi_to_raw_hex_Default(char* digits, const uint64_t* words, uint64_t count) {
    reverse_words<16>(digits, words, count, [](char* p, uint64_t w) { hex16(p, w, false); });
}
void CVN_cdi_to_raw_dec32_Default(char* digits, const uint32_t* words, uint64_t count) {
    reverse_words<9>(digits, words, count, [](char* p, uint32_t w) { dec9(p, w); });
}
void CVN_cdi_to_raw_dec_Default(char* digits, const uint64_t* words, uint64_t count) {
    reverse_words<19>(digits, words, count, [](char* p, uint64_t w) { dec19(p, w, 0); });
}
