#pragma once
// A stand-in for the out-of-core product engines, for testing what sits above the swap dispatch: the swap
// number front ends, the cached transforms and the swap Newton iterations. Its products are schoolbook in
// memory (exact), and its "transform" of a length is the operand itself reduced modulo 2^(32 u) - 1 for a
// capacity of u units a little beyond the plan's clen, so that products longer than clen wrap around as a
// cyclic transform's do. It counts its calls and can be told to fail a call.
//
// ScopedSwapEngine registers it as the running build's HNT engine (the first row of the out-of-core
// tables, which serves every length these tests use) and puts the previous engine back afterwards.

#include <cstdint>

#include "bignum/convolution.h"

class SchoolbookSwapEngine : public SwapConvolutionEngine {
public:
    struct Calls {
        uint64_t sqr = 0, mul = 0, forward = 0, pointwise = 0, inverse = 0;
    };
    mutable Calls calls;
    // Counted down by every call; the call that finds it at 1 throws an I/O error (0: never).
    mutable uint64_t fail_at = 0;
    // The last inverse: the result file's size in 64-bit words and the product words it wrote.
    mutable uint64_t last_result_words = 0, last_dropped = 0, last_full = 0;

    uint64_t tables_size(uint64_t) const override { return 0; }
    void* build_tables(TwiddleTables&, uint64_t, void* buffer) const override { return buffer; }
    uint64_t memory(uint64_t, uint64_t) const override { return 0; }
    ConvolutionTransform* make_transform(const TwiddleTables*, void*, uint64_t, uint64_t) const override {
        return nullptr;
    }
    void swap_memory(uint64_t& first, uint64_t& second, uint64_t, uint64_t, uint64_t) const override {
        first = second = 0;
    }
    SwapTransform* make_swap_transform(const TwiddleTables* tables, void* storage, uint64_t bits,
                                       uint64_t memory_limit, uint64_t min_io, uint64_t threads) const override;

    void count_down() const;
};

class ScopedSwapEngine {
public:
    explicit ScopedSwapEngine(const SwapConvolutionEngine* engine);
    ~ScopedSwapEngine();
    ScopedSwapEngine(const ScopedSwapEngine&) = delete;
    ScopedSwapEngine& operator=(const ScopedSwapEngine&) = delete;

private:
    const SwapConvolutionEngine* saved_;
};
