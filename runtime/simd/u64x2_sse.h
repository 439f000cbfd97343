#pragma once
// Two 64-bit integer lanes in one SSE2 register (VEX-encoded when the level has AVX).

#include <emmintrin.h>
#include <cstdint>

namespace nb::NB_KERNEL_NS::simd {

struct U64x2 {
    static constexpr int lanes = 2;
    __m128i v;

    static U64x2 load(const void* p) { return {_mm_load_si128(static_cast<const __m128i*>(p))}; }
    static U64x2 loadu(const void* p) { return {_mm_loadu_si128(static_cast<const __m128i*>(p))}; }
    void store(void* p) const { _mm_store_si128(static_cast<__m128i*>(p), v); }
    void storeu(void* p) const { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static U64x2 set1(uint64_t x) { return {_mm_set1_epi64x(int64_t(x))}; }
    static U64x2 zero() { return {_mm_setzero_si128()}; }

    friend U64x2 operator&(U64x2 a, U64x2 b) { return {_mm_and_si128(a.v, b.v)}; }
    friend U64x2 operator|(U64x2 a, U64x2 b) { return {_mm_or_si128(a.v, b.v)}; }
    friend U64x2 operator+(U64x2 a, U64x2 b) { return {_mm_add_epi64(a.v, b.v)}; }
    friend U64x2 operator-(U64x2 a, U64x2 b) { return {_mm_sub_epi64(a.v, b.v)}; }
    friend U64x2 unpacklo(U64x2 a, U64x2 b) { return {_mm_unpacklo_epi64(a.v, b.v)}; }
    friend U64x2 unpackhi(U64x2 a, U64x2 b) { return {_mm_unpackhi_epi64(a.v, b.v)}; }
};

template <int N>
inline U64x2 shl(U64x2 a) {
    static_assert(N >= 0 && N < 64);
    if constexpr (N == 0) return a;
    else return {_mm_slli_epi64(a.v, N)};
}
template <int N>
inline U64x2 shr(U64x2 a) {
    static_assert(N >= 0 && N < 64);
    if constexpr (N == 0) return a;
    else return {_mm_srli_epi64(a.v, N)};
}

}  // namespace nb::NB_KERNEL_NS::simd
