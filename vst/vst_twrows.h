#pragma once
// Inter-pass twiddle rows: for every prime, 2^b rows of 128 bytes (s0 step, s1 column advance, s2 and s3
// the twiddles of the next eight elements), in bit-reversed order of the DIF output. Logical row r of a
// pass with twiddle index c in a transform of 2^a blocks: ω = root_odd2[a + block_shift], τ = root_2[a]^c,
// s0 = ω^(8r), s2 = τ^r·[1, ω^r, ω^2r, ω^3r], s3 = τ^r·[ω^4r … ω^7r]; negacyclic rows use ψ = root_odd2[L+1],
// τ = root_2[a+1]^c and e = 2r + 1 in place of r; inverse rows use the inverse roots.

#include <cstdint>

#include "vst/vst_tables.h"

struct vst_twrows_t {
    double* base;
    uint64_t row_log2;
    uint64_t prime_count;
    uint8_t advance;
};

void vst_twrows_build(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b, uint64_t c,
                      bool inverse, bool negacyclic);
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
