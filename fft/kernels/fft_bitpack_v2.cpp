// 256-bit bit-pack kernels: eight units of each stream per call. Lane layout of every working register:
// (A first half, B first half | A second half, B second half), halves = units 0-3 and 4-7.
#include "fft/kernels/fft_bitpack.h"
#include "fft/kernels/bitpack.h"

namespace nb::NB_KERNEL_NS {
namespace {
using namespace bitpack;

template <int W>
void split_v2(uint32_t* pieces, const uint32_t* a, const uint32_t* b) {
    constexpr int U = fft_pieces::unit_words(W), P = fft_pieces::unit_pieces(W);
    U64x4 X[4 * U], G[2 * P];
    unrolled<U>([&](auto m) NB_INLINE {
        const U64x4 a1 = U64x4::loadu(a + 8 * m), a2 = U64x4::loadu(a + 8 * U + 8 * m);
        const U64x4 b1 = U64x4::loadu(b + 8 * m), b2 = U64x4::loadu(b + 8 * U + 8 * m);
        const U64x4 la = join_lo(a1, a2), ha = join_hi(a1, a2);  // A words 4m,4m+1 | 4m+2,4m+3 of both halves
        const U64x4 lb = join_lo(b1, b2), hb = join_hi(b1, b2);
        X[4 * m] = unpacklo(la, lb);  // (A1, B1 | A2, B2) word 4m
        X[4 * m + 1] = unpackhi(la, lb);
        X[4 * m + 2] = unpacklo(ha, hb);
        X[4 * m + 3] = unpackhi(ha, hb);
    });
    split_groups<W, 2 * P>(X, G, U64x4::set1(low_mask(W)), U64x4::set1(high_mask(W)));
    unrolled<P>([&](auto c) NB_INLINE {
        join_lo(G[2 * c], G[2 * c + 1]).store(pieces + 8 * c);          // groups 2c, 2c+1, first half
        join_hi(G[2 * c], G[2 * c + 1]).store(pieces + 8 * P + 8 * c);  // the same, second half
    });
}

template <int W>
void merge_v2(const uint32_t* pieces, uint32_t* a, uint32_t* b) {
    constexpr int U = fft_pieces::unit_words(W), P = fft_pieces::unit_pieces(W);
    const U64x4 lo = U64x4::set1(low_mask(W)), hi = U64x4::set1(high_mask(W));
    U64x4 E[2 * P], O[2 * P], V[4 * U];
    unrolled<P>([&](auto c) NB_INLINE {
        const U64x4 l1 = U64x4::load(pieces + 8 * c), l2 = U64x4::load(pieces + 8 * P + 8 * c);
        const U64x4 g0 = join_lo(l1, l2), g1 = join_hi(l1, l2);  // group 2c, 2c+1 of both halves
        E[2 * c] = g0 & lo, O[2 * c] = g0 & hi;
        E[2 * c + 1] = g1 & lo, O[2 * c + 1] = g1 & hi;
    });
    merge_words<W, 4 * U>(E, O, V);
    unrolled<U>([&](auto m) NB_INLINE {
        // (A1 4m, B1 4m, A1 4m+2, B1 4m+2) and (A1 4m+1, B1 4m+1, A1 4m+3, B1 4m+3), then the second half
        const U64x4 xl = join_lo(V[4 * m], V[4 * m + 2]), yl = join_lo(V[4 * m + 1], V[4 * m + 3]);
        const U64x4 xh = join_hi(V[4 * m], V[4 * m + 2]), yh = join_hi(V[4 * m + 1], V[4 * m + 3]);
        unpacklo(xl, yl).storeu(a + 8 * m);
        unpackhi(xl, yl).storeu(b + 8 * m);
        unpacklo(xh, yh).storeu(a + 8 * U + 8 * m);
        unpackhi(xh, yh).storeu(b + 8 * U + 8 * m);
    });
}
}  // namespace

NB_FFT_BITPACK_KERNELS(v2)

}  // namespace nb::NB_KERNEL_NS
