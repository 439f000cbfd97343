// Scalar bit-pack kernels: one unit of each stream per call, in 64-bit general registers.
// Stream A and stream B run the same sequence one after the other.
#include "fft/kernels/fft_bitpack.h"
#include "fft/kernels/bitpack.h"

namespace nb::NB_KERNEL_NS {
namespace {
using namespace bitpack;

template <int W>
void split_one_stream(const uint32_t* s, uint64_t* groups) {
    constexpr int U = fft_pieces::unit_words(W);
    uint64_t X[U];
    unrolled<U>([&](auto i) NB_INLINE { X[i] = load_u64(s + 2 * i); });
    split_groups<W, fft_pieces::unit_pieces(W) / 2>(X, groups, low_mask(W), high_mask(W));
}

template <int W>
void split_v0(uint32_t* pieces, const uint32_t* a, const uint32_t* b) {
    constexpr int G = fft_pieces::unit_pieces(W) / 2;
    uint64_t ga[G], gb[G];
    split_one_stream<W>(a, ga);
    split_one_stream<W>(b, gb);
    unrolled<G>([&](auto i) NB_INLINE {
        store_u64(pieces + 4 * i, ga[i]);  // A pieces 2i, 2i+1
        store_u64(pieces + 4 * i + 2, gb[i]);  // B pieces 2i, 2i+1
    });
}

template <int W>
void merge_one_stream(const uint32_t* pieces, uint32_t* s) {
    constexpr int U = fft_pieces::unit_words(W), G = fft_pieces::unit_pieces(W) / 2;
    uint64_t E[G], O[G], X[U];
    unrolled<G>([&](auto i) NB_INLINE {
        const uint64_t g = load_u64(pieces + 4 * i);
        E[i] = g & low_mask(W);
        O[i] = g & high_mask(W);
    });
    merge_words<W, U>(E, O, X);
    unrolled<U>([&](auto t) NB_INLINE { store_u64(s + 2 * t, X[t]); });
}

template <int W>
void merge_v0(const uint32_t* pieces, uint32_t* a, uint32_t* b) {
    merge_one_stream<W>(pieces, a);
    merge_one_stream<W>(pieces + 2, b);
}
}  // namespace

NB_FFT_BITPACK_KERNELS(v0)

}  // namespace nb::NB_KERNEL_NS
