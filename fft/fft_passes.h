#pragma once
// The inner passes of the floating-point FFT of points = odd·2^k real points (odd 1, 3, 5).
//
//   forward:  first pass (pieces -> 4 lane sequences) | radix-3/5 step | radix-4 passes ... | leaves
//   inverse:  leaves (+ point-wise square or product) | radix-4 passes ... | radix-3/5 step | last pass
//
// The transform buffer is M = odd·2^t chunks of 64 bytes (t = k - 3); a chunk holds four complex values
// as four real parts then four imaginary parts, lane l of chunk c being element c of lane sequence l.
// Every pass transforms the four lane sequences independently, in place, with no reordering:
//   forward (odd 1): chunk p <- Σ_c x_c·e^(+2πi·rev(p)·c/M), rev mirroring the t bits of p;
//   inverse (odd 1): x_n <- Σ_p X_p·e^(-2πi·rev(p)·n/M), not scaled (the last pass scales by 1/M).
// With odd 3 or 5 part j of the buffer holds frequencies j' + odd·rev(p), j' = 0, 1, -1 (odd 3) or
// 0, 1, 2, -2, -1 (odd 5). Forward radix-4 passes read the base table by block number, inverse ones the
// odd-1 table in natural order; both read only first quadrants and rotate by i for the rest.
// Levels s passed here are at least 3; the transforms of the size tables start at 4 or more.

#include <cstdint>

#include "fft/fft_twiddles.h"

// Forward: first pass, then the passes (run by FFT_Transform::forward).
void fft_forward_odd1(const fft_twiddle_header_t* header, const fft_radix_block_t* block, double* T,
                      const uint32_t* pieces, int k);
void fft_forward_odd3(const fft_twiddle_header_t* header, const fft_radix_block_t* block, double* T,
                      const uint32_t* pieces, int k);
void fft_forward_odd5(const fft_twiddle_header_t* header, const fft_radix_block_t* block, double* T,
                      const uint32_t* pieces, int k);

// Forward passes over a block of 2^s chunks with block number 0, 1, even j, odd j (index = j·2^(s-2)).
void fft_forward_radix4(const double* base, double* data, int s);
void fft_forward_quarter2(const double* base, double* data, int s);
void fft_forward_quarter3(const double* base, double* data, int s, uint64_t index);
void fft_forward_quarter4(const double* base, double* data, int s, uint64_t index);
// Forward transform of 3·2^s or 5·2^s chunks: the odd-point step, then radix 4 on every part.
void fft_forward_top3(const double* base, const double* odd3, double* data, int s);
void fft_forward_top5(const double* base, const double* odd5, double* data, int s);

// Inverse passes over 2^s chunks; fsqr squares and fmul multiplies (by data2, only read) point-wise first.
void fft_inverse_radix4(const double* odd1, double* data, int s);
void fft_inverse_radix4_fsqr(const double* odd1, double* data, int s);
void fft_inverse_radix4_fmul(const double* odd1, double* data, const double* data2, int s);
// Inverse of 3·2^s or 5·2^s chunks: radix 4 on every part, then the inverse odd-point step.
void fft_inverse_top3(const double* odd1, const double* odd3, double* data, int s);
void fft_inverse_top3_fsqr(const double* odd1, const double* odd3, double* data, int s);
void fft_inverse_top3_fmul(const double* odd1, const double* odd3, double* data, const double* data2, int s);
void fft_inverse_top5(const double* odd1, const double* odd5, double* data, int s);
void fft_inverse_top5_fsqr(const double* odd1, const double* odd5, double* data, int s);
void fft_inverse_top5_fmul(const double* odd1, const double* odd5, double* data, const double* data2, int s);

// Leaves: the last three (t3, 8 chunks) or four (t4, 16 chunks) levels of a block in one call.
void fft_forward_leaf_t3(double* data);
void fft_forward_leaf_t4(double* data);
void fft_forward_leaf_q2_t3(double* data);
void fft_forward_leaf_q2_t4(double* data);
void fft_forward_leaf_q3_t3(const double* base, double* data, uint64_t index);
void fft_forward_leaf_q3_t4(const double* base, double* data, uint64_t index);
void fft_forward_leaf_q4_t3(const double* base, double* data, uint64_t index);
void fft_forward_leaf_q4_t4(const double* base, double* data, uint64_t index);
void fft_inverse_leaf_t3(double* data);
void fft_inverse_leaf_t4(double* data);
void fft_fsqr_leaf_t3(double* data);
void fft_fsqr_leaf_t4(double* data);
void fft_fmul_leaf_t3(double* data, const double* data2);
void fft_fmul_leaf_t4(double* data, const double* data2);
