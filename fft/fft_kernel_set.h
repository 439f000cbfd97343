#pragma once
// The FFT kernels of one instruction-set level, reached through nb::this_kernels().fft.
// Filled by fft/kernels/fft_kernel_set.cpp in every kernel set; the drivers pick the widest tier whose
// entry is present (v2 only where 256-bit integer vectors are native).

#include "fft/fft_pieces.h"

#include <cstdint>

struct FftKernelSet {
    // 4: the transform array is 64-byte blocks of four lanes (Y0, Y2, Y1, Y3), the AVX2 build's layout;
    // 2: two halves of 32-byte blocks (Y0, Y2 first, then Y1, Y3), the XOP build's layout.
    int block_lanes;
    // Indexed by the piece width w; null for w < 9, w = 16 and missing tiers.
    fft_split_kernel_t split_v0[fft_pieces::kMaxBits + 1];
    fft_split_kernel_t split_v1[fft_pieces::kMaxBits + 1];
    fft_split_kernel_t split_v2[fft_pieces::kMaxBits + 1];
    fft_merge_kernel_t merge_v0[fft_pieces::kMaxBits + 1];
    fft_merge_kernel_t merge_v1[fft_pieces::kMaxBits + 1];
    fft_merge_kernel_t merge_v2[fft_pieces::kMaxBits + 1];
    // The vector body of the outer passes (see fft/fft_outer_passes.h); the inverse leaves the eight
    // lanes' last carries for the joining step.
    void (*irt_forward)(const double* level_table, double* transform, const uint32_t* pieces, int odd, int k);
    void (*irt_inverse)(const double* level_table, double scale, const double* transform, uint32_t* pieces,
                        int odd, int k, int w, int64_t carries[8]);
};
