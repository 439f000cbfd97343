#pragma once
// The thin vector layer of the per-level kernels (kernels/*.cpp only; they are compiled once per level
// inside nb::NB_KERNEL_NS, and so is everything here, so no two levels share an inline definition).
//
// Types, all in nb::<level>::simd:
//   U64x2, U64x4   integer vectors of 64-bit lanes (128 and 256 bits)
//   F64x2, F64x4   vectors of doubles
// Every type has: load (aligned) / loadu, store / storeu, set1, zero, the operators & | + - (and * for
// doubles), unpacklo / unpackhi (interleave the low or high 64-bit elements within each 128-bit half),
// and the 256-bit types join_lo / join_hi (a's and b's low, or high, 128-bit halves). Integer vectors
// shift every lane logically by a constant (shl<N>, shr<N>, N = 0 ... 63, bits shifted out are lost).
// Double vectors have fmadd(a, b, c) = a·b + c, fmsub = a·b - c and fnmadd = c - a·b, each rounded once,
// and from_i32 (convert `lanes` consecutive signed 32-bit integers exactly).
// Integer vectors also have store_stream / load_stream (non-temporal; the load is an ordinary one below
// SSE4.1), mul_lo32 (low 32 bits times low 32 bits, 64-bit products), swap32 (exchange each lane's
// 32-bit halves), the lane masks gt_i64 (signed) and ge_u64 (unsigned) and select(mask, a, b);
// kSignedCmp64 / kUnsignedCmp64 say which compare is one instruction (SSE4.2 / XOP, the latter also at
// the XOP stand-in, whose ge_u64 and select are portable).
// 128-bit only: U8x16 (byte lanes: & | + -, unsigned ge_u masks, any, from_u64, unpacklo8), F64x2 floor / round_nearest /
// max (kNativeRound says whether floor is one instruction), the bit views as_u64 / as_f64, exact from_u52 / to_u52 and store_lo64 / store_hi64.
//
// Per level:                U64x2     U64x4       F64x2     F64x4       fused multiply-add
//   NB_LEVEL_SSE3, SSE41    SSE2      pair        SSE2      pair        per lane, std::fma
//   NB_LEVEL_AVX            VEX       pair        VEX       AVX         per lane, std::fma
//   NB_LEVEL_XOP            VEX       pair        VEX       AVX         FMA4
//   NB_LEVEL_XOP_EMU        VEX       pair        VEX       AVX         per lane, std::fma (FMA4 stand-in)
//   NB_LEVEL_AVX2           VEX       AVX2        VEX       AVX         FMA3
// "pair" is two 128-bit halves (runtime/simd/pair.h) with the lane order of the native type.
// kNativeInt256 says whether U64x4 is one native register; kernels that exist only for the 256-bit
// integer tier test it instead of the level macros.

#ifndef NB_KERNEL_NS
#error "runtime/simd/simd.h is for kernel sources compiled per instruction-set level"
#endif

#include "runtime/simd/scalar.h"
#include "runtime/simd/u64x2_sse.h"
#include "runtime/simd/f64x2_sse.h"
#include "runtime/simd/pair.h"
#include "runtime/simd/u8x16_sse.h"
#include "runtime/simd/f64x2_round.h"

#if defined(NB_LEVEL_AVX2)
#include "runtime/simd/f64x4_avx.h"
#include "runtime/simd/u64x4_avx2.h"
#include "runtime/simd/fma_fma3.h"
#elif defined(NB_LEVEL_XOP)
#include "runtime/simd/f64x4_avx.h"
#include "runtime/simd/fma_fma4.h"
namespace nb::NB_KERNEL_NS::simd { using U64x4 = Pair<U64x2>; constexpr bool kNativeInt256 = false; }
#elif defined(NB_LEVEL_AVX) || defined(NB_LEVEL_XOP_EMU)
#include "runtime/simd/f64x4_avx.h"
#include "runtime/simd/fma_emulated.h"
namespace nb::NB_KERNEL_NS::simd { using U64x4 = Pair<U64x2>; constexpr bool kNativeInt256 = false; }
#elif defined(NB_LEVEL_SSE3) || defined(NB_LEVEL_SSE41)
#include "runtime/simd/fma_emulated.h"
namespace nb::NB_KERNEL_NS::simd {
using U64x4 = Pair<U64x2>;
using F64x4 = Pair<F64x2>;
constexpr bool kNativeInt256 = false;
}
#else
#error "no NB_LEVEL_* macro: unknown instruction-set level"
#endif

#include "runtime/simd/fma_pair.h"
