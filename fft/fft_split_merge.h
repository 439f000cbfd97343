#pragma once
// Conversion between an operand's 32-bit words and the FFT piece array (layout in fft/fft_pieces.h).
//
// A number of n words fills stream A from word 0 and stream B from word points·w/32 (32-bit words). The
// drivers walk the streams in whole units through the widest kernel tier that fits (eight units, two,
// one); a last partial unit goes through a zero-padded buffer (split) or a scratch unit whose wanted
// words are copied out (merge), so no kernel reads or writes past the operand. Width 16 needs no kernel.
//
// Every violated requirement ends the program through fatal_invalid_parameters().

#include <cstdint>

// Writes all `points` integers of the piece array from the n words (n·32 <= points·w). w = 9 ... 21.
void fft_split_words(int w, uint32_t* pieces, int64_t points, const uint32_t* words, int64_t n);
// Writes result words 0 ... n - 1 (n·32 <= points·w) from the pieces, using the low w bits of each.
void fft_merge_points(int w, const uint32_t* pieces, int64_t points, uint32_t* words, int64_t n);

// The drivers of one width: _low for n·32 <= points·w/2 (stream B zero or dropped), _both for
// points·w/2 <= n·32 <= points·w. points must be a nonzero multiple of fft_pieces::points_multiple(w).
#define NB_FFT_DRIVER_DECLARE(w)                                                                           \
    void fft_split_w##w##_low(uint32_t* pieces, int64_t points, const uint32_t* words, int64_t n);         \
    void fft_split_w##w##_both(uint32_t* pieces, int64_t points, const uint32_t* words, int64_t n);        \
    void fft_merge_w##w##_low(const uint32_t* pieces, int64_t points, uint32_t* words, int64_t n);         \
    void fft_merge_w##w##_both(const uint32_t* pieces, int64_t points, uint32_t* words, int64_t n);
NB_FFT_DRIVER_DECLARE(9)
NB_FFT_DRIVER_DECLARE(10)
NB_FFT_DRIVER_DECLARE(11)
NB_FFT_DRIVER_DECLARE(12)
NB_FFT_DRIVER_DECLARE(13)
NB_FFT_DRIVER_DECLARE(14)
NB_FFT_DRIVER_DECLARE(15)
NB_FFT_DRIVER_DECLARE(16)
NB_FFT_DRIVER_DECLARE(17)
NB_FFT_DRIVER_DECLARE(18)
NB_FFT_DRIVER_DECLARE(19)
NB_FFT_DRIVER_DECLARE(20)
NB_FFT_DRIVER_DECLARE(21)
#undef NB_FFT_DRIVER_DECLARE
