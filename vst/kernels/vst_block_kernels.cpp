// Block kernels: a complete transform of length B = odd*2^s inside one block, in place.
//   forward:  radix-2 levels s ... 3 (DIF, row twiddles), odd-point step across groups of odd vectors
//             (with the mixing twiddles h^(k*l)), four-point step across the lanes of vector pairs.
//   inverse:  point-wise square or product, then the same steps undone in reverse order (no 1/B).
// Element t = 8i + 4a + 2b + e of the forward result holds X[2^(s-2)*(k1 + odd*(2a+e)) + rev(sigma)],
// v = 2i + b, sigma = v / odd, k1 = v mod odd (rev over s - 2 bits).
// Bounds: inputs within +-p/2 forward (outputs below 6.8p), within +-2p for the inverse kernels.
#include "vst/kernels/vst_block_kernels.h"

namespace nb::NB_KERNEL_NS::vstk {

namespace {

// Exponent of the block's power-of-two part: 64 is 1 * 2^6, while 96, 160 and 224 are 3, 5 and 7
// times 2^5.
template <uint64_t Odd> constexpr uint64_t kShift = Odd == 1 ? 6 : 5;
// With four doubles to a vector this gives 16, 24, 40 or 56, all even, as the four-point steps
// take vectors in pairs.
template <uint64_t Odd> constexpr uint64_t kVectors = (Odd << kShift<Odd>) / 4;

// One forward radix-2 level L over the block: groups of odd*2^L elements, twiddles T_L[j].
template <uint64_t Odd, bool Reducing>
inline void fwd_level(const Prime& m, double* blk, const double* tw, uint64_t L) {
    // For Odd = 3 and L = 5 this is 96 / 8 = 12, so one group spans all 24 vectors. At L = 3 it is
    // Odd, so each half becomes one group of the odd-point step.
    const uint64_t half = (Odd << L) / 8;  // vectors in half a group
    for (uint64_t g0 = 0; g0 < kVectors<Odd>; g0 += 2 * half) {
        for (uint64_t j = 0; j < half; ++j) {
            double* px = vec(blk, g0 + j);
            double* py = vec(blk, g0 + half + j);
            V x = V::load(px), y = V::load(py);
            V s = x + y;
            (Reducing ? reduce(m, s) : s).store(px);
            // The difference needs no separate reduction, since modmul brings it below 1.5p +
            // 2^46; the plain sum is what can grow from level to level.
            modmul(m, x - y, V::load(vec(tw, j))).store(py);
        }
    }
}

// Undoes fwd_level by applying the inverse twiddle before the butterfly. Values come back doubled,
// as (x + y) + (x - y) = 2x.
template <uint64_t Odd, bool Reducing>
inline void inv_level(const Prime& m, double* blk, const double* tw, uint64_t L) {
    const uint64_t half = (Odd << L) / 8;
    for (uint64_t g0 = 0; g0 < kVectors<Odd>; g0 += 2 * half) {
        for (uint64_t j = 0; j < half; ++j) {
            double* px = vec(blk, g0 + j);
            double* py = vec(blk, g0 + half + j);
            V x = V::load(px);
            if (Reducing) x = reduce(m, x);
            V t = modmul(m, V::load(py), V::load(vec(tw, j)));
            (x + t).store(px);
            (x - t).store(py);
        }
    }
}

// Leaves at most two levels in a row, 4 and 5, where sums grow unreduced. Level 3 also bounds the
// sums entering the forward odd-point step and takes in the unreduced output of the inverse one.
constexpr bool reducing_level(uint64_t L) { return L == 3 || L == 6; }

// A direct DFT of Odd points, done on four lanes at once. The products v_i * c^k for k up to Odd -
// 2 are formed once and shared by the outputs; odd_roots[k - 1] holds c^k.
template <uint64_t Odd>
inline void odd_step_fwd(vst_pk ctx, const Prime& m, double* blk) {
    if constexpr (Odd > 1) {
        for (uint64_t g0 = 0; g0 < kVectors<Odd>; g0 += Odd) {
            V v[Odd], P[Odd][Odd], X[Odd];
            for (uint64_t i = 0; i < Odd; ++i) v[i] = V::load(vec(blk, g0 + i));
            for (uint64_t i = 1; i < Odd; ++i)
                for (uint64_t k = 1; k + 1 < Odd; ++k) P[i][k] = modmul(m, v[i], V::load(ctx->odd_roots[k - 1]));
            X[0] = v[0];
            for (uint64_t i = 1; i < Odd; ++i) X[0] = X[0] + v[i];
            // X[0] is the one output without a mixing product, so nothing else here would shrink a
            // sum of five or seven terms.
            if (Odd > 3) X[0] = reduce(m, X[0]);
            for (uint64_t k = 1; k < Odd; ++k) {
                V acc = v[0];
                for (uint64_t i = 1; i < Odd; ++i) {
                    // Odd is 3, 5 or 7, a prime, so e is never 0 and the unset P[i][0] is never
                    // read. For Odd = 5, i = 3 and k = 2 give 6 mod 5 = 1.
                    const uint64_t e = (i * k) % Odd;
                    if (e + 1 < Odd) {
                        acc = acc + P[i][e];
                    } else {
                        // The powers c^0 to c^(Odd-1) sum to 0, so v_i * c^(Odd-1) is minus the
                        // sum of v_i and its other products. Additions replace a multiplication.
                        V t = v[i];
                        for (uint64_t q = 1; q + 1 < Odd; ++q) t = t + P[i][q];
                        acc = acc - t;
                    }
                }
                X[k] = modmul(m, acc, V::load(ctx->mix_fwd[k - 1]));
            }
            for (uint64_t k = 0; k < Odd; ++k) X[k].store(vec(blk, g0 + k));
        }
    }
}

// Removes the mixing twiddles first, then runs the same DFT with c^-1. It reads odd_roots at 1 to
// Odd - 2 where the forward step reads 0 to Odd - 3, so the table must hold c^1 to c^(Odd-1).
template <uint64_t Odd>
inline void odd_step_inv(vst_pk ctx, const Prime& m, double* blk) {
    if constexpr (Odd > 1) {
        for (uint64_t g0 = 0; g0 < kVectors<Odd>; g0 += Odd) {
            V v[Odd], Q[Odd][Odd], X[Odd];
            // This term has no mixing factor to remove, so it is reduced explicitly; modmul bounds
            // the others.
            v[0] = reduce(m, V::load(vec(blk, g0)));
            for (uint64_t k = 1; k < Odd; ++k)
                v[k] = modmul(m, V::load(vec(blk, g0 + k)), V::load(ctx->mix_inv[k - 1]));
            // Q[i][q] = v_i * c^(-q) = v_i * c^(odd - q)
            for (uint64_t i = 1; i < Odd; ++i)
                for (uint64_t q = 1; q + 1 < Odd; ++q) Q[i][q] = modmul(m, v[i], V::load(ctx->odd_roots[Odd - q - 1]));
            X[0] = v[0];
            for (uint64_t i = 1; i < Odd; ++i) X[0] = X[0] + v[i];
            for (uint64_t k = 1; k < Odd; ++k) {
                V acc = v[0];
                for (uint64_t i = 1; i < Odd; ++i) {
                    const uint64_t e = (i * k) % Odd;
                    if (e + 1 < Odd) {
                        acc = acc + Q[i][e];
                    } else {
                        V t = v[i];
                        for (uint64_t q = 1; q + 1 < Odd; ++q) t = t + Q[i][q];
                        acc = acc - t;
                    }
                }
                X[k] = acc;
            }
            for (uint64_t k = 0; k < Odd; ++k) X[k].store(vec(blk, g0 + k));
        }
    }
}

template <uint64_t Odd>
inline void four_point_fwd(vst_pk ctx, const Prime& m, double* blk) {
    const V w4 = V::load(ctx->w4_fwd);
    for (uint64_t i = 0; i < kVectors<Odd>; i += 2) {
        V P = V::load(vec(blk, i)), Q = V::load(vec(blk, i + 1));
        V e0 = join_lo(P, Q), e1 = join_hi(P, Q);  // (P0 P1 Q0 Q1), (P2 P3 Q2 Q3)
        // Lanes 0 and 1 of S are P0 + P2 and P1 + P3; lanes 2 and 3 are the same sums for Q.
        V S = e0 + e1, D = modmul(m, e0 - e1, w4);
        // For P = (1, 2, 3, 4), S0 = 4 and S1 = 6, so lane 0 becomes 10 in the first output and -2
        // in the second.
        V U = unpacklo(S, D), Wv = unpackhi(S, D);  // (S0 D0 S2 D2), (S1 D1 S3 D3)
        (U + Wv).store(vec(blk, i));
        (U - Wv).store(vec(blk, i + 1));
    }
}

template <uint64_t Odd>
inline void four_point_inv(vst_pk ctx, const Prime& m, double* blk) {
    const V w4 = V::load(ctx->w4_inv);
    for (uint64_t i = 0; i < kVectors<Odd>; i += 2) {
        V P = V::load(vec(blk, i)), Q = V::load(vec(blk, i + 1));
        // These are twice the forward step's U and Wv. Unpacking them regroups the lanes into
        // twice its S and D, and the second butterfly then yields four times the original values.
        V S = P + Q, D = P - Q;
        V U = unpacklo(S, D), Wv = modmul(m, unpackhi(S, D), w4);
        V A = U + Wv, B = U - Wv;
        join_lo(A, B).store(vec(blk, i));  // (A0 A1 B0 B1)
        join_hi(A, B).store(vec(blk, i + 1));
    }
}

template <uint64_t Odd>
void block_fwd(vst_pk ctx, double* blk) {
    const Prime m(ctx);
    // Level 3 is the last whose halves are whole groups of Odd vectors. The remaining factor of 4
    // lies inside the lanes and is left to four_point_fwd.
    for (uint64_t L = kShift<Odd>; L >= 3; --L) {
        if (reducing_level(L)) fwd_level<Odd, true>(m, blk, ctx->row_twiddles_fwd[L], L);
        else fwd_level<Odd, false>(m, blk, ctx->row_twiddles_fwd[L], L);
    }
    odd_step_fwd<Odd>(ctx, m, blk);
    four_point_fwd<Odd>(ctx, m, blk);
}

// The steps must mirror block_fwd exactly. Each leaves its factor in the result: for a block of
// 96, 4 * 3 * 2^3 = 96, so values come out multiplied by B.
template <uint64_t Odd>
void block_inverse(vst_pk ctx, const Prime& m, double* blk) {
    four_point_inv<Odd>(ctx, m, blk);
    odd_step_inv<Odd>(ctx, m, blk);
    for (uint64_t L = 3; L <= kShift<Odd>; ++L) {
        if (reducing_level(L)) inv_level<Odd, true>(m, blk, ctx->row_twiddles_inv[L], L);
        else inv_level<Odd, false>(m, blk, ctx->row_twiddles_inv[L], L);
    }
}

// Squaring works directly in the scrambled order block_fwd leaves, since each element meets only
// itself.
template <uint64_t Odd>
void block_sqr_inv(vst_pk ctx, double* blk) {
    const Prime m(ctx);
    for (uint64_t i = 0; i < kVectors<Odd>; i += 2) {
        V a = V::load(vec(blk, i)), b = V::load(vec(blk, i + 1));
        modmul(m, a, a).store(vec(blk, i));
        modmul(m, b, b).store(vec(blk, i + 1));
    }
    block_inverse<Odd>(ctx, m, blk);
}

// Both blocks must come from block_fwd with the same Odd and prime, so that equal positions hold
// the same frequency. The other block is only read.
template <uint64_t Odd>
void block_mul_inv(vst_pk ctx, double* blk, const double* other) {
    const Prime m(ctx);
    for (uint64_t i = 0; i < kVectors<Odd>; i += 2) {
        modmul(m, V::load(vec(blk, i)), V::load(vec(other, i))).store(vec(blk, i));
        modmul(m, V::load(vec(blk, i + 1)), V::load(vec(other, i + 1))).store(vec(blk, i + 1));
    }
    block_inverse<Odd>(ctx, m, blk);
}

}  // namespace

// The number in each name is the block length in doubles, which fixes Odd.
void vst_block64_fwd(vst_pk ctx, double* b) { block_fwd<1>(ctx, b); }
void vst_block96_fwd(vst_pk ctx, double* b) { block_fwd<3>(ctx, b); }
void vst_block160_fwd(vst_pk ctx, double* b) { block_fwd<5>(ctx, b); }
void vst_block224_fwd(vst_pk ctx, double* b) { block_fwd<7>(ctx, b); }
void vst_block64_sqr_inv(vst_pk ctx, double* b) { block_sqr_inv<1>(ctx, b); }
void vst_block96_sqr_inv(vst_pk ctx, double* b) { block_sqr_inv<3>(ctx, b); }
void vst_block160_sqr_inv(vst_pk ctx, double* b) { block_sqr_inv<5>(ctx, b); }
void vst_block224_sqr_inv(vst_pk ctx, double* b) { block_sqr_inv<7>(ctx, b); }
void vst_block64_mul_inv(vst_pk ctx, double* b, const double* o) { block_mul_inv<1>(ctx, b, o); }
void vst_block96_mul_inv(vst_pk ctx, double* b, const double* o) { block_mul_inv<3>(ctx, b, o); }
void vst_block160_mul_inv(vst_pk ctx, double* b, const double* o) { block_mul_inv<5>(ctx, b, o); }
void vst_block224_mul_inv(vst_pk ctx, double* b, const double* o) { block_mul_inv<7>(ctx, b, o); }

}  // namespace nb::NB_KERNEL_NS::vstk
