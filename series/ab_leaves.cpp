// Leaves of the Brent-McMillan A/B series with n = 2^K. The power n^(2(b-1)) of R and T stays a word
// exponent plus a bit shift, so a leaf's numbers are one to four words whatever b is.
//   one term k = b:        P = 1, Q = b, R = T = 2^(2Kb)
//   two terms k = b-1, b:  P = 2b - 1, Q = (b-1) b, R = (b^2 + n^2) 2^(2K(b-1)),
//                          T = (b^3 + n^2 (2b-1)) 2^(2K(b-1))
#include "series/leaf_words.h"
#include "series/series_classes.h"

namespace {

// v = v + 2^bits, the number widened to reach that bit.
void add_power_of_two(LeafNum& v, uint64_t bits) {
    const uint64_t word = bits / 64;
    while (v.n <= word + 1) v.w[v.n++] = 0;
    nb_words::carry_n(v.w + word, v.n - word, uint64_t(1) << (bits % 64));
    v.trim();
}

// x = v 2^shift with the whole words of the shift in the exponent; residue from the words.
void store_shifted(ExactFloatR& x, const LeafNum& v, uint64_t shift) {
    const unsigned t = unsigned(shift % 64);
    x.T = x.base;
    uint64_t carry = 0;
    for (uint64_t i = 0; i < v.n; ++i) {
        x.T[i] = (v.w[i] << t) | carry;
        carry = t == 0 ? 0 : v.w[i] >> (64 - t);
    }
    x.T[v.n] = carry;
    x.set_length_strip(v.n + 1, int64_t(shift / 64));
}

}  // namespace

void EulerGamma_BM_AB_BSR_End1(int32_t K, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                               uint64_t b) {
    P.set_uW(1);
    Q.set_uW(b);
    const uint64_t s = 2 * uint64_t(K) * b;
    R.set_uW_exp(uint64_t(1) << (s % 64), int64_t(s / 64));
    T.set_efp(R);
}

void EulerGamma_BM_AB_BSR_End2(int32_t K, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                               uint64_t b) {
    const uint64_t n2_bits = 2 * uint64_t(K);
    const uint64_t shift = n2_bits * (b - 1);
    P.set_uW(2 * b - 1);
    store_shifted(Q, LeafNum(b - 1).mul(b), 0);
    LeafNum r(b);
    r.mul(b);
    add_power_of_two(r, n2_bits);
    store_shifted(R, r, shift);
    LeafNum t(b);  // b^3 + n^2 (2b - 1) = b^3 + 2 n^2 b - n^2
    t.mul(b).mul(b);
    // n^2 (2b - 1) = (2b - 1) shifted by 2K bits, added word by word.
    LeafNum shifted(0);
    {
        const uint64_t word = n2_bits / 64;
        const unsigned bit = unsigned(n2_bits % 64);
        shifted.n = word + 2;
        for (uint64_t i = 0; i < shifted.n; ++i) shifted.w[i] = 0;
        shifted.w[word] = (2 * b - 1) << bit;
        shifted.w[word + 1] = bit == 0 ? 0 : (2 * b - 1) >> (64 - bit);
    }
    while (t.n < shifted.n + 1) t.w[t.n++] = 0;
    uint64_t carry = 0;
    for (uint64_t i = 0; i < t.n; ++i) {
        const unsigned __int128 sum =
            static_cast<unsigned __int128>(t.w[i]) + (i < shifted.n ? shifted.w[i] : 0) + carry;
        t.w[i] = static_cast<uint64_t>(sum);
        carry = static_cast<uint64_t>(sum >> 64);
    }
    t.trim();
    store_shifted(T, t, shift);
}
