#pragma once
// Point-wise products of ring elements (modulo 2^(32n) + 1) between the forward and inverse transforms.
// Small rings use the Karatsuba kernels and fold the 2n-word product into the ring; larger rings use the
// build's FFT for exactly 32n bits (a negacyclic product, so no fold), reached through the FFT
// descriptor's ring transform. Elements are in normal form (hnt_ring.h); an element -1 never reaches a
// multiplication.

#include <cstdint>

#include "bignum/convolution.h"

struct hnt_element_plan {
    uint32_t kind = 0;           // 0 Karatsuba, 1 ring FFT
    uint64_t scratch_bytes = 0;  // kind 0: the 2n-word product and the Karatsuba work area
    uint64_t n = 0;
    const TwiddleTables* tables = nullptr;
    RingConvolutionTransform* ring = nullptr;  // kind 1, built in `storage`; shared by all threads
    alignas(64) unsigned char storage[ConvolutionEngine::kRingStorage];

    hnt_element_plan() = default;
    hnt_element_plan(const hnt_element_plan&) = delete;
    hnt_element_plan& operator=(const hnt_element_plan&) = delete;
};

// Largest ring (words) whose products use Karatsuba in the running build: 23, 27 (SSE4.1) or 31 (SSE3).
uint64_t hnt_karatsuba_max_words();
// Bytes of scratch one element product needs (per thread), and for 2^levels threads, aligned.
uint64_t hnt_element_scratch_bytes(uint64_t n);
uint64_t hnt_product_scratch_bytes(uint64_t n, uint64_t levels);

// Fills the plan; 0. Kind 1 passes on the ring transform's size errors (code -3 / -4).
int hnt_pointwise_setup(hnt_element_plan& plan, uint64_t n, const TwiddleTables* tables);

// dst (n + 1 words) <- low n words of src - high n words, normalised.
void hnt_fold(uint32_t* dst, const uint32_t* src, uint64_t n);
// x <- x^2, x <- x·y for elements whose overflow words are 0.
void hnt_element_sqr(uint32_t* x, const hnt_element_plan& plan, void* scratch);
void hnt_element_mul(uint32_t* x, const uint32_t* y, const hnt_element_plan& plan, void* scratch);
// count elements at base, base + stride, ... (stride in words), last to first.
void hnt_sqr_elements(uint32_t* base, uint64_t n, uint64_t stride, uint64_t count, void* scratch,
                      const hnt_element_plan& plan);
void hnt_mul_elements(uint32_t* x, const uint32_t* y, uint64_t n, uint64_t stride, uint64_t count, void* scratch,
                      const hnt_element_plan& plan);

// The ring-transform factory of the running build's FFT (code -4 when the build has none registered).
const ConvolutionEngine& hnt_ring_engine();
