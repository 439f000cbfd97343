// Leaves of the point readers and writers and of the walks between passes: the same operations, in the
// same order, as the engine's scalar forms, four points or residues per vector.
#include "vst/kernels/vst_leaves.h"

namespace nb::NB_KERNEL_NS::vstk {

void vst_walk_dif(vst_pk ctx, double* x, double* y, double* rows) {
    walk_dif(Prime(ctx), x, y, ctx->block_vectors, rows, rows + 16);
}
void vst_walk_dit(vst_pk ctx, double* x, double* y, double* rows) {
    walk_dit(Prime(ctx), x, y, ctx->block_vectors, rows, rows + 16);
}

void vst_weight(vst_pk ctx, double* values, uint64_t vectors, double w) { weight(Prime(ctx), values, vectors, w); }

void vst_scale(vst_pk ctx, double* values, uint64_t vectors, double w) {
    const Prime m(ctx);
    const V s = V::set1(w);
    for (uint64_t j = 0; j < vectors; ++j) reduce(m, modmul(m, V::load(values + 4 * j), s)).store(values + 4 * j);
}

namespace {

// A piece below 2^52 as a double, exactly.
inline V piece(const uint64_t* p) {
    return as_double(W::loadu(p) | W::set1(kExp52)) - V::set1(4503599627370496.0);
}

inline V round_even(V x) {
    const V k = V::set1(kRound);
    return (x + k) - k;
}

// C[2j .. 2j+2] += x times the j-th 48-bit number (lo, hi 24-bit digits), x cut into 24-bit digits.
// Every product and sum is an integer below 2^53, so fused steps give the separate steps' bits.
inline void add_digit_products(V* C, V x, const double* lo, const double* hi, uint64_t k) {
    const V H = round_even(x * V::set1(1.0 / 16777216.0));
    const V L = simd::fnmadd(H, V::set1(16777216.0), x);
    for (uint64_t j = 0; j < k; ++j) {
        const V l = V::set1(lo[j]), h = V::set1(hi[j]);
        C[2 * j] = simd::fmadd(L, l, C[2 * j]);
        C[2 * j + 1] = simd::fmadd(H, l, simd::fmadd(L, h, C[2 * j + 1]));
        C[2 * j + 2] = simd::fmadd(H, h, C[2 * j + 2]);
    }
}

}  // namespace

void vst_residues(vst_pk ctx, double* out, const uint64_t* pieces, uint64_t np, uint64_t points) {
    const V p = V::load(ctx->p4), ninv = V::load(ctx->neg_inv_p4), n48 = V::load(ctx->neg_2p48_inv_p4);
    const V k = V::set1(kRound), two48 = V::set1(281474976710656.0);
    for (uint64_t t = 0; t < points; t += 4) {
        V acc = piece(pieces + (np - 1) * points + t);
        for (uint64_t j = np - 1; j-- > 0;) {
            const V q = simd::fmadd(acc, n48, k) - k;
            acc = simd::fmadd(q, p, acc * two48) + piece(pieces + j * points + t);
        }
        const V q = simd::fmadd(acc, ninv, k) - k;
        simd::fmadd(q, p, acc).store(out + t);
    }
}

namespace {

// The bits of an integer-valued x with |x| < 2^51 as a 64-bit two's complement integer.
inline W to_i64(V x) { return as_bits(x + V::set1(kRound)) - as_bits(V::set1(kRound)); }

// x >> 48 with the sign carried in, for |x| < 2^62: the bias keeps the logical shift's operand positive.
inline W asr48(W x) { return simd::shr<48>(x + W::set1(uint64_t(1) << 62)) - W::set1(uint64_t(1) << 14); }

// Column sums of the residue rows for idempotent digits j0 .. j0+J-1: a = sum of L_i lo_ij, b = sum of
// H_i hi_ij, s = sum of (L_i + H_i)(lo_ij + hi_ij); the middle column is s - a - b, one product fewer than
// L_i hi_ij + H_i lo_ij. Every sum is an integer below 2^53 (|L + H| <= 2^24, lo + hi < 2^25, k <= 9),
// so the columns are the scalar writer's exactly.
template <uint64_t k, uint64_t J>
inline void digit_sums(const V* L, const V* H, const V* S, const V* lo, const V* hi, const V* sum, uint64_t j0,
                       V* a, V* b, V* s) {
    for (uint64_t jj = 0; jj < J; ++jj) a[jj] = b[jj] = s[jj] = V::zero();
    for (uint64_t i = 0; i < k; ++i) {
        const V l = L[i], h = H[i], x = S[i];
        for (uint64_t jj = 0; jj < J; ++jj) {
            a[jj] = simd::fmadd(l, lo[i * k + j0 + jj], a[jj]);
            b[jj] = simd::fmadd(h, hi[i * k + j0 + jj], b[jj]);
            s[jj] = simd::fmadd(x, sum[i * k + j0 + jj], s[jj]);
        }
    }
}

template <uint64_t k>
uint64_t crt_pieces(const VstCrtTable* t, const double* row, int64_t* pieces, uint64_t bp) {
    const V two24 = V::set1(16777216.0), inv24 = V::set1(1.0 / 16777216.0);
    V lo[k * k], hi[k * k], sum[k * k];
    for (uint64_t n = 0; n < k * k; ++n) {
        lo[n] = V::set1(t->idem_lo[n]), hi[n] = V::set1(t->idem_hi[n]);
        sum[n] = V::set1(t->idem_lo[n] + t->idem_hi[n]);
    }
    W range = W::zero();
    for (uint64_t p = 0; p < bp; p += 4) {
        V L[k], H[k], S[k];
        for (uint64_t i = 0; i < k; ++i) {
            const V x = V::load(row + i * t->stride + p);
            H[i] = round_even(x * inv24);
            L[i] = simd::fnmadd(H[i], two24, x);
            S[i] = L[i] + H[i];
        }
        V c[2 * k + 1];
        V below_b = V::zero();
        for (uint64_t j0 = 0; j0 < k; j0 += 3) {
            V a[3], b[3], s[3];
            if (k - j0 >= 3)
                digit_sums<k, 3>(L, H, S, lo, hi, sum, j0, a, b, s);
            else if (k - j0 == 2)
                digit_sums<k, 2>(L, H, S, lo, hi, sum, j0, a, b, s);
            else
                digit_sums<k, 1>(L, H, S, lo, hi, sum, j0, a, b, s);
            for (uint64_t jj = 0; jj < 3 && j0 + jj < k; ++jj) {
                c[2 * (j0 + jj)] = a[jj] + below_b;
                c[2 * (j0 + jj) + 1] = (s[jj] - a[jj]) - b[jj];
                below_b = b[jj];
            }
        }
        c[2 * k] = below_b;
        const V est = ((c[2 * k] + c[2 * k - 1] * inv24) + c[2 * k - 2] * V::set1(1.0 / (16777216.0 * 16777216.0))) *
                      V::set1(t->scale);
        add_digit_products(c, round_even(est), t->modulus_lo, t->modulus_hi, k);
        // Signed 24-bit digits, each step exact (the columns stay below 2^53).
        V carry = V::zero();
        for (uint64_t m = 0; m < 2 * k; ++m) {
            const V x = c[m] + carry;
            carry = round_even(x * inv24);
            c[m] = simd::fnmadd(carry, two24, x);
        }
        const V top_column = c[2 * k] + carry;
        W below = W::zero();
        for (uint64_t j = 0; j + 1 < k; ++j) {
            const W piece = to_i64(simd::fmadd(c[2 * j + 1], two24, c[2 * j]));
            piece.storeu(reinterpret_cast<uint64_t*>(pieces + j * bp + p));
            below = asr48(piece + below);
        }
        // Only the low 16 bits of the top column reach the top piece's 64 bits.
        const V top16 = simd::fnmadd(round_even(top_column * V::set1(1.0 / 65536.0)), V::set1(65536.0), top_column);
        const W top = to_i64(simd::fmadd(c[2 * k - 1], two24, c[2 * k - 2])) + simd::shl<48>(to_i64(top16));
        top.storeu(reinterpret_cast<uint64_t*>(pieces + (k - 1) * bp + p));
        // floor_top ^ (floor_top >> 63) of the scalar writer, lane by lane.
        const W floor_top = top + below;
        const W sign = W::zero() - simd::shr<63>(floor_top);
        range = range | ((floor_top | sign) - (floor_top & sign));
    }
    alignas(32) uint64_t lanes[4];
    range.store(lanes);
    return lanes[0] | lanes[1] | lanes[2] | lanes[3];
}

}  // namespace

// The columns of four points as the scalar writer forms them, then carried into signed 24-bit digits
// and written as 48-bit pieces. Only the value the pieces stand for, modulo 2^(48(k-1)+64), is the scalar
// pieces' own, so the carries, words and range bits that follow are the same.
uint64_t vst_crt_pieces(const VstCrtTable* t, const double* row, int64_t* pieces, uint64_t bp) {
    switch (t->count) {
        case 4: return crt_pieces<4>(t, row, pieces, bp);
        case 5: return crt_pieces<5>(t, row, pieces, bp);
        case 6: return crt_pieces<6>(t, row, pieces, bp);
        case 7: return crt_pieces<7>(t, row, pieces, bp);
        case 8: return crt_pieces<8>(t, row, pieces, bp);
        default: return crt_pieces<9>(t, row, pieces, bp);
    }
}

void vst_twrows_fill(vst_pk ctx, double* rows, uint64_t b, const double* cur, const double* f) {
    const Prime m(ctx);
    V c0 = V::loadu(cur), c1 = V::loadu(cur + 4), c8 = V::set1(cur[8]), c9 = V::set1(cur[9]);
    const V f0 = V::loadu(f), f1 = V::loadu(f + 4), f8 = V::set1(f[8]), f9 = V::set1(f[9]);
    const uint64_t n = uint64_t(1) << b;
    uint64_t rev = 0;
    for (uint64_t r = 0; r < n; r++) {
        double* row = rows + rev * 16;
        c8.store(row), c9.store(row + 4), c0.store(row + 8), c1.store(row + 12);
        c0 = reduce(m, modmul(m, c0, f0)), c1 = reduce(m, modmul(m, c1, f1));
        c8 = reduce(m, modmul(m, c8, f8)), c9 = reduce(m, modmul(m, c9, f9));
        // Next index in bit-reversed order: add one from the top bit down.
        uint64_t bit = n >> 1;
        while (bit && (rev & bit)) rev ^= bit, bit >>= 1;
        rev |= bit;
    }
}

// Eight chains side by side (forward and inverse of four primes) so their latencies overlap; every lane
// takes the scalar steps of its own prime.
void vst_power_chains(const vst_pk* ctx, double* const* f, double* const* g, uint64_t n, const double* w,
                      const double* v) {
    alignas(32) double p[4], ninv[4], a[4], b[4], wv[4], vv[4];
    for (int l = 0; l < 4; l++) {
        p[l] = ctx[l]->p4[0], ninv[l] = ctx[l]->neg_inv_p4[0];
        a[l] = f[l][0], b[l] = g[l][0], wv[l] = w[l], vv[l] = v[l];
    }
    Prime m(ctx[0]);
    m.p = V::load(p), m.ninv = V::load(ninv);
    V x = V::load(a), y = V::load(b);
    const V W4 = V::load(wv), V4 = V::load(vv);
    for (uint64_t j = 1; j < n; j++) {
        x = reduce(m, modmul(m, x, W4)), y = reduce(m, modmul(m, y, V4));
        x.store(a), y.store(b);
        for (int l = 0; l < 4; l++) f[l][j] = a[l], g[l][j] = b[l];
    }
}

}  // namespace nb::NB_KERNEL_NS::vstk
