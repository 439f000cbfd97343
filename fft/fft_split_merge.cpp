// Split and merge drivers over the bit-pack kernels of the running build.
#include "fft/fft_split_merge.h"

#include "fft/fft_kernel_set.h"
#include "fft/fft_pieces.h"
#include "runtime/fatal.h"
#include "runtime/kernel_table.h"

#include <algorithm>
#include <cstring>

namespace {

// Converts between an operand's 32-bit words and the piece array by cutting the operand into two
// streams, A from word 0 and B from word half32, and handing matching units of both to bit-pack
// kernels. The public entry points pick a low or a both driver by operand length; the driver
// checks the lengths, runs the whole units and passes a leftover unit through a stack buffer. The
// piece cursor is passed by reference and moves on with the units, so the helper calls inside a
// driver must stay in stream order.
constexpr int kTierUnits[3] = {8, 2, 1};
// 32-bit words of one eight-unit chunk of the widest unit (w = 21).
constexpr int kChunkWords = 8 * 2 * fft_pieces::unit_words(fft_pieces::kMaxBits);

struct Shape {
    int w;
    int64_t unit32;      // 32-bit words per unit of a stream
    int64_t unit_ints;   // piece-array integers per unit pair
    int64_t half32;      // 32-bit words of stream A: points·w/64
};

// Rejects a point count that is not a positive multiple for the width before any size is derived
// from it. For w = 12 and points = 1024, half32 is 1024·12/64 = 192 words, so the two streams
// together hold 384.
Shape shape_of(int w, int64_t points) {
    if (points <= 0 || points % fft_pieces::points_multiple(w) != 0) fatal_invalid_parameters();
    return {w, 2 * fft_pieces::unit_words(w), 2 * fft_pieces::unit_pieces(w), points * w / 64};
}

void require_low(const Shape& s, int64_t n) {
    if (n < 0 || n > s.half32) fatal_invalid_parameters();
}
void require_both(const Shape& s, int64_t n) {
    if (n < s.half32 || n > 2 * s.half32) fatal_invalid_parameters();
}

// Looked up per call, so the kernels follow the running build. The pointer is dereferenced
// unchecked, so a build that gets here must carry an FFT set; width 16 returns before this point.
const FftKernelSet& kernels() { return *nb::this_kernels().fft; }

// Splits the whole units of `words` 32-bit words of A (B advancing alongside, or the zero block when b is
// null), widest tier first; returns the words consumed.
int64_t split_units(const Shape& s, uint32_t*& out, const uint32_t* a, const uint32_t* b, int64_t words) {
    static constexpr uint32_t zeros[kChunkWords] = {};
    const FftKernelSet& ks = kernels();
    // A null entry means the build lacks that tier for the width, and the loop falls through to
    // the next narrower one. With three tiers present, 13 units go as 8 + 2 + 2 + 1.
    const fft_split_kernel_t tier[3] = {ks.split_v2[s.w], ks.split_v1[s.w], ks.split_v0[s.w]};
    int64_t done = 0;
    for (int t = 0; t < 3; ++t) {
        const int64_t step = kTierUnits[t] * s.unit32;
        // The zero block is not advanced with the stream: it is as long as the widest step, so
        // each call can read it from its start.
        for (; tier[t] && words - done >= step; done += step, out += kTierUnits[t] * s.unit_ints)
            tier[t](out, a + done, b ? b + done : zeros);
    }
    return done;
}

// Mirror of split_units. Kernels write both streams, so when b is null the B half lands in
// scratch, which is overwritten by the next call and not read.
int64_t merge_units(const Shape& s, const uint32_t*& in, uint32_t* a, uint32_t* b, int64_t words) {
    uint32_t scratch[kChunkWords];
    const FftKernelSet& ks = kernels();
    const fft_merge_kernel_t tier[3] = {ks.merge_v2[s.w], ks.merge_v1[s.w], ks.merge_v0[s.w]};
    int64_t done = 0;
    for (int t = 0; t < 3; ++t) {
        const int64_t step = kTierUnits[t] * s.unit32;
        for (; tier[t] && words - done >= step; done += step, in += kTierUnits[t] * s.unit_ints)
            tier[t](in, a + done, b ? b + done : scratch);
    }
    return done;
}

// Last partial unit of `rest` (< unit) words: of A alone (b_rest < 0) or of B beside a whole unit of A.
void split_partial(const Shape& s, uint32_t*& out, const uint32_t* a, int64_t a_rest, const uint32_t* b,
                   int64_t b_rest) {
    // The kernel reads a whole unit from each stream, so the words past the operand's end have to
    // be zero here rather than read from the caller's memory. Whether B takes part depends on b
    // being null; b_rest is then ignored.
    uint32_t abuf[kChunkWords] = {}, bbuf[kChunkWords] = {};
    std::copy_n(a, a_rest, abuf);
    if (b) std::copy_n(b, b_rest, bbuf);
    kernels().split_v0[s.w](out, abuf, bbuf);
    out += s.unit_ints;
}

void merge_partial(const Shape& s, const uint32_t*& in, uint32_t* a, int64_t a_rest, uint32_t* b, int64_t b_rest) {
    // The kernel writes a whole unit of both streams, more than the caller may have room for, so
    // it writes here and just the wanted words are copied on.
    uint32_t abuf[kChunkWords], bbuf[kChunkWords];
    kernels().merge_v0[s.w](in, abuf, bbuf);
    std::copy_n(abuf, a_rest, a);
    if (b) std::copy_n(bbuf, b_rest, b);
    in += s.unit_ints;
}

// Width 16: a piece is a half word, slot 4j/4j+1 = halves of A word j, 4j+2/4j+3 = halves of B word j.
void split16(uint32_t* pieces, const Shape& s, const uint32_t* words, int64_t n) {
    // Runs over the whole of stream A whatever n is, so 4·half32 = points pieces are written and
    // missing words become zeros. This serves both the low and the both case: B words exist only
    // once half32 + j is below n.
    for (int64_t j = 0; j < s.half32; ++j) {
        const uint32_t a = j < n ? words[j] : 0, b = s.half32 + j < n ? words[s.half32 + j] : 0;
        pieces[4 * j] = a & 0xFFFF, pieces[4 * j + 1] = a >> 16;
        pieces[4 * j + 2] = b & 0xFFFF, pieces[4 * j + 3] = b >> 16;
    }
}
void merge16(const uint32_t* pieces, const Shape& s, uint32_t* words, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const int64_t j = i < s.half32 ? i : i - s.half32;
        const uint32_t* g = pieces + 4 * j + (i < s.half32 ? 0 : 2);
        // The mask drops bits above 16 in the low piece, which would otherwise corrupt the upper
        // half; the shift discards them in the high piece. Pieces 2 and 3 give 0x00030002.
        words[i] = (g[0] & 0xFFFF) | (g[1] << 16);
    }
}

void split_low(int w, uint32_t* pieces, int64_t points, const uint32_t* words, int64_t n) {
    const Shape s = shape_of(w, points);
    require_low(s, n);
    if (w == 16) return split16(pieces, s, words, n);
    uint32_t* out = pieces;
    const int64_t done = split_units(s, out, words, nullptr, n);
    if (done < n) split_partial(s, out, words + done, n - done, nullptr, 0);
    // Units past the operand are not run through a kernel; their pieces are cleared directly. With
    // n = 0 this clears the whole array.
    std::fill(out, pieces + points, 0u);
}

// Three stretches: units where both streams have words, one unit where B ends partway, and units
// where only A is left. If A has 10 units and B has 3.5, they cover 3, 1 and 6 units.
void split_both(int w, uint32_t* pieces, int64_t points, const uint32_t* words, int64_t n) {
    const Shape s = shape_of(w, points);
    require_both(s, n);
    if (w == 16) return split16(pieces, s, words, n);
    const uint32_t* b = words + s.half32;
    const int64_t b_words = n - s.half32;
    uint32_t* out = pieces;
    int64_t done = split_units(s, out, words, b, b_words);
    if (done < b_words) {
        // A still has a full unit here because B is no longer than A, so A passes unit32 words and
        // only B is padded.
        split_partial(s, out, words + done, s.unit32, b + done, b_words - done);
        done += s.unit32;
    }
    // No partial step follows, so half32 must be a whole number of units; otherwise the tail of A
    // would be lost.
    split_units(s, out, words + done, nullptr, s.half32 - done);
}

void merge_low(int w, const uint32_t* pieces, int64_t points, uint32_t* words, int64_t n) {
    const Shape s = shape_of(w, points);
    require_low(s, n);
    if (w == 16) return merge16(pieces, s, words, n);
    const uint32_t* in = pieces;
    const int64_t done = merge_units(s, in, words, nullptr, n);
    // The leftover words are written through a scratch unit, so word n and those after it keep
    // their old contents.
    if (done < n) merge_partial(s, in, words + done, n - done, nullptr, 0);
}

// Same three stretches as split_both. The last one still decodes B's pieces but discards them,
// since the result ends before those words.
void merge_both(int w, const uint32_t* pieces, int64_t points, uint32_t* words, int64_t n) {
    const Shape s = shape_of(w, points);
    require_both(s, n);
    if (w == 16) return merge16(pieces, s, words, n);
    uint32_t* b = words + s.half32;
    const int64_t b_words = n - s.half32;
    const uint32_t* in = pieces;
    int64_t done = merge_units(s, in, words, b, b_words);
    if (done < b_words) {
        merge_partial(s, in, words + done, s.unit32, b + done, b_words - done);
        done += s.unit32;
    }
    merge_units(s, in, words + done, nullptr, s.half32 - done);
}

bool width_ok(int w) { return w >= fft_pieces::kMinBits && w <= fft_pieces::kMaxBits; }

}  // namespace

// The width is checked first because it indexes the kernel tables. At exactly half the capacity
// the both driver runs with no B words: for points = 1024 and w = 12, n = 191 goes low and n = 192
// goes both. A negative n goes low and is rejected there.
void fft_split_words(int w, uint32_t* pieces, int64_t points, const uint32_t* words, int64_t n) {
    if (!width_ok(w)) fatal_invalid_parameters();
    if (n * 64 < points * w) split_low(w, pieces, points, words, n);
    else split_both(w, pieces, points, words, n);
}

void fft_merge_points(int w, const uint32_t* pieces, int64_t points, uint32_t* words, int64_t n) {
    if (!width_ok(w)) fatal_invalid_parameters();
    if (n * 64 < points * w) merge_low(w, pieces, points, words, n);
    else merge_both(w, pieces, points, words, n);
}

// Gives each width four fixed-width entry points over the shared drivers. They skip the width
// check, since the width is a literal from the list below, which has to match the list declared in
// the header.
#define NB_FFT_DRIVER_DEFINE(w)                                                                            \
    void fft_split_w##w##_low(uint32_t* p, int64_t points, const uint32_t* x, int64_t n) {                 \
        split_low(w, p, points, x, n);                                                                     \
    }                                                                                                      \
    void fft_split_w##w##_both(uint32_t* p, int64_t points, const uint32_t* x, int64_t n) {                \
        split_both(w, p, points, x, n);                                                                    \
    }                                                                                                      \
    void fft_merge_w##w##_low(const uint32_t* p, int64_t points, uint32_t* x, int64_t n) {                 \
        merge_low(w, p, points, x, n);                                                                     \
    }                                                                                                      \
    void fft_merge_w##w##_both(const uint32_t* p, int64_t points, uint32_t* x, int64_t n) {                \
        merge_both(w, p, points, x, n);                                                                    \
    }
NB_FFT_DRIVER_DEFINE(9)
NB_FFT_DRIVER_DEFINE(10)
NB_FFT_DRIVER_DEFINE(11)
NB_FFT_DRIVER_DEFINE(12)
NB_FFT_DRIVER_DEFINE(13)
NB_FFT_DRIVER_DEFINE(14)
NB_FFT_DRIVER_DEFINE(15)
NB_FFT_DRIVER_DEFINE(16)
NB_FFT_DRIVER_DEFINE(17)
NB_FFT_DRIVER_DEFINE(18)
NB_FFT_DRIVER_DEFINE(19)
NB_FFT_DRIVER_DEFINE(20)
NB_FFT_DRIVER_DEFINE(21)
