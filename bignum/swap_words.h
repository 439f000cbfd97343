#pragma once
// Word operations on 32-bit words stored in swap files, streamed through a caller's buffer: the carry
// ripple, fill and negation that the out-of-core products need around their transforms. Positions are
// byte offsets into the file; counts are words.

#include <cstdint>

class SwapFile;

// Adds the signed carry at the first of `count` words and ripples it upward in chunks that double from 64
// words (up to the buffer), stopping as soon as it is spent; returns what leaves the top (0 when it
// stopped inside).
int32_t nmd_propagate_carry_u32(SwapFile* file, uint64_t pos, uint64_t count, void* buffer, uint64_t buffer_words,
                                int32_t carry);
// Adds the `count` words at `add` into the stored words from `pos` on, the carry running on through at most
// `span` words in all (span >= count); returns the carry that leaves them.
uint32_t nmd_add_words_u32(SwapFile* file, uint64_t pos, const uint32_t* add, uint64_t count, uint64_t span,
                           void* buffer, uint64_t buffer_words);
// Sets `count` words to `value`.
void nmd_fill_u32(SwapFile* file, uint64_t pos, uint64_t count, uint32_t value, void* buffer, uint64_t buffer_words);
// Writes -x modulo 2^(32m) + 1 as m words, x being the `length` <= m words at in_pos; returns 1 when the
// residue is 2^(32m) itself (its m words are then zero), else 0.
uint32_t nmd_store_negated_u32(SwapFile* out, uint64_t out_pos, uint64_t m, SwapFile* in, uint64_t in_pos,
                               uint64_t length, void* buffer, uint64_t buffer_words);
