#pragma once
// The two outermost passes of the floating-point FFT.
//
// A product is a negacyclic convolution of w-bit pieces: z(j) = A piece j + i·B piece j (j < M =
// points/2) is evaluated at the M roots of x^M = i, so results are residues modulo 2^N + 1, N =
// points·w. With K = points/8 and ω = e^(iπ/points):
//
//   forward:  pieces --(int32 -> double)--> z(n), z(K+n), z(2K+n), z(3K+n)
//             --radix-4 with e^(iπ/4), e^(iπ/8)--> Y0, Y2, Y1, Y3  --× ω^(f·n), f = 1, 9, 5, 13-->
//             block n of the transform array; the inner passes then transform each lane along n.
//   inverse:  block n --× conj ω^(f·n)--> inverse radix-4 --× 1/M, round--> eight carry lanes
//             (quarter 0..3 × real/imaginary) --join, wrap the top carry negatively--> pieces in [0, 2^w).
//
// Transform array (points doubles, 32-byte aligned), by the kernel set's block_lanes:
//   4 lanes: block n (64 bytes) = re Y0, re Y2, re Y1, re Y3, im Y0, im Y2, im Y1, im Y3 at point n.
//   2 lanes: first half block n (32 bytes) = re Y0, re Y2, im Y0, im Y2; second half the same for Y1, Y3.

#include "fft/fft_pieces.h"

#include <cstdint>

struct fft_radix_block_t;

// First forward pass of odd·2^k points: reads the whole piece array and writes the whole transform
// array (they must not overlap). Uses level table k + 1 of the block. Ends through the fatal
// assertion path when k <= 4 (k <= 3 where the blocks have two lanes).
void nma_FFTv3_irt_forward(const fft_radix_block_t& block, double* transform, const uint32_t* pieces, int odd,
                           int k);

// Last inverse pass: scales by block.scale[k], rounds, carries into w-bit pieces and wraps the final
// carry modulo 2^N + 1. Returns 1 when the residue is 2^N (every piece is then zero), else 0.
// Two-lane blocks end through the fatal assertion path when k <= 3.
uint32_t nma_FFTv3_irt_inverse(const fft_radix_block_t& block, const double* transform, uint32_t* pieces, int odd,
                               int k, int w);

// Steps after the rounding: joins the eight lanes' last carries (lanes in the order of the number:
// A quarters 0..3, then B quarters 0..3) into the pieces and wraps what leaves the top. Every piece must
// already lie in [0, 2^w). Returns the wrap flag as above.
uint32_t fft_join_carries(uint32_t* pieces, int64_t points, int w, const int64_t carries[8]);

// Sub-module lines of the two passes.
void print_info_FFTv3_irt_forward();
void print_info_FFTv3_irt_inverse();
