#pragma once
// The out-of-core VST transform: the same multi-prime transform as VST_Transform, its 2^O packed blocks
// (O = block_levels) kept in a swap file and streamed through a bounded work buffer.
//
//   forward    first pass: P levels over 2^P rows x 2^(O-P) columns, operand blocks read through a
//              stream reader (bignum/fpb.h); middle passes of at most `split_levels` levels over each row
//              down to rows of 2^m blocks (bignum/ooc_passes.h), m = memory_levels
//   point-wise iterations of 2^m blocks in memory: the last forward levels, the square or product, the
//              first inverse levels (the rows of the in-memory engine)
//   inverse    the mirror: middle passes, then the last pass (P levels) writes word blocks through the swap
//              writer into a window of the product; the writer's row carries are added on swap at the end
//
// The stored transform is what the point-wise pass expects: its inner m levels are still to be done. Work
// buffer: row work | twiddle rows | block rows | carry slots (inverse) | streaming area from the next
// 4096-byte boundary, at least io_bytes (four iterations of 2^m blocks).

#include <cstdint>

#include "bignum/convolution_transform.h"
#include "vst/vst_lengths.h"
#include "vst/vst_tables.h"

class VST_SwapTransform : public SwapTransform {
public:
    uint64_t bits = 0;  // capacity
    vst_length_t length{};
    const VST_PrimeSet* set = nullptr;
    uint64_t block_levels = 0;   // O: log2 of the block count
    uint64_t pass_levels = 0;    // P: levels of the first forward and last inverse pass
    uint64_t split_levels = 0;   // most levels of one middle pass
    uint64_t memory_levels = 0;  // m: levels of one point-wise iteration
    uint64_t threads = 0, thread_levels = 0, passes = 0;
    uint64_t row_work_bytes = 0, twiddle_row_bytes = 0, block_row_bytes = 0, carry_bytes = 0, io_bytes = 0;

    // memory_levels starts at O - 2 and falls while the work exceeds memory_limit and the set's level count
    // is below it. Raises "Transform length is too small." (code 0, thrown without a report) below 2^4 blocks.
    VST_SwapTransform(const vst_length_t& row, uint64_t memory_limit, uint64_t min_io, uint64_t threads,
                      const TwiddleTables* tables);

    void forward_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset, uint64_t L,
                      void* buffer, uint64_t bytes, StatusLine* status) override;
    void pointwise_sqr(SwapFile* out_file, uint64_t out_offset, SwapFile* in_file, uint64_t in_offset, void* buffer,
                       uint64_t bytes, StatusLine* status) override;
    void pointwise_mul(SwapFile* A_file, uint64_t A_offset, SwapFile* B_file, uint64_t B_offset, void* buffer,
                       uint64_t bytes, StatusLine* status) override;
    void inverse_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset, uint64_t start,
                      uint64_t end, void* buffer, uint64_t bytes, StatusLine* status) override;
    bool same_params(const SwapTransform& other) const override;

    // Ring forms of the product from two half-length convolutions: modulo 2^bits - 1 (cyclic) and 2^bits + 1
    // (negacyclic) over the whole capacity. inverse_negacyclic returns 1 when the residue is 2^bits itself
    // (its words zero). The 64-bit forward forms double L; the inverse forms take no lengths.
    virtual void forward_cyclic_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset,
                                     uint64_t L, void* buffer, uint64_t bytes, StatusLine* status);
    virtual void forward_cyclic_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset,
                                     uint64_t L, void* buffer, uint64_t bytes, StatusLine* status);
    virtual void inverse_cyclic_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset,
                                     void* buffer, uint64_t bytes, StatusLine* status);
    virtual void inverse_cyclic_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset,
                                     void* buffer, uint64_t bytes, StatusLine* status);
    virtual void forward_negacyclic_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset,
                                         uint64_t L, void* buffer, uint64_t bytes, StatusLine* status);
    virtual void forward_negacyclic_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset,
                                         uint64_t L, void* buffer, uint64_t bytes, StatusLine* status);
    virtual uint32_t inverse_negacyclic_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file,
                                             uint64_t out_offset, void* buffer, uint64_t bytes, StatusLine* status);
    virtual uint32_t inverse_negacyclic_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file,
                                             uint64_t out_offset, void* buffer, uint64_t bytes, StatusLine* status);

    // The least work buffer of each front end: below it the front end raises code 0x10000000 before any I/O.
    uint64_t forward_min_bytes() const { return row_work_bytes + twiddle_row_bytes + block_row_bytes + io_bytes; }
    uint64_t pointwise_min_bytes() const { return row_work_bytes + twiddle_row_bytes + io_bytes; }
    uint64_t inverse_min_bytes() const { return forward_min_bytes() + carry_bytes; }

    // range_bits at or above 2^(log2_odd + L): "VST Redundancy Check Failed:", code 1.
    void check_redundancy(uint64_t range_bits) const;

    // The level split for the current memory_levels (split_levels m/2, lowered only for min_io; the passes
    // it gives, their levels and the thread levels), then the sizes; the constructor calls both. Tests
    // set memory_levels or the split themselves and call them again to reach passes of a given shape.
    void choose_levels(uint64_t min_io);
    void compute_sizes();

private:
    void forward(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset, uint64_t L,
                 void* buffer, uint64_t bytes, StatusLine* status, bool negacyclic);
    enum class Finish { kWindow, kCyclic, kNegacyclic };
    uint32_t inverse(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset, uint64_t start,
                     uint64_t end, void* buffer, uint64_t bytes, StatusLine* status, Finish finish);
};

// Over the length rows up to the first that holds `bits`: the largest two transform buffers (first) and the
// largest work memory (second) of a transform built with no memory to spare.
void vst_swap_transform_memory(uint64_t& first, uint64_t& second, uint64_t bits, uint64_t min_io, uint64_t threads);
// The same for the half-length transforms of the disk CRT product (first: the half capacity in bytes + two
// transform buffers).
void vst_swap_crt_memory(uint64_t& first, uint64_t& second, uint64_t bits, uint64_t min_io, uint64_t threads);

// The half-length row of a CRT product: same primes and odd factor, one level fewer.
vst_length_t vst_half_length(const vst_length_t& row);
