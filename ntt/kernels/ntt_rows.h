#pragma once
// Row kernels: the complete transform of one block (row) of block_points = odd·2^s points, in W-point
// vectors (s = log2 W + 4 for odd 1, log2 W + 3 for odd 3, 5, 7; 16 or 8·odd vectors per row).
//
// Forward (in place in src, then stored to dst):
//   radix-2 decimation-in-frequency levels across vectors, L = s down to log2 W + 1, per-word twiddles;
//     they leave 8 runs of odd vectors (16 single vectors for odd 1), run b holding the frequencies
//     = bitrev(b) mod 8 (mod 16);
//   odd 3, 5, 7: a radix-odd step across the vectors of each run, lane by lane, each lane then twisted by
//     u^(lane·k), u of order odd·W;
//   W > 1: the W-point transform inside each vector, and vectors 2m, 2m + 1 exchange halves as they are
//     stored (streaming). Vector u = odd·b + r then holds X[c + E·t], t < W, with class
//     c = bitrev3(b) + 8r (bitrev4(u) for odd 1) and E = the row's vector count; point t of vector
//     2m + h is stored in vector 2m + floor(2t/W), lane (t mod W/2) + h·W/2.
// Square and multiply: the point-by-point product (operands read streaming), then the mirror image of the
//   forward steps; the row ends holding block_points times the cyclic square or product, natural order,
//   values in [0, 2p).
// Forward values stay in [0, p); inverse values in [0, 2p).

#include "ntt/kernels/ntt_lanes.h"

namespace nb::NB_KERNEL_NS::nttk {

template <class V, int ODD>
struct Row {
    using L = Lanes<V>;
    static constexpr int W = L::W;
    static constexpr int kLogW = W == 4 ? 2 : W == 2 ? 1 : 0;
    static constexpr int kShift = kLogW + (ODD == 1 ? 4 : 3);
    static constexpr int kVectors = ODD == 1 ? 16 : 8 * ODD;
    static constexpr int kLowLevel = kLogW + 1;  // the lowest radix-2 level across vectors

    // The radix-2 levels across vectors: forward from level s down, inverse from the lowest up.
    template <bool Forward>
    static void levels(const Mod<V>& m, const ntt64_prime_t* rec, uint64_t* x) {
        for (int k = 0; k <= kShift - kLowLevel; ++k) {
            const int lv = Forward ? kShift - k : kLowLevel + k;
            const int h = (ODD << (lv - 1)) / W;
            for (int i = 0; i < h; ++i) {
                V w, wq;
                load_entries((Forward ? rec->word_tw_fwd : rec->word_tw_inv)[lv], uint64_t(i) * W, w, wq);
                for (int r = i; r < kVectors; r += 2 * h) {
                    V a = L::load(vec<V>(x, r)), b = L::load(vec<V>(x, r + h));
                    if constexpr (Forward) fwd_pair(m, a, b, w, wq);
                    else inv_pair(m, a, b, w, wq);
                    L::store(vec<V>(x, r), a);
                    L::store(vec<V>(x, r + h), b);
                }
            }
        }
    }

    // Radix 3 on runs of three vectors: x0 + x1 + x2, x0 + z x1 + z² x2, x0 + z² x1 + z x2 (z² = -1 - z),
    // the last two twisted.
    static void odd3_fwd(const Mod<V>& m, const ntt64_prime_t* rec, uint64_t* x) {
        V z, zq, t1, t1q, t2, t2q;
        load_quad(rec->zeta_pows[0], z, zq);
        load_quad(rec->odd_twist_fwd[0], t1, t1q);
        load_quad(rec->odd_twist_fwd[1], t2, t2q);
        for (int b = 0; b < 8; ++b) {
            uint64_t* run = vec<V>(x, 3 * b);
            const V x0 = L::load(run), x1 = L::load(vec<V>(run, 1)), x2 = L::load(vec<V>(run, 2));
            const V g1 = mul(m, x1, z, zq), g2 = mul(m, x2, z, zq);
            const V y1 = add_mod(m, x0, g1) + m.p - add_mod(m, x2, g2);
            const V y2 = add_mod(m, x0, g2) + m.p - add_mod(m, x1, g1);
            L::store(run, add_mod(m, add_mod(m, x0, x1), x2));
            L::store(vec<V>(run, 1), mul(m, y1, t1, t1q));
            L::store(vec<V>(run, 2), mul(m, y2, t2, t2q));
        }
    }
    static void odd3_inv(const Mod<V>& m, const ntt64_prime_t* rec, uint64_t* x) {
        V z2, z2q, t1, t1q, t2, t2q;
        load_quad(rec->zeta_pows[1], z2, z2q);
        load_quad(rec->odd_twist_inv[0], t1, t1q);
        load_quad(rec->odd_twist_inv[1], t2, t2q);
        for (int b = 0; b < 8; ++b) {
            uint64_t* run = vec<V>(x, 3 * b);
            const V z0 = m.reduce(L::load(run));
            const V c = mul(m, L::load(vec<V>(run, 1)), t1, t1q), d = mul(m, L::load(vec<V>(run, 2)), t2, t2q);
            const V f = mul(m, c, z2, z2q), g = mul(m, d, z2, z2q);
            L::store(run, add_mod(m, z0, c) + d);
            L::store(vec<V>(run, 1), add_mod(m, f, z0) + m.p - add_mod(m, d, g));
            L::store(vec<V>(run, 2), add_mod(m, z0, g) + m.p - add_mod(m, c, f));
        }
    }

    // Radix 5 and 7 (n = ODD): with P(e, j) = z^e·x_j for e < n - 1, the power sums
    // A_j = x_j(1 + z + ... + z^(n-2)) = -z^(n-1)·x_j give each output's last term without a product:
    // X_k = S_k - A_k', S_k = x_0 + sum over e of P(e, e·k^-1), k' = (n-1)·k^-1 (mod n).
    static constexpr int inverse_mod(int k) {
        for (int i = 1; i < ODD; ++i)
            if (i * k % ODD == 1) return i;
        return 0;
    }
    // zeta entry e - 1 holds z^e; reversed (entry n - 1 - e) it holds z^-e.
    static void odd_step(const Mod<V>& m, uint64_t* run, bool forward, const V* zp, const V* zq, const V* tw,
                         const V* twq) {
        constexpr int n = ODD;
        V x[n];
        for (int j = 0; j < n; ++j) x[j] = L::load(vec<V>(run, j));
        if (!forward) {
            x[0] = m.reduce(x[0]);
            for (int j = 1; j < n; ++j) x[j] = mul(m, x[j], tw[j - 1], twq[j - 1]);
        }
        V P[n - 1][n];  // P[e][j], e = 1 .. n - 2
        V A[n];
        for (int j = 1; j < n; ++j) {
            A[j] = x[j];
            for (int e = 1; e <= n - 2; ++e) {
                P[e][j] = mul(m, x[j], zp[e], zq[e]);
                A[j] = add_mod(m, A[j], P[e][j]);
            }
        }
        V sum = add_mod(m, x[0], x[1]);
        for (int j = n - 1; j >= 2; --j) sum = add_mod(m, sum, x[j]);
        L::store(run, sum);
        for (int k = 1; k < n; ++k) {
            const int ki = inverse_mod(k);
            V s = x[0];
            for (int e = 1; e <= n - 2; ++e) s = add_mod(m, s, P[e][e * ki % n]);
            const V y = s + m.p - A[(n - 1) * ki % n];
            L::store(vec<V>(run, k), forward ? mul(m, y, tw[k - 1], twq[k - 1]) : y);
        }
    }
    static void odd_big(const Mod<V>& m, const ntt64_prime_t* rec, uint64_t* x, bool forward) {
        V zp[ODD - 1], zq[ODD - 1], tw[ODD - 1], twq[ODD - 1];
        for (int e = 1; e <= ODD - 2; ++e) load_quad(rec->zeta_pows[forward ? e - 1 : ODD - 1 - e], zp[e], zq[e]);
        for (int k = 1; k < ODD; ++k)
            load_quad(forward ? rec->odd_twist_fwd[k - 1] : rec->odd_twist_inv[k - 1], tw[k - 1], twq[k - 1]);
        for (int b = 0; b < 8; ++b) odd_step(m, vec<V>(x, ODD * b), forward, zp, zq, tw, twq);
    }

    static void in_vector_fwd(const Mod<V>& m, const ntt64_prime_t* rec, V& a, V& b) {
        if constexpr (W == 2) {
            V lo = unpacklo(a, b), hi = unpackhi(a, b);
            fwd_pair1(m, lo, hi);
            a = lo, b = hi;
        } else if constexpr (W == 4) {
            V lo = join_lo(a, b), hi = join_hi(a, b), w, wq;
            load_quad(rec->lane_tw_fwd[0], w, wq);  // (1, i4, 1, i4)
            fwd_pair(m, lo, hi, w, wq);
            V l2 = unpacklo(lo, hi), h2 = unpackhi(lo, hi);
            fwd_pair1(m, l2, h2);
            a = l2, b = h2;
        }
    }
    static void in_vector_inv(const Mod<V>& m, const ntt64_prime_t* rec, V& a, V& b) {
        if constexpr (W == 2) {
            inv_pair1(m, a, b);
            const V lo = unpacklo(a, b), hi = unpackhi(a, b);
            a = lo, b = hi;
        } else if constexpr (W == 4) {
            inv_pair1(m, a, b);
            V lo = unpacklo(a, b), hi = unpackhi(a, b), w, wq;
            load_quad(rec->lane_tw_inv[0], w, wq);  // (1, 1/i4, 1, 1/i4)
            inv_pair(m, lo, hi, w, wq);
            a = join_lo(lo, hi), b = join_hi(lo, hi);
        }
    }

    static void fwd(const ntt64_prime_t* rec, uint64_t* src, uint64_t* dst) {
        const Mod<V> m(*rec);
        levels<true>(m, rec, src);
        if constexpr (ODD == 3) odd3_fwd(m, rec, src);
        else if constexpr (ODD > 3) odd_big(m, rec, src, true);
        if constexpr (W == 1) {
            if (dst != src)
                for (int i = 0; i < kVectors; ++i) dst[i] = src[i];
        } else {
            // A pair is read whole before it is written, so dst may be src.
            for (int v = 0; v < kVectors; v += 2) {
                V a = L::load(vec<V>(src, v)), b = L::load(vec<V>(src, v + 1));
                in_vector_fwd(m, rec, a, b);
                L::store_nt(vec<V>(dst, v), a);
                L::store_nt(vec<V>(dst, v + 1), b);
            }
        }
    }

    // dst = x·y point by point (x = src1, y = src2), then the inverse.
    static void mul_inv(const ntt64_prime_t* rec, uint64_t* dst, const uint64_t* src1, const uint64_t* src2) {
        const Mod<V> m(*rec);
        for (int v = 0; v < kVectors; v += 2) {
            V r[2];
            for (int h = 0; h < 2; ++h) {
                const V y = L::load_nt(vec<V>(src2, v + h)), x = L::load_nt(vec<V>(src1, v + h));
                r[h] = m.mul_lazy(x, y, m.quotient(y));
            }
            if constexpr (W > 1) in_vector_inv(m, rec, r[0], r[1]);
            L::store(vec<V>(dst, v), r[0]);
            L::store(vec<V>(dst, v + 1), r[1]);
        }
        if constexpr (ODD == 3) odd3_inv(m, rec, dst);
        else if constexpr (ODD > 3) odd_big(m, rec, dst, false);
        levels<false>(m, rec, dst);
    }
    static void prod(const ntt64_prime_t* rec, uint64_t* dst, const uint64_t* src1, const uint64_t* src2) {
        mul_inv(rec, dst, src1, src2);
    }
    static void sqr(const ntt64_prime_t* rec, uint64_t* dst, const uint64_t* src) { mul_inv(rec, dst, src, src); }
};

}  // namespace nb::NB_KERNEL_NS::nttk
