#pragma once
// The piece array: the operand form shared by the bit-pack kernels, the split and merge drivers and the
// two outer transform passes.
//
// A number of `points` pieces of w bits (w = 9 ... 21) is two word streams: stream A holds pieces
// 0 ... points/2 - 1 (the lower half of the capacity), stream B the upper half. A stream is a run of
// little-endian 64-bit words read as one bit string; piece j of a stream is bits j·w ... j·w + w - 1.
//
// The piece array holds `points` 32-bit integers in 16-byte groups, group i = (A 2i, A 2i+1, B 2i, B 2i+1):
//
//     byte:   0      4      8      12     16     20 ...
//             A0     A1     B0     B1     A2     A3 ...
//
// so read as complex values z(j) = A piece j + i·B piece j, quarter q of the sequence (z(qK) ... with
// K = points/8) is quarter q of the array's bytes. Split writes every piece into the low w bits with the
// high bits zero; merge uses only the low w bits of every integer.
//
// Unit: with g = gcd(w, 64), U = w/g words of a stream hold exactly P = 64/g pieces, so no piece crosses
// a unit boundary. One unit of A and the unit at the same place of B fill 8·P bytes of the piece array.
// Kernel tiers: v0 converts one unit pair, v1 two, v2 eight; all give the same bytes.

#include <cstdint>

namespace fft_pieces {

constexpr int kMinBits = 9;
constexpr int kMaxBits = 21;

// gcd(w, 64) for 0 < w < 64: the lowest set bit of w.
constexpr int gcd64(int w) { return w & -w; }

// Words of 64 bits per unit of one stream.
constexpr int unit_words(int w) { return w / gcd64(w); }
// Pieces per unit of one stream.
constexpr int unit_pieces(int w) { return 64 / gcd64(w); }
// Bytes of one stream's unit.
constexpr int unit_stream_bytes(int w) { return 8 * unit_words(w); }
// Piece-array bytes of one unit pair (A and B).
constexpr int unit_array_bytes(int w) { return 8 * unit_pieces(w); }
// The point count of a transform of width w must be a nonzero multiple of this.
constexpr int points_multiple(int w) { return 2 * unit_pieces(w); }
// Widths served by a kernel (16 is handled by the drivers without one).
constexpr bool has_kernel(int w) { return w >= kMinBits && w <= kMaxBits && w != 16; }

// Integer index of A piece j and of B piece j in the piece array.
constexpr int64_t a_index(int64_t j) { return 4 * (j >> 1) + (j & 1); }
constexpr int64_t b_index(int64_t j) { return a_index(j) + 2; }
// Integer index of piece i of the number (i < points/2 in stream A, the rest in stream B).
constexpr int64_t number_index(int64_t i, int64_t points) {
    return i < points / 2 ? a_index(i) : b_index(i - points / 2);
}

}  // namespace fft_pieces

// Kernel entry points of one width and tier. Streams are arrays of 32-bit words at any 4-byte alignment
// (read as 64-bit words, lower-addressed half low). The piece array is 8-byte aligned for v0, 16-byte
// for v1, 32-byte for v2. A split reads U·tier words of each stream (pass zero words for a missing B)
// and writes 8·P·tier bytes; a merge reads those bytes and writes U·tier words to each stream (pass a
// scratch area for an unwanted B). Pieces and streams must not overlap.
using fft_split_kernel_t = void (*)(uint32_t* pieces, const uint32_t* a, const uint32_t* b);
using fft_merge_kernel_t = void (*)(const uint32_t* pieces, uint32_t* a, uint32_t* b);
