// Ring primitives. Every output is formed word by word in ascending order from signed coefficients:
// word i of y·2^s (0 <= s < R, s = 32w + r) is +E[i - w] for i > w and -E[i + n - w] for i < w, where
// E[j] is word j of y << r; word w takes E[0] - E[n] (E[n]: the bits of y's top word shifted past 2^R)
// and -(t << r) for y's overflow word t. A signed 64-bit accumulator carries between words; its final
// carry c stands for c·2^R = -c, which normalize folds back in.
#include "hnt/hnt_ring.h"

#include <cstring>

namespace hnt_ring {

namespace {

// y·2^e for a bit exponent e taken modulo 2R.
struct Term {
    const uint32_t* y;
    uint64_t w;    // whole words of the rotation
    unsigned sh;   // 32 - bits: a 64-bit word pair shifted right by sh is the rotated word
    int64_t sign;  // -1 when e mod 2R lies in [R, 2R)
};

Term term(const uint32_t* y, uint64_t e, uint64_t n) {
    const uint64_t R = 32 * n;
    e %= 2 * R;
    Term t{y, 0, 32, 1};
    if (e >= R) {
        e -= R;
        t.sign = -1;
    }
    t.w = e >> 5;
    t.sh = 32 - unsigned(e & 31);
    return t;
}

inline uint32_t funnel(const uint32_t* p, uint64_t i, unsigned sh) {
    return uint32_t(((uint64_t(p[i]) << 32) | p[i - 1]) >> sh);
}

// A term over an output range where its region is fixed: coefficient sign·funnel(p, i).
struct Span {
    const uint32_t* p;
    int64_t sign;
    unsigned sh;
    int64_t at(uint64_t i) const { return sign * int64_t(funnel(p, i, sh)); }
};

Span below(const Term& t, uint64_t n) { return {t.y + n - t.w, -t.sign, t.sh}; }
Span above(const Term& t) { return {t.y - int64_t(t.w), t.sign, t.sh}; }

// The coefficient of word w of the term.
int64_t boundary(const Term& t, uint64_t n) {
    const unsigned bits = 32 - t.sh;
    const int64_t low = int64_t(uint32_t(uint64_t(t.y[0]) << bits));
    const int64_t wrapped = bits ? int64_t(t.y[n - 1] >> t.sh) : 0;
    const int64_t over = int64_t(uint64_t(t.y[n]) << bits);
    return t.sign * (low - wrapped - over);
}

// emit(i, coefficient of a, coefficient of b) for i = 0 .. n-1 in order; b may be absent.
template <bool Two, typename Emit>
void walk(const Term& a, const Term& b, uint64_t n, Emit&& emit) {
    const uint64_t w1 = Two && b.w < a.w ? b.w : a.w;
    const uint64_t w2 = Two && b.w > a.w ? b.w : a.w;
    auto coef = [&](const Term& t, uint64_t i) -> int64_t {
        if (i == t.w) return boundary(t, n);
        return i < t.w ? below(t, n).at(i) : above(t).at(i);
    };
    auto run = [&](uint64_t lo, uint64_t hi) {
        if (lo >= hi) return;
        const Span sa = lo < a.w ? below(a, n) : above(a);
        if constexpr (Two) {
            const Span sb = lo < b.w ? below(b, n) : above(b);
            for (uint64_t i = lo; i < hi; ++i) emit(i, sa.at(i), sb.at(i));
        } else {
            for (uint64_t i = lo; i < hi; ++i) emit(i, sa.at(i), int64_t(0));
        }
    };
    auto word = [&](uint64_t i) { emit(i, coef(a, i), Two ? coef(b, i) : 0); };
    run(0, w1);
    word(w1);
    if (w2 != w1) {
        run(w1 + 1, w2);
        word(w2);
    }
    run(w2 + 1, n);
}

// A carry chain writing one output.
struct Chain {
    uint32_t* z;
    int64_t acc = 0;
    void put(uint64_t i, int64_t c) {
        acc += c;
        z[i] = uint32_t(acc);
        acc >>= 32;
    }
};

}  // namespace

void normalize(uint32_t* z, uint64_t n, int64_t c) {
    // L - c; the carry out of the top word (-1, 0 or 1) is then folded once more.
    int64_t acc = -c;
    for (uint64_t i = 0; acc != 0 && i < n; ++i) {
        acc += z[i];
        z[i] = uint32_t(acc);
        acc >>= 32;
    }
    z[n] = 0;
    if (acc == 0) return;
    if (acc < 0) {
        // L' - 2^R = L' + 1; a carry out of all-ones words leaves 2^R.
        uint64_t i = 0;
        while (i < n && ++z[i] == 0) ++i;
        if (i == n) z[n] = 1;
        return;
    }
    // L' + 2^R = L' - 1; L' = 0 makes the value 2^R itself.
    uint64_t i = 0;
    while (i < n && z[i] == 0) ++i;
    if (i == n) {
        z[n] = 1;
        return;
    }
    for (uint64_t j = 0; j < n; ++j)
        if (z[j]-- != 0) break;
}

void lin(uint32_t* z, const uint32_t* x, uint64_t ex, const uint32_t* y, uint64_t ey, uint64_t n) {
    Chain out{z};
    const Term a = term(x, ex, n);
    if (!y) {
        walk<false>(a, a, n, [&](uint64_t i, int64_t ca, int64_t) { out.put(i, ca); });
    } else {
        walk<true>(a, term(y, ey, n), n, [&](uint64_t i, int64_t ca, int64_t cb) { out.put(i, ca + cb); });
    }
    normalize(z, n, out.acc);
}

void sum_diff(const uint32_t* x, const uint32_t* y, uint32_t* s, uint32_t* d, uint64_t n) {
    int64_t as = 0, ad = 0;
    const int64_t tx = x[n], ty = y[n];
    for (uint64_t i = 0; i < n; ++i) {
        const int64_t a = x[i], b = y[i];
        as += a + b;
        ad += a - b;
        s[i] = uint32_t(as);
        d[i] = uint32_t(ad);
        as >>= 32;
        ad >>= 32;
    }
    normalize(s, n, as + tx + ty);
    normalize(d, n, ad + tx - ty);
}

void dit(const uint32_t* x, uint64_t ex, const uint32_t* y, uint64_t ey, uint32_t* s, uint32_t* d, uint64_t n) {
    const uint64_t R2 = 64 * n;
    Chain cs{s}, cd{d};
    walk<true>(term(x, R2 - ex % R2, n), term(y, R2 - ey % R2, n), n, [&](uint64_t i, int64_t ca, int64_t cc) {
        cs.put(i, ca + cc);
        cd.put(i, ca - cc);
    });
    normalize(s, n, cs.acc);
    normalize(d, n, cd.acc);
}

void add(uint32_t* x, const uint32_t* y, uint64_t n) {
    int64_t acc = 0;
    for (uint64_t i = 0; i < n; ++i) {
        acc += int64_t(x[i]) + y[i];
        x[i] = uint32_t(acc);
        acc >>= 32;
    }
    normalize(x, n, acc + int64_t(x[n]) + y[n]);
}

}  // namespace hnt_ring

namespace {

using hnt_ring::lin;

// 2^R = -1: adding R bits to an exponent negates.
uint64_t R_of(uint64_t n) { return 32 * n; }

void dif2(uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b, uint32_t* z) {
    lin(z, x, b, y, b + R_of(n), n);
    hnt_ring::add(x, y, n);
}

void dif2_both(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b1, uint64_t b3, uint32_t* u,
               uint32_t* z) {
    lin(u, x, b1, y, b1, n);
    lin(z, x, b3, y, b3 + R_of(n), n);
}

// z <- x·2^f·(2^(R/2) - 1), f a bit exponent in [0, 2R).
void mul_psi_f(const uint32_t* x, uint64_t n, uint64_t f, uint32_t* z) {
    const uint64_t R = R_of(n);
    lin(z, x, f + R / 2, x, f + R, n);
}

}  // namespace

void hnt_add_sub(uint32_t* x, uint32_t* y, uint64_t n) { hnt_ring::sum_diff(x, y, x, y, n); }
void hnt_add_sub_to(uint32_t* x, const uint32_t* y, uint64_t n, uint32_t* z) {
    hnt_ring::sum_diff(x, y, x, z, n);
}

void hnt_dif2_word(uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s, uint32_t* z) { dif2(x, y, n, 32 * s, z); }
void hnt_dif2_bit(uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b, uint32_t* z) { dif2(x, y, n, b, z); }
void hnt_dif2_word_to(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s, uint32_t* u, uint32_t* z) {
    lin(z, x, 32 * s, y, 32 * s + R_of(n), n);
    lin(u, x, 0, y, 0, n);
}

void hnt_dit2_word(uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s, uint32_t* z) {
    hnt_ring::dit(x, 0, y, 32 * s, x, z, n);
}
void hnt_dit2_bit(uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b, uint32_t* z) {
    hnt_ring::dit(x, 0, y, b, x, z, n);
}
void hnt_dit2_word_to(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s, uint32_t* u, uint32_t* z) {
    hnt_ring::dit(x, 0, y, 32 * s, u, z, n);
}

void hnt_dif2_both_word(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s1, uint64_t s3, uint32_t* u,
                        uint32_t* z) {
    dif2_both(x, y, n, 32 * s1, 32 * s3, u, z);
}
void hnt_dif2_both_word_hi(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s1, uint64_t s3, uint32_t* u,
                           uint32_t* z) {
    dif2_both(x, y, n, 32 * s1, 32 * s3, u, z);
}
void hnt_dif2_both_bit(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b1, uint64_t b3, uint32_t* u,
                       uint32_t* z) {
    dif2_both(x, y, n, b1, b3, u, z);
}
void hnt_dif2_both_bit_hi(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b1, uint64_t b3, uint32_t* u,
                          uint32_t* z) {
    dif2_both(x, y, n, b1, b3, u, z);
}

void hnt_dit2_both_word(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s1, uint64_t s3, uint32_t* u,
                        uint32_t* z) {
    hnt_ring::dit(x, 32 * s1, y, 32 * s3, u, z, n);
}
void hnt_dit2_both_word_hi(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s1, uint64_t s3, uint32_t* u,
                           uint32_t* z) {
    hnt_ring::dit(x, 32 * s1, y, 32 * s3, u, z, n);
}
void hnt_dit2_both_bit(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b1, uint64_t b3, uint32_t* u,
                       uint32_t* z) {
    hnt_ring::dit(x, b1, y, b3, u, z, n);
}
void hnt_dit2_both_bit_hi(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b1, uint64_t b3, uint32_t* u,
                          uint32_t* z) {
    hnt_ring::dit(x, b1, y, b3, u, z, n);
}

void hnt_mul_pow2_word(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z) {
    if (w == 0) {
        std::memcpy(z, x, (n + 1) * sizeof(uint32_t));
        return;
    }
    lin(z, x, 32 * w, nullptr, 0, n);
}
void hnt_mul_negpow2_word(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z) {
    lin(z, x, 32 * w + R_of(n), nullptr, 0, n);
}
void hnt_mul_pow2_bit(const uint32_t* x, uint64_t n, uint64_t b, uint32_t* z) { lin(z, x, b, nullptr, 0, n); }
void hnt_mul_negpow2_bit(const uint32_t* x, uint64_t n, uint64_t b, uint32_t* z) {
    lin(z, x, b + R_of(n), nullptr, 0, n);
}

// Quarter q of f = q·R/2 + a.
void hnt_mul_psi_word_q0(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z) { mul_psi_f(x, n, 32 * w, z); }
void hnt_mul_psi_word_q1(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z) {
    mul_psi_f(x, n, 16 * n + 32 * w, z);
}
void hnt_mul_psi_word_q2(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z) {
    mul_psi_f(x, n, 32 * n + 32 * w, z);
}
void hnt_mul_psi_word_q3(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z) {
    mul_psi_f(x, n, 48 * n + 32 * w, z);
}
void hnt_mul_psi_bit_q0(const uint32_t* x, uint64_t n, uint64_t u, uint32_t* z) { mul_psi_f(x, n, u, z); }
void hnt_mul_psi_bit_q1(const uint32_t* x, uint64_t n, uint64_t u, uint32_t* z) { mul_psi_f(x, n, 16 * n + u, z); }
void hnt_mul_psi_bit_q2(const uint32_t* x, uint64_t n, uint64_t u, uint32_t* z) { mul_psi_f(x, n, 32 * n + u, z); }
void hnt_mul_psi_bit_q3(const uint32_t* x, uint64_t n, uint64_t u, uint32_t* z) { mul_psi_f(x, n, 48 * n + u, z); }

void hnt_mul_psi(const uint32_t* x, uint64_t n, uint64_t e, uint32_t* z) {
    const uint64_t R = R_of(n);
    e %= 4 * R;
    if (e % 2 == 0) {
        if (e == 0) {
            std::memcpy(z, x, (n + 1) * sizeof(uint32_t));
            return;
        }
        lin(z, x, e / 2, nullptr, 0, n);
        return;
    }
    // psi^e = 2^((e-1)/2)·psi = 2^((e-1)/2 + R/4)·(2^(R/2) - 1).
    mul_psi_f(x, n, ((e - 1) / 2 + R / 4) % (2 * R), z);
}

void hnt_mul_psi_inv(const uint32_t* x, uint64_t n, uint64_t e, uint32_t* z) {
    const uint64_t R4 = 4 * R_of(n);
    hnt_mul_psi(x, n, (R4 - e % R4) % R4, z);
}
