// Leaves of the e series: exp(1) = sum 1/k! and exp(-1) = sum (-1)^k / k!. For the terms
// k = a+1 .. b, Q is their product and P the range's sum scaled by Q:
//     P <- P c + 1 (or alternately - 1),   Q <- Q c   for c = a+3 .. b
// after the two-term start Q = (a+1)(a+2), P = a+3 (exp(1)) or a+1 (exp(-1)).
#include "series/leaf_words.h"
#include "series/leaves.h"

namespace {

void e_leaf(BasicIntR& P, BasicIntR& Q, uint64_t a, uint64_t b, bool alternating, const char* name) {
    const uint64_t n = b - a;
    P.require(name, n);
    Q.require(name, n);
    if (n == 1) {  // a one-term range: P = 1, Q = a+1
        P.words[0] = 1;
        P.L = 1;
        P.hash = 1;
        Q.set_uW(a + 1);
        return;
    }
    const unsigned __int128 q = static_cast<unsigned __int128>(a + 1) * (a + 2);
    Q.words[0] = static_cast<uint64_t>(q);
    uint64_t len = 1;
    if ((q >> 64) != 0) {
        Q.words[1] = static_cast<uint64_t>(q >> 64);
        len = 2;
    }
    P.words[0] = alternating ? a + 1 : a + 3;
    if (len == 2) P.words[1] = 0;
    bool plus = true;
    for (uint64_t c = a + 3; c <= b; ++c) {
        uint64_t pc = 0;
        uint64_t qc = 0;
        for (uint64_t i = 0; i < len; ++i) {
            const unsigned __int128 tp = static_cast<unsigned __int128>(P.words[i]) * c + pc;
            P.words[i] = static_cast<uint64_t>(tp);
            pc = static_cast<uint64_t>(tp >> 64);
            const unsigned __int128 tq = static_cast<unsigned __int128>(Q.words[i]) * c + qc;
            Q.words[i] = static_cast<uint64_t>(tq);
            qc = static_cast<uint64_t>(tq >> 64);
        }
        P.words[len] = pc;
        Q.words[len] = qc;
        if (qc != 0) ++len;
        if (!alternating || plus) {
            nb_words::carry_n(P.words, len + 1, uint64_t(1));
        } else {
            nb_words::borrow_n(P.words, len + 1, uint64_t(1));
        }
        plus = !plus;
    }
    P.L = nb_words::strip_top_zeros(P.words, len);
    P.hash = nb_m61::hash_words(P.words, P.L);
    Q.L = len;
    Q.hash = nb_m61::hash_words(Q.words, Q.L);
}

// Ranges of 8 to 15 terms: both halves on 17-word stack numbers, then Q = Q1 Q2, P = P1 Q2 +- P2.
void e_small(BasicIntR& P, BasicIntR& Q, uint64_t a, uint64_t b, bool alternating) {
    if (b - a < 8) {
        if (alternating) {
            E_Taylor2_BSR_End_PQ1(P, Q, a, b);
        } else {
            E_Taylor1_BSR_End_PQ1(P, Q, a, b);
        }
        return;
    }
    const uint64_t m = (a + b) / 2;
    uint64_t w[4][17];
    BasicIntR P1, Q1, P2, Q2;
    P1.bind(w[0], 17);
    Q1.bind(w[1], 17);
    P2.bind(w[2], 17);
    Q2.bind(w[3], 17);
    e_small(P1, Q1, a, m, alternating);
    e_small(P2, Q2, m, b, alternating);
    Q.set_mulB(Q1, Q2);
    P.set_mulB(P1, Q2);
    if (alternating && ((a ^ m) & 1) != 0) {
        P -= P2;
    } else {
        P += P2;
    }
}

}  // namespace

void E_Taylor1_BSR_End_PQ1(BasicIntR& P, BasicIntR& Q, uint64_t a, uint64_t b) {
    e_leaf(P, Q, a, b, false, "E_Taylor1_BSR_End_PQ1()");
}

void E_Taylor2_BSR_End_PQ1(BasicIntR& P, BasicIntR& Q, uint64_t a, uint64_t b) {
    e_leaf(P, Q, a, b, true, "E_Taylor2_BSR_End_PQ1()");
}

void E_Taylor1_BSR_small(BasicIntR& P, BasicIntR& Q, uint64_t a, uint64_t b) { e_small(P, Q, a, b, false); }

void E_Taylor2_BSR_small(BasicIntR& P, BasicIntR& Q, uint64_t a, uint64_t b) { e_small(P, Q, a, b, true); }
