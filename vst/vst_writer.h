#pragma once
// Point writers: scale the residues of a finished block row by N^-1, rebuild every point from its k
// residues by the Chinese remainder theorem (column sums of 24-bit digit products, one quotient estimate
// against P), run the carries from point to point and write the block's 32-bit words clipped to the
// window. Each carry slot collects the carry leaving its run of blocks; the finishing calls merge the
// slots into the words and wrap the final carry for ring products.

#include <cstdint>

#include "vst/vst_tables.h"

struct VST_CarrySlots {
    uint64_t slot_shift = 0;
    uint64_t words_per_block = 0;
    uint64_t scale_index = 0;
    uint64_t block_levels = 0;
    int64_t* carries = nullptr;  // 2^slot_shift slots of W words
    uint32_t* out = nullptr;     // out[0] is result word window_start
    uint64_t window_start = 0, window_end = 0;
};

class VST_PointWriter {
public:
    const VST_PrimeSet* set = nullptr;
    uint8_t wrapped = 0;
    VST_CarrySlots slots;
    uint64_t carry_words = 0;  // W

    // Row: one block row (overwritten); pieces: k·block_points 64-bit slots. Returns range_bits.
    virtual uint64_t store_block(double* row, uint64_t block, int64_t* pieces);
    virtual int32_t merge_block_carries();
    virtual int32_t finish_cyclic();
    virtual uint8_t finish_negacyclic();
    virtual uint64_t residues_to_pieces(double* row, int64_t* pieces) const;
    virtual void pieces_to_words(const int64_t* pieces, uint32_t* words) const;
    virtual void propagate_piece_carries(int64_t* pieces, int64_t* carry) const;

private:
    int32_t merge(bool& stopped_early);
};

uint64_t vst_carry_words(uint64_t k);
VST_PointWriter* vst_make_point_writer(const VST_PrimeSet* set, void* storage, uint32_t* out,
                                       uint64_t window_start, uint64_t window_end, uint64_t scale_index,
                                       uint64_t block_levels, int64_t* carries, uint64_t slot_shift);

// Adds extra + the W-word carry (words at bit 48m from pos) into result words [pos, end), only words
// inside the window read and written, rippling; returns the carry that passes end.
int32_t vst_add_carry(const VST_CarrySlots& s, uint64_t W, uint64_t pos, uint64_t end, const int64_t* carry,
                      int32_t extra);
uint8_t vst_fix_wraparound(uint32_t* words, uint64_t count, int32_t carry);
