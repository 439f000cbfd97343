#pragma once
// The eight dispatchers between the transform object and the top passes: from the size parameter a
// they pick the size class (2^k, 3·2^k, 5·2^k points), check that k is large enough for the passes and
// small enough for the built twiddle set, and run the level's top pass. An uncovered size parameter is
// a programming error: "Invalid Function Parameters:   " and the end of the program.
//
//   r = a & 3   class      k          conditions (levels L1, L3, L5 of the twiddle header)
//   0           2^k        a >> 2     k >= 6, k < L1
//   2           3·2^k      (a>>2) − 1 k >= 6, k − 1 <= L1, k < L3
//   1           5·2^k      (a>>2) − 2 k >= 6, k − 1 <= L1, k < L5
//   3           7·2^k      —          never computed: fatal
// The four-lane layout needs k >= 7 for odd factors (its size tables start there).
//
// Each dispatcher runs the passes of the running build's layout; the forms taking a TfftForm run those.

#include <cstdint>

#include "fft_table/tfft_kernel_set.h"
#include "fft_table/tfft_twiddles.h"

// The passes of the running build's layout in the bound kernel set.
const TfftForm& tfft_form();

void tfft_forward(const uint32_t* pieces, double* T, int a, const tfft_twiddle_header_t* h);
void tfft_forward_low(const uint32_t* pieces, double* T, int a, const tfft_twiddle_header_t* h);
void tfft_inverse(uint32_t* pieces, double* T, int a, int bits, const tfft_twiddle_header_t* h);
int tfft_inverse_carry(uint32_t* pieces, double* T, int a, int bits, const tfft_twiddle_header_t* h);
void tfft_inverse_fsqr(uint32_t* pieces, double* T, int a, int bits, const tfft_twiddle_header_t* h);
void tfft_inverse_fmul(uint32_t* pieces, double* T1, const double* T2, int a, int bits, const tfft_twiddle_header_t* h);
int tfft_inverse_fsqr_carry(uint32_t* pieces, double* T, int a, int bits, const tfft_twiddle_header_t* h);
int tfft_inverse_fmul_carry(uint32_t* pieces, double* T1, const double* T2, int a, int bits,
                            const tfft_twiddle_header_t* h);

// With the form given: forward (low: the operand lies in pieces [0, N/2)) and the inverse of operation
// op (0 none, 1 square, 2 product by T2), plain or ring.
void tfft_forward(const TfftForm& f, const uint32_t* pieces, double* T, int a, bool low,
                  const tfft_twiddle_header_t* h);
int tfft_inverse(const TfftForm& f, uint32_t* pieces, double* T, const double* T2, int a, int bits, int op, bool ring,
                 const tfft_twiddle_header_t* h);
