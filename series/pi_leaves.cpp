// Leaves of the two Pi series: P, Q, R of a short range straight from the single-term values.
//
//   Chudnovsky  r(k) = (6k-5)(2k-1)(6k-1)   p(k) = r(k)(545140134k + 13591409)   q(k) = k^3 640320^3/24
//   Ramanujan   r(k) = (4k-3)(2k-1)(4k-1)   p(k) = r(k)(26390k + 1103)           q(k) = k^3 396^4/8
//
// One term uses 64 x 64 -> 128-bit products only. Longer ranges split at the midpoint and combine
// with schoolbook products inside the five caller buffers (no allocation): the left half is evaluated
// into T2 (P), P (Q) and Q (R), the right half just above the longest of them, and the combination
// writes each product over inputs it no longer needs. Residues follow the values, never the words.
#include "series/series_classes.h"

#include <algorithm>

#include "runtime/exception.h"
#include "runtime/hash.h"

namespace {

using u128 = unsigned __int128;

// out[0..n] = in[0..n) * w; returns nothing, out has n + 1 words.
void mul_words(uint64_t* out, const uint64_t* in, int n, uint64_t w) { out[n] = nb_words::mul_1(out, in, n, w); }

// Adds in[0..n) * w into out[0..n] (out has room for the carry word).
void addmul_words(uint64_t* out, const uint64_t* in, int n, uint64_t w) {
    uint64_t carry = 0;
    for (int i = 0; i < n; i++) {
        const u128 t = u128(in[i]) * w + out[i] + carry;
        out[i] = uint64_t(t);
        carry = uint64_t(t >> 64);
    }
    out[n] += carry;
}

void store(BasicIntR& x, const uint64_t* words, uint64_t n) {
    while (n > 0 && words[n - 1] == 0) n--;
    std::copy(words, words + n, x.words);
    x.L = n;
    m61_hash_u64(&x.hash, x.words, n, 0);
}

struct TermForm {
    uint64_t r_factors[3];  // the three single-word factors of r(k)
    u128 linear;            // the linear factor of p(k)
    uint64_t q_constant;
    const char* r_name;
    const char* p_name;
    const char* q_name;
};

TermForm chudnovsky_term(uint64_t k) {
    return {{6 * k - 5, 2 * k - 1, 6 * k - 1}, u128(545140134) * k + 13591409, 10939058860032000ull,
            "Pi_Chudnovsky_BSR_End_PR1()", "Pi_Chudnovsky_BSR_End_PR1()", "Pi_Chudnovsky_BSR_End_Q1()"};
}

TermForm ramanujan_term(uint64_t k) {
    return {{4 * k - 3, 2 * k - 1, 4 * k - 1}, u128(26390) * k + 1103, 3073907232ull,
            "Pi_Ramanujan_BSR_End_R1()", "Pi_Ramanujan_BSR_End_P1()", "Pi_Ramanujan_BSR_End_Q1()"};
}

void one_term(const TermForm& f, uint64_t k, BasicIntR& P, BasicIntR& Q, BasicIntR& R) {
    if (R.AL < 3) raise_buffer_too_small(f.r_name, R.AL, 3);
    const u128 r01 = u128(f.r_factors[0]) * f.r_factors[1];
    const uint64_t lo[2] = {uint64_t(r01), uint64_t(r01 >> 64)};
    uint64_t r[3];
    mul_words(r, lo, 2, f.r_factors[2]);
    store(R, r, 3);

    if (P.AL < 5) raise_buffer_too_small(f.p_name, P.AL, 5);
    uint64_t p[5] = {};
    mul_words(p, r, 3, uint64_t(f.linear));
    const uint64_t high = uint64_t(f.linear >> 64);
    if (high != 0) addmul_words(p + 1, r, 3, high);
    store(P, p, R.L + (high != 0 ? 2 : 1));

    if (Q.AL < 4) raise_buffer_too_small(f.q_name, Q.AL, 4);
    const u128 k2 = u128(k) * k;
    const uint64_t k2w[2] = {uint64_t(k2), uint64_t(k2 >> 64)};
    uint64_t k3[3];
    mul_words(k3, k2w, 2, k);
    uint64_t q[4];
    mul_words(q, k3, 3, f.q_constant);
    store(Q, q, 4);
}

BasicIntR window(const BasicIntR& x, uint64_t s) {
    if (x.AL < s) raise_buffer_too_small("BasicIntR::set_mulB()", x.AL, s);
    BasicIntR w;
    w.bind_after(x, s);
    return w;
}

void leaf(const nb_BSS_P2B3_Type0& series, TermForm (*term)(uint64_t), bool alternating, BasicIntR& P,
          BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a, uint64_t b) {
    if (b - a == 1) {
        one_term(term(b), b, P, Q, R);
        return;
    }
    const uint64_t m = a + (b - a) / 2;
    series.BSR_End(T2, P, Q, T1, R, a, m);  // T2 = P(a,m), P = Q(a,m), Q = R(a,m)
    const uint64_t s = std::max(P.L, T2.L);
    BasicIntR Pw = window(P, s), T2w = window(T2, s), Qw = window(Q, s);
    series.BSR_End(Pw, T2w, Qw, T1, R, m, b);  // Pw = P(m,b), T2w = Q(m,b), Qw = R(m,b)
    R.set_mulB(Q, Qw);
    T1.set_mulB(Q, Pw);
    Q.set_mulB(P, T2w);
    P.set_mulB(T2, T2w);
    if (alternating && ((a ^ m) & 1) != 0)
        P -= T1;
    else
        P += T1;
}

}  // namespace

void Pi_Chudnovsky_BSR_End(const nb_BSS_P2B3_Type0& series, BasicIntR& P, BasicIntR& Q, BasicIntR& R,
                           BasicIntR& T1, BasicIntR& T2, uint64_t a, uint64_t b) {
    leaf(series, chudnovsky_term, true, P, Q, R, T1, T2, a, b);
}

void Pi_Ramanujan_BSR_End(const nb_BSS_P2B3_Type0& series, BasicIntR& P, BasicIntR& Q, BasicIntR& R,
                          BasicIntR& T1, BasicIntR& T2, uint64_t a, uint64_t b) {
    leaf(series, ramanujan_term, false, P, Q, R, T1, T2, a, b);
}
