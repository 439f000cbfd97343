// Windowed leaves of the P/Q/R series (Zeta(3), Lupas, lemniscate arcsine, Euler-Mascheroni C).
//
// A range of more than one term splits at its midpoint. The left half goes to (T2, P, Q) as (P, Q, R),
// the right half to windows s words into P, T2 and Q, where s covers the left P and Q; then
//     R = R_L R_R,  T1 = R_L P_R,  Q = Q_L Q_R,  P = P_L Q_R +- T1
// each product written only over inputs that are no longer needed. Nothing is allocated.
#include "bignum/mul1.h"
#include "runtime/exception.h"
#include "series/leaf_words.h"
#include "series/leaves.h"

namespace {

using OneTerm = void (*)(const void* series, BasicIntR& P, BasicIntR& Q, BasicIntR& R, uint64_t k);

void windowed(const void* series, OneTerm one, bool alternating, BasicIntR& P, BasicIntR& Q, BasicIntR& R,
              BasicIntR& T1, BasicIntR& T2, uint64_t a, uint64_t b) {
    if (b - a == 1) {
        one(series, P, Q, R, b);
        return;
    }
    const uint64_t m = (a + b) / 2;
    windowed(series, one, alternating, T2, P, Q, T1, R, a, m);
    const uint64_t s = P.L > T2.L ? P.L : T2.L;
    BasicIntR Pw, T2w, Qw;
    Pw.bind_after(P, s);
    T2w.bind_after(T2, s);
    Qw.bind_after(Q, s);
    windowed(series, one, alternating, Pw, T2w, Qw, T1, R, m, b);
    R.set_mulB(Q, Qw);
    T1.set_mulB(Q, Pw);
    Q.set_mulB(P, T2w);
    P.set_mulB(T2, T2w);
    if (alternating && ((a ^ m) & 1) != 0) {
        P -= T1;
    } else {
        P += T1;
    }
}

// The product of two small numbers written by the schoolbook kernel, as the leaves form P.
void store_product(BasicIntR& out, const LeafNum& x, const LeafNum& y) {
    Mul1_c64i(out.words, x.w, x.n, y.w, y.n);
    const uint64_t n = x.n + y.n;
    out.L = out.words[n - 1] == 0 ? n - 1 : n;
    out.hash = m61_hash_u64_short(out.words, out.L, 0);
}

LeafNum pow_of(uint64_t v, int e) {
    LeafNum x(1);
    for (int i = 0; i < e; ++i) x.mul(v);
    return x;
}

LeafNum horner(const int64_t* coef, int count, uint64_t k) {
    LeafNum x(static_cast<uint64_t>(coef[0]));
    for (int i = 1; i < count; ++i) x.mul(k).add_signed(coef[i]);
    return x;
}

void zeta3_az2_term(const void*, BasicIntR& P, BasicIntR& Q, BasicIntR& R, uint64_t k) {
    R.require("Zeta3_AZ2_BSR_End_R1()", 8);
    LeafNum r = pow_of(k, 5);
    r.mul(2 * k - 1).mul(2 * k - 1).mul(2 * k - 1);
    store_leaf(R, r);
    P.require("Zeta3_AZ2_BSR_End_P1()", 14);
    Q.require("Zeta3_AZ2_BSR_End_Q1()", 9);
    static const int64_t A[] = {126392, 412708, 531578, 336367, 104000, 12463};
    const LeafNum poly = horner(A, 6, k);
    store_product(P, poly, r);
    LeafNum q = pow_of(4 * k + 3, 3);
    q.mul(4 * k + 1).mul(4 * k + 1).mul(4 * k + 1).mul(3 * k + 2).mul(3 * k + 1).mul(24);
    store_leaf(Q, q);
}

void zeta3_az1_term(const void*, BasicIntR& P, BasicIntR& Q, BasicIntR& R, uint64_t k) {
    P.require("Zeta3_AZ1_BSR_End1()", 8);
    Q.require("Zeta3_AZ1_BSR_End1()", 5);
    R.require("Zeta3_AZ1_BSR_End1()", 5);
    const LeafNum r = pow_of(k, 5);
    store_leaf(R, r);
    static const int64_t A[] = {205, 250, 77};
    const LeafNum poly = horner(A, 3, k);
    store_product(P, poly, r);
    store_leaf(Q, pow_of(4 * k + 2, 5));
}

void catalan_lupas_term(const void*, BasicIntR& P, BasicIntR& Q, BasicIntR& R, uint64_t k) {
    P.require("Catalan_Lupas_BSR_End1()", 7);
    Q.require("Catalan_Lupas_BSR_End1()", 4);
    R.require("Catalan_Lupas_BSR_End1()", 4);
    if (k < (uint64_t(1) << 29)) {
        // Below 2^29 every factor fits a word and r, q fit two: no word loops.
        using u128 = unsigned __int128;
        const u128 r = u128(16 * k * k) * (k * (4 * k - 2));
        const uint64_t poly = (40 * k + 56) * k + 19;
        const u128 lo = u128(poly) * uint64_t(r), hi = u128(poly) * uint64_t(r >> 64) + uint64_t(lo >> 64);
        const uint64_t m = (4 * k + 1) * (4 * k + 3);
        const u128 q = u128(m) * m;
        const uint64_t rw[2] = {uint64_t(r), uint64_t(r >> 64)};
        const uint64_t pw[3] = {uint64_t(lo), uint64_t(hi), uint64_t(hi >> 64)};
        const uint64_t qw[2] = {uint64_t(q), uint64_t(q >> 64)};
        store_words(R, rw, 2);
        store_words(P, pw, 3);
        store_words(Q, qw, 2);
        return;
    }
    LeafNum r(4 * k);
    r.mul(4 * k).mul(k).mul(4 * k - 2);
    store_leaf(R, r);
    static const int64_t A[] = {40, 56, 19};
    const LeafNum poly = horner(A, 3, k);
    store_product(P, poly, r);
    LeafNum q(4 * k + 1);
    q.mul(4 * k + 1).mul(4 * k + 3).mul(4 * k + 3);
    store_leaf(Q, q);
}

void arcsinlemn_term(const void* series, BasicIntR& P, BasicIntR& Q, BasicIntR& R, uint64_t k) {
    const auto& s = *static_cast<const Series_ArcSinlemn*>(series);
    P.require("ArcSinlemn_BSR_End1()", 3);
    Q.require("ArcSinlemn_BSR_End1()", 3);
    LeafNum p(4 * k - 3);
    p.mul(2 * k - 1).mul(s.num4);
    store_leaf(P, p);
    R.set_bui(P);
    LeafNum q(2 * k);
    q.mul(4 * k + 1).mul(s.den4);
    store_leaf(Q, q);
}

void euler_c_term(const void* series, BasicIntR& P, BasicIntR& Q, BasicIntR& R, uint64_t k) {
    const auto& s = *static_cast<const Series_EulerGamma_BM_C*>(series);
    P.require("EulerGamma_BM_C_BSR_End1()", 3);
    Q.require("EulerGamma_BM_C_BSR_End1()", 6);
    R.require("EulerGamma_BM_C_BSR_End1()", 3);
    LeafNum p(2 * k - 1);
    p.mul(2 * k - 1).mul(2 * k - 1);
    store_leaf(P, p);
    R.set_bui(P);
    // k << (2K + 5): whole zero words, then the two words of the shifted k (the shift is odd, never 0).
    const uint64_t shift = 2 * static_cast<uint64_t>(s.k) + 5;
    const uint64_t w = shift / 64;
    const unsigned t = shift % 64;
    for (uint64_t i = 0; i < w; ++i) Q.words[i] = 0;
    Q.words[w] = k << t;
    Q.words[w + 1] = k >> (64 - t);
    Q.L = Q.words[w + 1] == 0 ? w + 1 : w + 2;
    Q.hash = nb_m61::hash_words(Q.words, Q.L);
}

}  // namespace

void Zeta3_AZ2_BSR_End(const nb_BSS_P2B3_Type0& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1,
                       BasicIntR& T2, uint64_t a, uint64_t b) {
    windowed(&s, zeta3_az2_term, true, P, Q, R, T1, T2, a, b);
}

void Zeta3_AZ1_BSR_End1(const nb_BSS_P2B3_Type0& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1,
                        BasicIntR& T2, uint64_t a, uint64_t b) {
    windowed(&s, zeta3_az1_term, true, P, Q, R, T1, T2, a, b);
}

void Catalan_Lupas_BSR_End1(const nb_BSS_P2B3_Type0& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1,
                            BasicIntR& T2, uint64_t a, uint64_t b) {
    windowed(&s, catalan_lupas_term, true, P, Q, R, T1, T2, a, b);
}

void ArcSinlemn_BSR_End1(const Series_ArcSinlemn& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1,
                         BasicIntR& T2, uint64_t a, uint64_t b) {
    windowed(&s, arcsinlemn_term, false, P, Q, R, T1, T2, a, b);
}

void EulerGamma_BM_C_BSR_End1(const Series_EulerGamma_BM_C& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R,
                              BasicIntR& T1, BasicIntR& T2, uint64_t a, uint64_t b) {
    windowed(&s, euler_c_term, false, P, Q, R, T1, T2, a, b);
}
