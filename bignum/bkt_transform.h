#pragma once
// The basecase/Karatsuba "transform": its forward form of an operand is the word count followed by
// the words, and the inverse is the Karatsuba product of two stored operands. Only 64-bit words are
// supported; the 32-bit operations end the program.

#include "bignum/convolution_transform.h"

class BKT_Transform : public ConvolutionTransform {
public:
    uint64_t n = 0;  // product length in 64-bit words, rounded up

    // length: product length in words of word_bits (32 or 64) bits.
    BKT_Transform(uint64_t length, uint64_t word_bits);

    // Bytes of scratch and of one forward operand for a product of n 64-bit words.
    static uint64_t scratch_bytes_for(uint64_t n);
    static uint64_t operand_bytes_for(uint64_t n);

    using ConvolutionTransform::forward;
    using ConvolutionTransform::inverse_fmul;
    using ConvolutionTransform::inverse_fsqr;

    const char* name() const override { return "BKT"; }
    [[noreturn]] void forward(void* T, const uint32_t* in, uint64_t L, void* scratch) override;
    [[noreturn]] void inverse_fsqr(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) override;
    [[noreturn]] void inverse_fmul(void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end,
                                   void* scratch) override;
    void forward(void* T, const uint64_t* in, uint64_t L, void* scratch) override;
    void inverse_fsqr(void* T, uint64_t* out, uint64_t start, uint64_t end, void* scratch) override;
    void inverse_fmul(void* T1, void* T2, uint64_t* out, uint64_t start, uint64_t end, void* scratch) override;
    bool same_params(const ConvolutionTransform& other) const override;
};
