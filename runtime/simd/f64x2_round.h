#pragma once
// Rounding, bit views and 32-bit products of the 128-bit types, for the digit kernels.
// floor and round_nearest are exact for |x| < 2^51 (their whole use: digits and quotients below 2^52).
// The SSE4.1 levels round in one instruction; the SSE3 level uses the 2^52 addition.

#include <emmintrin.h>
#include <cstdint>

#if !defined(NB_LEVEL_SSE3)
#include <smmintrin.h>
#endif

namespace nb::NB_KERNEL_NS::simd {

// The same 128 bits seen as the other type.
inline U64x2 as_u64(F64x2 a) { return {_mm_castpd_si128(a.v)}; }
inline F64x2 as_f64(U64x2 a) { return {_mm_castsi128_pd(a.v)}; }

inline F64x2 max(F64x2 a, F64x2 b) { return {_mm_max_pd(a.v, b.v)}; }

// Lane-wise low 32 bits of a times low 32 bits of b, the full 64-bit product.
inline U64x2 mul_lo32(U64x2 a, U64x2 b) { return {_mm_mul_epu32(a.v, b.v)}; }

// Lane stores of 64 bits at any address.
inline void store_lo64(void* p, U64x2 a) { _mm_storel_epi64(static_cast<__m128i*>(p), a.v); }
inline void store_hi64(void* p, U64x2 a) { _mm_storel_epi64(static_cast<__m128i*>(p), _mm_unpackhi_epi64(a.v, a.v)); }

// Integers below 2^52 to and from doubles, exactly, through the bits of 2^52 + x.
constexpr double kTwo52 = 4503599627370496.0;
inline F64x2 from_u52(U64x2 a) {
    const F64x2 magic = F64x2::set1(kTwo52);
    return as_f64(a | as_u64(magic)) - magic;
}
// x must already be an integer in [0, 2^52).
inline U64x2 to_u52(F64x2 x) {
    const F64x2 magic = F64x2::set1(kTwo52);
    return as_u64(x + magic) - as_u64(magic);
}

#if defined(NB_LEVEL_SSE3)
constexpr bool kNativeRound = false;  // floor and round_nearest take several instructions
inline F64x2 round_nearest(F64x2 x) {
    // Adding and removing 2^52 rounds to an integer in the current (nearest) mode; sign restored by OR.
    const __m128d sign = _mm_and_pd(x.v, _mm_set1_pd(-0.0));
    const __m128d ax = _mm_andnot_pd(_mm_set1_pd(-0.0), x.v);
    const __m128d magic = _mm_set1_pd(kTwo52);
    return {_mm_or_pd(_mm_sub_pd(_mm_add_pd(ax, magic), magic), sign)};
}
inline F64x2 floor(F64x2 x) {
    const F64x2 r = round_nearest(x);
    const __m128d over = _mm_and_pd(_mm_cmpgt_pd(r.v, x.v), _mm_set1_pd(1.0));
    return {_mm_sub_pd(r.v, over)};
}
#else
constexpr bool kNativeRound = true;
inline F64x2 round_nearest(F64x2 x) { return {_mm_round_pd(x.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
inline F64x2 floor(F64x2 x) { return {_mm_floor_pd(x.v)}; }
#endif

}  // namespace nb::NB_KERNEL_NS::simd
