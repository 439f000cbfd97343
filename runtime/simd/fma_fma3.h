/*
 * Computes a*b+c and its sign variants with a single rounding; F64x2 and F64x4 must be declared
 * before this header is included.
 */
#pragma once
// Fused multiply-adds of the FMA3 instruction set.

#include <immintrin.h>

namespace nb::NB_KERNEL_NS::simd {

inline F64x2 fmadd(F64x2 a, F64x2 b, F64x2 c) { return {_mm_fmadd_pd(a.v, b.v, c.v)}; }
inline F64x2 fmsub(F64x2 a, F64x2 b, F64x2 c) { return {_mm_fmsub_pd(a.v, b.v, c.v)}; }
// The product is negated, not the sum: 2, 3, 10 gives 4, where fmsub gives -4.
inline F64x2 fnmadd(F64x2 a, F64x2 b, F64x2 c) { return {_mm_fnmadd_pd(a.v, b.v, c.v)}; }
inline F64x4 fmadd(F64x4 a, F64x4 b, F64x4 c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }
inline F64x4 fmsub(F64x4 a, F64x4 b, F64x4 c) { return {_mm256_fmsub_pd(a.v, b.v, c.v)}; }
inline F64x4 fnmadd(F64x4 a, F64x4 b, F64x4 c) { return {_mm256_fnmadd_pd(a.v, b.v, c.v)}; }

}  // namespace nb::NB_KERNEL_NS::simd
