// ArcCoth(x) leaf: the range is summed term by term, P and Q sharing one length,
//     P <- P q(k) + R,   Q <- Q q(k),   R <- R (2k+1)   with q(k) = x^2 (2k+1).
#include "series/leaf_words.h"
#include "series/leaves.h"

namespace {

// x = x * m in place over the shared length; returns the carry word (stored at index n).
uint64_t mul_in_place(uint64_t* x, uint64_t n, uint64_t m) { return x[n] = nb_words::mul_1(x, x, n, m); }

// P and Q times m, both carries stored at the shared length, which grows with Q's carry.
void mul_pq(BasicIntR& P, BasicIntR& Q, uint64_t& len, uint64_t m) {
    mul_in_place(P.words, len, m);
    if (mul_in_place(Q.words, len, m) != 0) ++len;
}

void arccoth_leaf(BasicIntR& P, BasicIntR& Q, BasicIntR& R, uint64_t x2, uint64_t a, uint64_t b, bool large,
                  const char* name) {
    const uint64_t n = b - a;
    P.require(name, 2 * n + 1);
    Q.require(name, 2 * n + 1);
    R.require(name, n + 1);
    // First term k = a+1: P = 1, R = 2a+3, Q = x^2 (2a+3).
    const unsigned __int128 q0 = static_cast<unsigned __int128>(x2) * (2 * a + 3);
    Q.words[0] = static_cast<uint64_t>(q0);
    Q.words[1] = static_cast<uint64_t>(q0 >> 64);
    uint64_t len = Q.words[1] != 0 ? 2 : 1;
    P.words[0] = 1;
    P.words[1] = 0;
    R.words[0] = 2 * a + 3;
    R.L = 1;
    for (uint64_t k = a + 2; k <= b; ++k) {
        if (large) {
            mul_pq(P, Q, len, 2 * k + 1);
            mul_pq(P, Q, len, x2);
        } else {
            mul_pq(P, Q, len, x2 * (2 * k + 1));
        }
        P.words[len] = 0;
        const uint64_t carry = nb_words::add_n(P.words, P.words, R.words, R.L, uint64_t(0));
        nb_words::carry_n(P.words + R.L, len + 1 - R.L, carry);
        if (mul_in_place(R.words, R.L, 2 * k + 1) != 0) ++R.L;
    }
    R.hash = nb_m61::hash_words(R.words, R.L);
    Q.L = len;
    Q.hash = nb_m61::hash_words(Q.words, Q.L);
    P.L = nb_words::strip_top_zeros(P.words, len);
    P.hash = nb_m61::hash_words(P.words, P.L);
}

}  // namespace

void ArcCoth_BSR_End_small(BasicIntR& P, BasicIntR& Q, BasicIntR& R, uint64_t x2, uint64_t a, uint64_t b) {
    arccoth_leaf(P, Q, R, x2, a, b, false, "ArcCoth_BSR_End_small()");
}

void ArcCoth_BSR_End_large(BasicIntR& P, BasicIntR& Q, BasicIntR& R, uint64_t x2, uint64_t a, uint64_t b) {
    arccoth_leaf(P, Q, R, x2, a, b, true, "ArcCoth_BSR_End_large()");
}

void ArcCoth_BSR_End(const Series_ArcCoth& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR&, BasicIntR&,
                     uint64_t a, uint64_t b) {
    const unsigned __int128 last = static_cast<unsigned __int128>(s.x2) * (2 * b + 1);
    if ((last >> 64) == 0) {
        ArcCoth_BSR_End_small(P, Q, R, s.x2, a, b);
    } else {
        ArcCoth_BSR_End_large(P, Q, R, s.x2, a, b);
    }
}
