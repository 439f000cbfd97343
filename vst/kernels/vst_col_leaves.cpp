// Column leaves: radix-2 levels across 4 or 8 blocks of one prime that lie block rows apart in the
// packed buffer, with scalar column twiddles; the forward tails (and inverse heads) fuse the last (first)
// level with the inter-pass twiddle walk over 128-byte rows (row m for block m).
//   forward head: unpack, first DIF levels of a column of f levels at index g, every output reduced
//   forward tail: DIF levels of a complete sub-transform, walk, pack
//   inverse head: unpack, inverse walk, DIT levels (outputs unreduced, within +-4p)
//   inverse tail: last DIT levels at index g (first level reduces), pack
#include "vst/kernels/vst_leaves.h"

namespace nb::NB_KERNEL_NS::vstk {

namespace {

constexpr uint64_t kRowDoubles = 16;  // one 128-byte twiddle row

struct ColGeo {
    Blocks s;
    uint64_t* pk[8];
    uint64_t nv;
    ColGeo(vst_ps set, vst_pk ctx, double* scratch, uint64_t sigma, uint64_t* packed, uint64_t delta, uint64_t U)
        : s(scratch, sigma * set->stride_vectors, U), nv(ctx->block_vectors) {
        for (uint64_t i = 0; i < U; ++i) pk[i] = packed + 4 * i * delta * set->count * set->packed_vectors;
    }
    void unpack(uint64_t U) {
        for (uint64_t i = 0; i < U; ++i) unpack_block(pk[i], s.p[i], nv);
    }
    void pack(const Prime& m, uint64_t U) {
        for (uint64_t i = 0; i < U; ++i) pack_block(m, s.p[i], pk[i], nv);
    }
};

template <uint64_t L, bool Tw>
void fwd_head(vst_ps set, vst_pk ctx, double* scratch, uint64_t sigma, uint64_t* packed, uint64_t delta, uint64_t f,
              uint64_t g) {
    const Prime m(ctx);
    ColGeo c(set, ctx, scratch, sigma, packed, delta, uint64_t(1) << L);
    c.unpack(uint64_t(1) << L);
    if (Tw) levels_fwd<Kind::Col>(ctx, m, c.s.p, L, f, g);
    else levels_fwd<Kind::ColPlain>(ctx, m, c.s.p, L, f, 0);
}

template <uint64_t L, bool Tw>
void inv_tail(vst_ps set, vst_pk ctx, double* scratch, uint64_t sigma, uint64_t* packed, uint64_t delta, uint64_t f,
              uint64_t g) {
    const Prime m(ctx);
    ColGeo c(set, ctx, scratch, sigma, packed, delta, uint64_t(1) << L);
    if (Tw) levels_inv<Kind::Col>(ctx, m, c.s.p, L, f, g);
    else levels_inv<Kind::ColPlain>(ctx, m, c.s.p, L, f, 0);
    c.pack(m, uint64_t(1) << L);
}

}  // namespace

// Shared with the input and output passes: the levels of a complete L-level sub-transform with the walk
// in place of the last forward (first inverse) level.
void walk_levels_fwd(vst_pk ctx, const Prime& m, double* const* blk, uint64_t L, double* rows) {
    levels_fwd<Kind::ColPlain>(ctx, m, blk, L, L, 0, L - 1);
    for (uint64_t u = 0; u < (uint64_t(1) << L); u += 2)
        walk_dif(m, blk[u], blk[u + 1], ctx->block_vectors, rows + kRowDoubles * u, rows + kRowDoubles * (u + 1));
}
void walk_levels_inv(vst_pk ctx, const Prime& m, double* const* blk, uint64_t L, double* rows) {
    for (uint64_t u = 0; u < (uint64_t(1) << L); u += 2)
        walk_dit(m, blk[u], blk[u + 1], ctx->block_vectors, rows + kRowDoubles * u, rows + kRowDoubles * (u + 1));
    levels_inv<Kind::ColPlain>(ctx, m, blk, L, L, 0, 2);
}

namespace {

template <uint64_t L, bool Fwd>
void walk_leaf(vst_ps set, vst_pk ctx, double* scratch, uint64_t sigma, uint64_t* packed, uint64_t delta, double* rows) {
    const Prime m(ctx);
    ColGeo c(set, ctx, scratch, sigma, packed, delta, uint64_t(1) << L);
    if (Fwd) {
        walk_levels_fwd(ctx, m, c.s.p, L, rows);
        c.pack(m, uint64_t(1) << L);
    } else {
        c.unpack(uint64_t(1) << L);
        walk_levels_inv(ctx, m, c.s.p, L, rows);
    }
}

template <uint64_t L, bool Fwd>
void whole(vst_ps set, double* scratch, uint64_t* packed, uint64_t delta, double* rows, uint64_t row_log2) {
    for (uint64_t i = 0; i < set->count; ++i) {
        vst_pk ctx = &set->primes[i];
        const Prime m(ctx);
        ColGeo c(set, ctx, scratch, 1, packed + 4 * i * set->packed_vectors, delta, uint64_t(1) << L);
        double* r = rows + kRowDoubles * (i << row_log2);
        c.unpack(uint64_t(1) << L);
        if (Fwd) walk_levels_fwd(ctx, m, c.s.p, L, r);
        else walk_levels_inv(ctx, m, c.s.p, L, r);
        c.pack(m, uint64_t(1) << L);
    }
}

}  // namespace

#define NB_VST_EDGE(name, fn, L, tw) \
    void name(vst_ps s, vst_pk x, double* sc, uint64_t sg, uint64_t* p, uint64_t d, uint64_t f, uint64_t g) { \
        fn<L, tw>(s, x, sc, sg, p, d, f, g); \
    }
NB_VST_EDGE(vst_col_fwd_head4, fwd_head, 2, false)
NB_VST_EDGE(vst_col_fwd_head4_tw, fwd_head, 2, true)
NB_VST_EDGE(vst_col_fwd_head8, fwd_head, 3, false)
NB_VST_EDGE(vst_col_fwd_head8_tw, fwd_head, 3, true)
NB_VST_EDGE(vst_col_inv_tail4, inv_tail, 2, false)
NB_VST_EDGE(vst_col_inv_tail4_tw, inv_tail, 2, true)
NB_VST_EDGE(vst_col_inv_tail8, inv_tail, 3, false)
NB_VST_EDGE(vst_col_inv_tail8_tw, inv_tail, 3, true)
#undef NB_VST_EDGE

void vst_col_fwd_tail4(vst_ps s, vst_pk x, double* sc, uint64_t sg, uint64_t* p, uint64_t d, double* r) { walk_leaf<2, true>(s, x, sc, sg, p, d, r); }
void vst_col_fwd_tail8(vst_ps s, vst_pk x, double* sc, uint64_t sg, uint64_t* p, uint64_t d, double* r) { walk_leaf<3, true>(s, x, sc, sg, p, d, r); }
void vst_col_inv_head4(vst_ps s, vst_pk x, double* sc, uint64_t sg, uint64_t* p, uint64_t d, double* r) { walk_leaf<2, false>(s, x, sc, sg, p, d, r); }
void vst_col_inv_head8(vst_ps s, vst_pk x, double* sc, uint64_t sg, uint64_t* p, uint64_t d, double* r) { walk_leaf<3, false>(s, x, sc, sg, p, d, r); }
void vst_col_fwd4(vst_ps s, double* sc, uint64_t* p, uint64_t d, double* r, uint64_t rl) { whole<2, true>(s, sc, p, d, r, rl); }
void vst_col_fwd8(vst_ps s, double* sc, uint64_t* p, uint64_t d, double* r, uint64_t rl) { whole<3, true>(s, sc, p, d, r, rl); }
void vst_col_inv4(vst_ps s, double* sc, uint64_t* p, uint64_t d, double* r, uint64_t rl) { whole<2, false>(s, sc, p, d, r, rl); }
void vst_col_inv8(vst_ps s, double* sc, uint64_t* p, uint64_t d, double* r, uint64_t rl) { whole<3, false>(s, sc, p, d, r, rl); }

}  // namespace nb::NB_KERNEL_NS::vstk
