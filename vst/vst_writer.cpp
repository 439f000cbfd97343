/*
 * Turns the residue rows of an inverse transform into result words. For each block, store_block
 * scales the residues, rebuilds every point as signed 48-bit pieces by Chinese remaindering, adds
 * the slot's running carry and packs the low 24(k - 1) bits of each point into the output window.
 * A carry slot covers a run of consecutive blocks, which must be stored in increasing order
 * because each block takes up the carry of the one before. After the last block, one of the three
 * finishing methods moves the slots' carries across the slot borders; the cyclic and negacyclic
 * ones also bring the top carry back to word 0.
 */
#include "vst/vst_writer.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "runtime/console.h"
#include "runtime/fatal.h"
#include "vst/vst_passes.h"

namespace {

constexpr double k2p24 = 16777216.0;

double round_even(double x) { return std::nearbyint(x); }

// Adds a·(hi, lo digits) at columns 2j … 2j+2 for every digit of the row.
void add_digit_products(double* C, double x, const double* lo, const double* hi, uint64_t k) {
    // x = H·2^24 + L with L between -2^23 and 2^23, so x = 2^24 + 3 gives H = 1 and L = 3. Column
    // m has weight 2^(24m), and digit j, lo + hi·2^24, has weight 2^(48j).
    const double H = round_even(x / k2p24), L = x - H * k2p24;
    for (uint64_t j = 0; j < k; j++) {
        C[2 * j] += L * lo[j];
        C[2 * j + 1] += L * hi[j] + H * lo[j];
        C[2 * j + 2] += H * hi[j];
    }
}

// Rounds to the nearest multiple of 2^24, halves upwards, so the remainder left by the caller lies
// in [-2^23, 2^23): c = 2^23 gives 1 and leaves -2^23.
int64_t round_shift24(int64_t c) { return (c + (int64_t(1) << 23)) >> 24; }

}  // namespace

// A point keeps 24(k - 1) of its 48k bits, so 24(k + 1) bits move on. In 48-bit pieces that is 5
// for k = 9 (240 bits) and, rounded up, 5 for k = 8 (216 bits).
uint64_t vst_carry_words(uint64_t k) { return k / 2 + 1; }

namespace {

// The column sums of point t: sum of residue i times idempotent i, less the estimated multiple of the modulus.
void crt_columns(const VST_PrimeSet* set, const double* row, uint64_t t, double* C) {
    const uint64_t k = set->count, sv = set->stride_vectors * 4;
    for (uint64_t m = 0; m <= 2 * k; m++) C[m] = 0;
    for (uint64_t i = 0; i < k; i++) add_digit_products(C, row[i * sv + t], set->idem_lo + i * k, set->idem_hi + i * k, k);
    // The top three columns suffice to estimate the quotient. Rounding it to nearest leaves a
    // signed result, not one in [0, modulus). The call below only adds, so the sign of the
    // subtraction has to come from the table values.
    const double est = (C[2 * k] + C[2 * k - 1] / k2p24 + C[2 * k - 2] / (k2p24 * k2p24)) * set->crt_scale4[0];
    add_digit_products(C, round_even(est), set->modulus_lo, set->modulus_hi, k);
}

template <uint64_t k>
uint64_t residues_to_pieces_k(const VST_PrimeSet* set, const double* row, int64_t* pieces) {
    const uint64_t bp = set->block_points, sv = set->stride_vectors * 4;
    if (const VstKernelSet* ks = vst_leaves()) {
        const VstCrtTable table{k, sv, set->idem_lo, set->idem_hi, set->modulus_lo, set->modulus_hi, set->crt_scale4[0]};
        return ks->crt_pieces(&table, row, pieces, bp);
    }
    uint64_t range = 0;
    for (uint64_t t = 0; t < bp; t++) {
        // Columns run from 0 to 2k, which makes 19 for the largest count, k = 9.
        double C[19];
        crt_columns(set, row, t, C);
        int64_t c[19];
        for (uint64_t m = 0; m <= 2 * k; m++) c[m] = static_cast<int64_t>(C[m]);
        int64_t carry_in = 0;
        for (uint64_t j = 0; j + 1 < k; j++) {
            // The odd column is split around the 48-bit border: its signed remainder joins piece
            // j, and cy has the weight of piece j + 1. With c[1] = 2^24 + 5, piece 0 gains 5·2^24
            // and piece 1 gains 1.
            const int64_t cy = round_shift24(c[2 * j + 1]);
            pieces[j * bp + t] = c[2 * j] + carry_in + (c[2 * j + 1] - cy * (int64_t(1) << 24)) * (int64_t(1) << 24);
            carry_in = cy;
        }
        // Unsigned arithmetic: a corrupted row may overflow; range_bits then flags it.
        const uint64_t top = uint64_t(c[2 * k - 2]) + uint64_t(carry_in) + (uint64_t(c[2 * k - 1]) << 24) +
                             (uint64_t(c[2 * k]) << 48);
        pieces[(k - 1) * bp + t] = static_cast<int64_t>(top);
        // The lower planes are signed, so the raw top piece of a value just below a multiple of
        // 2^(48(k−1)) reads one too high; the check takes the floor, which stays below N for every
        // genuine convolution value (even all-ones operands at full length).
        int64_t below = 0;
        // Only the borrow or carry out of the lower planes is needed here; the pieces stay
        // unnormalised until propagate_piece_carries.
        for (uint64_t j = 0; j + 1 < k; j++) below = (pieces[j * bp + t] + below) >> 48;
        const uint64_t floor_top = top + static_cast<uint64_t>(below);
        // The XOR with the sign folds negative values onto non-negative ones (-1 becomes 0, -5
        // becomes 4), so one OR bounds both signs.
        range |= floor_top ^ static_cast<uint64_t>(static_cast<int64_t>(floor_top) >> 63);
    }
    return range;
}

template <uint64_t k>
void propagate_piece_carries_k(uint64_t bp, int64_t* pieces, int64_t* carry) {
    constexpr uint64_t W = k / 2 + 1;  // vst_carry_words(k)
    const int64_t mask48 = (int64_t(1) << 48) - 1, mask24 = 0xffffff;
    for (uint64_t t = 0; t < bp; t++) {
        int64_t d[9];
        int64_t rc = 0;
        for (uint64_t j = 0; j < k; j++) {
            // The carry has already been shifted down by one point width, so its word j lines up
            // with piece j of this point.
            const int64_t v = pieces[j * bp + t] + (j < W ? carry[j] : 0) + rc;
            if (j + 1 < k) {
                d[j] = v & mask48;
                rc = v >> 48;
            } else {
                // The top piece stays unmasked because it holds the sign of the whole value; the
                // last carry word inherits that sign.
                d[j] = v;
            }
        }
        if (k % 2 == 1) {
            // For odd k the point width is a whole number of pieces (k = 9: 192 bits, 4 pieces),
            // so the carry is simply the remaining pieces.
            const uint64_t h = (k - 1) / 2;
            for (uint64_t j = 0; j < h; j++) pieces[j * bp + t] = d[j];
            for (uint64_t m = 0; m < W; m++) carry[m] = d[h + m];
        } else {
            // For even k the point ends in the middle of a piece (k = 8: 168 bits, 3 pieces and 24
            // bits), so each carry word joins the upper half of one piece to the lower half of the
            // next.
            const uint64_t h = k / 2 - 1;
            for (uint64_t j = 0; j < h; j++) pieces[j * bp + t] = d[j];
            pieces[h * bp + t] = d[h] & mask24;
            for (uint64_t m = 0; m + 1 < W; m++) carry[m] = (d[h + m] >> 24) | ((d[h + m + 1] & mask24) << 24);
            carry[W - 1] = d[k - 1] >> 24;
        }
    }
}

template <uint64_t k>
void pieces_to_words_k(uint64_t bp, const int64_t* pieces, uint32_t* words) {
    // Points of 24(k-1) bits and pieces of 48 (or a last 24) bits all start on byte boundaries, so each
    // piece is its low bytes stored in place (little-endian words).
    // Whole 8-byte stores in increasing address order: the bytes past a piece are written again by the
    // next one, so only the block's last point takes exact lengths.
    constexpr uint64_t np = k / 2, point_bytes = 3 * (k - 1);
    unsigned char* out = reinterpret_cast<unsigned char*>(words);
    for (uint64_t t = 0; t + 1 < bp; t++) {
        for (uint64_t j = 0; j < np; j++) {
            const uint64_t v = uint64_t(pieces[j * bp + t]);
            std::memcpy(out + point_bytes * t + 6 * j, &v, 8);
        }
    }
    for (uint64_t j = 0, t = bp - 1; j < np; j++) {
        const uint64_t v = uint64_t(pieces[j * bp + t]);
        // Exact lengths keep the store inside the block, as the bytes behind it may already hold
        // the next block's words. For k = 4 a point has 9 bytes: 6 from the first piece and 3 from
        // the second.
        std::memcpy(out + point_bytes * t + 6 * j, &v, (k % 2 == 0 && j + 1 == np) ? 3 : 6);
    }
}

}  // namespace

uint64_t VST_PointWriter::residues_to_pieces(double* row, int64_t* pieces) const {
    return vst_by_count(set->count, [&](auto k) { return residues_to_pieces_k<k()>(set, row, pieces); });
}

void VST_PointWriter::propagate_piece_carries(int64_t* pieces, int64_t* carry) const {
    vst_by_count(set->count, [&](auto k) { propagate_piece_carries_k<k()>(set->block_points, pieces, carry); });
}

void VST_PointWriter::pieces_to_words(const int64_t* pieces, uint32_t* words) const {
    vst_by_count(set->count, [&](auto k) { pieces_to_words_k<k()>(set->block_points, pieces, words); });
}

uint64_t VST_PointWriter::store_block(double* row, uint64_t block, int64_t* pieces) {
    const VST_CarrySlots& s = slots;
    const uint64_t first = block * s.words_per_block, end = first + s.words_per_block;
    // A block wholly past the window cannot affect it; the 0 adds nothing to the range.
    if (first >= s.window_end) return 0;
    const bool partial = first < s.window_start || end > s.window_end;
    // A block that crosses a window edge is first written over its own residue row, which is free
    // by then because the residues have already become pieces. Only the words inside the window
    // are then copied out.
    uint32_t* dest = partial ? reinterpret_cast<uint32_t*>(row) : s.out + (first - s.window_start);
    const uint64_t k = set->count, sv = set->stride_vectors * 4, bp = set->block_points;
    const VstKernelSet* ks = vst_leaves();
    for (uint64_t i = 0; i < k; i++) {
        const vst_prime_t& c = set->primes[i];
        const double f = c.scale[s.scale_index];
        if (ks) ks->scale(&c.kern, row + i * sv, bp / 4, f);
        else for (uint64_t t = 0; t < bp; t++) row[i * sv + t] = c.reduce(c.mul(row[i * sv + t], f));
    }
    const uint64_t range = residues_to_pieces(row, pieces);
    // With 10 block levels and a slot shift of 7, eight consecutive blocks share a slot, so blocks
    // 8 to 15 use slot 1.
    propagate_piece_carries(pieces, s.carries + carry_words * (block >> (s.block_levels - s.slot_shift)));
    // A block wholly before the window still had to run up to here, because its carry reaches
    // later blocks.
    if (s.window_start >= end) return range;
    pieces_to_words(pieces, dest);
    if (partial) {
        const uint64_t lo = first > s.window_start ? first : s.window_start;
        const uint64_t hi = end < s.window_end ? end : s.window_end;
        for (uint64_t w = lo; w < hi; w++) s.out[w - s.window_start] = dest[w - first];
    }
    return range;
}

int32_t vst_add_carry(const VST_CarrySlots& s, uint64_t W, uint64_t pos, uint64_t end, const int64_t* carry,
                      int32_t extra) {
    // Carry word m starts at bit 48m: bits 0, 48, 96, 144 and 192 are words 0, 1, 3, 4 and 6 with
    // shifts 0, 16, 0, 16 and 0. A carry word that would start at or after end is not added, so
    // the range must be long enough for all W.
    static const uint64_t word_of[5] = {0, 1, 3, 4, 6};
    static const unsigned shift_of[5] = {0, 16, 0, 16, 0};
    __int128 acc = extra;
    const uint64_t fixed = word_of[W - 1] + 2;
    for (uint64_t w = pos; w < end; w++) {
        for (uint64_t m = 0; m < W; m++)
            if (pos + word_of[m] == w) acc += static_cast<__int128>(carry[m]) * (__int128(1) << shift_of[m]);
        // From this distance on every carry word has been added, so a zero accumulator can change
        // nothing further.
        if (w - pos >= fixed && acc == 0) return 0;
        const bool inside = w >= s.window_start && w < s.window_end;
        if (inside) acc += s.out[w - s.window_start];
        if (inside) s.out[w - s.window_start] = static_cast<uint32_t>(acc);
        // The arithmetic shift keeps a borrow alive: -1 added to a zero word stores 0xffffffff and
        // leaves -1, while added to 5 it stores 4 and leaves 0.
        acc >>= 32;
    }
    return static_cast<int32_t>(acc);
}

// Slot i's carry enters at the first word of slot i + 1, and e chains what runs out of each slot
// into the next. This needs every block stored first. The last slot's carry is left to the cyclic
// and negacyclic finishes.
int32_t VST_PointWriter::merge(bool& stopped_early) {
    const VST_CarrySlots& s = slots;
    const uint64_t slot_words = s.words_per_block << (s.block_levels - s.slot_shift);
    const uint64_t n = uint64_t(1) << s.slot_shift;
    int32_t e = 0;
    stopped_early = false;
    for (uint64_t i = 0; i + 1 < n; i++) {
        if ((i + 1) * slot_words >= s.window_end) {
            stopped_early = true;
            break;
        }
        e = vst_add_carry(s, carry_words, (i + 1) * slot_words, (i + 2) * slot_words, s.carries + carry_words * i, e);
    }
    return e;
}

int32_t VST_PointWriter::merge_block_carries() {
    bool early;
    return merge(early);
}

namespace {

void require_whole(const VST_CarrySlots& s) {
    if (s.window_start != 0 || s.window_end != s.words_per_block << s.block_levels)
        fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
}

}  // namespace

int32_t VST_PointWriter::finish_cyclic() {
    bool early;
    int32_t e = merge(early);
    if (early) e = 0;
    require_whole(slots);
    const uint64_t n = uint64_t(1) << slots.slot_shift;
    // The last slot's carry and e both sit at 2^N, so they enter together at word 0. The result is
    // not reduced further: all-ones words, which equal 0 modulo 2^N - 1, may remain.
    int32_t r = vst_add_carry(slots, carry_words, 0, slots.window_end, slots.carries + carry_words * (n - 1), e);
    // 2^N ≡ 1: a carry leaving the top re-enters at word 0 until none is left.
    const int64_t zero[5] = {};
    while (r != 0 && slots.window_end != 0) r = vst_add_carry(slots, carry_words, 0, slots.window_end, zero, r);
    return r;
}

uint8_t VST_PointWriter::finish_negacyclic() {
    bool early;
    int32_t e = merge(early);
    if (early) e = 0;
    require_whole(slots);
    const uint64_t n = uint64_t(1) << slots.slot_shift;
    int64_t* last = slots.carries + carry_words * (n - 1);
    // 2^N ≡ -1 here, so whatever leaves the top returns negated, e included. This overwrites the
    // slot in scratch.
    for (uint64_t m = 0; m < carry_words; m++) last[m] = -last[m];
    int32_t r = vst_add_carry(slots, carry_words, 0, slots.window_end, last, -e);
    if (r != 0) r = vst_fix_wraparound(slots.out, slots.window_end, r);
    wrapped = static_cast<uint8_t>(r);
    return wrapped;
}

// Subtracts c at word 0, as c·2^N ≡ -c, and returns w so that the result is words - w modulo 2^N +
// 1. It also reports the carry on the console.
uint8_t vst_fix_wraparound(uint32_t* words, uint64_t count, int32_t c) {
    Console::apply_color('Y');
    Console::println_label_value("Wrap-Around Carryout", std::to_string(c), ' ');
    Console::apply_color('w');
    if (count == 0) return 1;
    int64_t acc = -int64_t(c);
    for (uint64_t w = 0; w < count && acc != 0; w++) {
        acc += words[w];
        words[w] = static_cast<uint32_t>(acc);
        acc >>= 32;
    }
    if (acc == 0) return 0;
    // The borrow ran through every word. With c = 1 and all words zero the value is -1, which is
    // expressed as zero words with w = 1.
    if (c > 0) std::memset(words, 0, count * 4);
    return 1;
}

VST_PointWriter* vst_make_point_writer(const VST_PrimeSet* set, void* storage, uint32_t* out,
                                       uint64_t window_start, uint64_t window_end, uint64_t scale_index,
                                       uint64_t block_levels, int64_t* carries, uint64_t slot_shift) {
    // The fixed arrays above hold at most 9 pieces and 5 carry words, so larger counts are refused
    // with a null result.
    if (storage == nullptr || set->count < 4 || set->count > 9) return nullptr;
    if (block_levels == 0 && slot_shift > block_levels) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
    VST_PointWriter* w = new (storage) VST_PointWriter;
    w->set = set;
    w->carry_words = vst_carry_words(set->count);
    // A block fills whole words: 64 points with k = 9 take 64·192 / 32 = 384.
    w->slots = VST_CarrySlots{slot_shift, set->block_points * 24 * (set->count - 1) / 32, scale_index,
                              block_levels, carries, out, window_start, window_end};
    // The first block of each slot adds the slot's carry before any has been produced, so all
    // slots must start at zero.
    if (carries) std::memset(carries, 0, w->carry_words * 8 << slot_shift);
    return w;
}
