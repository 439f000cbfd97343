#pragma once
// Declarations of this level's VST leaves (kernels/*.cpp only).
#include "vst/kernels/vst_block_kernels.h"
#include "vst/kernels/vst_block_ops.h"

namespace nb::NB_KERNEL_NS::vstk {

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
void vst_row_fwd_head4(vst_ps, vst_pk, double*, uint64_t, const uint64_t*, uint64_t, uint64_t, uint64_t);
void vst_row_fwd_head8(vst_ps, vst_pk, double*, uint64_t, const uint64_t*, uint64_t, uint64_t, uint64_t);
void vst_row_fwd_tail4(vst_ps, vst_pk, double*, uint64_t*);
void vst_row_fwd_tail8(vst_ps, vst_pk, double*, uint64_t*);
void vst_row_sqr_head4(vst_ps, vst_pk, double*, const uint64_t*);
void vst_row_sqr_head8(vst_ps, vst_pk, double*, const uint64_t*);
void vst_row_mul_head4(vst_ps, vst_pk, double*, const uint64_t*, const uint64_t*);
void vst_row_mul_head8(vst_ps, vst_pk, double*, const uint64_t*, const uint64_t*);
void vst_row_inv_tail4(vst_ps, vst_pk, double*, uint64_t, uint64_t*, uint64_t, uint64_t, uint64_t);
void vst_row_inv_tail8(vst_ps, vst_pk, double*, uint64_t, uint64_t*, uint64_t, uint64_t, uint64_t);
void vst_row_fwd4(vst_ps, double*, uint64_t*);
void vst_row_fwd8(vst_ps, double*, uint64_t*);
void vst_row_sqr_inv4(vst_ps, double*, uint64_t*);
void vst_row_sqr_inv8(vst_ps, double*, uint64_t*);
void vst_row_mul_inv4(vst_ps, double*, uint64_t*, const uint64_t*);
void vst_row_mul_inv8(vst_ps, double*, uint64_t*, const uint64_t*);

}  // namespace nb::NB_KERNEL_NS::vstk
