/*
 * Turns 32-bit operand words into residues modulo each prime of a set, one block at a time.
 * load_block finds the block's words, words_to_pieces cuts them into 48-bit pieces in an array the
 * caller supplies, and pieces_to_residues folds the pieces into one row of doubles per prime. The
 * reader keeps pointers and lengths only, so the words and the prime set must outlive it. Blocks
 * past the end of the source read as zeros.
 */
#include "vst/vst_reader.h"

#include <cstring>
#include <new>

#include "vst/vst_passes.h"

void VST_PointReader::load_block(double* row, uint64_t block, uint64_t* pieces) const {
    const uint64_t first = block * words_per_block;
    if (first >= source_words) {
        std::memset(row, 0, set->count * set->stride_vectors * 32);
        return;
    }
    const uint32_t* words = source + first;
    if (first + words_per_block > source_words) {
        // A short last block is padded inside row itself, which is free scratch until
        // pieces_to_residues writes to it. This works because words_to_pieces has read every
        // staged word by then.
        uint32_t* staged = reinterpret_cast<uint32_t*>(row);
        const uint64_t have = source_words - first;
        std::memcpy(staged, words, have * 4);
        std::memset(staged + have, 0, (words_per_block - have) * 4);
        words = staged;
    }
    words_to_pieces(pieces, words);
    pieces_to_residues(row, pieces);
}

namespace {

// Bits [pos, pos + width) for width <= 56 by one unaligned 8-byte load; the caller keeps the load inside
// the buffer.
inline uint64_t bits_at(const uint32_t* words, uint64_t pos, unsigned width) {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(words) + (pos >> 3), 8);
    return (v >> (pos & 7)) & ((uint64_t(1) << width) - 1);
}

template <uint64_t k>
void words_to_pieces_k(uint64_t bp, uint64_t words_per_block, uint64_t* pieces, const uint32_t* words) {
    constexpr uint64_t B = 24 * (k - 1), np = k / 2;
    const uint64_t bytes = words_per_block * 4;
    for (uint64_t t = 0; t < bp; t++) {
        for (uint64_t j = 0; j < np; j++) {
            const unsigned width = (k % 2 == 0 && j + 1 == np) ? 24 : 48;
            const uint64_t pos = B * t + 48 * j;
            // The 8-byte load is used only where it ends inside the block. With k = 4 the last
            // piece starts 3 bytes before the end, so it goes through vst_get_bits, which touches
            // only the words it needs.
            pieces[j * bp + t] = (pos >> 3) + 8 <= bytes ? bits_at(words, pos, width) : vst_get_bits(words, pos, width);
        }
    }
}

}  // namespace

void VST_PointReader::words_to_pieces(uint64_t* pieces, const uint32_t* words) const {
    const uint64_t bp = set->block_points, wpb = words_per_block;
    vst_by_count(set->count, [&](auto k) { words_to_pieces_k<k()>(bp, wpb, pieces, words); });
}

void VST_PointReader::mask_pieces(uint64_t* pieces) const {
    const uint64_t k = set->count, bp = set->block_points, np = k / 2;
    for (uint64_t j = 0; j < np; j++) {
        const uint64_t mask = (k % 2 == 0 && j + 1 == np) ? 0xffffff : 0xffffffffffffull;
        for (uint64_t t = 0; t < bp; t++) pieces[j * bp + t] &= mask;
    }
}

void VST_PointReader::pieces_to_residues(double* row, uint64_t* pieces) const {
    const uint64_t k = set->count, bp = set->block_points, np = k / 2;
    mask_pieces(pieces);
    if (const VstKernelSet* ks = vst_leaves()) {
        for (uint64_t i = 0; i < k; i++) ks->residues(&set->primes[i].kern, row + i * set->stride_vectors * 4, pieces, np, bp);
        return;
    }
    auto v = [&](uint64_t n) { return double(pieces[n]); };
    for (uint64_t i = 0; i < k; i++) {
        const vst_prime_t& c = set->primes[i];
        const double p = c.p, ninv = c.neg_inv_p4[0], n48 = c.neg_2p48_inv_p4[0];
        double* out = row + i * set->stride_vectors * 4;
        for (uint64_t t = 0; t < bp; t++) {
            double acc = v((np - 1) * bp + t);
            // Horner's rule from the top piece down: for k = 4, acc becomes piece 1 · 2^48 + piece
            // 0. q is the rounded, negated quotient, so adding q·p takes out the multiple of p
            // before the next piece comes in.
            for (uint64_t j = np - 1; j-- > 0;) {
                const double q = std::fma(acc, n48, vst_round_k) - vst_round_k;
                acc = std::fma(q, p, acc * vst_2p48) + v(j * bp + t);
            }
            const double q = std::fma(acc, ninv, vst_round_k) - vst_round_k;
            out[t] = std::fma(q, p, acc);
        }
    }
}

VST_PointReader* vst_make_point_reader(const VST_PrimeSet* set, void* storage, const uint32_t* words,
                                       uint64_t length) {
    if (storage == nullptr || set->count < 4 || set->count > 9) return nullptr;
    VST_PointReader* r = new (storage) VST_PointReader;
    r->set = set;
    // The product is formed before the division: at k = 4 a point has 72 bits, so 64 points would
    // give 64 · 72 / 32 = 144 words.
    r->words_per_block = set->block_points * 24 * (set->count - 1) / 32;
    r->source = words;
    r->source_words = length;
    return r;
}
