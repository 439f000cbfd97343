#pragma once
// Fused multiply-adds of the FMA4 instruction set (the XOP build). fma_emulated.h is its portable
// stand-in with the same results.

#include <x86intrin.h>

namespace nb::NB_KERNEL_NS::simd {

inline F64x2 fmadd(F64x2 a, F64x2 b, F64x2 c) { return {_mm_macc_pd(a.v, b.v, c.v)}; }
inline F64x2 fmsub(F64x2 a, F64x2 b, F64x2 c) { return {_mm_msub_pd(a.v, b.v, c.v)}; }
inline F64x2 fnmadd(F64x2 a, F64x2 b, F64x2 c) { return {_mm_nmacc_pd(a.v, b.v, c.v)}; }
inline F64x4 fmadd(F64x4 a, F64x4 b, F64x4 c) { return {_mm256_macc_pd(a.v, b.v, c.v)}; }
inline F64x4 fmsub(F64x4 a, F64x4 b, F64x4 c) { return {_mm256_msub_pd(a.v, b.v, c.v)}; }
inline F64x4 fnmadd(F64x4 a, F64x4 b, F64x4 c) { return {_mm256_nmacc_pd(a.v, b.v, c.v)}; }

}  // namespace nb::NB_KERNEL_NS::simd
