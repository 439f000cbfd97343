// 128-bit bit-pack kernels: two units of each stream per call. Lane layout of every register:
// (stream A, stream B), so a finished split register is one 16-byte group of the piece array.
#include "fft/kernels/fft_bitpack.h"
#include "fft/kernels/bitpack.h"

namespace nb::NB_KERNEL_NS {
namespace {
using namespace bitpack;

template <int W>
void split_v1(uint32_t* pieces, const uint32_t* a, const uint32_t* b) {
    constexpr int U = fft_pieces::unit_words(W), P = fft_pieces::unit_pieces(W);
    U64x2 X[2 * U], G[P];
    unrolled<U>([&](auto i) NB_INLINE {
        const U64x2 va = U64x2::loadu(a + 4 * i), vb = U64x2::loadu(b + 4 * i);
        X[2 * i] = unpacklo(va, vb);      // (A word 2i,   B word 2i)
        X[2 * i + 1] = unpackhi(va, vb);  // (A word 2i+1, B word 2i+1)
    });
    split_groups<W, P>(X, G, U64x2::set1(low_mask(W)), U64x2::set1(high_mask(W)));
    unrolled<P>([&](auto i) NB_INLINE { G[i].store(pieces + 4 * i); });
}

template <int W>
void merge_v1(const uint32_t* pieces, uint32_t* a, uint32_t* b) {
    constexpr int U = fft_pieces::unit_words(W), P = fft_pieces::unit_pieces(W);
    const U64x2 lo = U64x2::set1(low_mask(W)), hi = U64x2::set1(high_mask(W));
    U64x2 E[P], O[P], X[2 * U];
    unrolled<P>([&](auto i) NB_INLINE {
        const U64x2 g = U64x2::load(pieces + 4 * i);  // (A pieces 2i, 2i+1 | B pieces 2i, 2i+1)
        E[i] = g & lo;
        O[i] = g & hi;
    });
    merge_words<W, 2 * U>(E, O, X);
    unrolled<U>([&](auto i) NB_INLINE {
        unpacklo(X[2 * i], X[2 * i + 1]).storeu(a + 4 * i);  // A words 2i, 2i+1
        unpackhi(X[2 * i], X[2 * i + 1]).storeu(b + 4 * i);  // B words 2i, 2i+1
    });
}
}  // namespace

NB_FFT_BITPACK_KERNELS(v1)

}  // namespace nb::NB_KERNEL_NS
