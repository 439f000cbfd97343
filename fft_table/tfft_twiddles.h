#pragma once
// The twiddle set of the table-based FFT: every root of unity its passes read, sized before a
// computation lays out its memory, built once at the front of the shared table buffer, then read-only.
//
// Layout:  tfft_twiddle_header_t | odd 1 data | odd 3 data | odd 5 data     (odd 7 is never built)
// Data of odd factor m with level count L (n = m·2^L, m·8·2^L bytes in all):
//   [0, m·2^lo·4)          zero, except the butterfly constants of odd 3 and 5, one copy per lane
//   [m·2^l·4, m·2^l·8)     table of level l (lo <= l <= L): e^(+2πi·e/(m·2^l)) for e < m·2^l/4, a quarter
//                          circle, in blocks of `lanes` values: lanes cosines, then lanes sines
// Only the top level is computed (sincos); every lower level is a copy of the even entries above it,
// so every level holds bit-identical values and the set does not depend on the layout's lane count.

#include <cstdint>

struct tfft_odd_block_t {
    // [0]: start of the odd factor's data; [l + 1]: table of level l; null below the lowest level.
    double* tables[65];
    int32_t levels;  // L
};

struct tfft_twiddle_header_t {
    tfft_odd_block_t odd[4];  // odd factors 1, 3, 5, 7
};

// Header index of an odd factor 1, 3, 5, 7.
constexpr int tfft_odd_index(int odd) { return odd >> 1; }

// How a set is laid out: lanes per block and the lowest level built (the build's variant; tests also
// build the one-lane layout of the portable form).
struct tfft_layout_t {
    int lanes;
    int lowest_level;
};
tfft_layout_t tfft_build_layout();

// Double index of entry e's cosine in a table of that many lanes (the sine is `lanes` further on).
constexpr uint64_t tfft_entry_index(uint64_t e, int lanes) { return (e / lanes) * 2 * lanes + e % lanes; }

class TableFFT_TwiddleBuilder {
public:
    uint64_t capacity = 0;   // length in bits of the last reservation
    uint64_t total = 0;      // header + tables of odd 1, 3, 5
    int32_t size_limit = 0;  // a size parameter + 4
    int32_t L1 = 4, L3 = 4, L5 = 4, L7 = 4;
    uint64_t bytes1 = 0, bytes3 = 0, bytes5 = 0, bytes7 = 0;

    TableFFT_TwiddleBuilder() = default;

    // Sizes the set for plain products up to the length; code -4 beyond the size table. Returns total.
    virtual uint64_t reserve(uint64_t length_bits);
    // Builds the whole set at buffer (total bytes, aligned to the vector size) unless it is null;
    // returns buffer + total either way.
    virtual char* build(char* buffer) const;

    // Widens the limits to every exact ring size up to the length.
    void extend_exact(uint64_t length_bits);
    // Raises L1 and the limit of odd factor 3, 5 or 7 to at least the level (L1 only for other factors).
    void raise_limits(int odd, int level);
    void compute_sizes();

private:
    void raise_to_size_param(int a);
};

void tfft_build_twiddle_set(tfft_twiddle_header_t* header, char* data, const TableFFT_TwiddleBuilder& builder,
                            tfft_layout_t layout);
void tfft_build_table(tfft_odd_block_t* block, char* data, int odd, int levels, tfft_layout_t layout);
void tfft_build_table_odd3(tfft_odd_block_t* block, char* data, int levels, tfft_layout_t layout);
void tfft_build_table_odd5(tfft_odd_block_t* block, char* data, int levels, tfft_layout_t layout);

// The table-FFT part of a computation's shared tables (TwiddleTables): reserved for the smaller of the
// product size and the build's cap, extended to every ring size up to exact_bits (the HNT's largest
// element). The build records the buffer and the products the set serves (tables.fft_bits).
struct TwiddleTables;
uint64_t tfft_shared_set_bytes(uint64_t product_bits, uint64_t exact_bits);
char* tfft_build_shared_set(TwiddleTables& tables, char* buffer, uint64_t product_bits, uint64_t exact_bits);
