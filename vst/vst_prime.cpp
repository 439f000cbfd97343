/*
 * Prepares modular arithmetic contexts on doubles, fills their root and twiddle tables, and
 * converts residues between working and packed form. vst_prime_setup runs vst_prime_init and fixes
 * the block geometry; the twiddle build must follow, since it reads the roots and copies the
 * geometry into the kernel context. The twiddle tables live in memory passed by the caller, which
 * has to outlive their use through the context. The two butterfly walks advance a twiddle state
 * that the caller holds.
 */
#include "vst/vst_prime.h"

#include "vst/vst_passes.h"

#include <cstring>

#include "runtime/console.h"
#include "runtime/fatal.h"
#include "vst/vst_block_kernels.h"

namespace {

[[noreturn]] void invalid_parameters() { fatal_assertion_failure(L"Invalid Function Parameters:", L"", L""); }

void fill4(double* v, double x) {
    for (int l = 0; l < 4; l++) v[l] = x;
}

}  // namespace

// Scans the exponent from its highest set bit down, squaring at each step and multiplying by base
// where the bit is set: for e = 13 (binary 1101) r goes base, base^3, base^6, base^13. The final
// reduce gives the balanced form, which is unique, so callers can compare with 1.0 exactly.
double vst_mod_pow(const vst_prime_t* ctx, uint64_t e, double base) {
    if (e == 0) return 1.0;
    int top = 63;
    while (!((e >> top) & 1)) top--;
    double r = base;
    for (int b = top - 1; b >= 0; b--) {
        r = ctx->mul(r, r);
        if ((e >> b) & 1) r = ctx->mul(r, base);
    }
    return ctx->reduce(r);
}

// p and neg_inv_p4 are set first because mul and reduce read them in the later steps.
void vst_prime_init(vst_prime_t* ctx, const vst_primeset_t* set, int index) {
    const double p = set->primes[index];
    ctx->p = p;
    fill4(ctx->p4, p);
    fill4(ctx->neg_inv_p4, -1.0 / p);
    fill4(ctx->neg_2p48_inv_p4, (-1.0 / p) * vst_2p48);
    ctx->odd = set->odd;
    ctx->max_log2 = set->max_log2;
    ctx->order = uint64_t(set->odd) << set->max_log2;
    ctx->row_levels = ctx->col_levels = 0;
    if (reinterpret_cast<uintptr_t>(ctx) % 32 != 0)
        Console::print_error("Data Misalignment. Possible performance penalty.");
    std::memset(ctx->row_twiddles_fwd, 0, sizeof ctx->row_twiddles_fwd);
    std::memset(ctx->row_twiddles_inv, 0, sizeof ctx->row_twiddles_inv);
    std::memset(ctx->col_twiddles_fwd, 0, sizeof ctx->col_twiddles_fwd);
    std::memset(ctx->col_twiddles_inv, 0, sizeof ctx->col_twiddles_inv);

    const double r = set->roots[index];
    // The root has to give 1 at the full order and something else at half of it, so a root whose
    // order divides order / 2 is refused.
    if (vst_mod_pow(ctx, ctx->order, r) != 1.0 || vst_mod_pow(ctx, ctx->order / 2, r) == 1.0) invalid_parameters();

    const uint64_t m = ctx->max_log2, odd = ctx->odd;
    const double x = set->inv_2odd[index];
    // With x = 1/(2·odd), 2x is 1/odd and odd·x is 1/2, so scale[i] becomes 1/(odd·2^i) mod p; for
    // odd = 3, scale[2] is 1/12.
    ctx->scale[0] = ctx->reduce(2 * x);
    const double half = ctx->reduce(ctx->mul(double(odd), x));
    for (uint64_t i = 1; i <= m; i++) ctx->scale[i] = ctx->reduce(ctx->mul(ctx->scale[i - 1], half));

    ctx->root_odd2[m] = r;
    // r^order is 1, so r^(order − 1) is the inverse of r; the same exponent inverts root_2[m].
    ctx->root_odd2_inv[m] = vst_mod_pow(ctx, ctx->order - 1, r);
    ctx->root_2[m] = vst_mod_pow(ctx, odd, r);
    ctx->root_2_inv[m] = vst_mod_pow(ctx, ctx->order - 1, ctx->root_2[m]);
    // Each squaring halves the order: root_odd2[i] has order odd·2^i and root_2[i] has order 2^i.
    for (uint64_t i = m; i-- > 0;) {
        ctx->root_odd2[i] = ctx->reduce(ctx->mul(ctx->root_odd2[i + 1], ctx->root_odd2[i + 1]));
        ctx->root_odd2_inv[i] = ctx->reduce(ctx->mul(ctx->root_odd2_inv[i + 1], ctx->root_odd2_inv[i + 1]));
        ctx->root_2[i] = ctx->reduce(ctx->mul(ctx->root_2[i + 1], ctx->root_2[i + 1]));
        ctx->root_2_inv[i] = ctx->reduce(ctx->mul(ctx->root_2_inv[i + 1], ctx->root_2_inv[i + 1]));
    }

    std::memset(ctx->odd_roots, 0, sizeof ctx->odd_roots);
    std::memset(ctx->mix_fwd, 0, sizeof ctx->mix_fwd);
    std::memset(ctx->mix_inv, 0, sizeof ctx->mix_inv);
    const double c = ctx->root_odd2[0], h = ctx->root_odd2[2], hi = ctx->root_odd2_inv[2];
    const uint64_t slots = odd == 1 ? 1 : odd - 1;
    for (uint64_t s = 1; s <= slots; s++) {
        fill4(ctx->odd_roots[s - 1], vst_mod_pow(ctx, odd == 1 ? 0 : s, c));
        for (int l = 0; l < 4; l++) {
            ctx->mix_fwd[s - 1][l] = vst_mod_pow(ctx, s * l, h);
            ctx->mix_inv[s - 1][l] = vst_mod_pow(ctx, s * l, hi);
        }
    }
    // root_odd2[3] has order 8·odd, so its power odd has order 8, and the square of that has order
    // 4.
    const double w8 = vst_mod_pow(ctx, odd, ctx->root_odd2[3]), w8i = vst_mod_pow(ctx, odd, ctx->root_odd2_inv[3]);
    const double w4 = ctx->reduce(ctx->mul(w8, w8)), w4i = ctx->reduce(ctx->mul(w8i, w8i));
    const double w4f[4] = {1, w4, 1, w4}, w4b[4] = {1, w4i, 1, w4i};
    std::memcpy(ctx->w4_fwd, w4f, sizeof w4f);
    std::memcpy(ctx->w4_inv, w4b, sizeof w4b);
    for (int l = 0; l < 4; l++) {
        ctx->w8_fwd[l] = vst_mod_pow(ctx, l, w8);
        ctx->w8_inv[l] = vst_mod_pow(ctx, l, w8i);
    }
    for (uint64_t L = 0; L <= m; L++) {
        for (int j = 1; j <= 8; j++) {
            // j runs to 8 and wraps, so column 0 holds the eighth power and not 1.
            ctx->pow8_fwd[L][j % 8] = vst_mod_pow(ctx, j, ctx->root_odd2[L]);
            ctx->pow8_inv[L][j % 8] = vst_mod_pow(ctx, j, ctx->root_odd2_inv[L]);
        }
    }
}

// For odd = 3 a block has 3·32 = 96 points, or 24 vectors of four doubles; the stride adds one
// vector, giving 25 vectors or 800 bytes.
uint64_t vst_prime_setup(vst_prime_t* ctx, const vst_primeset_t* set, int index) {
    vst_prime_init(ctx, set, index);
    const uint64_t odd = ctx->odd;
    ctx->block_shift = odd == 1 ? 6 : (odd == 3 || odd == 5 || odd == 7) ? 5 : 0;
    ctx->block_points = odd << ctx->block_shift;
    ctx->block_vectors = ctx->block_points / 4;
    ctx->stride_vectors = ctx->block_vectors + 1;
    ctx->stride_bytes = 32 * ctx->stride_vectors;
    ctx->block_fwd = vst_block_fwd_scalar;
    ctx->block_sqr_inv = vst_block_sqr_inv_scalar;
    ctx->block_mul_inv = vst_block_mul_inv_scalar;
    return odd;
}

// Has to match the layout written by vst_prime_build_twiddles_group: two column tables of 2^b
// doubles, then two row halves of odd·2^(a+3) bytes. Row levels up to 2 need no room here. With
// odd = 3, a = 4, b = 3 the result is 128 + 768 = 896 bytes.
uint64_t vst_prime_twiddle_bytes(uint64_t odd, uint64_t a, uint64_t b) {
    uint64_t col = 16ull << b;
    if (col < 32) col = 32;
    return col + (a > 2 ? odd * 64 * (uint64_t(1) << (a - 2)) : 0);
}

namespace {

// Chains f[j] = w^j and g[j] = v^j of `count` primes (each from the one before, reduced; f[0] and g[0]
// set), four primes per call of the level's leaf.
void power_chains(vst_prime_t* const* ctx, uint64_t count, double* const* f, double* const* g, uint64_t n,
                  const double* w, const double* v) {
    // Each entry depends on the one before it, so the leaf runs four primes side by side instead
    // of splitting one chain.
    if (const VstKernelSet* ks = vst_leaves()) {
        for (uint64_t i = 0; i < count; i += 4) {
            vst_pk c4[4];
            double *f4[4], *g4[4];
            double w4[4], v4[4];
            for (uint64_t l = 0; l < 4; l++) {
                // A missing lane repeats the group's first prime and writes the same values again.
                const uint64_t at = i + l < count ? i + l : i;
                c4[l] = &ctx[at]->kern, f4[l] = f[at], g4[l] = g[at], w4[l] = w[at], v4[l] = v[at];
            }
            ks->power_chains(c4, f4, g4, n, w4, v4);
        }
        return;
    }
    for (uint64_t i = 0; i < count; i++)
        for (uint64_t j = 1; j < n; j++) {
            f[i][j] = ctx[i]->reduce(ctx[i]->mul(f[i][j - 1], w[i]));
            g[i][j] = ctx[i]->reduce(ctx[i]->mul(g[i][j - 1], v[i]));
        }
}

}  // namespace

void vst_prime_build_twiddles(vst_prime_t* ctx, char* area, uint64_t a, uint64_t b) {
    vst_prime_build_twiddles_group(&ctx, &area, 1, a, b);
}

// Works level by level: each round sets the first entries, steps and table pointers for the whole
// group, then power_chains fills the rest.
void vst_prime_build_twiddles_group(vst_prime_t* const* ctxs, char* const* areas, uint64_t count, uint64_t a,
                                    uint64_t b) {
    double *f[9], *g[9], w[9], v[9], *col0[9], *inv0[9];
    // The chains' leaf reads each prime's modulus from its kernel context.
    for (uint64_t k = 0; k < count; k++) vst_prime_fill_kernel(ctxs[k]);
    for (uint64_t k = 0; k < count; k++) {
        double* col = reinterpret_cast<double*>(areas[k]);
        // The inverse column table starts 2^b doubles after the forward one. Within each, level 0
        // takes entry 0 and level i takes entries 2^(i−1) to 2^i − 1, so level 3 holds entries 4
        // to 7.
        double* inv = col + (uint64_t(1) << b);
        col[0] = inv[0] = 1.0;
        col0[k] = col, inv0[k] = inv;
        ctxs[k]->col_twiddles_fwd[0] = col;
        ctxs[k]->col_twiddles_inv[0] = inv;
    }
    for (uint64_t i = 1; i <= b; i++) {
        const uint64_t n = uint64_t(1) << (i - 1);
        for (uint64_t k = 0; k < count; k++) {
            vst_prime_t* ctx = ctxs[k];
            f[k] = col0[k] + n, g[k] = inv0[k] + n;
            f[k][0] = g[k][0] = 1.0;
            w[k] = ctx->root_2[i], v[k] = ctx->root_2_inv[i];
            ctx->col_twiddles_fwd[i] = f[k];
            ctx->col_twiddles_inv[i] = g[k];
        }
        power_chains(ctxs, count, f, g, n, w, v);
    }
    uint64_t col_bytes = 16ull << b;
    if (col_bytes < 32) col_bytes = 32;
    for (uint64_t k = 0; k < count; k++) {
        vst_prime_t* ctx = ctxs[k];
        // These pointers refer to arrays inside this very context, so a plain copy of the context
        // would still point at the original.
        ctx->row_twiddles_fwd[2] = ctx->w4_fwd;
        ctx->row_twiddles_inv[2] = ctx->w4_inv;
    }
    for (uint64_t i = 3; i <= a; i++) {
        uint64_t n = 0;
        for (uint64_t k = 0; k < count; k++) {
            vst_prime_t* ctx = ctxs[k];
            const uint64_t odd = ctx->odd;
            char* row = areas[k] + col_bytes;
            // Row level i is odd·2^(i+2) bytes long and starts at that same offset, so levels
            // abut: for odd = 3, level 3 covers bytes 96 to 191 and level 4 starts at 192. The
            // inverse half begins where the top forward level ends.
            f[k] = reinterpret_cast<double*>(row + (odd << (i + 2)));
            g[k] = reinterpret_cast<double*>(row + (odd << (i + 2)) + (odd << (a + 3)));
            // One n serves the whole round, which holds only because the primes share one odd
            // factor.
            n = odd << (i - 1);
            f[k][0] = g[k][0] = 1.0;
            w[k] = ctx->root_odd2[i], v[k] = ctx->root_odd2_inv[i];
            ctx->row_twiddles_fwd[i] = f[k];
            ctx->row_twiddles_inv[i] = g[k];
        }
        power_chains(ctxs, count, f, g, n, w, v);
    }
    for (uint64_t k = 0; k < count; k++) {
        ctxs[k]->row_levels = a;
        ctxs[k]->col_levels = b;
        // This second fill picks up the table pointers that were not yet set at the first.
        vst_prime_fill_kernel(ctxs[k]);
    }
}

// Takes a snapshot, so after a change to the context the kernel copy stays stale until this runs
// again.
void vst_prime_fill_kernel(vst_prime_t* ctx) {
    vst_kernel_prime_t& k = ctx->kern;
    std::memcpy(k.p4, ctx->p4, sizeof k.p4);
    std::memcpy(k.neg_inv_p4, ctx->neg_inv_p4, sizeof k.neg_inv_p4);
    std::memcpy(k.w4_fwd, ctx->w4_fwd, sizeof k.w4_fwd);
    std::memcpy(k.w4_inv, ctx->w4_inv, sizeof k.w4_inv);
    std::memcpy(k.odd_roots, ctx->odd_roots, sizeof k.odd_roots);
    std::memcpy(k.mix_fwd, ctx->mix_fwd, sizeof k.mix_fwd);
    std::memcpy(k.mix_inv, ctx->mix_inv, sizeof k.mix_inv);
    std::memcpy(k.neg_2p48_inv_p4, ctx->neg_2p48_inv_p4, sizeof k.neg_2p48_inv_p4);
    std::memcpy(k.row_twiddles_fwd, ctx->row_twiddles_fwd, sizeof k.row_twiddles_fwd);
    std::memcpy(k.row_twiddles_inv, ctx->row_twiddles_inv, sizeof k.row_twiddles_inv);
    std::memcpy(k.col_twiddles_fwd, ctx->col_twiddles_fwd, sizeof k.col_twiddles_fwd);
    std::memcpy(k.col_twiddles_inv, ctx->col_twiddles_inv, sizeof k.col_twiddles_inv);
    k.odd = ctx->odd;
    k.block_shift = ctx->block_shift;
    k.block_vectors = ctx->block_vectors;
    k.stride_vectors = ctx->stride_vectors;
}

// Transposes up to four contexts so that row i of a table holds the same root for each lane. The
// scan stops after four entries, so a full group needs no terminator; the first entry must not be
// null.
void vst_lanes_build(vst_lanes_t* lanes, const vst_prime_t* const* primes) {
    int n = 0;
    while (n < 4 && primes[n] != nullptr) n++;
    const vst_prime_t* lane[4];
    for (int j = 0; j < 4; j++) lane[j] = j < n ? primes[j] : primes[0];
    for (int j = 0; j < 4; j++) {
        lanes->p4[j] = lane[j]->p;
        lanes->neg_inv_p4[j] = -1.0 / lane[j]->p;
        lanes->neg_2p48_inv_p4[j] = (-1.0 / lane[j]->p) * vst_2p48;
        for (int i = 0; i < 48; i++) {
            lanes->root_odd2[i][j] = lane[j]->root_odd2[i];
            lanes->root_odd2_inv[i][j] = lane[j]->root_odd2_inv[i];
            lanes->root_2[i][j] = lane[j]->root_2[i];
            lanes->root_2_inv[i][j] = lane[j]->root_2_inv[i];
        }
    }
}

// Each table row is the square of the next, so bit s of c contributes row b − s and no squaring is
// needed. For b = 4, c = 6 and w in row 4, the product is row 3 times row 2, that is w^2·w^4.
void vst_root_power(int table, double (*out)[4], const vst_lanes_t* lanes, uint64_t b, uint64_t c,
                    uint64_t groups) {
    // c below 2^b keeps each index b − s at 1 or more, and b below 64 keeps the shift defined.
    if (b >= 64 || c >= (uint64_t(1) << b)) invalid_parameters();
    for (uint64_t g = 0; g < groups; g++) {
        const vst_lanes_t& ln = lanes[g];
        const double(*rows)[4] = table == 0 ? ln.root_odd2 : table == 1 ? ln.root_odd2_inv
                                 : table == 2 ? ln.root_2 : ln.root_2_inv;
        for (int l = 0; l < 4; l++) {
            // Counting trailing zeros is undefined for zero, so c = 0 is answered apart.
            if (c == 0) {
                out[g][l] = 1.0;
                continue;
            }
            const double p = ln.p4[l], q = ln.neg_inv_p4[l];
            int t = __builtin_ctzll(c);
            double v = rows[b - t][l];
            for (int s = t + 1; s < 64; s++)
                if ((c >> s) & 1) v = vst_modmul(v, rows[b - s][l], p, q);
            out[g][l] = vst_reduce(v, p, q);
        }
    }
}

// Each round packs 16 residues into 12 words; vectors beyond a multiple of four are not packed.
// The first three vectors fill the low 48 bits of the words, and the fourth is cut into 16-bit
// pieces for their top bits.
void vst_pack(const vst_prime_t* ctx, uint64_t* packed, double* values, uint64_t vectors) {
    const uint64_t mask = (uint64_t(1) << 48) - 1;
    for (uint64_t g = 0; g < vectors / 4; g++) {
        const double* v = values + 16 * g;
        uint64_t* w = packed + 12 * g;
        for (int l = 0; l < 4; l++) {
            uint64_t u[4];
            // Reducing first gives |x| <= p/2 < 2^47, so x + 2^47 is never negative and fits 48
            // bits; x = −1 becomes 2^47 − 1.
            for (int e = 0; e < 4; e++)
                u[e] = static_cast<uint64_t>(static_cast<int64_t>(ctx->reduce(v[4 * e + l])) + (int64_t(1) << 47)) & mask;
            w[l] = u[0] | (u[3] & 0xffff) << 48;
            w[4 + l] = u[1] | ((u[3] >> 16) & 0xffff) << 48;
            w[8 + l] = u[2] | ((u[3] >> 32) & 0xffff) << 48;
        }
    }
}

// Needs no context: joining the three top pieces restores the fourth value, and subtracting 2^47
// gives back the balanced residue. The integers stay below 2^48, so doubles hold them exactly.
void vst_unpack(double* values, const uint64_t* packed, uint64_t vectors) {
    const uint64_t mask = (uint64_t(1) << 48) - 1;
    for (uint64_t g = 0; g < vectors / 4; g++) {
        double* v = values + 16 * g;
        const uint64_t* w = packed + 12 * g;
        for (int l = 0; l < 4; l++) {
            const uint64_t h = (w[l] >> 48) | (w[4 + l] >> 48) << 16 | (w[8 + l] >> 48) << 32;
            v[l] = double(int64_t(w[l] & mask)) - vst_2p47;
            v[4 + l] = double(int64_t(w[4 + l] & mask)) - vst_2p47;
            v[8 + l] = double(int64_t(w[8 + l] & mask)) - vst_2p47;
            v[12 + l] = double(int64_t(h)) - vst_2p47;
        }
    }
}

// Butterfly first, twiddle after: sums go to X and differences to Y. Two vectors are handled per
// round, so block_vectors has to be even.
void vst_bf2_twwalk_dif(const vst_prime_t* ctx, double* X, double* Y, double* s) {
    const uint64_t V = ctx->block_vectors;
    for (uint64_t i = 0; i < V; i += 2) {
        for (int l = 0; l < 4; l++) {
            const double x0 = X[4 * i + l], y0 = Y[4 * i + l], x1 = X[4 * i + 4 + l], y1 = Y[4 * i + 4 + l];
            X[4 * i + l] = ctx->mul(x0 + y0, s[8 + l]);
            X[4 * i + 4 + l] = ctx->mul(x1 + y1, s[12 + l]);
            Y[4 * i + l] = ctx->mul(x0 - y0, s[24 + l]);
            Y[4 * i + 4 + l] = ctx->mul(x1 - y1, s[28 + l]);
        }
        // s[0..3] and s[16..19] are fixed steps that move the running factors of X and Y. The last
        // round advances them too, so the next call on this state carries on from there.
        for (int l = 0; l < 4; l++) {
            s[8 + l] = ctx->mul(s[8 + l], s[l]);
            s[12 + l] = ctx->mul(s[12 + l], s[l]);
            s[24 + l] = ctx->mul(s[24 + l], s[16 + l]);
            s[28 + l] = ctx->mul(s[28 + l], s[16 + l]);
        }
    }
}

// Twiddle first, butterfly after. With inverse factors in the state it undoes vst_bf2_twwalk_dif
// up to a factor of 2, as (x + y) + (x − y) = 2x. The sums are left unreduced.
void vst_bf2_twwalk_dit(const vst_prime_t* ctx, double* X, double* Y, double* s) {
    const uint64_t V = ctx->block_vectors;
    for (uint64_t i = 0; i < V; i += 2) {
        for (int l = 0; l < 4; l++) {
            const double a = ctx->mul(X[4 * i + l], s[8 + l]), b = ctx->mul(Y[4 * i + l], s[24 + l]);
            X[4 * i + l] = a + b;
            Y[4 * i + l] = a - b;
            const double c = ctx->mul(X[4 * i + 4 + l], s[12 + l]), d = ctx->mul(Y[4 * i + 4 + l], s[28 + l]);
            X[4 * i + 4 + l] = c + d;
            Y[4 * i + 4 + l] = c - d;
        }
        for (int l = 0; l < 4; l++) {
            s[8 + l] = ctx->mul(s[8 + l], s[l]);
            s[12 + l] = ctx->mul(s[12 + l], s[l]);
            s[24 + l] = ctx->mul(s[24 + l], s[16 + l]);
            s[28 + l] = ctx->mul(s[28 + l], s[16 + l]);
        }
    }
}
