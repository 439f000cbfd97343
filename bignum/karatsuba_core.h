#pragma once
// The Karatsuba levels shared by both word sizes (internal to bignum/karatsuba_c32i.cpp and
// karatsuba_c64i.cpp). A policy P supplies the word type, the thresholds, the basecases and the rule
// that decides when a level's three sub-products go straight to the basecase.

#include <cstdint>

namespace karatsuba_detail {

template <typename W>
struct Wide;
template <>
struct Wide<uint32_t> {
    using S = int64_t;  // signed accumulator: a few words plus a signed carry
};
template <>
struct Wide<uint64_t> {
    using S = __int128;
};

template <typename W>
constexpr int kBits = sizeof(W) * 8;

// lo >= hi for the halves of an n-word operand split at h = ceil(n/2).
template <typename W>
bool halves_ge(const W* lo, const W* hi, uint64_t n, uint64_t h) {
    if ((n & 1) && lo[h - 1] != 0) return true;
    for (uint64_t i = n - h; i-- > 0;) {
        if (lo[i] != hi[i]) return lo[i] > hi[i];
    }
    return true;
}

// out[0, h) = |lo - hi|; returns lo >= hi.
template <typename W>
bool abs_diff_halves(W* out, const W* lo, const W* hi, uint64_t n, uint64_t h) {
    const bool ge = halves_ge(lo, hi, n, h);
    const W* x = ge ? lo : hi;
    const W* y = ge ? hi : lo;
    const uint64_t m = n - h;
    W borrow = 0;
    for (uint64_t i = 0; i < m; ++i) {
        const W d = x[i] - y[i];
        const W b1 = x[i] < y[i];
        out[i] = d - borrow;
        borrow = b1 | (d < borrow);
    }
    // Odd n: lo's top word has no partner. When lo < hi that word is 0 and the borrow is 0.
    if (h != m) out[h - 1] = ge ? static_cast<W>(lo[h - 1] - borrow) : 0;
    return ge;
}

// Adds the signed carry c into out[pos, end), rippling upward; modulo the top.
template <typename W>
void propagate(W* out, uint64_t pos, uint64_t end, typename Wide<W>::S c) {
    using S = typename Wide<W>::S;
    while (c != 0 && pos < end) {
        const S acc = static_cast<S>(out[pos]) + c;
        out[pos] = static_cast<W>(acc);
        c = acc >> kBits<W>;
        ++pos;
    }
}

// out[0, 2n) holds lo-product (2h words) and hi-product (from 2h); mid holds the 2h-word product of the
// differences. Adds (lo + hi -/+ mid) at word h in one pass with two carry chains:
//   block h..2h  : L0 + (L1 + H0) -/+ M0     block 2h..3h : H1 + (L1 + H0) -/+ M1
template <typename W>
void recombine(W* out, uint64_t n, uint64_t h, const W* mid, bool subtract) {
    using S = typename Wide<W>::S;
    const uint64_t top = 2 * n;
    S c1 = 0, c2 = 0;
    for (uint64_t i = 0; i < h; ++i) {
        const S shared = static_cast<S>(out[h + i]) + out[2 * h + i];
        const W h1 = (3 * h + i < top) ? out[3 * h + i] : 0;
        S a = shared + out[i] + c1;
        S b = shared + h1 + c2;
        if (subtract) {
            a -= mid[i];
            b -= mid[h + i];
        } else {
            a += mid[i];
            b += mid[h + i];
        }
        out[h + i] = static_cast<W>(a);
        out[2 * h + i] = static_cast<W>(b);
        c1 = a >> kBits<W>;
        c2 = b >> kBits<W>;
    }
    propagate(out, 2 * h, top, c1);
    propagate(out, 3 * h, top, c2);
}

// out[pos, pos+len) += src[0, len), carry rippled upward to `end`.
template <typename W>
void add_into(W* out, uint64_t pos, const W* src, uint64_t len, uint64_t end) {
    using S = typename Wide<W>::S;
    S c = 0;
    for (uint64_t i = 0; i < len; ++i) {
        const S acc = static_cast<S>(out[pos + i]) + src[i] + c;
        out[pos + i] = static_cast<W>(acc);
        c = acc >> kBits<W>;
    }
    propagate(out, pos + len, end, c);
}

template <class P>
struct Karatsuba {
    using W = typename P::Word;

    static void sqr(W* out, const W* in, uint64_t n, W* scratch) {
        if (n < P::sqr_threshold()) {
            P::basecase_sqr(out, in, n);
            return;
        }
        const uint64_t h = (n + 1) / 2, m = n - h;
        const bool leaf = P::sqr_leaf(n);
        abs_diff_halves(out, in, in + h, n, h);
        sub_sqr(scratch, out, h, scratch + 2 * h, leaf);
        sub_sqr(out, in, h, scratch + 2 * h, leaf);
        sub_sqr(out + 2 * h, in + h, m, scratch + 2 * h, leaf);
        recombine(out, n, h, scratch, true);
    }

    static void elm(W* out, const W* A, const W* B, uint64_t n, W* scratch) {
        if (n < P::mul_threshold()) {
            P::basecase_elm(out, A, B, n);
            return;
        }
        const uint64_t h = (n + 1) / 2, m = n - h;
        const bool leaf = P::mul_leaf(n);
        const bool sA = abs_diff_halves(out, A, A + h, n, h);
        const bool sB = abs_diff_halves(out + h, B, B + h, n, h);
        sub_elm(scratch, out, out + h, h, scratch + 2 * h, leaf);
        sub_elm(out, A, B, h, scratch + 2 * h, leaf);
        sub_elm(out + 2 * h, A + h, B + h, m, scratch + 2 * h, leaf);
        recombine(out, n, h, scratch, sA == sB);
    }

    // Any lengths; scratch 2a + sum_mul(a) words for the shorter length a.
    static void mul(W* out, const W* A, uint64_t La, const W* B, uint64_t Lb, W* scratch) {
        if (La == Lb) {
            elm(out, A, B, La, scratch);
            return;
        }
        const W* L = La > Lb ? A : B;
        const W* S = La > Lb ? B : A;
        const uint64_t b = La > Lb ? La : Lb, a = La > Lb ? Lb : La;
        if (a < P::mul_threshold()) {
            P::basecase_mul(out, L, b, S, a);
            return;
        }
        if (b <= 2 * a) {
            part(out + a, L + a, b - a, S, a, scratch);
            elm(scratch, L, S, a, scratch + 2 * a);
            for (uint64_t i = 0; i < a; ++i) out[i] = scratch[i];
            add_into(out, a, scratch + a, a, a + b);
        } else {
            blocks(out, L, b, S, a, scratch);
        }
    }

private:
    static void sub_sqr(W* out, const W* in, uint64_t len, W* scratch, bool leaf) {
        if (leaf || P::sqr_part_small(len)) {
            P::basecase_sqr(out, in, len);
        } else {
            sqr(out, in, len, scratch);
        }
    }
    static void sub_elm(W* out, const W* A, const W* B, uint64_t len, W* scratch, bool leaf) {
        if (leaf || P::mul_part_small(len)) {
            P::basecase_elm(out, A, B, len);
        } else {
            elm(out, A, B, len, scratch);
        }
    }
    // out[0, c+a) = L[0, c) x S, straight into place (c <= a... or any).
    static void part(W* out, const W* L, uint64_t c, const W* S, uint64_t a, W* scratch) {
        if (c < P::mul_threshold()) {
            P::basecase_mul(out, S, a, L, c);
        } else {
            mul(out, L, c, S, a, scratch);
        }
    }
    // b > 2a: blocks of a words of L from the bottom; neighbours overlap by a words in the output.
    static void blocks(W* out, const W* L, uint64_t b, const W* S, uint64_t a, W* scratch) {
        const uint64_t end = a + b;
        elm(out, L, S, a, scratch);
        uint64_t pos = a;  // next block of L; out[0, pos + a) is written
        while (b - pos >= 3 * a) {
            elm(out + pos + a, L + pos + a, S, a, scratch);
            elm(scratch, L + pos, S, a, scratch + 2 * a);
            add_into(out, pos, scratch, 2 * a, end);
            pos += 2 * a;
        }
        uint64_t r = b - pos;
        if (r > 2 * a) {
            block_on_top(out, pos, L, S, a, scratch, end);
            pos += a;
            r -= a;
        }
        if (r == a) {
            block_on_top(out, pos, L, S, a, scratch, end);
            return;
        }
        part(out + pos + a, L + pos + a, r - a, S, a, scratch);
        elm(scratch, L + pos, S, a, scratch + 2 * a);
        add_into(out, pos, scratch, 2 * a, end);
    }
    // Block at pos through scratch: low half added, high half copied above the written words.
    static void block_on_top(W* out, uint64_t pos, const W* L, const W* S, uint64_t a, W* scratch, uint64_t end) {
        elm(scratch, L + pos, S, a, scratch + 2 * a);
        for (uint64_t i = 0; i < a; ++i) out[pos + a + i] = scratch[a + i];
        add_into(out, pos, scratch, a, end);
    }
};

}  // namespace karatsuba_detail
