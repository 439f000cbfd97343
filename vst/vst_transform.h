#pragma once
// The in-memory VST engine for one length row: forward transforms of operands, point-wise square or
// product with the inverse into a window of result words, the cyclic (mod 2^N − 1) and negacyclic
// (mod 2^N + 1) forms that CRT_mulp combines, and the redundancy check on every result.
//
// Work memory (scratch_bytes): row work areas | per-thread block areas | twiddle-row areas | carries.

#include <cstdint>
#include <utility>

#include "bignum/convolution_transform.h"
#include "runtime/exception.h"
#include "vst/vst_lengths.h"
#include "vst/vst_passes.h"

class VST_Transform : public ConvolutionTransform {
public:
    uint64_t capacity_bits = 0;
    vst_length_t length{};
    const VST_PrimeSet* set = nullptr;
    uint64_t outer_levels = 0, input_levels = 0, thread_log2 = 0, threads = 0;
    uint64_t row_work_bytes = 0, twiddle_row_bytes = 0, block_area_bytes = 0, carry_bytes = 0;

    VST_Transform(const vst_length_t& row, uint64_t threads, const TwiddleTables* tables);
    const char* name() const override { return "VST"; }

    using ConvolutionTransform::forward;
    using ConvolutionTransform::inverse_fmul;
    using ConvolutionTransform::inverse_fsqr;
    void forward(void* T, const uint32_t* in, uint64_t n, void* scratch) override;
    void inverse_fsqr(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) override;
    void inverse_fmul(void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end, void* scratch) override;
    bool same_params(const ConvolutionTransform& other) const override;

    void forward_cyclic(void* T, const uint32_t* in, uint64_t n, void* scratch) { forward(T, in, n, scratch); }
    void inverse_fsqr_cyclic(void* T, uint32_t* out, void* scratch);
    void inverse_fmul_cyclic(void* T1, void* T2, uint32_t* out, void* scratch);
    void forward_negacyclic(void* T, const uint32_t* in, uint64_t n, void* scratch);
    uint32_t inverse_fsqr_negacyclic(void* T, uint32_t* out, void* scratch);
    uint32_t inverse_fmul_negacyclic(void* T1, void* T2, uint32_t* out, void* scratch);

    void check_redundancy(uint64_t range_bits) const;
    // Input and output passes of B levels (at most A - 2) in place of the level budget's: tests reach the
    // passes that cut a column beyond the budget with it.
    void set_input_levels(uint64_t B);

    // The full product (or a window) through one cyclic and one negacyclic product of this length.
    void CRT_mulp(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* A, uint64_t La, const uint32_t* B,
                  uint64_t Lb, void* scratch);
    void CRT_mulp(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* A, uint64_t La, const uint64_t* B,
                  uint64_t Lb, void* scratch);

private:
    uint64_t requested_threads = 1;
    void choose_levels(uint64_t threads);
    void clip_threads();
    void compute_sizes();
    vst_work_t work(void* scratch) const;
    int64_t* carries(void* scratch) const;
    void run_forward(void* T, const uint32_t* in, uint64_t n, void* scratch, bool neg);
    VST_PointWriter* run_inverse(void* storage, void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end,
                                 void* scratch, bool neg);
};

// The redundancy check of every VST result: range_bits at or above 2^(log2_odd + L) prints "VST Redundancy
// Check Failed:" and raises code 1.
void vst_check_redundancy(const VST_PrimeSet* set, uint64_t L, uint64_t range_bits);

// f(row) for the rows of the large length table, then of the small one, each up to its first row of at
// least max_bits (the half-length rows when `half`, stopping at the full row's bits): the row walk of the
// memory queries. A row whose transform is too short for its level split is skipped.
template <typename F>
void vst_for_each_row(uint64_t max_bits, bool half, F&& f) {
    const std::pair<const vst_length_row*, uint64_t> tables[2] = {{vst_length_large, vst_length_large_rows},
                                                                   {vst_length_small, vst_length_small_rows}};
    for (const auto& [table, rows] : tables) {
        for (uint64_t r = 0; r < rows; r++) {
            vst_length_t len;
            vst_length_decode(len, table, r);
            try {
                f(half ? vst_half_length(len) : len);
            } catch (const nmp::InvalidTransformParametersException&) {
            }
            if (uint64_t(len.bits) >= max_bits) break;
        }
    }
}

uint64_t vst_transform_memory(uint64_t max_bits, uint64_t threads);
uint64_t vst_crt_memory(uint64_t max_bits, uint64_t threads);

// Words [start, end) of the product whose residues are X (mod 2^N - 1) and Y - w (mod 2^N + 1), N = 32m; k is
// m words of work that overlap none of out, X and Y (out may be X).
void CRT_mulp_combine(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* X, const uint32_t* Y, uint32_t w,
                      uint64_t m, uint32_t* k);
uint32_t CRT_fold_operand(const uint32_t* in, uint64_t length, uint32_t* cyc, uint32_t* neg, uint64_t m);
uint32_t CRT_negate_negacyclic(uint32_t* out, uint64_t m, const uint32_t* in, uint64_t length);

// Registers the engine for every build that multiplies through it.
void register_vst_engines();
