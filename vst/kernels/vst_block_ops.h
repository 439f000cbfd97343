#pragma once
// Butterflies between whole blocks of one prime, and the radix-2 level runs that every pass leaf ends in
// (kernels/*.cpp only). a and b are the same vector of two blocks; w a twiddle (a vector row or one
// broadcast scalar); red = reduce, * = modmul. Right-hand sides use the old a and b.
//   F  a+b, a-b          Fw  a+b, (a-b)*w        Fr  red(a+b), red(a-b)      Frw red(a+b), (a-b)*w
//   G  red(a)+red(b), red(a)-red(b)              I   a+b*w, a-b*w            Ir  red(a)+b*w, red(a)-b*w
#include "vst/kernels/vst_arith.h"

namespace nb::NB_KERNEL_NS::vstk {

enum class Op { F, Fw, Fr, Frw, G, I, Ir };

// A twiddle per vector (a row of a row table) or one scalar for the whole block.
struct Tw {
    const double* row = nullptr;
    V scalar = V::zero();
    V at(uint64_t j) const { return row ? V::load(row + 4 * j) : scalar; }
    static Tw of_row(const double* r) { return {r, V::zero()}; }
    static Tw of_scalar(double x) { return {nullptr, V::set1(x)}; }
};

template <Op O>
inline void bf(const Prime& m, double* a, double* b, uint64_t nv, const Tw& w) {
    for (uint64_t j = 0; j < nv; ++j) {
        V x = V::load(a + 4 * j), y = V::load(b + 4 * j), u, v;
        if constexpr (O == Op::F) u = x + y, v = x - y;
        if constexpr (O == Op::Fw) u = x + y, v = modmul(m, x - y, w.at(j));
        if constexpr (O == Op::Fr) u = reduce(m, x + y), v = reduce(m, x - y);
        if constexpr (O == Op::Frw) u = reduce(m, x + y), v = modmul(m, x - y, w.at(j));
        if constexpr (O == Op::G) x = reduce(m, x), y = reduce(m, y), u = x + y, v = x - y;
        if constexpr (O == Op::I) y = modmul(m, y, w.at(j)), u = x + y, v = x - y;
        if constexpr (O == Op::Ir) y = modmul(m, y, w.at(j)), x = reduce(m, x), u = x + y, v = x - y;
        u.store(a + 4 * j);
        v.store(b + 4 * j);
    }
}

inline void bf(Op o, const Prime& m, double* a, double* b, uint64_t nv, const Tw& w) {
    switch (o) {
        case Op::F: return bf<Op::F>(m, a, b, nv, w);
        case Op::Fw: return bf<Op::Fw>(m, a, b, nv, w);
        case Op::Fr: return bf<Op::Fr>(m, a, b, nv, w);
        case Op::Frw: return bf<Op::Frw>(m, a, b, nv, w);
        case Op::G: return bf<Op::G>(m, a, b, nv, w);
        case Op::I: return bf<Op::I>(m, a, b, nv, w);
        case Op::Ir: return bf<Op::Ir>(m, a, b, nv, w);
    }
}

// Every vector of a block times one scalar weight.
inline void weight(const Prime& m, double* a, uint64_t nv, double w) {
    const V s = V::set1(w);
    for (uint64_t j = 0; j < nv; ++j) modmul(m, V::load(a + 4 * j), s).store(a + 4 * j);
}

// Twiddle walks over two blocks with their 128-byte rows (step, -, running even, running odd).
inline void walk_dif(const Prime& m, double* x, double* y, uint64_t nv, double* ra, double* rb) {
    const V sa = V::load(ra), sb = V::load(rb);
    V a2 = V::load(ra + 8), a3 = V::load(ra + 12), b2 = V::load(rb + 8), b3 = V::load(rb + 12);
    for (uint64_t i = 0; i < nv; i += 2) {
        V x0 = V::load(x + 4 * i), x1 = V::load(x + 4 * i + 4);
        V y0 = V::load(y + 4 * i), y1 = V::load(y + 4 * i + 4);
        modmul(m, x0 + y0, a2).store(x + 4 * i);
        modmul(m, x1 + y1, a3).store(x + 4 * i + 4);
        modmul(m, x0 - y0, b2).store(y + 4 * i);
        modmul(m, x1 - y1, b3).store(y + 4 * i + 4);
        a2 = modmul(m, a2, sa), a3 = modmul(m, a3, sa), b2 = modmul(m, b2, sb), b3 = modmul(m, b3, sb);
    }
    a2.store(ra + 8), a3.store(ra + 12), b2.store(rb + 8), b3.store(rb + 12);
}

inline void walk_dit(const Prime& m, double* x, double* y, uint64_t nv, double* ra, double* rb) {
    const V sa = V::load(ra), sb = V::load(rb);
    V a2 = V::load(ra + 8), a3 = V::load(ra + 12), b2 = V::load(rb + 8), b3 = V::load(rb + 12);
    for (uint64_t i = 0; i < nv; i += 2) {
        V o0 = modmul(m, V::load(x + 4 * i), a2), o1 = modmul(m, V::load(x + 4 * i + 4), a3);
        V r0 = modmul(m, V::load(y + 4 * i), b2), r1 = modmul(m, V::load(y + 4 * i + 4), b3);
        (o0 + r0).store(x + 4 * i), (o1 + r1).store(x + 4 * i + 4);
        (o0 - r0).store(y + 4 * i), (o1 - r1).store(y + 4 * i + 4);
        a2 = modmul(m, a2, sa), a3 = modmul(m, a3, sa), b2 = modmul(m, b2, sb), b3 = modmul(m, b3, sb);
    }
    a2.store(ra + 8), a3.store(ra + 12), b2.store(rb + 8), b3.store(rb + 12);
}

// How a level run finds its twiddles: row tables (vector rows), column tables with every pair
// multiplied, or column tables leaving out the pairs whose twiddle is 1 (index 0).
enum class Kind { Row, Col, ColPlain };

inline uint64_t log2u(uint64_t x) { return 63 - __builtin_clzll(x); }

// L forward (decimation in frequency) levels over the blocks blk[0 .. 2^L), first level the top level of
// a run of f levels, the blocks being g + u*2^(f-L). Lazy sums but the last level, which reduces.
// l_end stops after that level (the column tails put the twiddle walk in place of the last one).
template <Kind K>
inline void levels_fwd(vst_pk ctx, const Prime& m, double* const* blk, uint64_t L, uint64_t f, uint64_t g,
                       uint64_t l_end = 64) {
    const uint64_t U = uint64_t(1) << L, nv = ctx->block_vectors, B = 4 * nv;
    for (uint64_t l = 1; l <= L && l <= l_end; ++l) {
        const uint64_t d = uint64_t(1) << (L - l);
        const bool last = l == L;
        const uint64_t lev = (f - L) + log2u(2 * d);
        for (uint64_t u = 0; u < U; ++u) {
            if (u % (2 * d) >= d) continue;
            const uint64_t pi = g + (u % d) * (uint64_t(1) << (f - L));
            if (K == Kind::Row) {
                bf(last ? Op::Frw : Op::Fw, m, blk[u], blk[u + d], nv,
                   Tw::of_row(ctx->row_twiddles_fwd[ctx->block_shift + lev] + pi * B));
            } else if (K == Kind::ColPlain && pi == 0) {
                bf(last ? Op::Fr : Op::F, m, blk[u], blk[u + d], nv, Tw{});
            } else {
                bf(last ? Op::Frw : Op::Fw, m, blk[u], blk[u + d], nv, Tw::of_scalar(ctx->col_twiddles_fwd[lev][pi]));
            }
        }
    }
}

// The inverse (decimation in time): narrowest pairs first; the first level reduces its inputs.
// l_begin skips the levels before it (the inverse column heads walk in place of the first one).
template <Kind K>
inline void levels_inv(vst_pk ctx, const Prime& m, double* const* blk, uint64_t L, uint64_t f, uint64_t g,
                       uint64_t l_begin = 1) {
    const uint64_t U = uint64_t(1) << L, nv = ctx->block_vectors, B = 4 * nv;
    for (uint64_t l = l_begin; l <= L; ++l) {
        const uint64_t d = uint64_t(1) << (l - 1);
        const bool first = l == 1;
        const uint64_t lev = (f - L) + log2u(2 * d);
        for (uint64_t u = 0; u < U; ++u) {
            if (u % (2 * d) >= d) continue;
            const uint64_t pi = g + (u % d) * (uint64_t(1) << (f - L));
            if (K == Kind::Row) {
                bf(first ? Op::Ir : Op::I, m, blk[u], blk[u + d], nv,
                   Tw::of_row(ctx->row_twiddles_inv[ctx->block_shift + lev] + pi * B));
            } else if (K == Kind::ColPlain && pi == 0) {
                bf(first ? Op::G : Op::F, m, blk[u], blk[u + d], nv, Tw{});
            } else {
                bf(first ? Op::Ir : Op::I, m, blk[u], blk[u + d], nv, Tw::of_scalar(ctx->col_twiddles_inv[lev][pi]));
            }
        }
    }
}

// Pointers to 2^L blocks `step` vectors apart.
struct Blocks {
    double* p[9];
    Blocks(double* first, uint64_t step, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) p[i] = first + 4 * step * i;
    }
};

}  // namespace nb::NB_KERNEL_NS::vstk
