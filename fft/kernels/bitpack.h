#pragma once
// One body for the bit-pack kernels of every tier. A kernel is a straight-line sequence: the unrolled
// helpers below expand at compile time into constant shifts and masks.
//
// Every working value V (a 64-bit word, or a vector of 64-bit lanes) carries the same word, or the same
// piece pair, of independent sequences in its lanes; one sequence of shifts serves them all.
//   split: words X(q) -> group G(i) = piece 2i in bits 0..w-1 | piece 2i+1 in bits 32..32+w-1
//   merge: masked groups E(i) (piece 2i at bit 0), O(i) (piece 2i+1 at bit 32) -> words X(t)

#include "fft/fft_pieces.h"
#include "runtime/simd/simd.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace nb::NB_KERNEL_NS::bitpack {

using namespace simd;

// Kernels must stay one straight-line sequence: the helpers and the lambdas they expand are forced inline.
#define NB_INLINE __attribute__((always_inline))

// Calls f(std::integral_constant<int, I>) for I = 0 ... N - 1, unrolled.
template <int N, class F>
NB_INLINE inline void unrolled(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) NB_INLINE {
        (f(std::integral_constant<int, int(I)>{}), ...);
    }(std::make_index_sequence<N>{});
}

constexpr uint64_t low_mask(int w) { return (uint64_t(1) << w) - 1; }
constexpr uint64_t high_mask(int w) { return low_mask(w) << 32; }

// Group of pieces J (even) and J + 1 from the words X of a stream.
template <int W, int J, class V>
NB_INLINE inline V split_group(const V* X, V lo, V hi) {
    constexpr int r0 = J * W % 64, q0 = J * W / 64;
    V even = shr<r0>(X[q0]);
    if constexpr (r0 + W > 64) even = even | shl<64 - r0>(X[q0 + 1]);
    constexpr int r1 = (J + 1) * W % 64, q1 = (J + 1) * W / 64;
    V odd;
    if constexpr (r1 > 32) odd = shr<r1 - 32>(X[q1]);
    else odd = shl<32 - r1>(X[q1]);
    if constexpr (r1 + W > 64) odd = odd | shl<96 - r1>(X[q1 + 1]);
    return (even & lo) | (odd & hi);
}

// The groups G(0) ... G(N - 1) from the words X.
template <int W, int N, class V>
NB_INLINE inline void split_groups(const V* X, V* G, V lo, V hi) {
    unrolled<N>([&](auto i) NB_INLINE { G[i] = split_group<W, 2 * i>(X, lo, hi); });
}

// Piece J shifted to its place in word T (bits past either end of the word dropped).
template <int W, int T, int J, class V>
NB_INLINE inline V piece_in_word(const V* E, const V* O) {
    constexpr int d = J * W - 64 * T - (J & 1 ? 32 : 0);
    const V& src = J & 1 ? O[J / 2] : E[J / 2];
    if constexpr (d >= 0) return shl<d>(src);
    else return shr<-d>(src);
}

// Word T: the OR of every piece that overlaps bits 64·T ... 64·T + 63.
template <int W, int T, class V>
NB_INLINE inline V merge_word(const V* E, const V* O) {
    constexpr int first = 64 * T / W, last = (64 * T + 63) / W;
    return [&]<std::size_t... K>(std::index_sequence<K...>) NB_INLINE {
        return (piece_in_word<W, T, first + int(K)>(E, O) | ...);
    }(std::make_index_sequence<last - first + 1>{});
}

template <int W, int N, class V>
NB_INLINE inline void merge_words(const V* E, const V* O, V* X) {
    unrolled<N>([&](auto t) NB_INLINE { X[t] = merge_word<W, t>(E, O); });
}

}  // namespace nb::NB_KERNEL_NS::bitpack

// Defines fft_split_w<W>_<tier> and fft_merge_w<W>_<tier> for every width with a kernel.
#define NB_FFT_BITPACK_KERNELS(tier)                                                                       \
    NB_FFT_BITPACK_WIDTH(9, tier) NB_FFT_BITPACK_WIDTH(10, tier) NB_FFT_BITPACK_WIDTH(11, tier)            \
    NB_FFT_BITPACK_WIDTH(12, tier) NB_FFT_BITPACK_WIDTH(13, tier) NB_FFT_BITPACK_WIDTH(14, tier)           \
    NB_FFT_BITPACK_WIDTH(15, tier) NB_FFT_BITPACK_WIDTH(17, tier) NB_FFT_BITPACK_WIDTH(18, tier)           \
    NB_FFT_BITPACK_WIDTH(19, tier) NB_FFT_BITPACK_WIDTH(20, tier) NB_FFT_BITPACK_WIDTH(21, tier)
#define NB_FFT_BITPACK_WIDTH(w, tier)                                                                      \
    void fft_split_w##w##_##tier(uint32_t* pieces, const uint32_t* a, const uint32_t* b) {                 \
        split_##tier<w>(pieces, a, b);                                                                     \
    }                                                                                                      \
    void fft_merge_w##w##_##tier(const uint32_t* pieces, uint32_t* a, uint32_t* b) {                       \
        merge_##tier<w>(pieces, a, b);                                                                     \
    }
