#pragma once
// FFT_Transform: the floating-point FFT engine for one product length, built in caller storage.
// It owns no memory: the twiddle set is the computation's shared read-only one and every operation works
// in the transform buffers and scratch its caller passes.
//
//   forward:  words --split--> w-bit pieces (scratch) --first pass + inner passes--> T
//   inverse:  T [· T2 or squared, fused in the leaves] --inner passes + last pass--> pieces (scratch)
//             --merge--> result words [0, end); words [start, end) reach out
// Every result is the product modulo 2^capacity + 1; for a product that fits the capacity (the row the
// constructor chose) it is the plain product.
//
// Buffers: T, T1, T2 operand_bytes each (points doubles), 32-byte aligned; scratch at least scratch_bytes
// (points 32-bit pieces) for forward and the inverses, + operand_bytes for sqr_ring, + 2·operand_bytes
// for mul_ring.

#include <cstdint>

#include "bignum/convolution.h"
#include "fft/fft_size_table.h"
#include "fft/fft_twiddles.h"

class FFT_Transform : public RingConvolutionTransform {
public:
    fft_params_t params{};

    FFT_Transform() = default;
    // The first fft_size_table row that holds the length; code -4 above 100663296 bits.
    FFT_Transform(uint64_t length_bits, const TwiddleTables* tables);
    // The fft_exact_size_table row of exactly that capacity (code -3 or -4); tables are left as they were.
    void init_exact(uint64_t length_bits);
    void init_params(int odd, int k, int bits);
    void init_from_params(const fft_params_t& p, const TwiddleTables* tables);

    const char* name() const override;

    using RingConvolutionTransform::forward;
    using RingConvolutionTransform::inverse_fmul;
    using RingConvolutionTransform::inverse_fsqr;
    using RingConvolutionTransform::mul_ring;
    using RingConvolutionTransform::sqr_ring;

    void forward(void* T, const uint32_t* in, uint64_t words, void* scratch) override;
    void inverse_fsqr(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) override;
    void inverse_fmul(void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end, void* scratch) override;
    bool same_params(const ConvolutionTransform& other) const override;
    // In place modulo 2^capacity + 1; words·32 must equal the capacity. Returns 1 when the result is
    // 2^capacity (the words are then all zero), else 0.
    uint32_t sqr_ring(uint32_t* x, uint64_t words, void* scratch) override;
    uint32_t mul_ring(uint32_t* x, const uint32_t* y, uint64_t words, void* scratch) override;
    // Inverse without a point-wise step.
    virtual void inverse(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch);

private:
    enum class Pointwise { none, square, product };

    void set_sizes(uint64_t length);
    const fft_twiddle_header_t* header() const;
    void forward_pieces(double* T, const uint32_t* pieces) const;
    uint32_t inverse_pieces(double* T, const double* T2, Pointwise op, uint32_t* pieces) const;
    void inverse_words(double* T, const double* T2, Pointwise op, uint32_t* out, uint64_t start, uint64_t end,
                       void* scratch) const;
};

// The FFT engine behind the "FFT" descriptors: tables, memory and transforms, lengths in bits.
const ConvolutionEngine& fft_engine();
// Plugs the engine into the descriptors of the builds that carry this FFT (AVX2 and XOP).
void register_fft_engines();
