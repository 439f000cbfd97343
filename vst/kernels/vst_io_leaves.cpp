// Input and output pass leaves: rows of k blocks (one per prime) read through the point reader or handed
// to the point writer; column levels as in the column leaves, negacyclic weights w_(L+1)^(h + j*2^(L-m))
// on row j (inverse weights after the output levels). All loads come before any arithmetic, all stores
// after the last prime. Output leaves return the OR of the writer's range bits.
#include "vst/kernels/vst_leaves.h"

namespace nb::NB_KERNEL_NS::vstk {

// Defined with external linkage in the column leaves; a signature changed on one side only stops
// the program from linking.
void walk_levels_fwd(vst_pk ctx, const Prime& m, double* const* blk, uint64_t L, double* rows);
void walk_levels_inv(vst_pk ctx, const Prime& m, double* const* blk, uint64_t L, double* rows);

namespace {

// Must equal the constant of the same name in the column leaves, because the walks step through
// the rows by that one while this one finds each prime's first row.
constexpr uint64_t kRowDoubles = 16;

// The negacyclic weight of row j: column table level L + 1, index h + j*2^(L-m); row 0 of h = 0 is 1.
void weights(vst_pk ctx, const Prime& m, double* const* blk, uint64_t M, uint64_t L, uint64_t h, bool fwd) {
    // The weights sit one level deeper than the deepest butterfly level L, so the context needs a
    // column table at L + 1 as well.
    const double* z = (fwd ? ctx->col_twiddles_fwd : ctx->col_twiddles_inv)[L + 1];
    for (uint64_t j = 0; j < (uint64_t(1) << M); ++j) {
        // With M = 2, L = 5, h = 3 the four rows use entries 3, 11, 19 and 27. The index stays
        // below 2^L as long as h < 2^(L-M).
        const uint64_t e = h + (j << (L - M));
        // Entry 0 is the weight 1, so that block is left as it is. On the output side it therefore
        // reaches the writer with the unreduced sums of the inverse levels, while the other rows
        // have gone through a modmul.
        if (e != 0) weight(m, blk[j], ctx->block_vectors, z[e]);
    }
}

// First M levels of an input column. Tw selects the twiddled levels at index h; without it h is
// ignored and 0 is used for both weights and levels, which lets the pairs with twiddle 1 go
// without a multiplication.
template <uint64_t M, bool Neg, bool Tw>
void in_head(vst_ps set, VstBlockSource* rd, uint64_t b0, uint64_t d, double* row0, uint64_t c, uint64_t L,
             uint64_t h, void* pieces) {
    // rs is one row in vectors, a padded block for each prime: 3 primes with a stride of 17 give
    // 51 vectors, or 204 doubles after the factor 4 used in the addresses.
    const uint64_t R = uint64_t(1) << M, rs = set->count * set->stride_vectors;
    // A single load fills the row for every prime, so it cannot move into the prime loop: a later
    // load would overwrite blocks already transformed in place. Source blocks lie d apart, rows in
    // memory c apart.
    for (uint64_t j = 0; j < R; ++j) rd->load_block(row0 + 4 * j * c * rs, b0 + j * d, pieces);
    for (uint64_t i = 0; i < set->count; ++i) {
        vst_pk ctx = &set->primes[i];
        const Prime m(ctx);
        Blocks b(row0 + 4 * i * set->stride_vectors, c * rs, R);
        // The weights must go on before the first butterfly, since the levels mix the rows and
        // each row has its own weight.
        if (Neg) weights(ctx, m, b.p, M, L, Tw ? h : 0, true);
        if (Tw) levels_fwd<Kind::Col>(ctx, m, b.p, M, L, h);
        else levels_fwd<Kind::ColPlain>(ctx, m, b.p, M, L, 0);
    }
}

// Mirror of in_head: inverse levels, then inverse weights, then the writer. M, Neg and Tw mean the
// same, so a head and a tail with equal arguments address the same rows and table entries.
template <uint64_t M, bool Neg, bool Tw>
uint64_t out_tail(vst_ps set, VstBlockSink* wr, uint64_t b0, uint64_t d, double* row0, uint64_t c, uint64_t L,
                  uint64_t h, void* pieces) {
    const uint64_t R = uint64_t(1) << M, rs = set->count * set->stride_vectors;
    for (uint64_t i = 0; i < set->count; ++i) {
        vst_pk ctx = &set->primes[i];
        const Prime m(ctx);
        Blocks b(row0 + 4 * i * set->stride_vectors, c * rs, R);
        if (Tw) levels_inv<Kind::Col>(ctx, m, b.p, M, L, h);
        else levels_inv<Kind::ColPlain>(ctx, m, b.p, M, L, 0);
        // Only after the last level does each row again hold its own points, so the inverse
        // weights cannot be applied earlier.
        if (Neg) weights(ctx, m, b.p, M, L, Tw ? h : 0, false);
    }
    // Bits from all rows are gathered, so a range bit raised by one block is still set in the
    // result whatever the later blocks return.
    uint64_t bits = 0;
    for (uint64_t j = 0; j < R; ++j) bits |= wr->store_block(row0 + 4 * j * c * rs, b0 + j * d, pieces);
    return bits;
}

// Handles a column whose M levels are the complete transform of that direction, so L = M and h = 0
// and row j takes weight entry j. The walk writes its running twiddles back into rows, so
// successive calls continue where the last one stopped; they must follow the column order, and a
// repeat needs fresh rows.
template <uint64_t M, bool Neg>
void in_whole(vst_ps set, VstBlockSource* rd, uint64_t b0, double* work, uint64_t* packed, uint64_t sigma,
              double* rows, uint64_t row_log2, void* pieces) {
    const uint64_t R = uint64_t(1) << M, rs = set->count * set->stride_vectors;
    // A packed row is counted with packed_vectors, not the padded stride, so prow and rs must not
    // be swapped.
    const uint64_t prow = set->count * set->packed_vectors;
    for (uint64_t j = 0; j < R; ++j) rd->load_block(work + 4 * j * rs, b0 + j * sigma, pieces);
    for (uint64_t i = 0; i < set->count; ++i) {
        vst_pk ctx = &set->primes[i];
        const Prime m(ctx);
        Blocks b(work + 4 * i * set->stride_vectors, rs, R);
        if (Neg) weights(ctx, m, b.p, M, M, 0, true);
        // Each prime owns 2^row_log2 rows, and the walk uses 2^M of them, so row_log2 must be at
        // least M or primes would overwrite each other's running twiddles. With row_log2 = 3,
        // prime 2 starts at row 16, double 256.
        walk_levels_fwd(ctx, m, b.p, M, rows + kRowDoubles * (i << row_log2));
        // Rows are adjacent in work but sigma apart in the packed buffer: with sigma = 4 and prow
        // = 30, row 1 starts at vector 120, word 480.
        for (uint64_t j = 0; j < R; ++j)
            pack_block(m, b.p[j], packed + 4 * (j * sigma * prow + i * set->packed_vectors), ctx->block_vectors);
    }
}

// Inverse of in_whole with the steps reversed: unpack, walk, levels, inverse weights, store. It
// also advances rows, so the same call order applies. The packed input is only read.
template <uint64_t M, bool Neg>
uint64_t out_whole(vst_ps set, VstBlockSink* wr, uint64_t b0, double* work, const uint64_t* packed, uint64_t sigma,
                   double* rows, uint64_t row_log2, void* pieces) {
    const uint64_t R = uint64_t(1) << M, rs = set->count * set->stride_vectors;
    const uint64_t prow = set->count * set->packed_vectors;
    for (uint64_t i = 0; i < set->count; ++i) {
        vst_pk ctx = &set->primes[i];
        const Prime m(ctx);
        Blocks b(work + 4 * i * set->stride_vectors, rs, R);
        for (uint64_t j = 0; j < R; ++j)
            unpack_block(packed + 4 * (j * sigma * prow + i * set->packed_vectors), b.p[j], ctx->block_vectors);
        walk_levels_inv(ctx, m, b.p, M, rows + kRowDoubles * (i << row_log2));
        if (Neg) weights(ctx, m, b.p, M, M, 0, false);
    }
    // Storing waits for the loop over the primes to end because the writer is handed a full row,
    // with the blocks of all primes side by side.
    uint64_t bits = 0;
    for (uint64_t j = 0; j < R; ++j) bits |= wr->store_block(work + 4 * j * rs, b0 + j * sigma, pieces);
    return bits;
}

}  // namespace

// The wrappers fix the template arguments at compile time and give all variants one signature, so
// heads can be exchanged through a function pointer.
#define NB_VST_IN(name, M, Neg, Tw) \
    void name(vst_ps s, VstBlockSource* r, uint64_t b0, uint64_t d, double* row, uint64_t c, uint64_t L, uint64_t h, void* pc) { \
        in_head<M, Neg, Tw>(s, r, b0, d, row, c, L, h, pc); \
    }
#define NB_VST_OUT(name, M, Neg, Tw) \
    uint64_t name(vst_ps s, VstBlockSink* w, uint64_t b0, uint64_t d, double* row, uint64_t c, uint64_t L, uint64_t h, void* pc) { \
        return out_tail<M, Neg, Tw>(s, w, b0, d, row, c, L, h, pc); \
    }
// The number in a name is the row count 2^M, so M = 2 goes with 4 and M = 3 with 8. Variants
// without _tw accept h but ignore it.
NB_VST_IN(vst_in_cyc_head4, 2, false, false)
NB_VST_IN(vst_in_cyc_head4_tw, 2, false, true)
NB_VST_IN(vst_in_cyc_head8, 3, false, false)
NB_VST_IN(vst_in_cyc_head8_tw, 3, false, true)
NB_VST_IN(vst_in_neg_head4, 2, true, false)
NB_VST_IN(vst_in_neg_head4_tw, 2, true, true)
NB_VST_IN(vst_in_neg_head8, 3, true, false)
NB_VST_IN(vst_in_neg_head8_tw, 3, true, true)
NB_VST_OUT(vst_out_cyc_tail4, 2, false, false)
NB_VST_OUT(vst_out_cyc_tail4_tw, 2, false, true)
NB_VST_OUT(vst_out_cyc_tail8, 3, false, false)
NB_VST_OUT(vst_out_cyc_tail8_tw, 3, false, true)
NB_VST_OUT(vst_out_neg_tail4, 2, true, false)
NB_VST_OUT(vst_out_neg_tail4_tw, 2, true, true)
NB_VST_OUT(vst_out_neg_tail8, 3, true, false)
NB_VST_OUT(vst_out_neg_tail8_tw, 3, true, true)
#undef NB_VST_IN
#undef NB_VST_OUT

void vst_in_cyc4(vst_ps s, VstBlockSource* r, uint64_t b0, double* w, uint64_t* p, uint64_t sg, double* rw, uint64_t rl, void* pc) { in_whole<2, false>(s, r, b0, w, p, sg, rw, rl, pc); }
void vst_in_cyc8(vst_ps s, VstBlockSource* r, uint64_t b0, double* w, uint64_t* p, uint64_t sg, double* rw, uint64_t rl, void* pc) { in_whole<3, false>(s, r, b0, w, p, sg, rw, rl, pc); }
void vst_in_neg4(vst_ps s, VstBlockSource* r, uint64_t b0, double* w, uint64_t* p, uint64_t sg, double* rw, uint64_t rl, void* pc) { in_whole<2, true>(s, r, b0, w, p, sg, rw, rl, pc); }
void vst_in_neg8(vst_ps s, VstBlockSource* r, uint64_t b0, double* w, uint64_t* p, uint64_t sg, double* rw, uint64_t rl, void* pc) { in_whole<3, true>(s, r, b0, w, p, sg, rw, rl, pc); }
uint64_t vst_out_cyc4(vst_ps s, VstBlockSink* r, uint64_t b0, double* w, const uint64_t* p, uint64_t sg, double* rw, uint64_t rl, void* pc) { return out_whole<2, false>(s, r, b0, w, p, sg, rw, rl, pc); }
uint64_t vst_out_cyc8(vst_ps s, VstBlockSink* r, uint64_t b0, double* w, const uint64_t* p, uint64_t sg, double* rw, uint64_t rl, void* pc) { return out_whole<3, false>(s, r, b0, w, p, sg, rw, rl, pc); }
uint64_t vst_out_neg4(vst_ps s, VstBlockSink* r, uint64_t b0, double* w, const uint64_t* p, uint64_t sg, double* rw, uint64_t rl, void* pc) { return out_whole<2, true>(s, r, b0, w, p, sg, rw, rl, pc); }
uint64_t vst_out_neg8(vst_ps s, VstBlockSink* r, uint64_t b0, double* w, const uint64_t* p, uint64_t sg, double* rw, uint64_t rl, void* pc) { return out_whole<3, true>(s, r, b0, w, p, sg, rw, rl, pc); }

}  // namespace nb::NB_KERNEL_NS::vstk
