#pragma once
// The FFT twiddle set: every root of unity the floating-point transforms read, planned for the largest
// product of a computation and built once at the front of its table buffer; read-only afterwards and
// shared by all threads.
//
// Layout of a built set (all sizes multiples of 128 bytes, so every table is 32-byte aligned):
//   fft_twiddle_header_t | base table | odd tables 1, 3, 5, 7 | radix-block areas 1, 3, 5, 7
// Each table entry is one (cos, sin) pair of doubles.
//   base table (level a): entry j = e^(i·(π/2)·φ(j)), φ mirroring the binary digits of j about the
//     binary point; the forward radix-4 passes index it by block number.
//   odd table (odd o, level b): o zero entries, then for i = 2 … b+1 the first quadrant of the
//     o·2^i-th roots, o·2^(i-2) entries in natural order; read by the inverse passes (odd 1) and the
//     radix-3/5 steps.
//   radix block: level tables L = 6 … top+1 of the first and last passes (groups of four positions,
//     powers f = 1, 9, 5, 13, four cosines then four sines) and the scale factors 1/(o·2^(L-1)).

#include <cstdint>

#include "bignum/twiddle_tables.h"

struct fft_radix_block_t {
    double* area;
    const double* level_tables[64];  // set for L = 6 … top_level + 1 (5 … in the XOP build)
    double scale[64];                // 1/(odd·2^(L-1)) for L = 1 … top_level + 1
    int32_t odd;
    int32_t top_level;
};

struct fft_twiddle_header_t {
    const double* base_table;
    const double* odd_tables[4];     // odd 1, 3, 5, 7
    fft_radix_block_t blocks[4];     // odd 1, 3, 5, 7
};

// The header's share of the set, rounded up so the tables behind it stay 32-byte aligned.
constexpr uint64_t fft_twiddle_header_bytes = (sizeof(fft_twiddle_header_t) + 31) & ~uint64_t(31);

// Index 0 … 3 of the header's odd_tables and blocks for odd 1, 3, 5, 7.
constexpr int fft_odd_index(int odd) { return odd >> 1; }

class FFT_TwiddleBuilder {
public:
    uint64_t max_bits = 0;
    uint64_t total_bytes = 0;
    int32_t max_k1 = 4, max_k3 = 4, max_k5 = 4, max_k7 = 4;
    int32_t max_level = 4, max_level3 = 4, max_level5 = 4, max_level7 = 4;
    uint64_t base_bytes = 0;
    uint64_t odd_bytes[4] = {};
    uint64_t block_bytes[4] = {};

    FFT_TwiddleBuilder() = default;
    explicit FFT_TwiddleBuilder(uint64_t length_bits) { reserve(length_bits); }

    // Plans every fft_size_table row up to the first that reaches the length. Code -4 above the table.
    virtual void reserve(uint64_t length_bits);
    // Writes the header and all tables into buffer (total_bytes, 32-byte aligned); returns
    // buffer + total_bytes. A null buffer writes nothing.
    virtual char* build(char* buffer) const;

    // Widens the plan to every fft_exact_size_table row up to the first that reaches the length.
    void extend_exact(uint64_t length_bits);
    void raise_limits(int odd, int k);
    void compute_sizes();
    void raise_limits_and_size(int odd, int k) {
        raise_limits(odd, k);
        compute_sizes();
    }
    bool supports(int odd, int k) const;
};

void fft_build_twiddle_set(fft_twiddle_header_t* header, char* tables, const FFT_TwiddleBuilder& builder);
void fft_build_base_table(double* table, int a);
void fft_build_odd_table(double* table, int odd, int b);
void fft_build_radix_block(fft_radix_block_t* block, double* area, int odd, int top_level);
void fft_build_level_table(fft_radix_block_t* block, double* table, int L);

struct TableHolder;
void alloc_fft_base_table(TableHolder& holder, int a);
void alloc_fft_odd_table(TableHolder& holder, int odd, int b);
void alloc_fft_twiddle_set(TableHolder& holder, const FFT_TwiddleBuilder& builder);
