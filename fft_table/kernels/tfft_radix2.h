#pragma once
// Radix-2 part of the table FFT: radix-4 steps, straight-line leaves of 16, 32 and 64 points and the
// depth-first recursions over blocks of 2^r complex points, forward and inverse (with the point-wise
// square or product fused into the inverse leaves).
//
// A block of M points is cyclic (DFT X_f = Σ x_j·e^(+2πi·jf/M)) or negacyclic (odd frequencies, the DFT
// of x_j·e^(+iπj/M)). One forward radix-4 step leaves four quarters of M/4 points:
//   cyclic:      Q0 cyc, Q1 neg, Q2 cyc, Q3 cyc   (w_j = e^(2πij/M), level log2 M)
//   negacyclic:  Q0 cyc, Q1 neg, Q2 cyc, Q3 neg   (v_t = e^(iπt/M), level log2 M + 1)
// down to leaves: 64 points = step + four 16-point blocks; 32 = step + four 8-point blocks (a radix-2
// step each); 16 = step + four 4-point finishes, stored Q0, Q2, Q1, Q3. The points end in the
// recursion's own order (a cyclic 16-point leaf: frequencies 0 4 8 12 2 14 10 6 1 5 9 13 15 3 7 11);
// the inverse runs every stage backwards, unscaled (a block comes back times M).
//
// The finishes work on W groups of four points at once, one group per lane after a lane transpose;
// groups of different kinds in one batch take per-lane constants (multiplications by 1 and i are exact).

#include <utility>

#include "fft_table/kernels/tfft_vec.h"

namespace nb::NB_KERNEL_NS::tfft {

enum class Op { none = 0, square = 1, product = 2 };

// ---- Butterflies of one radix-4 step on the points j, j + M/4, j + M/2, j + 3M/4 ----

template <class V>
TFFT_INLINE void fwd_cyc(Cx<V>& x0, Cx<V>& x1, Cx<V>& x2, Cx<V>& x3, Cx<V> w) {
    const Cx<V> s02 = x0 + x2, d02 = x0 - x2, s13 = x1 + x3, d13 = x1 - x3;
    x0 = s02 + s13;
    x1 = s02 - s13;
    x2 = cmul(add_i(d02, d13), w);
    x3 = cmulc(sub_i(d02, d13), w);
}
template <class V>
TFFT_INLINE void fwd_neg(Cx<V>& x0, Cx<V>& x1, Cx<V>& x2, Cx<V>& x3, Cx<V> a, Cx<V> b) {
    const Cx<V> A = cmul(add_i(x0, x2), a), B = cmul(add_i(x1, x3), b);
    const Cx<V> G = cmulc(sub_i(x0, x2), a), H = cmulc(sub_i(x1, x3), b);
    x0 = A + B;
    x1 = A - B;
    x2 = G + H;
    x3 = G - H;
}
// Inverse: in the quarters' points X0 … X3, out the natural positions j, j + M/4, j + M/2, j + 3M/4.
template <class V>
TFFT_INLINE void inv_cyc(Cx<V>& x0, Cx<V>& x1, Cx<V>& x2, Cx<V>& x3, Cx<V> w) {
    const Cx<V> a2 = cmulc(x2, w), a3 = cmul(x3, w);
    const Cx<V> s = x0 + x1, t = a2 + a3, u = x0 - x1, v = a2 - a3;
    x0 = s + t;
    x1 = sub_i(u, v);
    x2 = s - t;
    x3 = add_i(u, v);
}
template <class V>
TFFT_INLINE void inv_neg(Cx<V>& x0, Cx<V>& x1, Cx<V>& x2, Cx<V>& x3, Cx<V> a, Cx<V> b) {
    const Cx<V> P = cmulc(x0 + x1, a), Q = cmul(x2 + x3, a), R = cmulc(x0 - x1, b), S = cmul(x2 - x3, b);
    x0 = P + Q;
    x1 = R + S;
    x2 = mul_negi(P - Q);
    x3 = mul_negi(R - S);
}

// One radix-4 step over quarters of Mq points at x, x + Mq, … (vector index units of W points);
// `tw(j)` gives the twiddle operands of point j from the level's table.
template <class V, bool Neg, bool Inv>
TFFT_INLINE void step(Cx<V>* q0, Cx<V>* q1, Cx<V>* q2, Cx<V>* q3, uint64_t v, const double* table, uint64_t Mq) {
    const uint64_t j = v * V::lanes;
    if constexpr (Neg) {
        const Cx<V> a = ld<V>(table, j), b = ld<V>(table, j + Mq);
        if constexpr (Inv)
            inv_neg(q0[v], q1[v], q2[v], q3[v], a, b);
        else
            fwd_neg(q0[v], q1[v], q2[v], q3[v], a, b);
    } else {
        const Cx<V> w = ld<V>(table, j);
        if constexpr (Inv)
            inv_cyc(q0[v], q1[v], q2[v], q3[v], w);
        else
            fwd_cyc(q0[v], q1[v], q2[v], q3[v], w);
    }
}

// Radix-4 step of a block of M points held in registers (x: M/W vectors).
template <class V, int M, bool Neg, bool Inv>
TFFT_INLINE void step_local(Cx<V>* x, const Tables& t1) {
    constexpr int Q = M / 4 / V::lanes;
    constexpr int level = (M == 16 ? 4 : M == 32 ? 5 : 6) + (Neg ? 1 : 0);
    const double* table = t1.level(level);
#pragma GCC unroll 16
    for (int v = 0; v < Q; v++) step<V, Neg, Inv>(x, x + Q, x + 2 * Q, x + 3 * Q, v, table, M / 4);
}

// The same step on a block in memory.
template <class V, bool Neg, bool Inv>
void step_memory(double* block, uint64_t M, const Tables& t1, int r) {
    const double* table = t1.level(Neg ? r + 1 : r);
    const uint64_t Mq = M / 4;
    for (uint64_t j = 0; j < Mq; j += V::lanes) {
        Cx<V> x[4] = {ld<V>(block, j), ld<V>(block, j + Mq), ld<V>(block, j + 2 * Mq), ld<V>(block, j + 3 * Mq)};
        step<V, Neg, Inv>(x, x + 1, x + 2, x + 3, 0, table + 2 * j, Mq);
        for (int q = 0; q < 4; q++) st<V>(block, j + q * Mq, x[q]);
    }
}

// ---- 8-point blocks: one radix-2 step (u_j = e^(2πij/16), level 4) ----

template <class V, bool Neg, bool Inv>
TFFT_INLINE void radix2_8(Cx<V>* x, const Tables& t1) {
    constexpr int H = 4 / V::lanes;
#pragma GCC unroll 4
    for (int v = 0; v < H; v++) {
        Cx<V>& a = x[v];
        Cx<V>& b = x[v + H];
        if constexpr (!Neg) {
            const Cx<V> s = a + b, d = a - b;
            a = s, b = d;  // the inverse is the same step (gain 2)
        } else {
            const Cx<V> u = ld<V>(t1.level(4), uint64_t(v) * V::lanes);
            if constexpr (Inv) {
                const Cx<V> A = cmulc(a, u), B = cmul(b, u);
                a = A + B;
                b = mul_negi(A - B);
            } else {
                const Cx<V> s = cmul(add_i(a, b), u), d = cmulc(sub_i(a, b), u);
                a = s, b = d;
            }
        }
    }
}

// ---- 4-point finishes ----

constexpr bool quarter_neg(bool parent_neg, int q) { return q == 1 || (q == 3 && parent_neg); }

// Kind of the 4-point group g of a leaf of M points.
constexpr bool group_neg(int M, bool neg, int g) {
    if (M == 16) return quarter_neg(neg, g);
    if (M == 32) return g % 2 == 0 ? false : !quarter_neg(neg, g / 2);
    return quarter_neg(quarter_neg(neg, g / 4), g % 4);
}
// A leaf's G = M/4 groups go through the finishes in G/W batches of W groups, one per lane: batch b takes
// groups b, b + G/W, b + 2G/W, … . Those strides give the most batches of a single kind (every group of
// a batch cyclic, or every one negacyclic), which need no per-lane constants.
template <int W>
constexpr unsigned batch_mask(int M, bool neg, int b) {
    const int stride = M / 4 / W;
    unsigned m = 0;
    for (int l = 0; l < W; l++)
        if (group_neg(M, neg, b + l * stride)) m |= 1u << l;
    return m;
}

// Forward finish of W groups; t0 … t3 hold positions 0 … 3 of each group, results leave as Q0, Q2, Q1, Q3.
template <class V, unsigned Mask>
TFFT_INLINE void finish_fwd(Cx<V>& t0, Cx<V>& t1, Cx<V>& t2, Cx<V>& t3, double h) {
    constexpr unsigned all = (1u << V::lanes) - 1;
    Cx<V> q0, q1, q2, q3;
    if constexpr (Mask == 0) {
        const Cx<V> s02 = t0 + t2, d02 = t0 - t2, s13 = t1 + t3, d13 = t1 - t3;
        q0 = s02 + s13, q1 = s02 - s13, q2 = add_i(d02, d13), q3 = sub_i(d02, d13);
    } else if constexpr (Mask == all) {
        const Cx<V> b = splat<V>(h, h);
        const Cx<V> A = add_i(t0, t2), B = cmul(add_i(t1, t3), b);
        const Cx<V> G = sub_i(t0, t2), H = cmulc(sub_i(t1, t3), b);
        q0 = A + B, q1 = A - B, q2 = G + H, q3 = G - H;
    } else {
        // c: 1 | i, b: 1 | e^(iπ/4), d: i | e^(−iπ/4)   (parts: 2 stands for h)
        const Cx<V> c = per_lane<V, Mask, 1, 0, 0, 1>(h), b = per_lane<V, Mask, 1, 0, 2, 2>(h),
                    d = per_lane<V, Mask, 0, 1, 2, -2>(h);
        const Cx<V> c2 = cmul(t2, c), c3 = cmul(t3, c);
        const Cx<V> A = t0 + c2, B = cmul(t1 + c3, b), G = t0 - c2, H = cmul(t1 - c3, d);
        q0 = A + B, q1 = A - B, q2 = G + H, q3 = G - H;
    }
    t0 = q0, t1 = q2, t2 = q1, t3 = q3;
}

// Inverse finish: t0 … t3 hold positions 0 … 3 (Q0, Q2, Q1, Q3); results in natural order.
template <class V, unsigned Mask>
TFFT_INLINE void finish_inv(Cx<V>& t0, Cx<V>& t1, Cx<V>& t2, Cx<V>& t3, double h) {
    constexpr unsigned all = (1u << V::lanes) - 1;
    const Cx<V> X0 = t0, X1 = t2, X2 = t1, X3 = t3;
    const Cx<V> P = X0 + X1, Q = X2 + X3;
    if constexpr (Mask == 0) {
        const Cx<V> u = X0 - X1, v = X2 - X3;
        t0 = P + Q, t1 = sub_i(u, v), t2 = P - Q, t3 = add_i(u, v);
    } else if constexpr (Mask == all) {
        const Cx<V> b = splat<V>(h, h);
        const Cx<V> R = cmulc(X0 - X1, b), S = cmul(X2 - X3, b);
        t0 = P + Q, t1 = R + S, t2 = mul_negi(P - Q), t3 = mul_negi(R - S);
    } else {
        // e1: 1 | e^(−iπ/4), e2: −i | e^(iπ/4), f: 1 | −i   (parts: 2 stands for h)
        const Cx<V> e1 = per_lane<V, Mask, 1, 0, 2, -2>(h), e2 = per_lane<V, Mask, 0, -1, 2, 2>(h),
                    f = per_lane<V, Mask, 1, 0, 0, -1>(h);
        const Cx<V> R = cmul(X0 - X1, e1), S = cmul(X2 - X3, e2);
        t0 = P + Q, t1 = R + S, t2 = cmul(P - Q, f), t3 = cmul(R - S, f);
    }
}

template <class V, int M, int b>
constexpr int batch_vector(int q) {
    constexpr int W = V::lanes, stride = M / 4 / W;
    if constexpr (W == 1)
        return 4 * b + q;
    else if constexpr (W == 2)
        return 2 * (b + (q / 2) * stride) + q % 2;
    else
        return b + q * stride;
}

template <class V, int M, bool Neg, bool Inv, int b>
TFFT_INLINE void finish_batch(Cx<V>* x, double h) {
    Cx<V>& t0 = x[batch_vector<V, M, b>(0)];
    Cx<V>& t1 = x[batch_vector<V, M, b>(1)];
    Cx<V>& t2 = x[batch_vector<V, M, b>(2)];
    Cx<V>& t3 = x[batch_vector<V, M, b>(3)];
    gather_lanes(t0, t1, t2, t3);
    if constexpr (Inv)
        finish_inv<V, batch_mask<V::lanes>(M, Neg, b)>(t0, t1, t2, t3, h);
    else
        finish_fwd<V, batch_mask<V::lanes>(M, Neg, b)>(t0, t1, t2, t3, h);
    scatter_lanes(t0, t1, t2, t3);
}
template <class V, int M, bool Neg, bool Inv, int... B>
TFFT_INLINE void finishes(Cx<V>* x, double h, std::integer_sequence<int, B...>) {
    (finish_batch<V, M, Neg, Inv, B>(x, h), ...);
}
template <class V, int M, bool Neg, bool Inv>
TFFT_INLINE void all_finishes(Cx<V>* x, double h) {
    finishes<V, M, Neg, Inv>(x, h, std::make_integer_sequence<int, M / 4 / V::lanes>());
}

// ---- Leaves: whole blocks of 16, 32 or 64 points in registers ----

// The middle stage of a leaf: four 8-point radix-2 steps (32 points) or four 16-point radix-4 steps
// (64 points), each quarter of its own kind.
template <class V, int M, bool Neg, bool Inv>
TFFT_INLINE void leaf_quarters(Cx<V>* x, const Tables& t1) {
    constexpr int Q = M / 4 / V::lanes;
    if constexpr (M == 32) {
        radix2_8<V, quarter_neg(Neg, 0), Inv>(x, t1);
        radix2_8<V, quarter_neg(Neg, 1), Inv>(x + Q, t1);
        radix2_8<V, quarter_neg(Neg, 2), Inv>(x + 2 * Q, t1);
        radix2_8<V, quarter_neg(Neg, 3), Inv>(x + 3 * Q, t1);
    } else if constexpr (M == 64) {
        step_local<V, 16, quarter_neg(Neg, 0), Inv>(x, t1);
        step_local<V, 16, quarter_neg(Neg, 1), Inv>(x + Q, t1);
        step_local<V, 16, quarter_neg(Neg, 2), Inv>(x + 2 * Q, t1);
        step_local<V, 16, quarter_neg(Neg, 3), Inv>(x + 3 * Q, t1);
    }
}

template <class V, int M, bool Neg>
TFFT_INLINE void leaf_fwd(Cx<V>* x, const Tables& t1) {
    step_local<V, M, Neg, false>(x, t1);
    leaf_quarters<V, M, Neg, false>(x, t1);
    all_finishes<V, M, Neg, false>(x, sqrt_half<V>(t1));
}

template <class V, int M, bool Neg>
TFFT_INLINE void leaf_inv(Cx<V>* x, const Tables& t1) {
    all_finishes<V, M, Neg, true>(x, sqrt_half<V>(t1));
    leaf_quarters<V, M, Neg, true>(x, t1);
    step_local<V, M, Neg, true>(x, t1);
}

template <class V, int M, bool Neg>
void leaf_fwd_memory(double* block, const Tables& t1) {
    constexpr int NV = M / V::lanes;
    Cx<V> x[NV];
#pragma GCC unroll 32
    for (int v = 0; v < NV; v++) x[v] = ld<V>(block, uint64_t(v) * V::lanes);
    leaf_fwd<V, M, Neg>(x, t1);
#pragma GCC unroll 32
    for (int v = 0; v < NV; v++) st<V>(block, uint64_t(v) * V::lanes, x[v]);
}

// The point-wise step fused in front of the inverse leaf.
template <class V, int M, bool Neg, Op P>
void leaf_inv_memory(double* block, const double* block2, const Tables& t1) {
    constexpr int NV = M / V::lanes;
    Cx<V> x[NV];
#pragma GCC unroll 32
    for (int v = 0; v < NV; v++) {
        x[v] = ld<V>(block, uint64_t(v) * V::lanes);
        if constexpr (P == Op::square) x[v] = square(x[v]);
        if constexpr (P == Op::product) x[v] = product(x[v], ld<V>(block2, uint64_t(v) * V::lanes));
    }
    leaf_inv<V, M, Neg>(x, t1);
#pragma GCC unroll 32
    for (int v = 0; v < NV; v++) st<V>(block, uint64_t(v) * V::lanes, x[v]);
}

// ---- Recursions over blocks of M = 2^r points, r >= 4 ----

template <class V, bool Neg>
void rec_fwd(double* block, int r, const Tables& t1) {
    for (;;) {
        if (r == 4) return leaf_fwd_memory<V, 16, Neg>(block, t1);
        if (r == 5) return leaf_fwd_memory<V, 32, Neg>(block, t1);
        if (r == 6) return leaf_fwd_memory<V, 64, Neg>(block, t1);
        const uint64_t M = uint64_t(1) << r;
        step_memory<V, Neg, false>(block, M, t1, r);
        rec_fwd<V, false>(block, r - 2, t1);
        rec_fwd<V, true>(block + M / 2, r - 2, t1);
        rec_fwd<V, false>(block + M, r - 2, t1);
        // The last quarter is of this block's own kind: continue with it.
        block += 3 * M / 2;
        r -= 2;
    }
}

template <class V, bool Neg, Op P>
void rec_inv(double* block, const double* block2, int r, const Tables& t1) {
    if (r == 4) return leaf_inv_memory<V, 16, Neg, P>(block, block2, t1);
    if (r == 5) return leaf_inv_memory<V, 32, Neg, P>(block, block2, t1);
    if (r == 6) return leaf_inv_memory<V, 64, Neg, P>(block, block2, t1);
    const uint64_t M = uint64_t(1) << r;
    auto at = [&](const double* b, uint64_t q) { return P == Op::product ? b + q * M / 2 : nullptr; };
    rec_inv<V, false, P>(block, at(block2, 0), r - 2, t1);
    rec_inv<V, true, P>(block + M / 2, at(block2, 1), r - 2, t1);
    rec_inv<V, false, P>(block + M, at(block2, 2), r - 2, t1);
    rec_inv<V, Neg, P>(block + 3 * M / 2, at(block2, 3), r - 2, t1);
    step_memory<V, Neg, true>(block, M, t1, r);
}

}  // namespace nb::NB_KERNEL_NS::tfft
