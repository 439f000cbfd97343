// Row leaves: the ends of split row passes (one prime) and whole rows of 4 or 8 blocks (every prime).
//   forward head:  unpack 2^L blocks (steps c, e), first DIF levels of a run of f levels at index g
//   forward tail:  last DIF levels, forward block kernel, pack (consecutive blocks)
//   sqr/mul head:  unpack, square- or multiply-and-inverse block kernel, first DIT levels
//   inverse tail:  last DIT levels of a run of f levels at index g, pack (steps c, e)
// Packed blocks of one prime are k*3V/4 vectors apart per block position. Every pack reduces.
#include "vst/kernels/vst_leaves.h"

namespace nb::NB_KERNEL_NS::vstk {

namespace {

struct Geo {
    uint64_t nv, stride, set_packed;  // in vectors
    Geo(vst_ps set, vst_pk ctx)
        : nv(ctx->block_vectors), stride(set->stride_vectors), set_packed(set->count * set->packed_vectors) {}
};

template <uint64_t L>
void fwd_head(vst_ps set, vst_pk ctx, double* work, uint64_t c, const uint64_t* packed, uint64_t e, uint64_t f,
              uint64_t g) {
    const Prime m(ctx);
    const Geo geo(set, ctx);
    Blocks b(work, c * geo.stride, uint64_t(1) << L);
    for (uint64_t i = 0; i < (uint64_t(1) << L); ++i) unpack_block(packed + 4 * i * e * geo.set_packed, b.p[i], geo.nv);
    levels_fwd<Kind::Row>(ctx, m, b.p, L, f, g);
}

template <uint64_t L>
void fwd_tail(vst_ps set, vst_pk ctx, double* work, uint64_t* packed) {
    const Prime m(ctx);
    const Geo geo(set, ctx);
    Blocks b(work, geo.stride, uint64_t(1) << L);
    levels_fwd<Kind::Row>(ctx, m, b.p, L, L, 0);
    const vst_block_fwd_t kernel = kBlockFwd[ctx->odd / 2];
    for (uint64_t i = 0; i < (uint64_t(1) << L); ++i) {
        kernel(ctx, b.p[i]);
        pack_block(m, b.p[i], packed + 4 * i * geo.set_packed, geo.nv);
    }
}

// Square (other == nullptr) or multiply head; the multiply heads use the block after the last as scratch.
template <uint64_t L>
void inv_head(vst_ps set, vst_pk ctx, double* work, const uint64_t* packed, const uint64_t* other) {
    const Prime m(ctx);
    const Geo geo(set, ctx);
    const uint64_t U = uint64_t(1) << L;
    Blocks b(work, geo.stride, U + 1);
    for (uint64_t i = 0; i < U; ++i) {
        unpack_block(packed + 4 * i * geo.set_packed, b.p[i], geo.nv);
        if (other) {
            unpack_block(other + 4 * i * geo.set_packed, b.p[U], geo.nv);
            kBlockMul[ctx->odd / 2](ctx, b.p[i], b.p[U]);
        } else {
            kBlockSqr[ctx->odd / 2](ctx, b.p[i]);
        }
    }
    levels_inv<Kind::Row>(ctx, m, b.p, L, L, 0);
}

template <uint64_t L>
void inv_tail(vst_ps set, vst_pk ctx, double* work, uint64_t c, uint64_t* packed, uint64_t e, uint64_t f, uint64_t g) {
    const Prime m(ctx);
    const Geo geo(set, ctx);
    Blocks b(work, c * geo.stride, uint64_t(1) << L);
    levels_inv<Kind::Row>(ctx, m, b.p, L, f, g);
    for (uint64_t i = 0; i < (uint64_t(1) << L); ++i) pack_block(m, b.p[i], packed + 4 * i * e * geo.set_packed, geo.nv);
}

// Whole rows: every prime in turn, its blocks packed_vectors apart within a block position.
template <uint64_t L>
void row_fwd(vst_ps set, double* work, uint64_t* packed) {
    for (uint64_t i = 0; i < set->count; ++i) {
        vst_pk ctx = &set->primes[i];
        uint64_t* pk = packed + 4 * i * set->packed_vectors;
        for (uint64_t j = 0; j < (uint64_t(1) << L); ++j)
            unpack_block(pk + 4 * j * set->count * set->packed_vectors, work + 4 * j * set->stride_vectors,
                         ctx->block_vectors);
        fwd_tail<L>(set, ctx, work, pk);
    }
}

template <uint64_t L>
void row_inv(vst_ps set, double* work, uint64_t* packed, const uint64_t* other) {
    for (uint64_t i = 0; i < set->count; ++i) {
        vst_pk ctx = &set->primes[i];
        uint64_t* pk = packed + 4 * i * set->packed_vectors;
        inv_head<L>(set, ctx, work, pk, other ? other + 4 * i * set->packed_vectors : nullptr);
        const Prime m(ctx);
        for (uint64_t j = 0; j < (uint64_t(1) << L); ++j)
            pack_block(m, work + 4 * j * set->stride_vectors, pk + 4 * j * set->count * set->packed_vectors,
                       ctx->block_vectors);
    }
}

}  // namespace

void vst_row_fwd_head4(vst_ps s, vst_pk x, double* w, uint64_t c, const uint64_t* p, uint64_t e, uint64_t f, uint64_t g) { fwd_head<2>(s, x, w, c, p, e, f, g); }
void vst_row_fwd_head8(vst_ps s, vst_pk x, double* w, uint64_t c, const uint64_t* p, uint64_t e, uint64_t f, uint64_t g) { fwd_head<3>(s, x, w, c, p, e, f, g); }
void vst_row_fwd_tail4(vst_ps s, vst_pk x, double* w, uint64_t* p) { fwd_tail<2>(s, x, w, p); }
void vst_row_fwd_tail8(vst_ps s, vst_pk x, double* w, uint64_t* p) { fwd_tail<3>(s, x, w, p); }
void vst_row_sqr_head4(vst_ps s, vst_pk x, double* w, const uint64_t* p) { inv_head<2>(s, x, w, p, nullptr); }
void vst_row_sqr_head8(vst_ps s, vst_pk x, double* w, const uint64_t* p) { inv_head<3>(s, x, w, p, nullptr); }
void vst_row_mul_head4(vst_ps s, vst_pk x, double* w, const uint64_t* p, const uint64_t* o) { inv_head<2>(s, x, w, p, o); }
void vst_row_mul_head8(vst_ps s, vst_pk x, double* w, const uint64_t* p, const uint64_t* o) { inv_head<3>(s, x, w, p, o); }
void vst_row_inv_tail4(vst_ps s, vst_pk x, double* w, uint64_t c, uint64_t* p, uint64_t e, uint64_t f, uint64_t g) { inv_tail<2>(s, x, w, c, p, e, f, g); }
void vst_row_inv_tail8(vst_ps s, vst_pk x, double* w, uint64_t c, uint64_t* p, uint64_t e, uint64_t f, uint64_t g) { inv_tail<3>(s, x, w, c, p, e, f, g); }
void vst_row_fwd4(vst_ps s, double* w, uint64_t* p) { row_fwd<2>(s, w, p); }
void vst_row_fwd8(vst_ps s, double* w, uint64_t* p) { row_fwd<3>(s, w, p); }
void vst_row_sqr_inv4(vst_ps s, double* w, uint64_t* p) { row_inv<2>(s, w, p, nullptr); }
void vst_row_sqr_inv8(vst_ps s, double* w, uint64_t* p) { row_inv<3>(s, w, p, nullptr); }
void vst_row_mul_inv4(vst_ps s, double* w, uint64_t* p, const uint64_t* o) { row_inv<2>(s, w, p, o); }
void vst_row_mul_inv8(vst_ps s, double* w, uint64_t* p, const uint64_t* o) { row_inv<3>(s, w, p, o); }

}  // namespace nb::NB_KERNEL_NS::vstk
