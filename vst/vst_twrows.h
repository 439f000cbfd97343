#pragma once
// Inter-pass twiddle rows: for every prime, 2^b rows of 128 bytes (s0 step, s1 column advance, s2 and s3
// the twiddles of the next eight elements), in bit-reversed order of the DIF output. Logical row r of a
// pass with twiddle index c in a transform of 2^a blocks: ω = root_odd2[a + block_shift], τ = root_2[a]^c,
// s0 = ω^(8r), s2 = τ^r·[1, ω^r, ω^2r, ω^3r], s3 = τ^r·[ω^4r … ω^7r]; negacyclic rows use ψ = root_odd2[L+1],
// τ = root_2[a+1]^c and e = 2r + 1 in place of r; inverse rows use the inverse roots.
//
// A pass's twiddle walk leaves every row at the next column (c + 1), so consecutive columns share one
// build. Range rows serve columns whose twiddle indices step by 2^d: s1 = σ^r with σ = ω^(bp·(2^d − 1))
// (inverse ω^−bp·(2^d − 1), negacyclic ψ and σ^e), and vst_twrows_advance after each column moves the rows
// the 2^d − 1 columns the walk did not. d = vst_twrows_rewind gives σ = ω^−bp, which takes the rows back to
// column c after every column, for passes that run one column index over several groups.

#include <cstdint>

#include "vst/vst_tables.h"

struct vst_twrows_t {
    double* base;  // prime i's rows at base + i·2^row_log2·16 doubles
    uint64_t row_log2;
    uint64_t prime_count;
    uint8_t advance;  // 1: range rows, vst_twrows_advance after each column
};

inline constexpr uint64_t vst_twrows_rewind = ~uint64_t(0);

// The rows of twiddle index c (range d: 0 plain rows, else range rows) for a pass of b >= 2 levels in a
// transform of 2^a blocks; b < 2 ends the program through the assertion report.
void vst_twrows_build(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b, uint64_t c,
                      bool inverse, bool negacyclic, uint64_t range = 0);
// s2 and s3 of every row of every prime times the row's s1: after the walk of one column, the rows of the
// column 2^d further (or back at the same column, for rewinding rows).
void vst_twrows_advance(const vst_twrows_t& d, const VST_PrimeSet* set);

// Twiddle index 0: τ = 1.
inline void vst_twrows_fill_fwd(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b) {
    vst_twrows_build(d, area, set, a, b, 0, false, false);
}
inline void vst_twrows_fill_inv(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b) {
    vst_twrows_build(d, area, set, a, b, 0, true, false);
}
inline void vst_twrows_fill_neg_fwd(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a,
                                    uint64_t b) {
    vst_twrows_build(d, area, set, a, b, 0, false, true);
}
inline void vst_twrows_fill_neg_inv(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a,
                                    uint64_t b) {
    vst_twrows_build(d, area, set, a, b, 0, true, true);
}

inline void vst_twrows_fwd(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b,
                           uint64_t c) {
    vst_twrows_build(d, area, set, a, b, c, false, false);
}
inline void vst_twrows_inv(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b,
                           uint64_t c) {
    vst_twrows_build(d, area, set, a, b, c, true, false);
}
inline void vst_twrows_neg_fwd(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b,
                               uint64_t c) {
    vst_twrows_build(d, area, set, a, b, c, false, true);
}
inline void vst_twrows_neg_inv(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b,
                               uint64_t c) {
    vst_twrows_build(d, area, set, a, b, c, true, true);
}

inline void vst_twrows_fwd_range(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b,
                                 uint64_t c, uint64_t range) {
    vst_twrows_build(d, area, set, a, b, c, false, false, range);
}
inline void vst_twrows_inv_range(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b,
                                 uint64_t c, uint64_t range) {
    vst_twrows_build(d, area, set, a, b, c, true, false, range);
}
inline void vst_twrows_neg_fwd_range(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a,
                                     uint64_t b, uint64_t c, uint64_t range) {
    vst_twrows_build(d, area, set, a, b, c, false, true, range);
}
inline void vst_twrows_neg_inv_range(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a,
                                     uint64_t b, uint64_t c, uint64_t range) {
    vst_twrows_build(d, area, set, a, b, c, true, true, range);
}
