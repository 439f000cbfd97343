#pragma once
// The prime record of the integer NTT: one prime of a prime set with its constants, root tables, odd-factor
// and lane tables, the addresses of its twiddle tables (built into the buffer behind the record) and, in a
// full record, the block geometry and row kernels of the kernel set it was made for.
//
// A transform of N = odd·2^levels points is 2^row_levels rows (blocks) of block_points = odd·2^block_shift
// points. W (`lanes`) is the number of points per vector of the kernel set: 4 (AVX2), 2 (AVX, XOP) or 1
// (SSE4.1, SSE3). Per-lane constants are kept in four lanes in every build (a W-lane kernel reads the first
// W); the table buffer behind the record is laid out for W.

#include <cstdint>

#include "ntt/ntt64_arith.h"
#include "ntt/ntt64_prime_sets.h"

// A vector table entry: lane values, then their quotients; a W-lane kernel loads lanes 0 .. W-1 of each.
struct alignas(32) ntt64_quad_t {
    uint64_t value[4];
    uint64_t quot[4];
};

// The constants of a product modulo one prime per lane (the same prime in every lane of a record).
struct alignas(32) ntt64_lanes_t {
    uint64_t p[4];
    int64_t neg_p_hi[4];           // -(p >> 32): the vector products' correction word
    uint64_t recip_lo[4];          // low word of floor(2^128/p)
    uint64_t recip_lo_swapped[4];  // its 32-bit halves exchanged
    uint64_t recip_hi[4];          // floor((2^64 - 1)/p)
    uint64_t recip_hi_swapped[4];
    uint64_t two_p[4];
    uint64_t neg_p[4];  // -p mod 2^64: the scalar products' correction word

    void init_lane(int lane, uint64_t prime);
    ntt64_scalar_mod_t scalar(int lane = 0) const { return {p[lane], neg_p[lane], recip_lo[lane], recip_hi[lane]}; }
};

struct ntt64_prime_t;
struct ntt64_pack_entry_t;

// Row kernels (slots kernel_a, kernel_b, kernel_c): forward transform of the row at src with its spectrum
// at dst; dst = src² point by point then the inverse; dst = src1·src2 point by point then the inverse.
using ntt64_row_fwd_fn = void (*)(const ntt64_prime_t* record, uint64_t* src, uint64_t* dst);
using ntt64_row_sqr_fn = void (*)(const ntt64_prime_t* record, uint64_t* dst, const uint64_t* src);
using ntt64_row_mul_fn = void (*)(const ntt64_prime_t* record, uint64_t* dst, const uint64_t* src1,
                                  const uint64_t* src2);

// A record without block geometry and kernels (what alloc_ntt64_prime reserves).
struct alignas(32) ntt64_prime_core_t : ntt64_lanes_t {
    uint64_t prime;
    int64_t odd;
    int64_t max_k;
    uint64_t max_length;  // odd << max_k
    uint64_t levels;      // per-word table levels, 0 until the tables are built
    uint64_t row_levels;  // per-row table levels, 0 until the tables are built
    uint64_t bit_mask;    // 2^b - 1, b the bit length of p
    uint64_t lanes;       // W of the kernel set the record was made for

    alignas(32) uint64_t r64[4];  // 2^64 mod p
    uint64_t r64_quot[4];
    ntt64_quad_t lane_tw_fwd[2];  // 4 lanes: (1, v², 1, v²), (1, v, v², v³), v of order 8; 2 lanes: (1, i4)
    ntt64_quad_t lane_tw_inv[2];
    ntt64_quad_t zeta_pows[6];      // entry m: z^(m+1) in every lane, z of order odd
    ntt64_quad_t odd_twist_fwd[6];  // entry m, lane l: u^(l·(m+1)), u of order odd·W
    ntt64_quad_t odd_twist_inv[6];
    ntt64_pair_t inv_lengths[64];     // entry j: (odd·2^j)^-1
    const uint64_t* word_tw_fwd[64];  // level m: per-word twiddles of level m (null where not built)
    const uint64_t* word_tw_inv[64];
    const uint64_t* row_tw_fwd[64];  // level L: per-row twiddles of level L
    const uint64_t* row_tw_inv[64];
    ntt64_quad_t level_pows_fwd[64][2];  // level j, h = roots_fwd[j]: position 0 h^(2W), position i h^i
    ntt64_quad_t level_pows_inv[64][2];
    ntt64_pair_t roots_fwd[64];  // entry j: g^(2^(max_k - j)), order odd·2^j
    ntt64_pair_t roots_inv[64];
    ntt64_pair_t pow2_roots_fwd[64];  // entry j: roots_fwd[j]^odd, order 2^j
    ntt64_pair_t pow2_roots_inv[64];

    // Fills the record for prime `index` of the set, for the running kernel set's lane count.
    void init(const ntt64_prime_set_t& set, uint64_t index);
    // The tables behind the record: per-row levels 1 .. row_levels, per-word levels up to `levels`.
    // buffer holds ntt64_table_bytes(odd, levels, row_levels) bytes, aligned like the record.
    void build_tables(void* buffer, uint64_t levels, uint64_t row_levels);

    // Products modulo the prime (lane 0's constants): a·w, w², w^e (w^0 = 1); pow_v from a pack entry.
    uint64_t mul(uint64_t a, ntt64_pair_t w) const { return scalar().mul(a, w); }
    uint64_t square(ntt64_pair_t w) const { return scalar().mul(w.value, w); }
    uint64_t pow(ntt64_pair_t w, uint64_t e) const;
    uint64_t pow_v(const ntt64_pack_entry_t& w, uint64_t e) const;
    uint64_t quotient(uint64_t x) const { return scalar().quotient(x); }
    ntt64_pair_t pair(uint64_t x) const { return {x, quotient(x)}; }

    void init_r64();
    void init_inv_lengths(uint64_t t);
    void init_roots(uint64_t g);
    void init_odd_tables();
    void init_lane_tables();
    void init_level_pows();
    void build_row_tables(uint64_t* buffer, uint64_t row_levels);
    void build_row_level(uint64_t* fwd, uint64_t* inv, uint64_t level);
    void build_word_tables(uint64_t* buffer, uint64_t levels);
    void build_word_level(uint64_t* fwd, uint64_t* inv, uint64_t level);
};

// A full record: the core, the block geometry and the row kernels of its odd factor.
struct alignas(32) ntt64_prime_t : ntt64_prime_core_t {
    uint64_t block_shift;
    uint64_t block_points;        // odd << block_shift
    uint64_t block_vectors;       // block_points / W
    uint64_t block_stride;        // block_vectors + 1: every block of a data array is followed by a spare vector
    uint64_t block_stride_bytes;  // block_stride · 8W
    ntt64_row_fwd_fn kernel_a;
    ntt64_row_sqr_fn kernel_b;
    ntt64_row_mul_fn kernel_c;

    // init, then the block geometry and the row kernels of the running kernel set.
    void init_with_kernels(const ntt64_prime_set_t& set, uint64_t index);
    // The block_points values of block, in place, times inv_lengths[j]; results reduced.
    void scale_block(uint64_t* block, uint64_t j) const;
};

// Block shift of an odd factor for a lane count (for the running kernel set when lanes is 0); 0 outside 1 .. 7.
uint64_t ntt64_block_shift(int64_t odd, uint64_t lanes = 0);
// Writes block_shift, block_points, block_vectors of the odd factor.
void ntt64_block_geometry(uint64_t out[3], int64_t odd, uint64_t lanes = 0);
// min(limit, levels - 2); levels <= 3 is an invalid argument (fatal).
uint64_t ntt64_clamp_levels(uint64_t levels, uint64_t limit);
// Bytes of the tables behind a record: per-row tables, then per-word tables of levels up to `levels`.
uint64_t ntt64_table_bytes(int64_t odd, uint64_t levels, uint64_t row_levels, uint64_t lanes = 0);
// ntt64_table_bytes with levels = row_levels + the odd factor's block shift.
uint64_t ntt64_kernel_table_bytes(int64_t odd, uint64_t row_levels, uint64_t lanes = 0);
// W of the running kernel set.
uint64_t ntt64_lanes();
