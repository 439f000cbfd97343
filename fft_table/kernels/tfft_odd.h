#pragma once
// Odd-factor stages: a half of p·M points (p = 3 or 5, M = 2^r) seen as p blocks of M points. The forward
// odd stage combines point j of the p blocks by a p-point DFT and twiddles, which leaves p cyclic blocks;
// each then takes the cyclic radix-2 recursion. The inverse runs the blocks back first (with the fused
// point-wise step), then the adjoint stage, unscaled (a half comes back times p·M).
//
// With w = e^(2πi/(pM)) (entry j of level r), w^(2j) (entry j of level r − 1) and W = e^(iπ/(pM)) (entry
// j of level r + 1), block n of the first (cyclic) half takes w^(s(n)·j), s = 0, 1, −1 (p = 3) or
// 0, 1, 2, −2, −1 (p = 5); block n of the second (negacyclic) half takes W^((2s(n) + 1)·j), the
// negacyclic weight merged into the stage. Tables hold quarter circles; entries beyond are i·e or −e of an
// earlier entry. Butterfly constants come from the data start: ½, √3/2 (p = 3); cos 72°, sin 72°,
// cos 144°, sin 144° (p = 5).

#include "fft_table/kernels/tfft_radix2.h"

namespace nb::NB_KERNEL_NS::tfft {

// Runs body(j, t) for j = 0 … M − 1 in steps of W, t = entry j of a table of `entries` values extended
// past the quarter circle: i·e(j − q) up to 2q, −e(j − 2q) beyond (q = entries).
template <class V, class Body>
inline void over_circle(uint64_t M, const double* table, uint64_t entries, Body body) {
    uint64_t j = 0;
    for (; j < M && j < entries; j += V::lanes) body(j, ld<V>(table, j));
    for (; j < M && j < 2 * entries; j += V::lanes) body(j, mul_i(ld<V>(table, j - entries)));
    for (; j < M; j += V::lanes) body(j, neg(ld<V>(table, j - 2 * entries)));
}

template <class V>
struct Blocks {
    double* b;
    uint64_t M;
    Cx<V> get(int m, uint64_t j) const { return ld<V>(b + 2 * m * M, j); }
    void put(int m, uint64_t j, Cx<V> x) const { st<V>(b + 2 * m * M, j, x); }
};

// ---- p = 3 ----

template <class V, bool Neg, bool Inv>
void stage3(double* half, int r, const Tables& t) {
    const uint64_t M = uint64_t(1) << r;
    const Blocks<V> B{half, M};
    const V h = t.constant<V>(1), r3 = t.constant<V>(2);
    if constexpr (!Neg) {
        over_circle<V>(M, t.level(r), 3 * M / 4, [&](uint64_t j, Cx<V> w) {
            Cx<V> x0 = B.get(0, j), x1 = B.get(1, j), x2 = B.get(2, j);
            if constexpr (Inv) x1 = cmulc(x1, w), x2 = cmul(x2, w);
            const Cx<V> s = x1 + x2, d = x1 - x2;
            const Cx<V> t0 = x0 - scale(s, h), u = scale(d, r3);
            B.put(0, j, x0 + s);
            if constexpr (Inv) {
                B.put(1, j, sub_i(t0, u));
                B.put(2, j, add_i(t0, u));
            } else {
                B.put(1, j, cmul(add_i(t0, u), w));
                B.put(2, j, cmulc(sub_i(t0, u), w));
            }
        });
    } else {
        const double* Wt = t.level(r + 1);
        over_circle<V>(M, t.level(r - 1), 3 * M / 8, [&](uint64_t j, Cx<V> w2) {
            const Cx<V> Wj = ld<V>(Wt, j), W3 = cmulc(w2, Wj);
            Cx<V> x0 = B.get(0, j), x1 = B.get(1, j), x2 = B.get(2, j);
            if constexpr (Inv) {
                x0 = cmulc(x0, Wj), x1 = cmulc(x1, W3), x2 = cmul(x2, Wj);
                const Cx<V> P = x0 + x2, D = x0 - x2, u = scale(D, r3), hP = scale(P, h);
                B.put(0, j, P + x1);
                B.put(1, j, sub_i(hP - x1, u));
                B.put(2, j, sub_i(x1 - hP, u));
            } else {
                const Cx<V> t0 = x0 + scale(x1 - x2, h), u = scale(x1 + x2, r3);
                B.put(0, j, cmul(add_i(t0, u), Wj));
                B.put(1, j, cmul((x0 - x1) + x2, W3));
                B.put(2, j, cmulc(sub_i(t0, u), Wj));
            }
        });
    }
}

// ---- p = 5 ----

template <class V>
struct Five {
    V c1, s1, c2, s2;
    explicit Five(const Tables& t)
        : c1(t.constant<V>(1)), s1(t.constant<V>(2)), c2(t.constant<V>(3)), s2(t.constant<V>(4)) {}
};

template <class V, bool Neg, bool Inv>
void stage5(double* half, int r, const Tables& t) {
    const uint64_t M = uint64_t(1) << r;
    const Blocks<V> B{half, M};
    const Five<V> k(t);
    const double* T1 = t.level(Neg ? r + 1 : r);
    over_circle<V>(M, t.level(r - 1), 5 * M / 8, [&](uint64_t j, Cx<V> w2) {
        const Cx<V> w1 = ld<V>(T1, j);  // w^j, or W^j in the negacyclic half
        Cx<V> x0 = B.get(0, j), x1 = B.get(1, j), x2 = B.get(2, j), x3 = B.get(3, j), x4 = B.get(4, j);
        if constexpr (!Neg) {
            if constexpr (Inv) x1 = cmulc(x1, w1), x4 = cmul(x4, w1), x2 = cmulc(x2, w2), x3 = cmul(x3, w2);
            const Cx<V> S1 = x1 + x4, D1 = x1 - x4, S2 = x2 + x3, D2 = x2 - x3;
            const Cx<V> a1 = (x0 + scale(S1, k.c1)) + scale(S2, k.c2), b1 = scale(D1, k.s1) + scale(D2, k.s2);
            const Cx<V> a2 = (x0 + scale(S1, k.c2)) + scale(S2, k.c1), b2 = scale(D1, k.s2) - scale(D2, k.s1);
            B.put(0, j, x0 + (S1 + S2));
            if constexpr (Inv) {
                B.put(1, j, sub_i(a1, b1));
                B.put(4, j, add_i(a1, b1));
                B.put(2, j, sub_i(a2, b2));
                B.put(3, j, add_i(a2, b2));
            } else {
                B.put(1, j, cmul(add_i(a1, b1), w1));
                B.put(4, j, cmulc(sub_i(a1, b1), w1));
                B.put(2, j, cmul(add_i(a2, b2), w2));
                B.put(3, j, cmulc(sub_i(a2, b2), w2));
            }
        } else {
            const Cx<V> W3 = cmulc(w2, w1), W5 = cmul(w2, w1);
            if constexpr (Inv) {
                x0 = cmulc(x0, w1), x1 = cmulc(x1, W3), x2 = cmulc(x2, W5), x3 = cmul(x3, W3), x4 = cmul(x4, w1);
                const Cx<V> P1 = x0 + x4, Q1 = x0 - x4, P2 = x1 + x3, Q2 = x1 - x3;
                const Cx<V> e1 = (scale(P1, k.c2) + scale(P2, k.c1)) + x2;
                const Cx<V> e2 = (scale(P1, k.c1) + scale(P2, k.c2)) + x2;
                const Cx<V> g1 = scale(Q1, k.s2) + scale(Q2, k.s1), g2 = scale(Q1, k.s1) - scale(Q2, k.s2);
                B.put(0, j, (P1 + P2) + x2);
                B.put(1, j, sub_i(neg(e1), g1));
                B.put(2, j, sub_i(e2, g2));
                B.put(3, j, sub_i(neg(e2), g2));
                B.put(4, j, sub_i(e1, g1));
            } else {
                const Cx<V> S1 = x1 + x4, D1 = x1 - x4, S2 = x2 + x3, D2 = x2 - x3;
                const Cx<V> a0 = (x0 - scale(D1, k.c2)) + scale(D2, k.c1), b0 = scale(S1, k.s2) + scale(S2, k.s1);
                const Cx<V> a1 = (x0 - scale(D1, k.c1)) + scale(D2, k.c2), b1 = scale(S1, k.s1) - scale(S2, k.s2);
                B.put(0, j, cmul(add_i(a0, b0), w1));
                B.put(4, j, cmulc(sub_i(a0, b0), w1));
                B.put(1, j, cmul(add_i(a1, b1), W3));
                B.put(3, j, cmulc(sub_i(a1, b1), W3));
                B.put(2, j, cmul((x0 - D1) + D2, W5));
            }
        }
    });
}

template <class V, int Pf, bool Neg, bool Inv>
inline void odd_stage(double* half, int r, const Tables& t) {
    if constexpr (Pf == 3)
        stage3<V, Neg, Inv>(half, r, t);
    else
        stage5<V, Neg, Inv>(half, r, t);
}

// ---- Odd passes: the stage and the p cyclic blocks ----

template <class V, int Pf, bool Neg>
void odd_fwd(double* half, int r, const Tables& t1, const Tables& t) {
    odd_stage<V, Pf, Neg, false>(half, r, t);
    const uint64_t M = uint64_t(1) << r;
    for (int m = 0; m < Pf; m++) rec_fwd<V, false>(half + 2 * m * M, r, t1);
}

template <class V, int Pf, bool Neg, Op P>
void odd_inv(double* half, const double* half2, int r, const Tables& t1, const Tables& t) {
    const uint64_t M = uint64_t(1) << r;
    for (int m = 0; m < Pf; m++)
        rec_inv<V, false, P>(half + 2 * m * M, P == Op::product ? half2 + 2 * m * M : nullptr, r, t1);
    odd_stage<V, Pf, Neg, true>(half, r, t);
}

}  // namespace nb::NB_KERNEL_NS::tfft
