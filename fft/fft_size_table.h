#pragma once
// Which (odd, k, bits) serves which product length. A transform of points = odd·2^k real points holds
// points·bits bits (its capacity); every product it forms is reduced modulo 2^capacity + 1, so a plain
// product must fit the capacity. The choice is read from two fixed tables, never computed:
//   fft_size_table        ordinary products: the first row whose capacity reaches the length;
//   fft_exact_size_table  ring elements of exactly N bits (the HNT point-wise products).
// Bits per point fall as the transform grows so the rounding of the double-precision convolution stays
// far below one half.

#include <cstdint>

struct fft_size_row_t {
    uint32_t capacity;  // bits, = (odd << k)·bits
    uint8_t odd;        // 1, 3 or 5
    uint8_t k;
    uint8_t bits;       // bits per point
    uint8_t zero;
};

struct fft_params_t {
    int32_t odd;
    int32_t k;
    int32_t bits;       // bits per point
    int64_t points;     // odd << k real points, one double each in a transform buffer
    int64_t capacity;   // points·bits
};

constexpr int fft_size_rows = 98;
constexpr int fft_exact_size_rows = 261;
constexpr uint64_t fft_max_length_bits = 100663296;       // last fft_size_table row
constexpr uint64_t fft_max_exact_length_bits = 50331648;  // last fft_exact_size_table row

extern const fft_size_row_t fft_size_table[fft_size_rows];
// Three all-zero rows follow the real ones; no search reaches them.
extern const fft_size_row_t fft_exact_size_table[fft_exact_size_rows + 3];

// First fft_size_table row whose capacity is at least the length. Throws code -4 above the last row.
void fft_params_for_length(fft_params_t& params, uint64_t length_bits);
// The fft_exact_size_table row whose capacity equals the length: code -3 when no row has it, -4 above
// the last row.
void fft_params_exact(fft_params_t& params, uint64_t length_bits);
// One fft_size_table row, without search.
void fft_params_from_row(fft_params_t& params, int row);
// Scratch bytes of an FFT product of that length: 20 bytes per point (two transform buffers of doubles
// and the 32-bit piece array). Code -4 above the last row.
uint64_t fft_max_work_bytes(uint64_t length_bits);
// 4·log2(odd·2^k) rounded down: 4k + 0, 6, 9, 11 for odd 1, 3, 5, 7; 0 for any other odd factor.
int32_t fft_size_class(int odd, int k);

// Lines of the modules listing.
void print_info_FFT();
void print_info_FFTv3_rh();
