#pragma once
// Sixteen byte lanes in one SSE2 register (VEX-encoded when the level has AVX), for the digit kernels.
// Arithmetic wraps per byte; compares give masks of all-ones (0xFF) or zero bytes.

#include <emmintrin.h>
#include <cstdint>

namespace nb::NB_KERNEL_NS::simd {

struct U8x16 {
    static constexpr int lanes = 16;
    __m128i v;

    static U8x16 load(const void* p) { return {_mm_load_si128(static_cast<const __m128i*>(p))}; }
    static U8x16 loadu(const void* p) { return {_mm_loadu_si128(static_cast<const __m128i*>(p))}; }
    void store(void* p) const { _mm_store_si128(static_cast<__m128i*>(p), v); }
    void storeu(void* p) const { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static U8x16 set1(uint8_t x) { return {_mm_set1_epi8(char(x))}; }
    static U8x16 zero() { return {_mm_setzero_si128()}; }
    // x in the low 8 bytes (its least significant byte first), zero above.
    static U8x16 from_u64(uint64_t x) { return {_mm_cvtsi64_si128(int64_t(x))}; }

    friend U8x16 operator&(U8x16 a, U8x16 b) { return {_mm_and_si128(a.v, b.v)}; }
    friend U8x16 operator|(U8x16 a, U8x16 b) { return {_mm_or_si128(a.v, b.v)}; }
    friend U8x16 operator+(U8x16 a, U8x16 b) { return {_mm_add_epi8(a.v, b.v)}; }
    friend U8x16 operator-(U8x16 a, U8x16 b) { return {_mm_sub_epi8(a.v, b.v)}; }
    // Unsigned a >= b per byte (a == max(a, b)).
    friend U8x16 ge_u(U8x16 a, U8x16 b) { return {_mm_cmpeq_epi8(_mm_max_epu8(a.v, b.v), a.v)}; }
    // The low 8 bytes of a and b interleaved: a0 b0 a1 b1 ... a7 b7.
    friend U8x16 unpacklo8(U8x16 a, U8x16 b) { return {_mm_unpacklo_epi8(a.v, b.v)}; }
    // Whether any byte has its top bit set (a mask holds a set byte).
    friend bool any(U8x16 m) { return _mm_movemask_epi8(m.v) != 0; }
};

}  // namespace nb::NB_KERNEL_NS::simd
