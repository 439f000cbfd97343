#pragma once
// HNT_Transform: the in-memory transform of the "HNT" algorithm for one product length, built in caller
// storage by the descriptor. A product: each operand cut into 2^k elements of b words (forward, result in
// bit-reversed order), element-wise squares or products in the ring (hnt_element.h), inverse with the
// division by 2^k and the overlapping coefficients added into the product window (hnt_output.h). All
// three steps run on up to 2^thread_levels threads (hnt_threads.h); the words do not depend on it.
//
// Buffers: a transformed operand is 2^k elements of n + 1 words (operand_bytes); scratch_bytes serve as
// per-thread element pairs during the transforms and as per-thread element-product scratch in between.
#include <cstdint>

#include "bignum/convolution.h"
#include "hnt/hnt_sizes.h"

class HNT_Transform : public ConvolutionTransform {
public:
    HNTParams params{};
    uint64_t thread_levels = 0;
    uint64_t threads = 1;
    uint64_t element_bytes = 0;
    uint64_t pair_bytes = 0;             // per-thread element pairs, all threads
    uint64_t product_scratch_bytes = 0;  // per-thread element-product scratch, all threads

    HNT_Transform() = default;
    // The shape for the product length (code -4 beyond both parts), then the sizes.
    HNT_Transform(uint64_t length_bits, uint64_t threads, const TwiddleTables* tables);

    // operand_bytes, scratch_bytes and the per-thread sizes from params and threads.
    void compute_sizes();
    // Largest 2·operand_bytes + scratch_bytes over the rows up to the first that holds L (or all count).
    static uint64_t table_max_memory(uint64_t length_bits, uint64_t threads, const hnt_shape_t* rows, uint64_t count);
    // The descriptor's memory query: over both parts; code -4 beyond them.
    static uint64_t max_memory(uint64_t length_bits, uint64_t threads);

    const char* name() const override { return "HNT"; }

    using ConvolutionTransform::forward;
    using ConvolutionTransform::inverse_fmul;
    using ConvolutionTransform::inverse_fsqr;
    void forward(void* T, const uint32_t* in, uint64_t L, void* scratch) override;
    // Code 1 (reported and thrown) when a coefficient does not fit; the window is then unusable.
    void inverse_fsqr(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) override;
    void inverse_fmul(void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end, void* scratch) override;
    bool same_params(const ConvolutionTransform& other) const override;

private:
    void finish(uint32_t* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch);
};

// Plugs the HNT engine into every build's "HNT" descriptors.
void register_hnt_engines();
