#pragma once
// Butterfly kernels and base recursions of the transform (hnt_net.h has the networks and the order
// conventions). Elements lie at `stride` words from one another (stride >= n + 1); scratch holds two
// elements (2n + 2 words). Twists and exponents are half-bit exponents; the 2^k of a transform must
// divide 128n. Radix-16 forms need n to be a multiple of 8.

#include <cstdint>

void hnt_dif4_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch);
void hnt_dit4_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch);
void hnt_dif8(uint32_t* first, uint64_t n, uint64_t stride, uint32_t* scratch);
void hnt_dit8(uint32_t* first, uint64_t n, uint64_t stride, uint32_t* scratch);
void hnt_dif8_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch);
void hnt_dit8_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch);
void hnt_dif16(uint32_t* first, uint64_t n, uint64_t stride, uint32_t* scratch);
void hnt_dit16(uint32_t* first, uint64_t n, uint64_t stride, uint32_t* scratch);
void hnt_dif16_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch);
void hnt_dit16_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch);

// Whole transforms of 2^k elements: k >= 1 untwisted, k >= 2 twisted.
void hnt_dif_base(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint32_t* scratch);
void hnt_dit_base(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint32_t* scratch);
void hnt_dif_base_tw(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, uint32_t* scratch);
void hnt_dit_base_tw(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, uint32_t* scratch);
