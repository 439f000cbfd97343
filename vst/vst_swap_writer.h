#pragma once
// The point writer of an out-of-core inverse. The last inverse pass produces the product one chunk of
// columns at a time (2^g rows of t blocks, row-major, t = 2^(chunk levels - g)); the swap writer points the
// in-memory writer at each chunk buffer, and its carry slots are 2^(g + thread levels): one group of
// 2^(thread levels) per row of the transform, one slot per thread's columns. After a chunk, merge_groups
// folds each row's slots into the chunk's words, leaving the carry out of the row so far in the row's
// first slot, where the row's next chunk picks it up. When every chunk is stored, each row's final carry
// is added into the result on swap at the start of the next row (merge_groups_swap), or, for ring
// products over the whole capacity, with the top carry wrapped to word 0 (the two finishes).
//
// Word positions of the finishing calls count 32-bit words of the product; the result file holds the
// words [window start, window end) from byte `base` on (SwapView::read_window / write_window).

#include <cstdint>

#include "vst/vst_writer.h"

class SwapFile;

class VST_SwapPointWriter {
public:
    uint64_t bytes_per_block = 0;  // output bytes of one block: 4·words_per_block
    VST_PointWriter point;         // the in-memory writer; its slots are the carry record of the merges

    // Points the writer at a chunk buffer of `blocks` blocks (words [0, blocks·words_per_block)).
    VST_PointWriter* bind_output(uint32_t* words, uint64_t blocks);
    // Chunks of 2^levels blocks; clears the 2^slot_shift carry slots.
    void bind_carries(uint64_t levels, int64_t* carries);
    // Folds every group of 2^a slots into the chunk's words (a = 0: nothing).
    void merge_groups(uint64_t a);
    // Adds the carry of each of the 2^g groups of words_per_block·2^h words but the last at the start of
    // the next; returns the leftover of the last addition (1 when there is a single group).
    int32_t merge_groups_swap(SwapFile* file, uint64_t base, uint64_t s, uint64_t e, uint64_t g, uint64_t h,
                              void* buffer, uint64_t buffer_words);
    // The same over the whole capacity [0, len), then the top carry and the leftovers wrap to word 0
    // (2^(32·len) = 1) until none is left.
    int32_t finish_cyclic_swap(SwapFile* file, uint64_t base, uint64_t len, uint64_t g, uint64_t h, void* buffer,
                               uint64_t buffer_words);
    // The same with 2^(32·len) = -1; a carry leaving the top is fixed in the file ("Wrap-Around Carryout");
    // returns the wrap value (1: the residue is 2^(32·len), its words zero).
    uint8_t finish_negacyclic_swap(SwapFile* file, uint64_t base, uint64_t len, uint64_t g, uint64_t h, void* buffer,
                                   uint64_t buffer_words);
    uint8_t wrapped() const { return point.wrapped; }
};

// Null for null storage or a prime count outside 4 … 9.
VST_SwapPointWriter* vst_make_swap_writer(const VST_PrimeSet* set, void* storage, uint64_t slot_shift,
                                          uint64_t scale_index);

// Adds the W-word carry (word m at bit 48m) at word c of the stored window [s, e): the words that can hold it
// are read (zeros outside the window), added and written back clipped to the window, and what carries out
// of them ripples through the stored words up to e. Returns the carry that leaves the window end; a carry
// that would ripple through words below s is dropped (they are not stored).
int32_t vst_add_carry_swap(SwapFile* file, uint64_t base, uint64_t s, uint64_t e, uint64_t c, uint64_t W,
                           const int64_t* carry, void* buffer, uint64_t buffer_words);
// Takes the carry c that left the top of a negacyclic result of len words back in (c < 0: adds -c at word
// 0; c > 0: subtracts it, a borrow out of the top leaving 2^(32·len) as zero words). Returns 1 when a
// carry or borrow left the top again, else 0.
uint8_t vst_fix_wraparound_swap(SwapFile* file, uint64_t base, uint64_t len, int32_t c, void* buffer,
                                uint64_t buffer_words);
