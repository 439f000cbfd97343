#include "vst/vst_passes.h"

#include <atomic>

#include "runtime/fatal.h"
#include "runtime/kernel_table.h"
#include "runtime/threads.h"

namespace {

uint64_t log2u(uint64_t n) { return 63 - __builtin_clzll(n); }

std::atomic<bool> scalar_forced{false};

void block_fwd(const VstKernelSet* ks, const vst_prime_t* ctx, double* blk) {
    if (ks) return ks->block_fwd[ctx->odd / 2](&ctx->kern, blk);
    ctx->block_fwd(ctx, blk);
}
void block_inv(const VstKernelSet* ks, const vst_prime_t* ctx, double* blk, const double* other) {
    if (ks && other) return ks->block_mul_inv[ctx->odd / 2](&ctx->kern, blk, other);
    if (ks) return ks->block_sqr_inv[ctx->odd / 2](&ctx->kern, blk);
    if (other) return ctx->block_mul_inv(ctx, blk, other);
    ctx->block_sqr_inv(ctx, blk);
}

uint64_t* packed_at(const VST_PrimeSet* set, uint64_t* T, uint64_t position, uint64_t prime) {
    return T + (position * set->count + prime) * set->packed_vectors * 4;
}

// One element pair of each butterfly form; reducing forms keep every level within a few p.
void bf_dif(const vst_prime_t* ctx, double* x, double* y, uint64_t V, const double* w, bool scalar_w) {
    for (uint64_t n = 0; n < 4 * V; n++) {
        const double a = x[n], b = y[n];
        x[n] = ctx->reduce(a + b);
        y[n] = ctx->mul(a - b, scalar_w ? w[0] : w[n]);
    }
}

void bf_dit(const vst_prime_t* ctx, double* x, double* y, uint64_t V, const double* w, bool scalar_w) {
    for (uint64_t n = 0; n < 4 * V; n++) {
        const double a = ctx->reduce(x[n]), t = ctx->mul(y[n], scalar_w ? w[0] : w[n]);
        x[n] = a + t;
        y[n] = a - t;
    }
}

const double* pair_twiddle(const vst_prime_t* ctx, bool row, bool inverse, uint64_t L, uint64_t f, uint64_t d,
                           uint64_t pi) {
    const uint64_t m = (f - L) + log2u(2 * d) + (row ? ctx->block_shift : 0);
    if (row) return (inverse ? ctx->row_twiddles_inv[m] : ctx->row_twiddles_fwd[m]) + pi * ctx->block_points;
    return (inverse ? ctx->col_twiddles_inv[m] : ctx->col_twiddles_fwd[m]) + pi;
}

void unpack_block(const VST_PrimeSet* set, double* dst, const uint64_t* src) {
    if (const VstKernelSet* ks = vst_leaves()) return ks->unpack(dst, src, set->block_vectors);
    vst_unpack(dst, src, set->block_vectors);
}
void pack_block(const VST_PrimeSet* set, const vst_prime_t* ctx, uint64_t* dst, double* src) {
    if (const VstKernelSet* ks = vst_leaves()) return ks->pack(&ctx->kern, dst, src, set->block_vectors);
    vst_pack(ctx, dst, src, set->block_vectors);
}

// The last-level butterflies of n blocks (step s doubles) fused with the inter-pass twiddle walk.
void walk_pairs(const vst_prime_t* ctx, double* rows, uint64_t n, double* base, uint64_t s, bool dif) {
    const VstKernelSet* ks = vst_leaves();
    for (uint64_t j = 0; j < n; j += 2) {
        double *x = base + j * s, *y = base + (j + 1) * s, *r = rows + j * 16;
        if (ks) (dif ? ks->walk_dif : ks->walk_dit)(&ctx->kern, x, y, r);
        else (dif ? vst_bf2_twwalk_dif : vst_bf2_twwalk_dit)(ctx, x, y, r);
    }
}

// Negacyclic weights: block j of n (step s doubles) times root^j.
void weigh_rows(const vst_prime_t* ctx, double* base, uint64_t n, uint64_t s, uint64_t bp, double root) {
    const VstKernelSet* ks = vst_leaves();
    double wj = 1.0;
    for (uint64_t j = 0; j < n; j++) {
        double* blk = base + j * s;
        if (ks) ks->weight(&ctx->kern, blk, bp / 4, wj);
        else for (uint64_t t = 0; t < bp; t++) blk[t] = ctx->mul(blk[t], wj);
        wj = ctx->reduce(ctx->mul(wj, root));
    }
}

}  // namespace

const VstKernelSet* vst_leaves() {
    return scalar_forced.load(std::memory_order_relaxed) ? nullptr : nb::this_kernels().vst;
}

void vst_force_scalar(bool on) { scalar_forced.store(on); }

vst_work_t vst_work_t::after(const VST_PrimeSet* set, uint64_t t) const {
    vst_work_t w = *this;
    w.row_work += t * set->row_work_vectors * 4;
    w.block_area += t * set->thread_stride_bytes / 8;
    w.twiddle_rows += t * set->row_count * 16;
    return w;
}

void vst_dif_levels(const vst_prime_t* ctx, double* base, uint64_t c, uint64_t L, uint64_t f, uint64_t g,
                    bool row, uint64_t first, uint64_t last) {
    const uint64_t sv = ctx->stride_vectors * 4, U = uint64_t(1) << L;
    for (uint64_t l = first; l <= last; l++) {
        const uint64_t d = uint64_t(1) << (L - l);
        for (uint64_t u = 0; u < U; u++) {
            if (u % (2 * d) >= d) continue;
            const uint64_t pi = g + (u % d) * (uint64_t(1) << (f - L));
            bf_dif(ctx, base + u * c * sv, base + (u + d) * c * sv, ctx->block_vectors,
                   pair_twiddle(ctx, row, false, L, f, d, pi), !row);
        }
    }
}

void vst_dit_levels(const vst_prime_t* ctx, double* base, uint64_t c, uint64_t L, uint64_t f, uint64_t g,
                    bool row, uint64_t first, uint64_t last) {
    const uint64_t sv = ctx->stride_vectors * 4, U = uint64_t(1) << L;
    for (uint64_t l = first; l <= last; l++) {
        const uint64_t d = uint64_t(1) << (l - 1);
        for (uint64_t u = 0; u < U; u++) {
            if (u % (2 * d) >= d) continue;
            const uint64_t pi = g + (u % d) * (uint64_t(1) << (f - L));
            bf_dit(ctx, base + u * c * sv, base + (u + d) * c * sv, ctx->block_vectors,
                   pair_twiddle(ctx, row, true, L, f, d, pi), !row);
        }
    }
}

namespace {

// Levels of a row run between 2^a units (step c) by the vectorised leaves: the first 3 (or 2) levels
// over every residue class of unit index, then the rest inside each group; DIT the other way round.
// A single level left over runs on the scalar code.
void row_dif_run(const VstKernelSet* ks, const vst_prime_t* ctx, double* base, uint64_t c, uint64_t a) {
    if (a == 0) return;
    if (a == 1) return vst_dif_levels(ctx, base, c, 1, 1, 0, true, 1, 1);
    const uint64_t L = a == 2 || a == 4 ? 2 : 3, step = uint64_t(1) << (a - L), sv = ctx->stride_vectors * 4;
    for (uint64_t j = 0; j < step; j++) ks->row_dif[L - 2](&ctx->kern, base + j * c * sv, c * step, a, j);
    for (uint64_t i = 0; i < (uint64_t(1) << L); i++) row_dif_run(ks, ctx, base + i * step * c * sv, c, a - L);
}

void row_dit_run(const VstKernelSet* ks, const vst_prime_t* ctx, double* base, uint64_t c, uint64_t a) {
    if (a == 0) return;
    if (a == 1) return vst_dit_levels(ctx, base, c, 1, 1, 0, true, 1, 1);
    const uint64_t L = a == 2 || a == 4 ? 2 : 3, step = uint64_t(1) << (a - L), sv = ctx->stride_vectors * 4;
    for (uint64_t i = 0; i < (uint64_t(1) << L); i++) row_dit_run(ks, ctx, base + i * step * c * sv, c, a - L);
    for (uint64_t j = 0; j < step; j++) ks->row_dit[L - 2](&ctx->kern, base + j * c * sv, c * step, a, j);
}

// The first `todo` levels of an f-level column run between units base + u·c (unit 0's twiddle index g = 0
// takes the plain leaf, the others the twiddled one); the inverse runs its last `todo` levels.
void col_dif_run(const VstKernelSet* ks, const vst_prime_t* ctx, double* base, uint64_t c, uint64_t f,
                 uint64_t todo) {
    if (todo == 0) return;
    if (todo == 1) return vst_dif_levels(ctx, base, c, f, f, 0, false, 1, 1);
    const uint64_t L = todo == 2 || todo == 4 ? 2 : 3, step = uint64_t(1) << (f - L), sv = ctx->stride_vectors * 4;
    for (uint64_t j = 0; j < step; j++)
        (j ? ks->col_dif_tw[L - 2] : ks->col_dif[L - 2])(&ctx->kern, base + j * c * sv, c * step, f, j);
    for (uint64_t i = 0; i < (uint64_t(1) << L); i++)
        col_dif_run(ks, ctx, base + i * step * c * sv, c, f - L, todo - L);
}

void col_dit_run(const VstKernelSet* ks, const vst_prime_t* ctx, double* base, uint64_t c, uint64_t f,
                 uint64_t todo) {
    if (todo == 0) return;
    if (todo == 1) return vst_dit_levels(ctx, base, c, f, f, 0, false, f, f);
    const uint64_t L = todo == 2 || todo == 4 ? 2 : 3, step = uint64_t(1) << (f - L), sv = ctx->stride_vectors * 4;
    for (uint64_t i = 0; i < (uint64_t(1) << L); i++)
        col_dit_run(ks, ctx, base + i * step * c * sv, c, f - L, todo - L);
    for (uint64_t j = 0; j < step; j++)
        (j ? ks->col_dit_tw[L - 2] : ks->col_dit[L - 2])(&ctx->kern, base + j * c * sv, c * step, f, j);
}

void row_fwd(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* row) {
    const VstKernelSet* ks = vst_leaves();
    const uint64_t n = uint64_t(1) << a, sv = set->stride_vectors * 4;
    for (uint64_t i = 0; i < set->count; i++) {
        const vst_prime_t* ctx = &set->primes[i];
        for (uint64_t j = 0; j < n; j++) unpack_block(set, work + j * sv, packed_at(set, row, j, i));
        if (ks) row_dif_run(ks, ctx, work, 1, a);
        else vst_dif_levels(ctx, work, 1, a, a, 0, true, 1, a);
        for (uint64_t j = 0; j < n; j++) {
            block_fwd(ks, ctx, work + j * sv);
            pack_block(set, ctx, packed_at(set, row, j, i), work + j * sv);
        }
    }
}

void row_inv(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* row, const uint64_t* other) {
    const VstKernelSet* ks = vst_leaves();
    const uint64_t n = uint64_t(1) << a, sv = set->stride_vectors * 4;
    double* scratch = work + n * sv;
    for (uint64_t i = 0; i < set->count; i++) {
        const vst_prime_t* ctx = &set->primes[i];
        for (uint64_t j = 0; j < n; j++) {
            double* blk = work + j * sv;
            unpack_block(set, blk, packed_at(set, row, j, i));
            if (other) unpack_block(set, scratch, packed_at(set, const_cast<uint64_t*>(other), j, i));
            block_inv(ks, ctx, blk, other ? scratch : nullptr);
        }
        if (ks) row_dit_run(ks, ctx, work, 1, a);
        else vst_dit_levels(ctx, work, 1, a, a, 0, true, 1, a);
        for (uint64_t j = 0; j < n; j++) pack_block(set, ctx, packed_at(set, row, j, i), work + j * sv);
    }
}

// Column of 2^d blocks of one row (stride s positions), DIF with the last level fused with the walk.
void col_fwd(const VST_PrimeSet* set, uint64_t d, double* work, uint64_t* data, uint64_t s, const vst_twrows_t& tw) {
    const uint64_t n = uint64_t(1) << d, sv = set->stride_vectors * 4;
    for (uint64_t i = 0; i < set->count; i++) {
        const vst_prime_t* ctx = &set->primes[i];
        for (uint64_t j = 0; j < n; j++) unpack_block(set, work + j * sv, packed_at(set, data, j * s, i));
        if (const VstKernelSet* ks = vst_leaves()) col_dif_run(ks, ctx, work, 1, d, d - 1);
        else vst_dif_levels(ctx, work, 1, d, d, 0, false, 1, d - 1);
        walk_pairs(ctx, tw.base + i * n * 16, n, work, sv, true);
        for (uint64_t j = 0; j < n; j++) pack_block(set, ctx, packed_at(set, data, j * s, i), work + j * sv);
    }
}

void col_inv(const VST_PrimeSet* set, uint64_t d, double* work, uint64_t* data, uint64_t s, const vst_twrows_t& tw) {
    const uint64_t n = uint64_t(1) << d, sv = set->stride_vectors * 4;
    for (uint64_t i = 0; i < set->count; i++) {
        const vst_prime_t* ctx = &set->primes[i];
        for (uint64_t j = 0; j < n; j++) unpack_block(set, work + j * sv, packed_at(set, data, j * s, i));
        walk_pairs(ctx, tw.base + i * n * 16, n, work, sv, false);
        if (const VstKernelSet* ks = vst_leaves()) col_dit_run(ks, ctx, work, 1, d, d - 1);
        else vst_dit_levels(ctx, work, 1, d, d, 0, false, 2, d);
        for (uint64_t j = 0; j < n; j++) pack_block(set, ctx, packed_at(set, data, j * s, i), work + j * sv);
    }
}

// The rows of column i of a run: twiddle index first + (i << shift), range rows when the shift is not 0.
void run_rows(vst_twrows_t& tw, double* area, const VST_PrimeSet* set, const vst_column_run& run, uint64_t i,
              bool inverse, bool neg) {
    vst_twrows_build(tw, area, set, run.A, run.B, run.first + (i << run.shift), inverse, neg, run.shift);
}

uint64_t position(const vst_column_run& run, uint64_t i) { return run.at + i * run.step; }

// Columns [i0, i0 + n) of a run with the rows built for column i0: each column's walk leaves the rows at
// the next twiddle index, and range rows are advanced the rest of the way between columns. One build
// serves the whole stretch instead of one per column.
template <typename F>
void each_column(const VST_PrimeSet* set, const vst_twrows_t& tw, uint64_t i0, uint64_t n, F&& column) {
    for (uint64_t i = i0; i < i0 + n; i++) {
        column(i);
        if (tw.advance && i + 1 < i0 + n) vst_twrows_advance(tw, set);
    }
}

void col_levels(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* T, uint64_t p, uint64_t s, uint64_t c,
                uint64_t t, double* area, bool inverse);

// Column passes of a levels sharing one twiddle index t (transform of 2^c blocks), stride s, at positions
// p + g·gstep for g < groups: the rows are built once and taken back to t after every group.
void same_index_columns(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* T, uint64_t p,
                        uint64_t gstep, uint64_t groups, uint64_t s, uint64_t c, uint64_t t, double* area,
                        bool inverse) {
    if (a > set->levels) {
        for (uint64_t g = 0; g < groups; g++) col_levels(set, a, work, T, p + g * gstep, s, c, t, area, inverse);
        return;
    }
    vst_twrows_t tw;
    vst_twrows_build(tw, area, set, c, a, t, inverse, false, vst_twrows_rewind);
    each_column(set, tw, 0, groups, [&](uint64_t g) {
        (inverse ? col_inv : col_fwd)(set, a, work, packed_at(set, T, p + g * gstep, 0), s, tw);
    });
}

// The column pass of a levels at positions p + j·s, twiddle index t in a transform of 2^c blocks. Beyond the
// set's level count: d levels over the 2^r sub-columns (twiddle indices 2^(c−a) apart: range rows), then r
// levels over the 2^d groups of one index (inverse: the other way round).
void col_levels(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* T, uint64_t p, uint64_t s, uint64_t c,
                uint64_t t, double* area, bool inverse) {
    if (a <= set->levels) return same_index_columns(set, a, work, T, p, 0, 1, s, c, t, area, inverse);
    const uint64_t d = set->levels < a - 2 ? set->levels : a - 2, r = a - d;
    auto outer = [&] {
        vst_twrows_t tw;
        vst_twrows_build(tw, area, set, c, d, t, inverse, false, c - a);
        each_column(set, tw, 0, uint64_t(1) << r, [&](uint64_t q) {
            (inverse ? col_inv : col_fwd)(set, d, work, packed_at(set, T, p + q * s, 0), s << r, tw);
        });
    };
    if (!inverse) outer();
    same_index_columns(set, r, work, T, p, s << r, uint64_t(1) << d, s, c - d, t, area, inverse);
    if (inverse) outer();
}

// Columns [i0, i0 + n) of a run; column i's elements at positions at + i·step + j·stride.
void fwd_run_columns(const VST_PrimeSet* set, const vst_column_run& run, uint64_t i0, uint64_t n, double* work,
                     double* tw_area, uint64_t* T) {
    if (run.B > set->levels) {
        for (uint64_t i = i0; i < i0 + n; i++)
            col_levels(set, run.B, work, T, position(run, i), run.stride, run.A, run.first + (i << run.shift),
                       tw_area, false);
        return;
    }
    vst_twrows_t tw;
    run_rows(tw, tw_area, set, run, i0, false, false);
    each_column(set, tw, i0, n, [&](uint64_t i) {
        col_fwd(set, run.B, work, packed_at(set, T, position(run, i), 0), run.stride, tw);
    });
}
void inv_run_columns(const VST_PrimeSet* set, const vst_column_run& run, uint64_t i0, uint64_t n, double* work,
                     double* tw_area, uint64_t* T) {
    if (run.B > set->levels) {
        for (uint64_t i = i0; i < i0 + n; i++)
            col_levels(set, run.B, work, T, position(run, i), run.stride, run.A, run.first + (i << run.shift),
                       tw_area, true);
        return;
    }
    vst_twrows_t tw;
    run_rows(tw, tw_area, set, run, i0, true, false);
    each_column(set, tw, i0, n, [&](uint64_t i) {
        col_inv(set, run.B, work, packed_at(set, T, position(run, i), 0), run.stride, tw);
    });
}

// The column pass that splits a row longer than the set's level count: d levels over 2^(a-d) columns.
vst_column_run row_split(const VST_PrimeSet* set, uint64_t a) {
    const uint64_t d = set->levels < a - 2 ? set->levels : a - 2, cols = uint64_t(1) << (a - d);
    return vst_column_run{a, d, 0, cols, cols, 0};
}

}  // namespace

void vst_col_fwd_levels(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* T, uint64_t p, uint64_t s,
                        uint64_t c, uint64_t t, double* tw) {
    col_levels(set, a, work, T, p, s, c, t, tw, false);
}

void vst_col_inv_levels(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* T, uint64_t p, uint64_t s,
                        uint64_t c, uint64_t t, double* tw) {
    col_levels(set, a, work, T, p, s, c, t, tw, true);
}

void vst_fwd_rows(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* row, double* tw_area) {
    if (a <= set->levels) return row_fwd(set, a, work, row);
    const vst_column_run run = row_split(set, a);
    fwd_run_columns(set, run, 0, run.count, work, tw_area, row);
    for (uint64_t j = 0; j < (uint64_t(1) << run.B); j++)
        vst_fwd_rows(set, a - run.B, work, packed_at(set, row, j * run.stride, 0), tw_area);
}

void vst_mul_inv_rows(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* row, const uint64_t* other,
                      double* tw_area) {
    if (a <= set->levels) return row_inv(set, a, work, row, other);
    const vst_column_run run = row_split(set, a);
    for (uint64_t j = 0; j < (uint64_t(1) << run.B); j++)
        vst_mul_inv_rows(set, a - run.B, work, packed_at(set, row, j * run.stride, 0),
                         other ? packed_at(set, const_cast<uint64_t*>(other), j * run.stride, 0) : nullptr, tw_area);
    inv_run_columns(set, run, 0, run.count, work, tw_area, row);
}

void vst_sqr_inv_rows(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* row, double* tw) {
    vst_mul_inv_rows(set, a, work, row, nullptr, tw);
}

namespace {

// One column of an input pass of B levels (B within the level budget) with the rows of its twiddle index:
// its 2^B elements at positions p + j·S (all primes); prime i's unit at i padded blocks.
void input_column(const VST_PrimeSet* set, const VST_PointReader* reader, uint64_t B, uint64_t p, uint64_t S,
                  const vst_work_t& w, uint64_t* T, bool neg, const vst_twrows_t& tw) {
    const uint64_t n = uint64_t(1) << B, k = set->count;
    const uint64_t sv = set->stride_vectors * 4, bp = set->block_points;
    for (uint64_t j = 0; j < n; j++) reader->load_block(w.row_work + j * k * sv, p + j * S, w.block_area);
    for (uint64_t i = 0; i < k; i++) {
        const vst_prime_t* ctx = &set->primes[i];
        double* base = w.row_work + i * sv;
        if (neg) {
            weigh_rows(ctx, base, n, k * sv, bp, ctx->root_2[B + 1]);
        }
        if (const VstKernelSet* ks = vst_leaves()) col_dif_run(ks, ctx, base, k, B, B - 1);
        else vst_dif_levels(ctx, base, k, B, B, 0, false, 1, B - 1);
        walk_pairs(ctx, tw.base + i * n * 16, n, base, k * sv, true);
        for (uint64_t j = 0; j < n; j++) pack_block(set, ctx, packed_at(set, T, p + j * S, i), base + j * k * sv);
    }
}

uint64_t output_column(const VST_PrimeSet* set, VST_PointWriter* writer, uint64_t B, uint64_t p, uint64_t S,
                       const vst_work_t& w, uint64_t* T, bool neg, const vst_twrows_t& tw) {
    const uint64_t n = uint64_t(1) << B, k = set->count;
    const uint64_t sv = set->stride_vectors * 4, bp = set->block_points;
    for (uint64_t i = 0; i < k; i++) {
        const vst_prime_t* ctx = &set->primes[i];
        double* base = w.row_work + i * sv;
        for (uint64_t j = 0; j < n; j++) unpack_block(set, base + j * k * sv, packed_at(set, T, p + j * S, i));
        walk_pairs(ctx, tw.base + i * n * 16, n, base, k * sv, false);
        if (const VstKernelSet* ks = vst_leaves()) col_dit_run(ks, ctx, base, k, B, B - 1);
        else vst_dit_levels(ctx, base, k, B, B, 0, false, 2, B);
        if (neg) {
            weigh_rows(ctx, base, n, k * sv, bp, ctx->root_2_inv[B + 1]);
        }
    }
    uint64_t range = 0;
    for (uint64_t j = 0; j < n; j++)
        range |= writer->store_block(w.row_work + j * k * sv, p + j * S, reinterpret_cast<int64_t*>(w.block_area));
    return range;
}

// Columns [i0, i0 + n) of an input (output) run on one thread: within the level budget the stretch's rows
// are built once and carried from column to column; beyond it every column goes through the rows form.
void input_stretch(const VST_PrimeSet* set, const VST_PointReader* reader, const vst_column_run& run, uint64_t i0,
                   uint64_t n, const vst_work_t& w, uint64_t* T, bool neg) {
    if (run.B > set->level_budget) {
        for (uint64_t i = i0; i < i0 + n; i++)
            vst_in_rows(set, reader, run.A, run.B, position(run, i), run.stride, run.first + (i << run.shift), w, T,
                        neg);
        return;
    }
    vst_twrows_t tw;
    run_rows(tw, w.twiddle_rows, set, run, i0, false, neg);
    each_column(set, tw, i0, n,
                [&](uint64_t i) { input_column(set, reader, run.B, position(run, i), run.stride, w, T, neg, tw); });
}

uint64_t output_stretch(const VST_PrimeSet* set, VST_PointWriter* writer, const vst_column_run& run, uint64_t i0,
                        uint64_t n, const vst_work_t& w, uint64_t* T, bool neg) {
    uint64_t bits = 0;
    if (run.B > set->level_budget) {
        for (uint64_t i = i0; i < i0 + n; i++)
            bits |= vst_out_rows(set, writer, run.A, run.B, position(run, i), run.stride, run.first + (i << run.shift),
                                 w, T, neg);
        return bits;
    }
    vst_twrows_t tw;
    run_rows(tw, w.twiddle_rows, set, run, i0, true, neg);
    each_column(set, tw, i0, n, [&](uint64_t i) {
        bits |= output_column(set, writer, run.B, position(run, i), run.stride, w, T, neg, tw);
    });
    return bits;
}

// The outer part of a column of b levels beyond the level budget: o levels over its 2^(b−o) sub-columns
// (positions p + q·S, stride S·2^(b−o)), whose twiddle indices step by 2^(A−b) from t.
vst_column_run sub_columns(const VST_PrimeSet* set, uint64_t A, uint64_t b, uint64_t p, uint64_t S, uint64_t t) {
    const uint64_t o = set->level_budget < b / 2 ? set->level_budget : b / 2, r = b - o;
    return vst_column_run{A, o, t, uint64_t(1) << r, S << r, A - b, S, p};
}

// Items [0, n) in stretches of consecutive items on the work's threads: body(first, count, work). One
// worker per thread, each on its own slice of the work areas, takes the next stretch from a shared counter
// until none is left. Stretches, not halves, are dealt out because the processors of one machine need not
// run at one speed: a worker that finishes early takes more instead of waiting at the join for the slowest
// half. group > 0: stretches of group items (the columns of one carry slot); group 0: each stretch half of
// what is left per worker, so that the last ones are single items and the workers end together, while a
// column pass builds its twiddle rows once per stretch rather than once per column.
template <typename F>
void split_stretches(const VST_PrimeSet* set, uint64_t n, uint64_t group, const vst_work_t& w, F& body) {
    const uint64_t units = group ? (n + group - 1) / group : n;
    if (units < 2 || w.threads < 2) {
        if (n) body(0, n, w);
        return;
    }
    const uint64_t workers = units < w.threads ? units : w.threads;
    std::atomic<uint64_t> next{0};
    // The count of the stretch taken from `first` on, 0 when none is left.
    auto take = [&](uint64_t& first) -> uint64_t {
        uint64_t i = next.load(std::memory_order_relaxed);
        for (;;) {
            if (i >= n) return 0;
            uint64_t g = group ? group : (n - i) / (2 * workers);
            g = g == 0 ? 1 : g < n - i ? g : n - i;
            if (next.compare_exchange_weak(i, i + g, std::memory_order_relaxed)) return first = i, g;
        }
    };
    auto worker = [&](uint64_t slice) {
        vst_work_t mine = w.after(set, slice);
        mine.threads = 1;
        uint64_t first = 0;
        for (uint64_t g; (g = take(first)) != 0;) body(first, g, mine);
    };
    nmp::Threads::fork_each(0, workers, worker);
}

// Items one at a time (rows: a split row builds its own twiddle rows).
template <typename F>
void split_run(const VST_PrimeSet* set, uint64_t n, const vst_work_t& w, F& body) {
    auto each = [&](uint64_t first, uint64_t count, const vst_work_t& mine) {
        for (uint64_t i = first; i < first + count; i++) body(i, mine);
    };
    split_stretches(set, n, 1, w, each);
}

uint64_t levels_of(uint64_t threads) {
    uint64_t tl = 0;
    while ((uint64_t(1) << tl) < threads) tl++;
    return tl;
}

}  // namespace

void vst_input_run(const VST_PrimeSet* set, const VST_PointReader* reader, const vst_column_run& run,
                   const vst_work_t& work, uint64_t* T, bool neg) {
    auto in = [&](uint64_t c0, uint64_t n, const vst_work_t& w) { input_stretch(set, reader, run, c0, n, w, T, neg); };
    split_stretches(set, run.count, 0, work, in);
}

uint64_t vst_output_run(const VST_PrimeSet* set, VST_PointWriter* writer, const vst_column_run& run,
                        const vst_work_t& work, uint64_t* T, bool neg, uint64_t thread_levels) {
    if (run.shift != 0) fatal_assertion_failure(L"Invalid Function Parameters:", L"vst_output_run()", L"shift != 0");
    // Columns of one carry slot stay on one thread, in increasing order.
    const uint64_t group = run.count >> thread_levels ? run.count >> thread_levels : 1;
    std::atomic<uint64_t> range{0};
    auto out = [&](uint64_t c0, uint64_t n, const vst_work_t& w) {
        range.fetch_or(output_stretch(set, writer, run, c0, n, w, T, neg), std::memory_order_relaxed);
    };
    split_stretches(set, run.count, group, work, out);
    return range.load();
}

void vst_in_rows(const VST_PrimeSet* set, const VST_PointReader* reader, uint64_t A, uint64_t b, uint64_t p,
                 uint64_t S, uint64_t t, const vst_work_t& w, uint64_t* T, bool neg) {
    const vst_column_run sub = sub_columns(set, A, b, p, S, t);
    input_stretch(set, reader, sub, 0, sub.count, w, T, neg);
    same_index_columns(set, b - sub.B, w.row_work, T, p, sub.stride, uint64_t(1) << sub.B, S, A - sub.B, t,
                       w.twiddle_rows, false);
}

uint64_t vst_out_rows(const VST_PrimeSet* set, VST_PointWriter* writer, uint64_t A, uint64_t b, uint64_t p,
                      uint64_t S, uint64_t t, const vst_work_t& w, uint64_t* T, bool neg) {
    const vst_column_run sub = sub_columns(set, A, b, p, S, t);
    same_index_columns(set, b - sub.B, w.row_work, T, p, sub.stride, uint64_t(1) << sub.B, S, A - sub.B, t,
                       w.twiddle_rows, true);
    return output_stretch(set, writer, sub, 0, sub.count, w, T, neg);
}

void vst_fwd_column_run(const VST_PrimeSet* set, const vst_column_run& run, const vst_work_t& work, uint64_t* T) {
    auto cols = [&](uint64_t c0, uint64_t n, const vst_work_t& w) {
        fwd_run_columns(set, run, c0, n, w.row_work, w.twiddle_rows, T);
    };
    split_stretches(set, run.count, 0, work, cols);
}

void vst_inv_column_run(const VST_PrimeSet* set, const vst_column_run& run, const vst_work_t& work, uint64_t* T) {
    auto cols = [&](uint64_t c0, uint64_t n, const vst_work_t& w) {
        inv_run_columns(set, run, c0, n, w.row_work, w.twiddle_rows, T);
    };
    split_stretches(set, run.count, 0, work, cols);
}

void vst_fwd_rows_mt(const VST_PrimeSet* set, uint64_t a, uint64_t n, const vst_work_t& work, uint64_t* T) {
    const uint64_t len = uint64_t(1) << a;
    if (n >= work.threads || a <= set->levels) {
        auto rows = [&](uint64_t r, const vst_work_t& w) {
            vst_fwd_rows(set, a, w.row_work, packed_at(set, T, r * len, 0), w.twiddle_rows);
        };
        split_run(set, n, work, rows);
        return;
    }
    // Fewer rows than threads: share each row's column pass and sub-rows between the threads instead.
    const vst_column_run run = row_split(set, a);
    for (uint64_t r = 0; r < n; r++) {
        uint64_t* row = packed_at(set, T, r * len, 0);
        vst_fwd_column_run(set, run, work, row);
        vst_fwd_rows_mt(set, a - run.B, uint64_t(1) << run.B, work, row);
    }
}

void vst_mul_inv_rows_mt(const VST_PrimeSet* set, uint64_t a, uint64_t n, const vst_work_t& work, uint64_t* T1,
                         const uint64_t* T2) {
    const uint64_t len = uint64_t(1) << a;
    auto other = [&](uint64_t pos) { return T2 ? packed_at(set, const_cast<uint64_t*>(T2), pos, 0) : nullptr; };
    if (n >= work.threads || a <= set->levels) {
        auto rows = [&](uint64_t r, const vst_work_t& w) {
            vst_mul_inv_rows(set, a, w.row_work, packed_at(set, T1, r * len, 0), other(r * len), w.twiddle_rows);
        };
        split_run(set, n, work, rows);
        return;
    }
    const vst_column_run run = row_split(set, a);
    for (uint64_t r = 0; r < n; r++) {
        vst_mul_inv_rows_mt(set, a - run.B, uint64_t(1) << run.B, work, packed_at(set, T1, r * len, 0),
                            other(r * len));
        vst_inv_column_run(set, run, work, packed_at(set, T1, r * len, 0));
    }
}

void vst_forward(const VST_PrimeSet* set, const VST_PointReader* reader, uint64_t A, uint64_t B,
                 const vst_work_t& work, uint64_t* T, bool neg) {
    const uint64_t rowlen = uint64_t(1) << (A - B);
    vst_input_run(set, reader, vst_column_run{A, B, 0, rowlen, rowlen, 0}, work, T, neg);
    auto rows = [&](uint64_t r, const vst_work_t& w) {
        vst_fwd_rows(set, A - B, w.row_work, packed_at(set, T, r * rowlen, 0), w.twiddle_rows);
    };
    split_run(set, uint64_t(1) << B, work, rows);
}

uint64_t vst_inverse(const VST_PrimeSet* set, VST_PointWriter* writer, uint64_t A, uint64_t B,
                     const vst_work_t& work, uint64_t* T1, const uint64_t* T2, bool neg) {
    const uint64_t rowlen = uint64_t(1) << (A - B);
    auto rows = [&](uint64_t r, const vst_work_t& w) {
        vst_mul_inv_rows(set, A - B, w.row_work, packed_at(set, T1, r * rowlen, 0),
                         T2 ? packed_at(set, const_cast<uint64_t*>(T2), r * rowlen, 0) : nullptr, w.twiddle_rows);
    };
    split_run(set, uint64_t(1) << B, work, rows);
    return vst_output_run(set, writer, vst_column_run{A, B, 0, rowlen, rowlen, 0}, work, T1, neg,
                          levels_of(work.threads));
}
