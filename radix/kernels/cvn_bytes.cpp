// Byte-parallel digit character <-> value kernels. No branch per digit: invalid characters set bytes of
// a compare mask OR-ed together and tested once at the end.
#include "radix/kernels/cvn_kernel_set.h"

#include <cstring>

#include "radix/cvn_portable.h"
#include "runtime/simd/simd.h"

namespace nb::NB_KERNEL_NS {

using simd::U8x16;

namespace {

// Masks for swar_add: only the low 7 bits of each byte are added, so with k bytes up to 0x80 no
// carry reaches the next byte, and the top bit is put back by XOR. For k = 0x30 the largest sum is
// 0x7F + 0x30 = 0xAF.
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// Byte-wise x + k (mod 256 in every byte) within one 64-bit integer.
inline uint64_t swar_add(uint64_t x, uint64_t k) { return ((x & kLow7) + k) ^ (x & kHigh); }

// Unaligned prefix of the character kernels: single bytes until buffer is 16-byte aligned (or ends).
inline uint64_t head_bytes(const char* buffer, uint64_t n) {
    // An address ending in 5 needs 16 - 5 = 11 single bytes; with n = 7 the result is capped at 7.
    const uint64_t mis = reinterpret_cast<uintptr_t>(buffer) & 15u;
    const uint64_t head = mis ? 16 - mis : 0;
    return head < n ? head : n;
}

// c - 0x30 per byte; bad gets 0xFF bytes where c is not "0".."9".
inline U8x16 dec_value(U8x16 c, U8x16& bad) {
    // The subtraction wraps, so one unsigned compare catches both sides: "/" (0x2F) becomes 0xFF
    // and ":" (0x3A) becomes 10.
    const U8x16 v = c - U8x16::set1(0x30);
    bad = bad | ge_u(v, U8x16::set1(10));
    return v;
}

// "0".."9" -> 0..9, "a".."f" -> 10..15 (c - 0x30, less 39 above "9"); bad where neither.
inline U8x16 hex_value(U8x16 c, U8x16& bad) {
    const U8x16 v = c - U8x16::set1(0x30);
    const U8x16 letter_off = c - U8x16::set1(0x61);
    // A byte is bad only if it fails both ranges. Upper case is refused: "A" gives 0x11 as a digit
    // and 0xE0 as a letter offset.
    bad = bad | (ge_u(v, U8x16::set1(10)) & ge_u(letter_off, U8x16::set1(6)));
    // "f" is 0x66: 102 - 48 - 39 = 15.
    return v - (ge_u(c, U8x16::set1(0x3A)) & U8x16::set1(39));
}

// Adds 39 only from 10 up, the gap between "9" + 1 and "a": 15 + 48 + 39 = 102, which is "f".
// Values above 15 are not detected.
inline U8x16 hex_char(U8x16 v) { return v + U8x16::set1(0x30) + (ge_u(v, U8x16::set1(10)) & U8x16::set1(39)); }

// Scalar twin of dec_value for the bytes around the vector blocks; it rewrites an invalid byte
// too, and returns true for it.
inline bool dec_byte(char& b) {
    const unsigned char c = static_cast<unsigned char>(b);
    b = char(c - 0x30);
    return uint8_t(c - 0x30) > 9;
}

inline bool hex_byte(char& b) {
    // Unsigned, so that bytes from 0x80 up compare above 0x39 and take the same branch as in
    // hex_value.
    const unsigned char c = static_cast<unsigned char>(b);
    const bool bad = uint8_t(c - 0x30) > 9 && uint8_t(c - 0x61) > 5;
    b = char(c > 0x39 ? c - 0x30 - 39 : c - 0x30);
    return bad;
}

// Converts in place and returns true if any byte was invalid. Single bytes lead up to a 16-byte
// boundary, aligned blocks follow, and single bytes finish. With n = 100 and an address ending in
// 5: 11 head bytes, two 32-byte steps to 75, one 16-byte step to 91, then 9 tail bytes.
template <class Value, class Byte>
bool str_to_raw(char* buffer, uint64_t n, Value value, Byte byte) {
    bool bad_tail = false;
    const uint64_t head = head_bytes(buffer, n);
    for (uint64_t i = 0; i < head; i++) bad_tail |= byte(buffer[i]);
    U8x16 bad = U8x16::zero();
    uint64_t i = head;
    for (; i + 32 <= n; i += 32) {
        value(U8x16::load(buffer + i), bad).store(buffer + i);
        value(U8x16::load(buffer + i + 16), bad).store(buffer + i + 16);
    }
    for (; i + 16 <= n; i += 16) value(U8x16::load(buffer + i), bad).store(buffer + i);
    for (; i < n; i++) bad_tail |= byte(buffer[i]);
    // Vector and scalar findings are kept apart until here, so the loops never branch on a digit.
    return any(bad) | bad_tail;
}

bool str_to_raw_dec(char* buffer, uint64_t n) {
    return str_to_raw(buffer, n, dec_value, dec_byte);
}

bool str_to_raw_hex(char* buffer, uint64_t n) {
    return str_to_raw(buffer, n, hex_value, hex_byte);
}

void raw_to_str_dec(char* buffer, uint64_t n) {
    // Input must already be values 0 to 9, since nothing is checked. Any alignment will do, and
    // the tail shrinks by halves: n = 93 goes 64, 16, 8, 4, 1.
    const U8x16 zero_char = U8x16::set1(0x30);
    uint64_t i = 0;
    for (; i + 64 <= n; i += 64)
        for (int b = 0; b < 64; b += 16) (U8x16::loadu(buffer + i + b) + zero_char).storeu(buffer + i + b);
    for (; i + 16 <= n; i += 16) (U8x16::loadu(buffer + i) + zero_char).storeu(buffer + i);
    constexpr uint64_t kZeros = 0x3030303030303030ull;
    if (i + 8 <= n) {
        uint64_t x;
        std::memcpy(&x, buffer + i, 8);
        x = swar_add(x, kZeros);
        std::memcpy(buffer + i, &x, 8);
        i += 8;
    }
    if (i + 4 <= n) {
        uint32_t x;
        std::memcpy(&x, buffer + i, 4);
        // The 4 bytes widen to 64 bits, the unused upper half turns into 0x30 bytes, and the cast
        // drops it.
        x = uint32_t(swar_add(x, kZeros));
        std::memcpy(buffer + i, &x, 4);
        i += 4;
    }
    for (; i < n; i++) buffer[i] = char(buffer[i] + 0x30);
}

void raw_to_str_hex(char* buffer, uint64_t n) {
    uint64_t i = 0;
    for (; i + 64 <= n; i += 64)
        for (int b = 0; b < 64; b += 16) hex_char(U8x16::loadu(buffer + i + b)).storeu(buffer + i + b);
    for (; i + 16 <= n; i += 16) hex_char(U8x16::loadu(buffer + i)).storeu(buffer + i);
    for (; i < n; i++) {
        const unsigned char v = static_cast<unsigned char>(buffer[i]);
        // 0x57 is 0x30 + 39, as in hex_char: 10 becomes 0x61, "a".
        buffer[i] = char(v < 10 ? v + 0x30 : v + 0x57);
    }
}

}  // namespace

// Declared outside the unnamed namespace but inside the per-level one, so the table below binds to
// the definitions of its own level.
void cdi_to_raw_dec(char* raw, const uint64_t* words, uint64_t word_count);  // cvn_reverse.cpp
void raw_to_u64_dec(uint64_t* words, const char* raw, uint64_t word_count);  // cvn_forward.cpp
void u64_to_raw_dec(char* raw, const uint64_t* words, uint64_t word_count);
void u64_to_str_dec(char* str, const uint64_t* words, uint64_t word_count);
void cdi_to_raw_hex(char* raw, const uint64_t* words, uint64_t word_count);  // cvn_hex.cpp
void raw_to_u64_hex(uint64_t* words, const char* raw, uint64_t word_count);
void u64_to_raw_hex(char* raw, const uint64_t* words, uint64_t word_count);
void u64_to_str_hex(char* str, const uint64_t* words, uint64_t word_count);

// The level without SSE4.1 (the SSE3 build) packs and unpacks words with the portable kernels of
// radix/cvn_portable.h.
extern const CvnKernelSet cvn_kernels;
// Entries are positional, so both lists must keep the member order of CvnKernelSet. The four
// character kernels and raw_to_u64_hex are the same in both; the other seven differ.
const CvnKernelSet cvn_kernels = simd::kNativeRound ? CvnKernelSet{
    &str_to_raw_dec, &str_to_raw_hex, &raw_to_str_dec, &raw_to_str_hex, &cdi_to_raw_dec,
    &raw_to_u64_dec, &u64_to_raw_dec, &u64_to_str_dec,
    &cdi_to_raw_hex, &raw_to_u64_hex, &u64_to_raw_hex, &u64_to_str_hex,
} : CvnKernelSet{
    &str_to_raw_dec, &str_to_raw_hex, &raw_to_str_dec, &raw_to_str_hex, &CVN_cdi_to_raw_dec_Default,
    &CVN_raw_to_u64_dec_SSE2, &CVN_u64_to_raw_dec_Default, &CVN_u64_to_str_dec_Default,
    &CVN_cdi_to_raw_hex_Default, &raw_to_u64_hex, &CVN_u64_to_raw_hex_Default, &CVN_u64_to_str_hex_Default,
};

}  // namespace nb::NB_KERNEL_NS
