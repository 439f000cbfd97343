// Butterfly leaves: 2 or 3 radix-2 levels between 4 or 8 unpacked blocks of one prime, the end of the
// row and column recursions. Unit u lies u*c padded blocks after unit 0; the units are blocks
// g + u*2^(f-L) of a run of f levels. Forward leaves take inputs within +-2p and leave reduced sums;
// inverse leaves take inputs within +-4p (the first level reduces or multiplies every input).
#include "vst/kernels/vst_leaves.h"

namespace nb::NB_KERNEL_NS::vstk {

namespace {
template <Kind K, uint64_t L, bool Fwd>
void leaf(vst_pk ctx, double* unit0, uint64_t c, uint64_t f, uint64_t g) {
    const Prime m(ctx);
    Blocks b(unit0, c * ctx->stride_vectors, uint64_t(1) << L);
    if (Fwd) levels_fwd<K>(ctx, m, b.p, L, f, g);
    else levels_inv<K>(ctx, m, b.p, L, f, g);
}
}  // namespace

void vst_row_dif4(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t g) { leaf<Kind::Row, 2, true>(x, u, c, f, g); }
void vst_row_dif8(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t g) { leaf<Kind::Row, 3, true>(x, u, c, f, g); }
void vst_row_dit4(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t g) { leaf<Kind::Row, 2, false>(x, u, c, f, g); }
void vst_row_dit8(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t g) { leaf<Kind::Row, 3, false>(x, u, c, f, g); }
void vst_col_dif4(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t) { leaf<Kind::ColPlain, 2, true>(x, u, c, f, 0); }
void vst_col_dif8(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t) { leaf<Kind::ColPlain, 3, true>(x, u, c, f, 0); }
void vst_col_dit4(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t) { leaf<Kind::ColPlain, 2, false>(x, u, c, f, 0); }
void vst_col_dit8(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t) { leaf<Kind::ColPlain, 3, false>(x, u, c, f, 0); }
void vst_col_dif4_tw(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t g) { leaf<Kind::Col, 2, true>(x, u, c, f, g); }
void vst_col_dif8_tw(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t g) { leaf<Kind::Col, 3, true>(x, u, c, f, g); }
void vst_col_dit4_tw(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t g) { leaf<Kind::Col, 2, false>(x, u, c, f, g); }
void vst_col_dit8_tw(vst_pk x, double* u, uint64_t c, uint64_t f, uint64_t g) { leaf<Kind::Col, 3, false>(x, u, c, f, g); }

}  // namespace nb::NB_KERNEL_NS::vstk
