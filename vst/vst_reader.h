#pragma once
// Point readers: cut an operand of 32-bit words into points of B = 24·(k−1) bits, split each point into
// 48-bit pieces (the last one 24 bits when k is even) and reduce it modulo every prime of the set, one
// block row (all k primes, prime i at i·stride_vectors vectors) at a time. Readers live in caller storage.

#include <cstdint>

#include "vst/vst_tables.h"

class VST_PointReader {
public:
    const VST_PrimeSet* set = nullptr;
    uint64_t words_per_block = 0;
    const uint32_t* source = nullptr;
    uint64_t source_words = 0;

    // Row: k·stride_vectors vectors; pieces: ⌊k/2⌋·block_points 64-bit slots.
    virtual void load_block(double* row, uint64_t block, uint64_t* pieces) const;
    virtual void pieces_to_residues(double* row, uint64_t* pieces) const;
    virtual void words_to_pieces(uint64_t* pieces, const uint32_t* words) const;
    virtual void mask_pieces(uint64_t* pieces) const;
};

template <int K>
class VST_PointReaderK : public VST_PointReader {};
using VST_PointReader72 = VST_PointReaderK<4>;
using VST_PointReader96 = VST_PointReaderK<5>;
using VST_PointReader120 = VST_PointReaderK<6>;
using VST_PointReader144 = VST_PointReaderK<7>;
using VST_PointReader168 = VST_PointReaderK<8>;
using VST_PointReader192 = VST_PointReaderK<9>;

// Null for null storage or a prime count outside 4 … 9. Storage: sizeof(VST_PointReader).
VST_PointReader* vst_make_point_reader(const VST_PrimeSet* set, void* storage, const uint32_t* words,
                                       uint64_t length);

// Bits [pos, pos + width) of a word array (width <= 64), read as zero-extended.
inline uint64_t vst_get_bits(const uint32_t* words, uint64_t pos, unsigned width) {
    const uint64_t w = pos >> 5;
    const unsigned sh = pos & 31;
    unsigned __int128 v = words[w];
    const unsigned need = sh + width;
    if (need > 32) v |= static_cast<unsigned __int128>(words[w + 1]) << 32;
    if (need > 64) v |= static_cast<unsigned __int128>(words[w + 2]) << 64;
    v >>= sh;
    return width == 64 ? static_cast<uint64_t>(v) : static_cast<uint64_t>(v) & ((uint64_t(1) << width) - 1);
}
