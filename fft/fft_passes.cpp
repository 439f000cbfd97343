// Inner passes of the floating-point FFT: radix-4 passes depth first, radix-3/5 steps on top, leaves of
// 8 or 16 chunks at the bottom, point-wise square or product fused into the inverse leaves.
//
// Forward (decimation in frequency), a block of 2^s chunks with block number j, ζ = T[j]:
//   quarters X0 X1 X2 X3:  U0,V0 = X0 ± ζ²·X2   U1,V1 = X1 ± ζ²·X3
//                          X0,X1 = U0 ± ζ·U1    X2,X3 = V0 ± i·ζ·V1
//   then the quarters as blocks 4j … 4j+3 of level s-2, down to a leaf at level 3 or 4.
// Inverse (decimation in time, natural-order twiddles), after the quarters at level s-2:
//   w1 = e^(2πi·m/2^s), w2 = w1²:  Z01,D01 = X0 ± w̄2·X1   Z23,D23 = X2 ± w̄2·X3
//                                  X0,X2 = Z01 ± w̄1·Z23   X1,X3 = D01 ∓ i·w̄1·D23
// Every formula runs on the lanes of a chunk independently; input and output stay in place, the forward
// output in bit-reversed order, which the inverse takes as it is.
//
// The arithmetic lives in the level's vector passes (fft/kernels/fft_passes_*.cpp, through FftKernelSet)
// and in the scalar reference (fft/fft_passes_scalar.cpp) they match byte for byte; this file picks the
// layout and runs the two-lane layout's buffer as two halves with the same tables.

#include "fft/fft_passes.h"

#include "fft/fft_kernel_set.h"
#include "fft/fft_outer_passes.h"
#include "fft/fft_passes_scalar.h"
#include "runtime/kernel_table.h"

namespace {

enum Op { kPlain = 0, kSquare = 1, kProduct = 2 };

const FftKernelSet* kernel_set() { return nb::this_kernels().fft; }
int block_lanes() {
    const FftKernelSet* set = kernel_set();
    return set != nullptr ? set->block_lanes : 4;
}

// One run of chunks in the current layout.
void forward_run(const double* base, double* data, int s, uint64_t j) {
    const FftKernelSet* set = kernel_set();
    if (set != nullptr && set->forward_block != nullptr) return set->forward_block(base, data, s, j);
    fft_scalar_forward_block(block_lanes(), base, data, s, j);
}

void forward_top_run(const double* base, const double* odd_table, double* data, int s, int odd) {
    const FftKernelSet* set = kernel_set();
    if (set != nullptr && set->forward_top != nullptr) return set->forward_top(base, odd_table, data, s, odd);
    fft_scalar_forward_top(block_lanes(), base, odd_table, data, s, odd);
}

void inverse_run(const double* odd1, double* data, const double* data2, int s, int op) {
    const FftKernelSet* set = kernel_set();
    if (set != nullptr && set->inverse_block != nullptr) return set->inverse_block(odd1, data, data2, s, op);
    fft_scalar_inverse_block(block_lanes(), odd1, data, data2, s, op);
}

void inverse_top_run(const double* odd1, const double* odd_table, double* data, const double* data2, int s, int odd,
                     int op) {
    const FftKernelSet* set = kernel_set();
    if (set != nullptr && set->inverse_top != nullptr)
        return set->inverse_top(odd1, odd_table, data, data2, s, odd, op);
    fft_scalar_inverse_top(block_lanes(), odd1, odd_table, data, data2, s, odd, op);
}

// Runs f on a whole transform buffer of M chunks: once with four lanes, or on each of the two halves of
// the two-lane layout (same tables, data2 advancing with data).
template <class F>
void whole_buffer(double* data, const double* data2, uint64_t M, F f) {
    if (block_lanes() == 2) {
        const uint64_t half = M * 4;
        f(data, data2);
        f(data + half, data2 != nullptr ? data2 + half : nullptr);
    } else {
        f(data, data2);
    }
}

void forward_whole(const double* base, const double* odd_table, double* data, int s, int odd) {
    whole_buffer(data, nullptr, uint64_t(odd) << s, [&](double* d, const double*) {
        if (odd == 1) forward_run(base, d, s, 0);
        else forward_top_run(base, odd_table, d, s, odd);
    });
}

void inverse_whole(const double* odd1, const double* odd_table, double* data, const double* data2, int s, int odd,
                   int op) {
    whole_buffer(data, data2, uint64_t(odd) << s, [&](double* d, const double* d2) {
        if (odd == 1) inverse_run(odd1, d, d2, s, op);
        else inverse_top_run(odd1, odd_table, d, d2, s, odd, op);
    });
}

}  // namespace

// ---- Entry points ----

void fft_forward_odd1(const fft_twiddle_header_t* header, const fft_radix_block_t* block, double* T,
                      const uint32_t* pieces, int k) {
    nma_FFTv3_irt_forward(*block, T, pieces, 1, k);
    fft_forward_radix4(header->base_table, T, k - 3);
}

void fft_forward_odd3(const fft_twiddle_header_t* header, const fft_radix_block_t* block, double* T,
                      const uint32_t* pieces, int k) {
    nma_FFTv3_irt_forward(*block, T, pieces, 3, k);
    fft_forward_top3(header->base_table, header->odd_tables[fft_odd_index(3)], T, k - 3);
}

void fft_forward_odd5(const fft_twiddle_header_t* header, const fft_radix_block_t* block, double* T,
                      const uint32_t* pieces, int k) {
    nma_FFTv3_irt_forward(*block, T, pieces, 5, k);
    fft_forward_top5(header->base_table, header->odd_tables[fft_odd_index(5)], T, k - 3);
}

void fft_forward_radix4(const double* base, double* data, int s) { forward_whole(base, nullptr, data, s, 1); }
void fft_forward_top3(const double* base, const double* odd3, double* data, int s) {
    forward_whole(base, odd3, data, s, 3);
}
void fft_forward_top5(const double* base, const double* odd5, double* data, int s) {
    forward_whole(base, odd5, data, s, 5);
}

void fft_inverse_radix4(const double* odd1, double* data, int s) {
    inverse_whole(odd1, nullptr, data, nullptr, s, 1, kPlain);
}
void fft_inverse_radix4_fsqr(const double* odd1, double* data, int s) {
    inverse_whole(odd1, nullptr, data, nullptr, s, 1, kSquare);
}
void fft_inverse_radix4_fmul(const double* odd1, double* data, const double* data2, int s) {
    inverse_whole(odd1, nullptr, data, data2, s, 1, kProduct);
}

void fft_inverse_top3(const double* odd1, const double* odd3, double* data, int s) {
    inverse_whole(odd1, odd3, data, nullptr, s, 3, kPlain);
}
void fft_inverse_top3_fsqr(const double* odd1, const double* odd3, double* data, int s) {
    inverse_whole(odd1, odd3, data, nullptr, s, 3, kSquare);
}
void fft_inverse_top3_fmul(const double* odd1, const double* odd3, double* data, const double* data2, int s) {
    inverse_whole(odd1, odd3, data, data2, s, 3, kProduct);
}

void fft_inverse_top5(const double* odd1, const double* odd5, double* data, int s) {
    inverse_whole(odd1, odd5, data, nullptr, s, 5, kPlain);
}
void fft_inverse_top5_fsqr(const double* odd1, const double* odd5, double* data, int s) {
    inverse_whole(odd1, odd5, data, nullptr, s, 5, kSquare);
}
void fft_inverse_top5_fmul(const double* odd1, const double* odd5, double* data, const double* data2, int s) {
    inverse_whole(odd1, odd5, data, data2, s, 5, kProduct);
}

// Sub-blocks and leaves work on one run of chunks of the current layout.
void fft_forward_quarter2(const double* base, double* data, int s) { forward_run(base, data, s, 1); }
void fft_forward_quarter3(const double* base, double* data, int s, uint64_t index) {
    forward_run(base, data, s, index >> (s - 2));
}
void fft_forward_quarter4(const double* base, double* data, int s, uint64_t index) {
    forward_run(base, data, s, index >> (s - 2));
}
void fft_forward_leaf_t3(double* data) { forward_run(nullptr, data, 3, 0); }
void fft_forward_leaf_t4(double* data) { forward_run(nullptr, data, 4, 0); }
void fft_forward_leaf_q2_t3(double* data) { forward_run(nullptr, data, 3, 1); }
void fft_forward_leaf_q2_t4(double* data) { forward_run(nullptr, data, 4, 1); }
void fft_forward_leaf_q3_t3(const double* base, double* data, uint64_t index) { forward_run(base, data, 3, index >> 1); }
void fft_forward_leaf_q3_t4(const double* base, double* data, uint64_t index) { forward_run(base, data, 4, index >> 2); }
void fft_forward_leaf_q4_t3(const double* base, double* data, uint64_t index) { forward_run(base, data, 3, index >> 1); }
void fft_forward_leaf_q4_t4(const double* base, double* data, uint64_t index) { forward_run(base, data, 4, index >> 2); }
void fft_inverse_leaf_t3(double* data) { inverse_run(nullptr, data, nullptr, 3, kPlain); }
void fft_inverse_leaf_t4(double* data) { inverse_run(nullptr, data, nullptr, 4, kPlain); }
void fft_fsqr_leaf_t3(double* data) { inverse_run(nullptr, data, nullptr, 3, kSquare); }
void fft_fsqr_leaf_t4(double* data) { inverse_run(nullptr, data, nullptr, 4, kSquare); }
void fft_fmul_leaf_t3(double* data, const double* data2) { inverse_run(nullptr, data, data2, 3, kProduct); }
void fft_fmul_leaf_t4(double* data, const double* data2) { inverse_run(nullptr, data, data2, 4, kProduct); }
