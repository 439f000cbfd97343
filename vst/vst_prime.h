#pragma once
// Residue arithmetic of the VST engine and the per-prime context.
//
// A residue is an integer held in a double; balanced form |x| <= p/2, lazy sums a few p. Products go
// through vst_modmul (exact error term by fused multiply-add, quotient by rounding against 1.5·2^52),
// values are brought back to balanced form by vst_reduce before they are packed. Between passes a
// residue rests in 48 bits (u = x + 2^47): four vectors of four residues in three vectors of 64-bit words.

#include <cmath>
#include <cstdint>

#include "vst/kernels/vst_kernel_set.h"
#include "vst/vst_primesets.h"

inline constexpr double vst_round_k = 6755399441055744.0;  // 1.5·2^52
inline constexpr double vst_2p48 = 281474976710656.0;
inline constexpr double vst_2p47 = 140737488355328.0;

// |a·b| < 2^51·p; result congruent to a·b, |r| < 1.5p + 2^46.
inline double vst_modmul(double a, double b, double p, double neg_inv_p) {
    const double hi = a * b;
    const double lo = std::fma(a, b, -hi);
    const double q = std::fma(hi, neg_inv_p, vst_round_k) - vst_round_k;
    return lo + std::fma(q, p, hi);
}

// Any integer |x| < 2^51·p to balanced form.
inline double vst_reduce(double x, double p, double neg_inv_p) {
    const double q = std::fma(x, neg_inv_p, vst_round_k) - vst_round_k;
    return std::fma(q, p, x);
}

struct alignas(32) vst_prime_t;
typedef void (*vst_block_fn)(const vst_prime_t* ctx, double* block);
typedef void (*vst_block_mul_fn)(const vst_prime_t* ctx, double* block, const double* other);

struct alignas(32) vst_prime_t {
    double p4[4];
    double neg_inv_p4[4];
    double neg_2p48_inv_p4[4];
    double p;
    uint64_t odd;
    uint64_t max_log2;
    uint64_t order;
    uint64_t row_levels, col_levels;
    double w4_fwd[4], w8_fwd[4], w4_inv[4], w8_inv[4];
    double odd_roots[6][4];
    double mix_fwd[6][4];
    double mix_inv[6][4];
    double scale[48];
    const double* row_twiddles_fwd[48];
    const double* row_twiddles_inv[48];
    const double* col_twiddles_fwd[48];
    const double* col_twiddles_inv[48];
    double pow8_fwd[48][8];
    double pow8_inv[48][8];
    double root_odd2[48], root_odd2_inv[48], root_2[48], root_2_inv[48];
    uint64_t block_shift, block_points, block_vectors, stride_vectors, stride_bytes;
    vst_block_fn block_fwd;
    vst_block_fn block_sqr_inv;
    vst_block_mul_fn block_mul_inv;
    // The same context as the vectorised leaves read it (filled with the twiddle tables).
    vst_kernel_prime_t kern;

    double mul(double a, double b) const { return vst_modmul(a, b, p, neg_inv_p4[0]); }
    double reduce(double x) const { return vst_reduce(x, p, neg_inv_p4[0]); }
};

struct alignas(32) vst_lanes_t {
    double p4[4];
    double neg_inv_p4[4];
    double neg_2p48_inv_p4[4];
    double root_odd2[48][4], root_odd2_inv[48][4], root_2[48][4], root_2_inv[48][4];
};

double vst_mod_pow(const vst_prime_t* ctx, uint64_t e, double base);
void vst_prime_init(vst_prime_t* ctx, const vst_primeset_t* set, int index);
uint64_t vst_prime_setup(vst_prime_t* ctx, const vst_primeset_t* set, int index);
uint64_t vst_prime_twiddle_bytes(uint64_t odd, uint64_t row_levels, uint64_t col_levels);
void vst_prime_build_twiddles(vst_prime_t* ctx, char* area, uint64_t row_levels, uint64_t col_levels);
// The same for `count` <= 9 primes of one set (same odd factor), their chains four primes at a time.
void vst_prime_build_twiddles_group(vst_prime_t* const* ctxs, char* const* areas, uint64_t count,
                                    uint64_t row_levels, uint64_t col_levels);
void vst_prime_fill_kernel(vst_prime_t* ctx);
// The list ends with a null entry; missing lanes repeat the group's first prime.
void vst_lanes_build(vst_lanes_t* lanes, const vst_prime_t* const* primes);
// out[g] = (row b of the table)^c lane by lane for every group; table 0..3 = root_odd2, root_odd2_inv,
// root_2, root_2_inv.
void vst_root_power(int table, double (*out)[4], const vst_lanes_t* lanes, uint64_t b, uint64_t c,
                    uint64_t groups);
inline void vst_root_power0(double (*out)[4], const vst_lanes_t* lanes, uint64_t b, uint64_t c, uint64_t groups) {
    vst_root_power(0, out, lanes, b, c, groups);
}
inline void vst_root_power1(double (*out)[4], const vst_lanes_t* lanes, uint64_t b, uint64_t c, uint64_t groups) {
    vst_root_power(1, out, lanes, b, c, groups);
}
inline void vst_root_power2(double (*out)[4], const vst_lanes_t* lanes, uint64_t b, uint64_t c, uint64_t groups) {
    vst_root_power(2, out, lanes, b, c, groups);
}
inline void vst_root_power3(double (*out)[4], const vst_lanes_t* lanes, uint64_t b, uint64_t c, uint64_t groups) {
    vst_root_power(3, out, lanes, b, c, groups);
}

// Packed form: 4·n residue vectors (16·n doubles) <-> 3·n vectors of 64-bit words.
void vst_pack(const vst_prime_t* ctx, uint64_t* packed, double* values, uint64_t vectors);
void vst_unpack(double* values, const uint64_t* packed, uint64_t vectors);

// Twiddle walk of a last-level butterfly between blocks X and Y (V vectors each) fused with the inter-pass
// twiddles; state = two 128-byte rows (s0…s3 of X's row, s4…s7 of Y's), advanced in place.
void vst_bf2_twwalk_dif(const vst_prime_t* ctx, double* X, double* Y, double* state);
void vst_bf2_twwalk_dit(const vst_prime_t* ctx, double* X, double* Y, double* state);
