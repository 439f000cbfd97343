/*
 * Names the block kernels for one prime in block sizes of 64, 96, 160 and 224 doubles, and lines
 * them up in three tables: forward, square then inverse, multiply then inverse. The tables share
 * one order, so a single index picks matching kernels, and a block must stay with the same size
 * from forward to inverse. The kernels take the block b as writable, while the second operand o is
 * read only.
 */
#pragma once
// Block kernels of this level (kernels/*.cpp only), and the choice by a context's odd factor.
#include "vst/kernels/vst_arith.h"

namespace nb::NB_KERNEL_NS::vstk {

void vst_block64_fwd(vst_pk ctx, double* b);
void vst_block96_fwd(vst_pk ctx, double* b);
void vst_block160_fwd(vst_pk ctx, double* b);
void vst_block224_fwd(vst_pk ctx, double* b);
void vst_block64_sqr_inv(vst_pk ctx, double* b);
void vst_block96_sqr_inv(vst_pk ctx, double* b);
void vst_block160_sqr_inv(vst_pk ctx, double* b);
void vst_block224_sqr_inv(vst_pk ctx, double* b);
void vst_block64_mul_inv(vst_pk ctx, double* b, const double* o);
void vst_block96_mul_inv(vst_pk ctx, double* b, const double* o);
void vst_block160_mul_inv(vst_pk ctx, double* b, const double* o);
void vst_block224_mul_inv(vst_pk ctx, double* b, const double* o);

// Entries follow the odd factors 1, 3, 5, 7, so odd / 2 fits as index: 5 gives 2, the 160 block.
inline constexpr vst_block_fwd_t kBlockFwd[4] = {vst_block64_fwd, vst_block96_fwd, vst_block160_fwd,
                                                 vst_block224_fwd};
inline constexpr vst_block_sqr_t kBlockSqr[4] = {vst_block64_sqr_inv, vst_block96_sqr_inv, vst_block160_sqr_inv,
                                                 vst_block224_sqr_inv};
inline constexpr vst_block_mul_t kBlockMul[4] = {vst_block64_mul_inv, vst_block96_mul_inv, vst_block160_mul_inv,
                                                 vst_block224_mul_inv};

}  // namespace nb::NB_KERNEL_NS::vstk
