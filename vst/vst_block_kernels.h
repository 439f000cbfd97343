#pragma once
// Scalar forms of the block kernels: a complete transform of one block of odd·2^s residues (radix-2
// levels s … 3 across vectors, the odd-radix step, a four-point step across lanes), and the point-wise
// square or product followed by the inverse. Output order of the forward kernel: element
// t = 8i + 4a + 2b + e holds X[2^(s−2)·(k1 + odd·(2a + e)) + rev(σ)], v = 2i + b, σ = v / odd,
// k1 = v mod odd, rev reversing s − 2 bits. The inverse does not divide by the block length.

#include "vst/vst_prime.h"

void vst_block_fwd_scalar(const vst_prime_t* ctx, double* block);
void vst_block_sqr_inv_scalar(const vst_prime_t* ctx, double* block);
void vst_block_mul_inv_scalar(const vst_prime_t* ctx, double* block, const double* other);
// The inverse steps alone (after the point-wise step).
void vst_block_inv_scalar(const vst_prime_t* ctx, double* block);
