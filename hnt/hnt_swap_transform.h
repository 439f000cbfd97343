#pragma once
// HNT_SwapTransform: the out-of-core transform of the "HNT" descriptors. The transform of 2^k elements is
// split three ways (sizes in hnt_swap_sizes.h):
//
//   forward    first pass: P levels over 2^P rows x 2^(k-P) columns, operand words gathered into the
//              chunk's elements (bignum/fpb.h); middle passes of at most max_pass_levels levels over each
//              row, down to blocks of 2^depth consecutive elements (bignum/ooc_passes.h)
//   point-wise blocks of 2^depth elements in memory: their untwisted transforms, the element products,
//              the inverse (hnt_threads.h)
//   inverse    middle passes, then the last pass writes each row's product words; the overlap that the
//              last element of a row carries into the next row waits in an accumulation area and is added
//              on swap after the pass
//
// A column of a pass keeps its place in the whole array: column c of an array of 2^a elements is twisted
// by c·(128n >> a), as in the in-memory recursion, so the stored transform and the product words are the
// same as HNT_Transform's. Work buffer: streaming area | element pairs | product scratch (point-wise) or
// accumulation area (inverse).

#include <cstdint>

#include "bignum/convolution_transform.h"
#include "hnt/hnt_swap_sizes.h"

class HNT_SwapTransform : public SwapTransform {
public:
    HNT_SwapTransformSizes sizes;

    // The shape for the length (grown by 1/16 until it has at least 2^4 elements) and the deepest in-memory
    // depth whose memory fits memory_limit; code -4 beyond the size tables.
    HNT_SwapTransform(uint64_t length_bits, uint64_t memory_limit, uint64_t min_io, uint64_t threads,
                      const TwiddleTables* tables);

    void forward_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset, uint64_t L,
                      void* buffer, uint64_t bytes, StatusLine* status) override;
    void pointwise_sqr(SwapFile* out_file, uint64_t out_offset, SwapFile* in_file, uint64_t in_offset, void* buffer,
                       uint64_t bytes, StatusLine* status) override;
    void pointwise_mul(SwapFile* A_file, uint64_t A_offset, SwapFile* B_file, uint64_t B_offset, void* buffer,
                       uint64_t bytes, StatusLine* status) override;
    // Code 1 (reported and thrown) when a coefficient does not fit; the output is then unusable.
    void inverse_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset, uint64_t start,
                      uint64_t end, void* buffer, uint64_t bytes, StatusLine* status) override;
    bool same_params(const SwapTransform& other) const override;

    // The least work buffer of each front end (below it: code 0x10000000 before any I/O).
    uint64_t forward_min_bytes() const { return sizes.pair_bytes + sizes.block_bytes; }
    uint64_t pointwise_min_bytes() const { return sizes.pair_bytes + sizes.product_scratch_bytes + sizes.block_bytes; }
    uint64_t inverse_min_bytes() const { return sizes.pair_bytes + sizes.pass_buffer_bytes + sizes.block_bytes; }

private:
    template <bool kMul>
    void pointwise(SwapFile* A_file, uint64_t A_offset, SwapFile* B_file, uint64_t B_offset, void* buffer,
                   uint64_t bytes, StatusLine* status);
};

// Adds, for each row seam of the last inverse pass (row j of 2^P, product word j·b·2^(k-P)), the overlap
// that row j - 1's last element left in the accumulation area (element j - 1, n - b words) into the
// output window [start, end) stored from out_offset; carries run up to the window end at most.
void hnt_disk_accumulate_output(SwapFile* out, uint64_t out_offset, uint64_t start, uint64_t end, uint64_t b,
                                uint64_t k, uint64_t n, const uint32_t* area, uint64_t P, void* buffer,
                                uint64_t buffer_words);
