#pragma once
// The inner passes in plain scalar code, one lane at a time: the reference that every level's vector
// passes (fft/kernels/fft_passes_*.cpp) must match byte for byte, and the fallback where no kernel set
// is bound. Each function works on one run of chunks of the given layout (lanes 4: 64-byte chunks;
// lanes 2: 32-byte chunks, one half of the XOP build's buffer). fft/fft_passes.cpp documents the passes.

#include <cstdint>

// Forward transform of a block of 2^s chunks (s >= 3) with block number j.
void fft_scalar_forward_block(int lanes, const double* base, double* data, int s, uint64_t j);
// Forward transform of odd·2^s chunks (odd 3 or 5): the odd-point step, then radix 4 on every part.
void fft_scalar_forward_top(int lanes, const double* base, const double* odd_table, double* data, int s,
                            int odd);
// Inverse transform of 2^s chunks; op 0 plain, 1 point-wise square first, 2 point-wise product by data2.
void fft_scalar_inverse_block(int lanes, const double* odd1, double* data, const double* data2, int s, int op);
// Inverse of odd·2^s chunks (odd 3 or 5): radix 4 on every part (data2 advancing), then the odd-point step.
void fft_scalar_inverse_top(int lanes, const double* odd1, const double* odd_table, double* data,
                            const double* data2, int s, int odd, int op);
