#pragma once
// Two doubles in one SSE2 register (VEX-encoded when the level has AVX). The fused forms live in the
// level's fma_*.h.

#include <emmintrin.h>
#include <cstdint>

namespace nb::NB_KERNEL_NS::simd {

struct F64x2 {
    static constexpr int lanes = 2;
    __m128d v;

    static F64x2 load(const double* p) { return {_mm_load_pd(p)}; }
    static F64x2 loadu(const double* p) { return {_mm_loadu_pd(p)}; }
    void store(double* p) const { _mm_store_pd(p, v); }
    void storeu(double* p) const { _mm_storeu_pd(p, v); }
    static F64x2 set1(double x) { return {_mm_set1_pd(x)}; }
    static F64x2 zero() { return {_mm_setzero_pd()}; }
    // The two signed 32-bit integers at p (any 4-byte alignment), exactly.
    static F64x2 from_i32(const void* p) {
        return {_mm_cvtepi32_pd(_mm_loadl_epi64(static_cast<const __m128i*>(p)))};
    }

    friend F64x2 operator+(F64x2 a, F64x2 b) { return {_mm_add_pd(a.v, b.v)}; }
    friend F64x2 operator-(F64x2 a, F64x2 b) { return {_mm_sub_pd(a.v, b.v)}; }
    friend F64x2 operator*(F64x2 a, F64x2 b) { return {_mm_mul_pd(a.v, b.v)}; }
    friend F64x2 unpacklo(F64x2 a, F64x2 b) { return {_mm_unpacklo_pd(a.v, b.v)}; }
    friend F64x2 unpackhi(F64x2 a, F64x2 b) { return {_mm_unpackhi_pd(a.v, b.v)}; }
};

}  // namespace nb::NB_KERNEL_NS::simd
