/*
 * Wraps a 256-bit register in a plain struct with thin inline functions over AVX intrinsics,
 * passed and returned by value.
 */
#pragma once
// Four doubles in one AVX register.

#include <immintrin.h>

namespace nb::NB_KERNEL_NS::simd {

struct F64x4 {
    static constexpr int lanes = 4;
    __m256d v;

    // p must be 32-byte aligned here and in store; loadu and storeu accept any address.
    static F64x4 load(const double* p) { return {_mm256_load_pd(p)}; }
    static F64x4 loadu(const double* p) { return {_mm256_loadu_pd(p)}; }
    void store(double* p) const { _mm256_store_pd(p, v); }
    void storeu(double* p) const { _mm256_storeu_pd(p, v); }
    static F64x4 set1(double x) { return {_mm256_set1_pd(x)}; }
    static F64x4 zero() { return {_mm256_setzero_pd()}; }
    // The four signed 32-bit integers at p (any 4-byte alignment), exactly.
    static F64x4 from_i32(const void* p) {
        return {_mm256_cvtepi32_pd(_mm_loadu_si128(static_cast<const __m128i*>(p)))};
    }

    friend F64x4 operator+(F64x4 a, F64x4 b) { return {_mm256_add_pd(a.v, b.v)}; }
    friend F64x4 operator-(F64x4 a, F64x4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
    friend F64x4 operator*(F64x4 a, F64x4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
    // Pairs lanes within each 128-bit half, not across the register: {a0,a1,a2,a3} and
    // {b0,b1,b2,b3} give {a0,b0,a2,b2}, and unpackhi gives {a1,b1,a3,b3}.
    friend F64x4 unpacklo(F64x4 a, F64x4 b) { return {_mm256_unpacklo_pd(a.v, b.v)}; }
    friend F64x4 unpackhi(F64x4 a, F64x4 b) { return {_mm256_unpackhi_pd(a.v, b.v)}; }
    // Moves whole halves instead: the result is {a0,a1,b0,b1}, and join_hi gives {a2,a3,b2,b3}.
    friend F64x4 join_lo(F64x4 a, F64x4 b) { return {_mm256_permute2f128_pd(a.v, b.v, 0x20)}; }
    friend F64x4 join_hi(F64x4 a, F64x4 b) { return {_mm256_permute2f128_pd(a.v, b.v, 0x31)}; }
};

}  // namespace nb::NB_KERNEL_NS::simd
