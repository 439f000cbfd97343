#pragma once
// Transform lengths of the VST engine: rows (k primes, odd factor, log2 L) of N = odd·2^L points of
// 24·(k−1) bits each, ascending by capacity. The small table serves every product up to its last row;
// the large one above it (and the row scans of the memory queries and the table planner).

#include <cstdint>

struct vst_length_t {
    int64_t k;
    int64_t odd;
    int64_t L;
    int64_t bits;
};

struct vst_length_row {
    uint8_t k, odd, L;
};

extern const vst_length_row vst_length_small[];
extern const vst_length_row vst_length_large[];
inline constexpr uint64_t vst_length_small_rows = 159;
inline constexpr uint64_t vst_length_large_rows = 296;
inline constexpr uint64_t vst_max_bits = 633318697598976ull;
inline constexpr uint64_t vst_small_max_bits = 45097156608ull;

inline int64_t vst_row_bits(int64_t k, int64_t odd, int64_t L) { return (48 * (k - 1) * odd) << (L - 1); }

// The half-length row of a product from two convolutions: same primes and odd factor, one level fewer.
inline vst_length_t vst_half_length(const vst_length_t& row) {
    return {row.k, row.odd, row.L - 1, vst_row_bits(row.k, row.odd, row.L - 1)};
}

void vst_length_decode(vst_length_t& out, const vst_length_row* table, uint64_t row);
bool vst_length_search(vst_length_t& out, uint64_t bits, const vst_length_row* table, uint64_t rows);
// Code -4 (printed, thrown) when no row holds the size.
void vst_find_length(vst_length_t& out, uint64_t bits);
