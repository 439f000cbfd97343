#pragma once
// The VST leaves of one instruction-set level, reached through nb::this_kernels().vst.
// Filled by vst/kernels/vst_kernel_set.cpp in every kernel set. Every level keeps the 256-bit data
// layout (four residues per vector, blocks of 64/96/160/224 residues, three packed words per four
// residues): the 128-bit levels run the same code over paired halves, so a transform buffer means the
// same in every build and every level's leaves give the same bits.
//
// The leaves read a prime context through vst_kernel_prime_t (the engine fills one per prime when it
// builds its tables) and a prime set through vst_kernel_primeset_t. Residues are integers held in
// doubles, balanced (|x| <= p/2) when stored; the leaves leave some values lazy (a few p), as each
// entry below says.

#include <cstdint>

// What the leaves read of one prime's context. 32-byte aligned; written once, then read by all threads.
struct alignas(32) vst_kernel_prime_t {
    double p4[4];          // the prime in every lane
    double neg_inv_p4[4];  // -1/p rounded to double
    double w4_fwd[4];      // [1, w4, 1, w4], w4 of order 4
    double w4_inv[4];      // [1, 1/w4, 1, 1/w4]
    double odd_roots[6][4];  // odd_roots[m-1] = c^m in all lanes, c of order odd (c = 1 for odd 1)
    double mix_fwd[6][4];    // mix_fwd[k-1] = [1, h^k, h^2k, h^3k], h of order 4*odd
    double mix_inv[6][4];    // the same with 1/h
    double neg_2p48_inv_p4[4];  // -2^48/p, the quotient estimate of the point readers' Horner steps
    // Level m: odd*2^(m-1) powers of the root of order odd*2^m (row tables), four per vector.
    const double* row_twiddles_fwd[48];
    const double* row_twiddles_inv[48];
    // Level m: 2^(m-1) scalar powers of the root of order 2^m (column tables).
    const double* col_twiddles_fwd[48];
    const double* col_twiddles_inv[48];
    uint64_t odd;             // 1, 3, 5 or 7
    uint64_t block_shift;     // 6 for odd 1, else 5
    uint64_t block_vectors;   // V = odd*2^block_shift/4
    uint64_t stride_vectors;  // V + 1 (one padding vector after every unpacked block)
};

// What the all-primes leaves read of a prime set.
struct vst_kernel_primeset_t {
    uint64_t count;           // k primes
    uint64_t stride_vectors;  // V + 1
    uint64_t packed_vectors;  // 3V/4, one packed block
    const vst_kernel_prime_t* primes;  // k contexts, prime 0 first
};

// The point reader and writer as the input and output leaves see them: one call per row of k blocks.
struct VstBlockSource {
    // Fills the row (k blocks of V vectors, stride V + 1) with balanced residues of the block.
    virtual void load_block(double* row, uint64_t block, void* pieces) = 0;

protected:
    ~VstBlockSource() = default;
};
struct VstBlockSink {
    // Takes the row (values within +-4p), returns its out-of-range mask.
    virtual uint64_t store_block(double* row, uint64_t block, void* pieces) = 0;

protected:
    ~VstBlockSink() = default;
};

using vst_pk = const vst_kernel_prime_t*;
using vst_ps = const vst_kernel_primeset_t*;

// Block kernels, by odd/2 (odd 1, 3, 5, 7).
using vst_block_fwd_t = void (*)(vst_pk ctx, double* block);
using vst_block_sqr_t = void (*)(vst_pk ctx, double* block);
using vst_block_mul_t = void (*)(vst_pk ctx, double* block, const double* other);
// Butterfly leaves between 2^L blocks of one prime (unit step c in padded blocks, level f, index g).
using vst_bfly_t = void (*)(vst_pk ctx, double* unit0, uint64_t c, uint64_t f, uint64_t g);
// Row half-pass leaves (8.103 shapes).
using vst_row_head_t = void (*)(vst_ps set, vst_pk ctx, double* work, uint64_t c, const uint64_t* packed,
                                uint64_t e, uint64_t f, uint64_t g);
using vst_row_fwd_tail_t = void (*)(vst_ps set, vst_pk ctx, double* work, uint64_t* packed);
using vst_row_sqr_head_t = void (*)(vst_ps set, vst_pk ctx, double* work, const uint64_t* packed);
using vst_row_mul_head_t = void (*)(vst_ps set, vst_pk ctx, double* work, const uint64_t* packed,
                                    const uint64_t* other);
using vst_row_inv_tail_t = void (*)(vst_ps set, vst_pk ctx, double* work, uint64_t c, uint64_t* packed,
                                    uint64_t e, uint64_t f, uint64_t g);
// Whole-row leaves over every prime.
using vst_row_fwd_t = void (*)(vst_ps set, double* work, uint64_t* packed);
using vst_row_mul_t = void (*)(vst_ps set, double* work, uint64_t* packed, const uint64_t* other);
// Column leaves of one prime: scratch stride sigma (blocks), packed stride delta (block rows).
using vst_col_edge_t = void (*)(vst_ps set, vst_pk ctx, double* scratch, uint64_t sigma, uint64_t* packed,
                                uint64_t delta, uint64_t f, uint64_t g);
using vst_col_walk_t = void (*)(vst_ps set, vst_pk ctx, double* scratch, uint64_t sigma, uint64_t* packed,
                                uint64_t delta, double* rows);
// Whole column passes over every prime; the rows of prime i start (i << row_log2) rows after rows.
using vst_col_whole_t = void (*)(vst_ps set, double* scratch, uint64_t* packed, uint64_t delta, double* rows,
                                 uint64_t row_log2);
// Input heads and output tails (rows of k blocks, row step c in rows, block step d).
using vst_in_head_t = void (*)(vst_ps set, VstBlockSource* reader, uint64_t b0, uint64_t d, double* row0,
                               uint64_t c, uint64_t L, uint64_t h, void* pieces);
using vst_out_tail_t = uint64_t (*)(vst_ps set, VstBlockSink* writer, uint64_t b0, uint64_t d, double* row0,
                                    uint64_t c, uint64_t L, uint64_t h, void* pieces);
// Whole input and output passes (rows consecutive in the work area; packed rows sigma apart).
using vst_in_whole_t = void (*)(vst_ps set, VstBlockSource* reader, uint64_t b0, double* work, uint64_t* packed,
                                uint64_t sigma, double* rows, uint64_t row_log2, void* pieces);
using vst_out_whole_t = uint64_t (*)(vst_ps set, VstBlockSink* writer, uint64_t b0, double* work,
                                     const uint64_t* packed, uint64_t sigma, double* rows, uint64_t row_log2,
                                     void* pieces);
// A block (vectors residue vectors, a multiple of 4) to and from its 48-bit packed form; pack reduces.
using vst_pack_t = void (*)(vst_pk ctx, uint64_t* packed, const double* values, uint64_t vectors);
using vst_unpack_t = void (*)(double* values, const uint64_t* packed, uint64_t vectors);
// The passes' twiddle walk over blocks x and y with their two 128-byte rows (y's at rows + 16).
using vst_walk_t = void (*)(vst_pk ctx, double* x, double* y, double* rows);
// Every residue of `vectors` vectors times w (lazy), or times w and reduced to balanced form.
using vst_weight_t = void (*)(vst_pk ctx, double* values, uint64_t vectors, double w);
// Point reader: residues of `points` points (a multiple of 4) from np planes of pieces (48 bits or less,
// plane j at j*points), Horner from the top plane; balanced.
using vst_residues_t = void (*)(vst_pk ctx, double* out, const uint64_t* pieces, uint64_t np, uint64_t points);
// Point writer: the k 48-bit pieces of each of bp points (a multiple of 4; prime i's residues at
// row + i*stride, piece j at pieces + j*bp) by the CRT column sums less the estimated multiple of the
// modulus; they stand for the scalar writer's value modulo 2^(48(k-1)+64). Returns the points' range bits.
struct VstCrtTable {
    uint64_t count, stride;
    const double *idem_lo, *idem_hi, *modulus_lo, *modulus_hi;
    double scale;
};
using vst_crt_pieces_t = uint64_t (*)(const VstCrtTable* t, const double* row, int64_t* pieces, uint64_t bp);
// Inter-pass twiddle rows of one prime: 2^b rows in bit-reversed order, row r = [s0 x4, s1 x4, cur0..7] with
// s0 = cur[8], s1 = cur[9]; after each row cur[l] = red(cur[l] * f[l]).
using vst_twrows_fill_t = void (*)(vst_pk ctx, double* rows, uint64_t b, const double* cur, const double* f);
// Twiddle tables of four primes at once, prime l in lane l: f[l][j] = red(f[l][j-1] * w[l]) and
// g[l][j] = red(g[l][j-1] * v[l]) for j = 1 .. n-1 (f[l][0], g[l][0] given). Lanes may repeat a prime.
using vst_power_chains_t = void (*)(const vst_pk* ctx, double* const* f, double* const* g, uint64_t n,
                                    const double* w, const double* v);

struct VstKernelSet {
    const char* tag;  // "f64v2_AVX2", "f64v1_XOP", "f64v2_AVX", "f64v1_SSE41", "f64v1_SSE3"
    vst_block_fwd_t block_fwd[4]{};
    vst_block_sqr_t block_sqr_inv[4]{};
    vst_block_mul_t block_mul_inv[4]{};
    // [0] 4 blocks, [1] 8 blocks. The _tw column leaves take g >= 1; the plain ones ignore g (g = 0).
    vst_bfly_t row_dif[2]{};
    vst_bfly_t row_dit[2]{};
    vst_bfly_t col_dif[2]{};
    vst_bfly_t col_dif_tw[2]{};
    vst_bfly_t col_dit[2]{};
    vst_bfly_t col_dit_tw[2]{};
    // The head/tail ends of split row passes. fwd_head and inv_tail are given f and g; for every
    // other leaf the blocks are consecutive (c = e = 1, f = L, g = 0).
    vst_row_head_t row_fwd_head[2]{};
    vst_row_fwd_tail_t row_fwd_tail[2]{};
    vst_row_sqr_head_t row_sqr_head[2]{};
    vst_row_mul_head_t row_mul_head[2]{};
    vst_row_inv_tail_t row_inv_tail[2]{};
    vst_row_fwd_t row_fwd[2]{};
    vst_row_fwd_t row_sqr_inv[2]{};
    vst_row_mul_t row_mul_inv[2]{};
    // Column heads and inverse tails ignore g when plain; fwd_tail/inv_head take twiddle rows.
    vst_col_edge_t col_fwd_head[2]{};
    vst_col_edge_t col_fwd_head_tw[2]{};
    vst_col_edge_t col_inv_tail[2]{};
    vst_col_edge_t col_inv_tail_tw[2]{};
    vst_col_walk_t col_fwd_tail[2]{};
    vst_col_walk_t col_inv_head[2]{};
    vst_col_whole_t col_fwd[2]{};
    vst_col_whole_t col_inv[2]{};
    // [0] cyclic, [1] negacyclic; then [0] 4 rows, [1] 8 rows. Plain forms ignore h (h = 0).
    vst_in_head_t in_head[2][2]{};
    vst_in_head_t in_head_tw[2][2]{};
    vst_out_tail_t out_tail[2][2]{};
    vst_out_tail_t out_tail_tw[2][2]{};
    vst_in_whole_t in_whole[2][2]{};
    vst_out_whole_t out_whole[2][2]{};
    vst_pack_t pack{};
    vst_unpack_t unpack{};
    vst_walk_t walk_dif{};
    vst_walk_t walk_dit{};
    vst_weight_t weight{};
    vst_weight_t scale{};
    vst_residues_t residues{};
    vst_crt_pieces_t crt_pieces{};
    vst_twrows_fill_t twrows_fill{};
    vst_power_chains_t power_chains{};
};
