// Ring primitives. Every output is formed word by word in ascending order from signed coefficients:
// word i of y·2^s (0 <= s < R, s = 32w + r) gets +y[i - w]·2^r for i >= w and -y[i + n - w]·2^r for
// i < w (the words that pass 2^R come back negated), and y's overflow word t adds -t·2^r at word w. A
// signed accumulator carries between words, two words at a time; its final carry c stands for
// c·2^R = -c, which normalize folds back in.
#include "hnt/hnt_ring.h"

#include <x86intrin.h>

#include <cstring>

namespace hnt_ring {

namespace {

using i128 = __int128;

inline uint64_t load64(const uint32_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store64(uint32_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// sign·y·2^e for a bit exponent e taken modulo 2R (2^R = -1 flips the sign).
struct Term {
    const uint32_t* y;
    uint64_t w;    // whole words of the rotation
    unsigned r;    // remaining bits
    bool negative;
};

Term term(const uint32_t* y, uint64_t e, uint64_t n, bool negative = false) {
    const uint64_t R = 32 * n;
    e %= 2 * R;
    if (e >= R) {
        e -= R;
        negative = !negative;
    }
    return {y, e >> 5, unsigned(e & 31), negative};
}

// A term over an output range where its region is fixed: word i is ±p[i]·2^r.
struct Span {
    const uint32_t* p;
    bool negative;
    unsigned r;
};

// Below word w the words come from the top of y, negated.
Span span(const Term& t, uint64_t lo, uint64_t n) {
    if (lo < t.w) return {t.y + n - t.w, !t.negative, t.r};
    return {t.y - int64_t(t.w), t.negative, t.r};
}

// v·2^r for r < 32 without a general 128-bit shift.
template <bool Shift>
inline i128 widen(uint64_t v, unsigned r) {
    if constexpr (!Shift) {
        return i128(v);
    } else {
        return (i128((v >> 1) >> (63 - r)) << 64) | i128(v << r);
    }
}

template <bool Neg, bool Shift>
inline i128 two(const Span& s, uint64_t i) {
    const i128 v = widen<Shift>(load64(s.p + i), s.r);
    return Neg ? -v : v;
}
template <bool Neg>
inline i128 one(const Span& s, uint64_t i) {
    const i128 v = i128(uint64_t(s.p[i]) << s.r);
    return Neg ? -v : v;
}

// One range where both terms keep their region, two words a step.
// The emitter is copied in and out so that its carries stay in registers.
template <bool Two, bool NegA, bool NegB, bool Shift, typename Emit>
void range(const Span& a, const Span& b, uint64_t lo, uint64_t hi, Emit& emit) {
    Emit e = emit;
    uint64_t i = lo;
    for (; i + 2 <= hi; i += 2) e(i, two<NegA, Shift>(a, i), Two ? two<NegB, Shift>(b, i) : i128(0), 2);
    if (i < hi) e(i, one<NegA>(a, i), Two ? one<NegB>(b, i) : i128(0), 1);
    emit = e;
}

// Calls emit(i, a, b, width) in ascending order over [0, n) with the two terms' coefficients of width 1
// or 2 words; b may be absent (Two = false). Overflow words are left to finish().
template <bool Two, typename Emit>
void walk(const Term& a, const Term& b, uint64_t n, Emit& emit) {
    const bool shift = a.r != 0 || (Two && b.r != 0);
    auto run = [&](uint64_t lo, uint64_t hi) {
        if (lo >= hi) return;
        const Span sa = span(a, lo, n);
        const Span sb = Two ? span(b, lo, n) : sa;
        const int kind = (sa.negative ? 1 : 0) | (Two && sb.negative ? 2 : 0) | (shift ? 4 : 0);
        switch (kind) {
            case 0: range<Two, false, false, false>(sa, sb, lo, hi, emit); break;
            case 1: range<Two, true, false, false>(sa, sb, lo, hi, emit); break;
            case 2: range<Two, false, true, false>(sa, sb, lo, hi, emit); break;
            case 3: range<Two, true, true, false>(sa, sb, lo, hi, emit); break;
            case 4: range<Two, false, false, true>(sa, sb, lo, hi, emit); break;
            case 5: range<Two, true, false, true>(sa, sb, lo, hi, emit); break;
            case 6: range<Two, false, true, true>(sa, sb, lo, hi, emit); break;
            default: range<Two, true, true, true>(sa, sb, lo, hi, emit); break;
        }
    };
    const uint64_t w1 = Two && b.w < a.w ? b.w : a.w;
    const uint64_t w2 = Two && b.w > a.w ? b.w : a.w;
    run(0, w1);
    run(w1, w2);
    run(w2, n);
}

// A carry chain writing one output, one or two words a step.
struct Chain {
    uint32_t* z;
    i128 acc = 0;
    void put(uint64_t i, i128 c, int width) {
        acc += c;
        if (width == 2) {
            store64(z + i, uint64_t(acc));
            acc >>= 64;
        } else {
            z[i] = uint32_t(acc);
            acc >>= 32;
        }
    }
};

// Adds v (|v| < 2^62) at word p, rippling up; returns the carry out of the top word.
int64_t ripple(uint32_t* z, uint64_t n, uint64_t p, int64_t v) {
    int64_t acc = v;
    for (uint64_t i = p; acc != 0 && i < n; ++i) {
        acc += z[i];
        z[i] = uint32_t(acc);
        acc >>= 32;
    }
    return acc;
}

// The chain's final carry and the terms' overflow words (-t·2^r at word w each, rarely set) into normal form.
void finish(uint32_t* z, uint64_t n, i128 carry, const Term* terms, int count) {
    int64_t c = int64_t(carry);
    for (int k = 0; k < count; ++k) {
        const Term& t = terms[k];
        if (t.y[n] == 0) continue;
        const int64_t v = int64_t(1) << t.r;
        c += ripple(z, n, t.w, t.negative ? v : -v);
    }
    normalize(z, n, c);
}

}  // namespace

void normalize(uint32_t* z, uint64_t n, int64_t c) {
    // L - c; the carry out of the top word (-1, 0 or 1) is then folded once more.
    const int64_t top = ripple(z, n, 0, -c);
    z[n] = 0;
    if (top == 0) return;
    if (top < 0) {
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

// Emitters: z <- a + b, and s <- a + b, d <- a - b.
struct SumEmit {
    Chain out;
    void operator()(uint64_t i, i128 ca, i128 cb, int width) { out.put(i, ca + cb, width); }
};
struct SumDiffEmit {
    Chain s, d;
    void operator()(uint64_t i, i128 ca, i128 cb, int width) {
        s.put(i, ca + cb, width);
        d.put(i, ca - cb, width);
    }
};

void lin(uint32_t* z, const uint32_t* x, uint64_t ex, const uint32_t* y, uint64_t ey, uint64_t n) {
    SumEmit e{{z}};
    const Term t[2] = {term(x, ex, n), term(y ? y : x, ey, n)};
    if (!y) {
        walk<false>(t[0], t[0], n, e);
    } else {
        walk<true>(t[0], t[1], n, e);
    }
    finish(z, n, e.out.acc, t, y ? 2 : 1);
}

void sum_diff(const uint32_t* x, const uint32_t* y, uint32_t* s, uint32_t* d, uint64_t n) {
    // n is even: 64-bit steps throughout, one carry and one borrow chain.
    const int64_t tx = x[n], ty = y[n];
    unsigned char carry = 0, borrow = 0;
    for (uint64_t i = 0; i < n; i += 2) {
        const uint64_t a = load64(x + i), b = load64(y + i);
        unsigned long long sum, diff;
        carry = _addcarry_u64(carry, a, b, &sum);
        borrow = _subborrow_u64(borrow, a, b, &diff);
        store64(s + i, sum);
        store64(d + i, diff);
    }
    normalize(s, n, int64_t(carry) + tx + ty);
    normalize(d, n, -int64_t(borrow) + tx - ty);
}

void dit(const uint32_t* x, uint64_t ex, const uint32_t* y, uint64_t ey, uint32_t* s, uint32_t* d, uint64_t n) {
    const uint64_t R2 = 64 * n;
    // The overflow words are read before s (which may be x) is written.
    const Term a = term(x, R2 - ex % R2, n), c = term(y, R2 - ey % R2, n);
    const bool ax = x[n] != 0, cy = y[n] != 0;
    SumDiffEmit e{{s}, {d}};
    walk<true>(a, c, n, e);
    // Overflow words: a contributes to both outputs, c with its sign flipped in d.
    int64_t ks = int64_t(e.s.acc), kd = int64_t(e.d.acc);
    if (ax || cy) {
        auto add_over = [&](uint32_t* z, int64_t& k, const Term& t, bool flip) {
            const int64_t v = int64_t(1) << t.r;
            k += ripple(z, n, t.w, (t.negative != flip) ? v : -v);
        };
        if (ax) {
            add_over(s, ks, a, false);
            add_over(d, kd, a, false);
        }
        if (cy) {
            add_over(s, ks, c, false);
            add_over(d, kd, c, true);
        }
    }
    normalize(s, n, ks);
    normalize(d, n, kd);
}

void add(uint32_t* x, const uint32_t* y, uint64_t n) {
    const int64_t tx = x[n], ty = y[n];
    unsigned char carry = 0;
    for (uint64_t i = 0; i < n; i += 2) {
        unsigned long long sum;
        carry = _addcarry_u64(carry, load64(x + i), load64(y + i), &sum);
        store64(x + i, sum);
    }
    normalize(x, n, int64_t(carry) + tx + ty);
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
