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
    // The inner passes (fft/fft_passes.h) on one run of chunks of this layout, byte for byte the scalar
    // reference of fft/fft_passes_scalar.h; op 0 plain, 1 point-wise square, 2 point-wise product by data2.
    void (*forward_block)(const double* base, double* data, int s, uint64_t j);
    void (*forward_top)(const double* base, const double* odd_table, double* data, int s, int odd);
    void (*inverse_block)(const double* odd1, double* data, const double* data2, int s, int op);
    void (*inverse_top)(const double* odd1, const double* odd_table, double* data, const double* data2, int s,
                        int odd, int op);
};
