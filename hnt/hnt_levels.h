#pragma once
// Transforms of any length 2^k on one thread: split into 2^(k-e) columns of 2^e elements (stride
// 2^(k-e) elements, transformed first with twist t + c·d_k) and 2^e rows of consecutive elements (twist
// t·2^e), recursively, so that every level works on data that is near. The forward result stands in
// bit-reversed order, which the inverse expects. Transforms below 2^9 elements go to the base recursion.

#include <cstdint>

#include "hnt/hnt_gather.h"

// Column levels of a split: the most (2 <= e <= k/2) whose column of 2^e elements plus the two scratch
// elements stays within about a megabyte. k must be at least 4.
uint32_t hnt_split_levels(uint32_t k, uint64_t n);

void hnt_dif(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint32_t* scratch);
void hnt_dif_tw(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, uint32_t* scratch);
void hnt_dit(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint32_t* scratch);
void hnt_dit_tw(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, uint32_t* scratch);

// The whole forward transform of the operand into the element array (stride s).
void hnt_forward_gathered(const hnt_input_t& in, uint32_t* array, uint64_t n, uint64_t s, uint32_t k,
                          uint32_t* scratch);
// The whole inverse written into the record's window; 1 when some coefficient did not fit.
uint32_t hnt_inverse_output(const hnt_output_t& out, uint32_t* array, uint64_t n, uint64_t s, uint32_t k,
                            uint32_t* scratch);
