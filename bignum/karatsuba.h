#pragma once
// Basecase and Karatsuba products of little-endian word arrays (word 0 least significant).
//
// Every kernel is an exact product, single-threaded, and allocates nothing: the caller passes scratch of
// the size the *_scratch functions below give. A product of La and Lb words fills exactly La + Lb output
// words, a square of n words 2n. Lengths are at least 1; the kernels do not check their arguments.
//
// Karatsuba level (square of n words, h = ceil(n/2)):
//   out[0,h)   = |lo - hi|          (the differences live in the output)
//   scratch[0,2h) = |lo - hi|^2     (the level's only scratch; the rest goes to the level below)
//   out[0,2h)  = lo^2, out[2h,2n) = hi^2
//   out += (lo^2 + hi^2 - |lo - hi|^2) << h words, in one pass with two carry chains.
// The product of two n-word arrays is the same with the middle term's sign from the two comparisons.

#include <cstdint>

#include "runtime/build_values.h"

// Thresholds of the running build (read on every call; nothing writes them).
inline uint64_t c32i_sqr_threshold() { return nb::this_build().mul.c32i_sqr_threshold; }
inline uint64_t c32i_mul_threshold() { return nb::this_build().mul.c32i_mul_threshold; }
inline uint64_t c64i_sqr_threshold() { return nb::this_build().mul.c64i_sqr_threshold; }
inline uint64_t c64i_mul_threshold() { return nb::this_build().mul.c64i_mul_threshold; }

// 32-bit words.
void nmb_MULB_c32i_mulW(const uint32_t* in, uint64_t n, uint32_t w, uint32_t* out);  // out[0, n+1)
void nmb_MULB_c32i_sqrB(const uint32_t* in, uint64_t n, uint32_t* out);
void nmb_MULB_c32i_elmB(const uint32_t* A, const uint32_t* B, uint64_t n, uint32_t* out);
void nmb_MULB_c32i_mulB(const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb, uint32_t* out);
void nmb_MULB_c32i_sqr(const uint32_t* in, uint64_t n, uint32_t* out, uint32_t* scratch);
void nmb_MULB_c32i_elm(const uint32_t* A, const uint32_t* B, uint64_t n, uint32_t* out, uint32_t* scratch);
void nmb_MULB_c32i_mul(const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb, uint32_t* out,
                       uint32_t* scratch);
void karatsuba_sqr_window_c32i(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* in, uint64_t L,
                               uint32_t* scratch);
void karatsuba_mul_window_c32i(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* A, uint64_t La,
                               const uint32_t* B, uint64_t Lb, uint32_t* scratch);
void karatsuba_elm_window_c32i(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* A,
                               const uint32_t* B, uint64_t n, uint32_t* scratch);

// 64-bit words. The Karatsuba kernels use Mul1_c64i (bignum/mul1.h) as their basecase; the column-wise
// basecase kernels below have no caller in the program.
void nmb_MULB_c64i_sqrB(uint64_t* out, const uint64_t* in, uint64_t n);
void nmb_MULB_c64i_elmB(uint64_t* out, const uint64_t* A, const uint64_t* B, uint64_t n);
void nmb_MULB_c64i_mulB(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb);
void nmb_MULB_c64i_sqr(uint64_t* out, const uint64_t* in, uint64_t n, uint64_t* scratch);
void nmb_MULB_c64i_elm(uint64_t* out, const uint64_t* A, const uint64_t* B, uint64_t n, uint64_t* scratch);
void nmb_MULB_c64i_mul(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb,
                       uint64_t* scratch);
void karatsuba_sqr_window_c64i(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* in, uint64_t L,
                               uint64_t* scratch);
void karatsuba_mul_window_c64i(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* A, uint64_t La,
                               const uint64_t* B, uint64_t Lb, uint64_t* scratch);
void karatsuba_elm_window_c64i(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* A,
                               const uint64_t* B, uint64_t n, uint64_t* scratch);

// Scratch needs. sum_t(n): s = 0, i = n; while i >= t { i = i rounded up to even; s += i; i = i / 2 }.
uint64_t karatsuba_sum(uint64_t n, uint64_t threshold);
// 32-bit words, in words.
uint64_t karatsuba_sqr_scratch_c32i(uint64_t n);
uint64_t karatsuba_elm_scratch_c32i(uint64_t n);
uint64_t karatsuba_mul_scratch_c32i(uint64_t La, uint64_t Lb);
// 64-bit words, in words.
uint64_t karatsuba_sqr_scratch_c64i(uint64_t n);
uint64_t karatsuba_elm_scratch_c64i(uint64_t n);
uint64_t karatsuba_mul_scratch_c64i(uint64_t La, uint64_t Lb);

// Window needs in bytes, after the operands are clipped as the window dispatch clips them. The square
// and equal-length forms also return, through `product_bytes`, the bytes of the whole clipped product.
struct WindowScratch {
    uint64_t bytes;
    uint64_t product_bytes;
};
uint64_t karatsuba_sqr_window_bytes_c32i(uint64_t start, uint64_t end, uint64_t L);
uint64_t karatsuba_mul_window_bytes_c32i(uint64_t start, uint64_t end, uint64_t La, uint64_t Lb);
uint64_t karatsuba_elm_window_bytes_c32i(uint64_t start, uint64_t end, uint64_t n);
WindowScratch karatsuba_sqr_window_bytes_c64i(uint64_t start, uint64_t end, uint64_t L);
uint64_t karatsuba_mul_window_bytes_c64i(uint64_t start, uint64_t end, uint64_t La, uint64_t Lb);
WindowScratch karatsuba_elm_window_bytes_c64i(uint64_t start, uint64_t end, uint64_t n);

// Module lines of the compilation-options screen.
void print_info_MULB();
