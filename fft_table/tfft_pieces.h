#pragma once
// Pieces of the table-based FFT: an operand read as one little-endian bit string (word 0 first, bit 0
// of each word first) cut into pieces of `bits` bits (7 … 21), one 32-bit entry per real point.
//
// Buffers of a transform of N points: the piece buffer (N·4 bytes), one transform buffer per operand
// (N doubles = N/2 complex points in the build's layout, N·8 bytes) and, for a ring product, one work
// area [pieces N·4][T1 N·8][T2 N·8] = N·20 bytes (a square uses the first two parts).

#include <cstdint>

// The pieces of L words into entries [0, …), zeros up to entry `fill`.
void tfft_split_words(uint32_t* pieces, uint64_t fill, const uint32_t* words, uint64_t L, int bits);
// Exactly L words from pieces in [0, 2^bits).
void tfft_merge_points(const uint32_t* pieces, uint32_t* words, uint64_t L, int bits);
// The last step of a negacyclic inverse: `carry` (+1 or −1) left the top, so −carry re-enters at piece 0
// (2^capacity ≡ −1). Returns the wrap flag: 1 when the residue is 2^capacity (every piece then 0).
int tfft_carry_wrap(uint32_t* first, uint32_t* last, int64_t carry, int bits, uint32_t mask);
