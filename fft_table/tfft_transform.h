#pragma once
// TableFFT_Transform: the floating-point FFT engine of the SSE3, SSE4.1 and AVX builds, built in caller
// storage for one product length (and by the HNT for one ring-element size).
//
//   forward:  words --split--> pieces (scratch) --tfft_forward[_low]--> T
//   inverse:  T [squared, or times T2, in the leaves] --tfft_inverse_f*--> carried pieces (scratch)
//             --merge--> result words [0, end); words [start, end) reach out
// Products are negacyclic, modulo 2^capacity + 1 (capacity = N·bits); a plain product that fits the
// capacity comes out exact. The object owns nothing and never changes after construction, so any number
// of threads may use one object and one twiddle set at once, each with its own buffers.
//
// Buffers: T, T1, T2 operand_bytes (N·8) each, the piece buffer scratch_bytes (N·4), aligned to the
// vector size; a ring product's work area [pieces][T1][T2] = N·20 bytes (a square uses N·12).

#include <cstdint>

#include "bignum/convolution.h"

struct tfft_twiddle_header_t;

class TableFFT_Transform : public RingConvolutionTransform {
public:
    int size_param = 0;   // a
    int bits = 0;         // bits per piece, 7 … 21
    uint64_t points = 0;  // N = odd·2^k
    int odd = 0;
    int k = 0;
    uint64_t capacity = 0;  // N·bits

    TableFFT_Transform() = default;
    // The smallest transform whose capacity holds the length; code -4 beyond the size table.
    TableFFT_Transform(uint64_t length_bits, const TwiddleTables* tables);
    // The transform of exactly that capacity (a ring size); code -3 when no exact row has it. Null tables:
    // a parameter query.
    void init_exact(uint64_t length_bits);
    void init_params(int size_param, int bits, const TwiddleTables* tables);
    // odd, k, points, the byte sizes and the capacity from size_param and bits; returns the capacity.
    uint64_t decode_size_param();

    const char* name() const override;

    using RingConvolutionTransform::forward;
    using RingConvolutionTransform::inverse_fmul;
    using RingConvolutionTransform::inverse_fsqr;
    using RingConvolutionTransform::mul_ring;
    using RingConvolutionTransform::sqr_ring;

    // 32·L <= capacity.
    void forward(void* T, const uint32_t* in, uint64_t L, void* scratch) override;
    // end·32 <= capacity; T (T1) is destroyed, T2 kept.
    void inverse_fsqr(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) override;
    void inverse_fmul(void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end, void* scratch) override;
    // Same size parameter (objects of one size table row have the same bits).
    bool same_params(const ConvolutionTransform& other) const override;
    // In place modulo 2^capacity + 1, L·32 = capacity. Returns 1 when the result is 2^capacity (the
    // words then all 0).
    uint32_t sqr_ring(uint32_t* p, uint64_t L, void* work) override;
    uint32_t mul_ring(uint32_t* p, const uint32_t* q, uint64_t L, void* work) override;

private:
    const tfft_twiddle_header_t* header() const;
    void merge_window(uint32_t* pieces, double* T, uint32_t* out, uint64_t start, uint64_t end) const;
};

// The engine of the "FFT" descriptors in the SSE3, SSE4.1 and AVX builds.
const ConvolutionEngine& table_fft_engine();
// Plugs it into those builds' descriptors.
void register_table_fft_engines();
