#pragma once
// The table-FFT passes of one instruction-set level, reached through nb::this_kernels().tfft.
// Every level carries the passes for the three layouts: one lane (the portable scalar form, the oracle
// of the tests), two lanes (point pairs: SSE3 and SSE4.1 builds) and four (blocks of four: AVX build).
// All forms do the same double operations in the same order, so they give the same values.

#include <cstdint>

struct tfft_twiddle_header_t;

// Size classes: 0 for 2^k points, 1 for 3·2^k, 2 for 5·2^k. Operations of the inverse tops: 0 none (the
// caller did the point-wise step), 1 square, 2 product by T2. Ring 0: plain, the carry out of the top
// dropped; 1: modulo 2^(N·bits) + 1, returning the wrap flag.
struct TfftForm {
    int lanes;
    void (*forward[3])(const uint32_t* pieces, double* T, int k, const tfft_twiddle_header_t* h);
    void (*forward_low[3])(const uint32_t* pieces, double* T, int k, const tfft_twiddle_header_t* h);
    int (*inverse[3][3][2])(uint32_t* pieces, double* T, const double* T2, int k, int bits,
                            const tfft_twiddle_header_t* h);
    // Blocks of 2^r complex points (r >= 4) through the radix-4 recursions: kind 0 cyclic, 1 negacyclic.
    void (*block_forward[2])(double* block, int r, const tfft_twiddle_header_t* h);
    void (*block_inverse[3][2])(double* block, const double* block2, int r, const tfft_twiddle_header_t* h);
    // Halves of p·2^r points through the odd passes: [p = 3, 5][op][kind].
    void (*odd_forward[2][2])(double* half, int r, const tfft_twiddle_header_t* h);
    void (*odd_inverse[2][3][2])(double* half, const double* half2, int r, const tfft_twiddle_header_t* h);
};

struct TableFftKernelSet {
    const TfftForm* one;
    const TfftForm* two;
    const TfftForm* four;
    const TfftForm& form(int lanes) const { return lanes == 4 ? *four : lanes == 2 ? *two : *one; }
};
