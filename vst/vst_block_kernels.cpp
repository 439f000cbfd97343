/*
 * Transforms one block of residues in place, one double at a time, forward and back. The forward
 * path runs radix-2 levels down to groups of 4·odd points, then a DFT of size odd over each lane
 * of a group, then a four-point DFT inside each vector. The inverse takes these steps in reverse
 * order, so point-wise products can be formed directly in the scrambled forward order, without
 * sorting.
 */
#include "vst/vst_block_kernels.h"

namespace {

// Groups shrink from odd·2^s points to odd·8, leaving halves of 4·odd points for odd_step. Sums
// skip the multiplication and can double at each level, so they are reduced at levels 6 and 3.
void radix2_forward(const vst_prime_t* ctx, double* x) {
    const uint64_t s = ctx->block_shift, odd = ctx->odd, B = ctx->block_points;
    for (uint64_t L = s; L >= 3; L--) {
        const bool reducing = L == 3 || L == 6;
        const uint64_t G = odd << L;
        const double* T = ctx->row_twiddles_fwd[L];
        for (uint64_t g = 0; g < B; g += G) {
            for (uint64_t j = 0; j < G / 2; j++) {
                const double a = x[g + j], b = x[g + j + G / 2];
                x[g + j] = reducing ? ctx->reduce(a + b) : a + b;
                x[g + j + G / 2] = ctx->mul(a - b, T[j]);
            }
        }
    }
}

// Undoes the forward levels from the smallest group up, leaving a factor of 2 per level. The
// unmultiplied half is reduced before its butterfly, so level 3 also takes in the unreduced sums
// left by the steps before it.
void radix2_inverse(const vst_prime_t* ctx, double* x) {
    const uint64_t s = ctx->block_shift, odd = ctx->odd, B = ctx->block_points;
    for (uint64_t L = 3; L <= s; L++) {
        const bool reducing = L == 3 || L == 6;
        const uint64_t G = odd << L;
        const double* T = ctx->row_twiddles_inv[L];
        for (uint64_t g = 0; g < B; g += G) {
            for (uint64_t j = 0; j < G / 2; j++) {
                const double a = reducing ? ctx->reduce(x[g + j]) : x[g + j];
                const double t = ctx->mul(x[g + j + G / 2], T[j]);
                x[g + j] = a + t;
                x[g + j + G / 2] = a - t;
            }
        }
    }
}

// power(m) = c^m for m = 1 … odd − 2 (forward) or c^(−m) (inverse); c^(±(odd−1)) = −(1 + … ).
void odd_step(const vst_prime_t* ctx, double* x, bool inverse) {
    const uint64_t odd = ctx->odd, groups = ctx->block_points / (4 * odd);
    for (uint64_t g = 0; g < groups; g++) {
        double* grp = x + g * 4 * odd;
        for (int l = 0; l < 4; l++) {
            double v[7], P[7][7], X[7];
            for (uint64_t i = 0; i < odd; i++) v[i] = grp[4 * i + l];
            if (inverse) {
                v[0] = ctx->reduce(v[0]);
                for (uint64_t k = 1; k < odd; k++) v[k] = ctx->mul(v[k], ctx->mix_inv[k - 1][l]);
            }
            for (uint64_t i = 1; i < odd; i++)
                for (uint64_t m = 1; m + 1 < odd; m++)
                    P[i][m] = ctx->mul(v[i], ctx->odd_roots[(inverse ? odd - m : m) - 1][0]);
            X[0] = 0;
            for (uint64_t i = 0; i < odd; i++) X[0] += v[i];
            // X[0] passes through no multiplication, so a sum of 5 or 7 terms is reduced here,
            // while one of three terms goes on as it is.
            if (!inverse && odd != 3) X[0] = ctx->reduce(X[0]);
            for (uint64_t k = 1; k < odd; k++) {
                double sum = v[0];
                for (uint64_t i = 1; i < odd; i++) {
                    const uint64_t m = (i * k) % odd;
                    // odd must be prime so that m is never 0, since P[i][0] is not set. For odd =
                    // 3 and k = 2, i = 1 gives m = 2 and subtracts v[1] + P[1][1], while i = 2
                    // gives m = 1 and adds P[2][1].
                    if (m + 1 < odd) {
                        sum += P[i][m];
                    } else {
                        double t = v[i];
                        for (uint64_t q = 1; q + 1 < odd; q++) t += P[i][q];
                        sum -= t;
                    }
                }
                X[k] = inverse ? sum : ctx->mul(sum, ctx->mix_fwd[k - 1][l]);
            }
            for (uint64_t k = 0; k < odd; k++) grp[4 * k + l] = X[k];
        }
    }
}

// P and Q are transformed independently, but their results are interleaved: P ends with the sums
// of both vectors, Q with the differences, and lanes 0 and 1 belong to the old P.
void four_point_forward(const vst_prime_t* ctx, double* x) {
    for (uint64_t i = 0; i < ctx->block_vectors / 2; i++) {
        double* P = x + 8 * i;
        double* Q = P + 4;
        const double E0[4] = {P[0], P[1], Q[0], Q[1]}, E1[4] = {P[2], P[3], Q[2], Q[3]};
        double S[4], D[4];
        for (int l = 0; l < 4; l++) {
            S[l] = E0[l] + E1[l];
            D[l] = ctx->mul(E0[l] - E1[l], ctx->w4_fwd[l]);
        }
        const double U[4] = {S[0], D[0], S[2], D[2]}, W[4] = {S[1], D[1], S[3], D[3]};
        for (int l = 0; l < 4; l++) {
            P[l] = U[l] + W[l];
            Q[l] = U[l] - W[l];
        }
    }
}

// Undoes the interleaving as well; each point comes back multiplied by 4.
void four_point_inverse(const vst_prime_t* ctx, double* x) {
    for (uint64_t i = 0; i < ctx->block_vectors / 2; i++) {
        double* P = x + 8 * i;
        double* Q = P + 4;
        double S[4], D[4];
        for (int l = 0; l < 4; l++) {
            S[l] = P[l] + Q[l];
            D[l] = P[l] - Q[l];
        }
        const double U[4] = {S[0], D[0], S[2], D[2]};
        const double Wi[4] = {S[1], D[1], S[3], D[3]};
        double W[4];
        for (int l = 0; l < 4; l++) W[l] = ctx->mul(Wi[l], ctx->w4_inv[l]);
        P[0] = U[0] + W[0], P[1] = U[1] + W[1], P[2] = U[0] - W[0], P[3] = U[1] - W[1];
        Q[0] = U[2] + W[2], Q[1] = U[3] + W[3], Q[2] = U[2] - W[2], Q[3] = U[3] - W[3];
    }
}

}  // namespace

void vst_block_fwd_scalar(const vst_prime_t* ctx, double* block) {
    radix2_forward(ctx, block);
    if (ctx->odd > 1) odd_step(ctx, block, false);
    four_point_forward(ctx, block);
}

// The steps leave factors 4, odd and 2^(s−2), together the block length odd·2^s, which the caller
// has to divide out.
void vst_block_inv_scalar(const vst_prime_t* ctx, double* block) {
    four_point_inverse(ctx, block);
    if (ctx->odd > 1) odd_step(ctx, block, true);
    radix2_inverse(ctx, block);
}

void vst_block_sqr_inv_scalar(const vst_prime_t* ctx, double* block) {
    for (uint64_t n = 0; n < ctx->block_points; n++) block[n] = ctx->mul(block[n], block[n]);
    vst_block_inv_scalar(ctx, block);
}

// Both blocks must be forward transforms for the same prime, so that equal indices mean equal
// frequencies.
void vst_block_mul_inv_scalar(const vst_prime_t* ctx, double* block, const double* other) {
    for (uint64_t n = 0; n < ctx->block_points; n++) block[n] = ctx->mul(block[n], other[n]);
    vst_block_inv_scalar(ctx, block);
}
