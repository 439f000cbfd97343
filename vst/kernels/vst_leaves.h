/*
 * Declares the functions whose addresses fill this level's kernel table. They live in a namespace
 * named after the level, so the same sources built for several levels give distinct symbols. In a
 * row pass, packed blocks are unpacked into a work area of doubles, taken through butterfly levels
 * and block kernels there, and packed again. Names with 4 or 8 handle that many blocks or rows at
 * once, and each signature must match its function pointer type in VstKernelSet.
 */
#pragma once
// Declarations of this level's VST leaves (kernels/*.cpp only).
#include "vst/kernels/vst_block_kernels.h"
#include "vst/kernels/vst_block_ops.h"

namespace nb::NB_KERNEL_NS::vstk {

// The destination comes before the source, the reverse of pack_block, to which it forwards. With
// 16 vectors, 64 residues become 48 packed words.
void vst_pack(vst_pk, uint64_t*, const double*, uint64_t);
void vst_unpack(double*, const uint64_t*, uint64_t);
void vst_walk_dif(vst_pk, double*, double*, double*);
void vst_walk_dit(vst_pk, double*, double*, double*);
void vst_weight(vst_pk, double*, uint64_t, double);
void vst_scale(vst_pk, double*, uint64_t, double);
// The top plane np - 1 is read before the loop, so np must be at least 1; with np = 1 only the
// final reduction runs.
void vst_residues(vst_pk, double*, const uint64_t*, uint64_t, uint64_t);
// The prime count selects a fixed-size template and must be 4 to 9, since anything outside 4 to 8
// runs the nine-prime code. A point adds no range bits when its signed top word is 0 or -1.
uint64_t vst_crt_pieces(const VstCrtTable*, const double*, int64_t*, uint64_t);
// With b = 2 the successive powers land in rows 0, 2, 1, 3, each 16 doubles long. The caller's cur
// is only read.
void vst_twrows_fill(vst_pk, double*, uint64_t, const double*, const double*);
void vst_power_chains(const vst_pk*, double* const*, double* const*, uint64_t, const double*, const double*);
void vst_row_dif4(vst_pk, double*, uint64_t, uint64_t, uint64_t);
void vst_row_dif8(vst_pk, double*, uint64_t, uint64_t, uint64_t);
void vst_row_dit4(vst_pk, double*, uint64_t, uint64_t, uint64_t);
void vst_row_dit8(vst_pk, double*, uint64_t, uint64_t, uint64_t);
void vst_col_dif4(vst_pk, double*, uint64_t, uint64_t, uint64_t);
void vst_col_dif8(vst_pk, double*, uint64_t, uint64_t, uint64_t);
void vst_col_dit4(vst_pk, double*, uint64_t, uint64_t, uint64_t);
void vst_col_dit8(vst_pk, double*, uint64_t, uint64_t, uint64_t);
void vst_col_dif4_tw(vst_pk, double*, uint64_t, uint64_t, uint64_t);
void vst_col_dif8_tw(vst_pk, double*, uint64_t, uint64_t, uint64_t);
void vst_col_dit4_tw(vst_pk, double*, uint64_t, uint64_t, uint64_t);
void vst_col_dit8_tw(vst_pk, double*, uint64_t, uint64_t, uint64_t);
// Block i is read i*e*count*(3V/4) vectors into packed: with 5 primes and V = 16, neighbours at e
// = 1 are 60 vectors, or 240 words, apart.
void vst_row_fwd_head4(vst_ps, vst_pk, double*, uint64_t, const uint64_t*, uint64_t, uint64_t, uint64_t);
void vst_row_fwd_head8(vst_ps, vst_pk, double*, uint64_t, const uint64_t*, uint64_t, uint64_t, uint64_t);
void vst_row_fwd_tail4(vst_ps, vst_pk, double*, uint64_t*);
void vst_row_fwd_tail8(vst_ps, vst_pk, double*, uint64_t*);
void vst_row_sqr_head4(vst_ps, vst_pk, double*, const uint64_t*);
void vst_row_sqr_head8(vst_ps, vst_pk, double*, const uint64_t*);
// The second operand is unpacked into the block after the last, so work needs room for 5 blocks
// here and 9 in the 8-block form.
void vst_row_mul_head4(vst_ps, vst_pk, double*, const uint64_t*, const uint64_t*);
void vst_row_mul_head8(vst_ps, vst_pk, double*, const uint64_t*, const uint64_t*);
void vst_row_inv_tail4(vst_ps, vst_pk, double*, uint64_t, uint64_t*, uint64_t, uint64_t, uint64_t);
void vst_row_inv_tail8(vst_ps, vst_pk, double*, uint64_t, uint64_t*, uint64_t, uint64_t, uint64_t);
// Primes are handled one after another in the same work area, which therefore needs room for one
// prime's blocks only.
void vst_row_fwd4(vst_ps, double*, uint64_t*);
void vst_row_fwd8(vst_ps, double*, uint64_t*);
void vst_row_sqr_inv4(vst_ps, double*, uint64_t*);
void vst_row_sqr_inv8(vst_ps, double*, uint64_t*);
void vst_row_mul_inv4(vst_ps, double*, uint64_t*, const uint64_t*);
void vst_row_mul_inv8(vst_ps, double*, uint64_t*, const uint64_t*);

// Each declaration macro ends in its own semicolon, so the uses below stand side by side without
// separators.
#define NB_VST_DECL_EDGE(n) void n(vst_ps, vst_pk, double*, uint64_t, uint64_t*, uint64_t, uint64_t, uint64_t);
#define NB_VST_DECL_WALK(n) void n(vst_ps, vst_pk, double*, uint64_t, uint64_t*, uint64_t, double*);
#define NB_VST_DECL_WHOLE(n) void n(vst_ps, double*, uint64_t*, uint64_t, double*, uint64_t);
#define NB_VST_DECL_IN(n) void n(vst_ps, VstBlockSource*, uint64_t, uint64_t, double*, uint64_t, uint64_t, uint64_t, void*);
#define NB_VST_DECL_OUT(n) uint64_t n(vst_ps, VstBlockSink*, uint64_t, uint64_t, double*, uint64_t, uint64_t, uint64_t, void*);
#define NB_VST_DECL_INW(n) void n(vst_ps, VstBlockSource*, uint64_t, double*, uint64_t*, uint64_t, double*, uint64_t, void*);
#define NB_VST_DECL_OUTW(n) uint64_t n(vst_ps, VstBlockSink*, uint64_t, double*, const uint64_t*, uint64_t, double*, uint64_t, void*);
NB_VST_DECL_EDGE(vst_col_fwd_head4) NB_VST_DECL_EDGE(vst_col_fwd_head4_tw) NB_VST_DECL_EDGE(vst_col_fwd_head8)
NB_VST_DECL_EDGE(vst_col_fwd_head8_tw) NB_VST_DECL_EDGE(vst_col_inv_tail4) NB_VST_DECL_EDGE(vst_col_inv_tail4_tw)
NB_VST_DECL_EDGE(vst_col_inv_tail8) NB_VST_DECL_EDGE(vst_col_inv_tail8_tw)
NB_VST_DECL_WALK(vst_col_fwd_tail4) NB_VST_DECL_WALK(vst_col_fwd_tail8)
NB_VST_DECL_WALK(vst_col_inv_head4) NB_VST_DECL_WALK(vst_col_inv_head8)
NB_VST_DECL_WHOLE(vst_col_fwd4) NB_VST_DECL_WHOLE(vst_col_fwd8) NB_VST_DECL_WHOLE(vst_col_inv4) NB_VST_DECL_WHOLE(vst_col_inv8)
NB_VST_DECL_IN(vst_in_cyc_head4) NB_VST_DECL_IN(vst_in_cyc_head4_tw) NB_VST_DECL_IN(vst_in_cyc_head8)
NB_VST_DECL_IN(vst_in_cyc_head8_tw) NB_VST_DECL_IN(vst_in_neg_head4) NB_VST_DECL_IN(vst_in_neg_head4_tw)
NB_VST_DECL_IN(vst_in_neg_head8) NB_VST_DECL_IN(vst_in_neg_head8_tw)
NB_VST_DECL_OUT(vst_out_cyc_tail4) NB_VST_DECL_OUT(vst_out_cyc_tail4_tw) NB_VST_DECL_OUT(vst_out_cyc_tail8)
NB_VST_DECL_OUT(vst_out_cyc_tail8_tw) NB_VST_DECL_OUT(vst_out_neg_tail4) NB_VST_DECL_OUT(vst_out_neg_tail4_tw)
NB_VST_DECL_OUT(vst_out_neg_tail8) NB_VST_DECL_OUT(vst_out_neg_tail8_tw)
NB_VST_DECL_INW(vst_in_cyc4) NB_VST_DECL_INW(vst_in_cyc8) NB_VST_DECL_INW(vst_in_neg4) NB_VST_DECL_INW(vst_in_neg8)
NB_VST_DECL_OUTW(vst_out_cyc4) NB_VST_DECL_OUTW(vst_out_cyc8) NB_VST_DECL_OUTW(vst_out_neg4) NB_VST_DECL_OUTW(vst_out_neg8)

}  // namespace nb::NB_KERNEL_NS::vstk
