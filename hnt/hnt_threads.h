#pragma once
// The transform on several threads: fork-join tasks that mirror the one-thread recursions of
// hnt_levels.h and split their work in halves while it is large enough and thread levels remain (at
// most 2^levels threads run). Halves work on disjoint columns, sub-transforms or elements; each uses its
// own scratch slice, the second half's slice starting one half of the parent's slices further on. The
// results do not depend on the thread levels.
//
// Work thresholds below which no fork is made: 49,999 (columns x element words), 249,999 (columns or
// levels x transform words), 9,999 (elements x element words).
//
// Scratch: during transforms 2^levels slices of 2n + 2 words (two elements per thread); during
// point-wise products 2^levels slices of `slice_bytes`.

#include <cstdint>

#include "hnt/hnt_element.h"
#include "hnt/hnt_gather.h"

// The whole forward transform of an operand (k < 5: one thread, arguments checked).
void hnt_mt_forward(const hnt_input_t& in, uint32_t* T, uint64_t n, uint64_t s, uint32_t k, uint32_t* scratch,
                    uint32_t levels);
// The whole inverse into the record's window; 1 when some coefficient did not fit (a result out of the
// ring's range: a hardware fault, or operands too long for the transform), reported with these words.
inline constexpr const char* kHntCoefficientOutOfRange = "HNT: a coefficient of the inverse transform is out of range.";
uint32_t hnt_mt_inverse(const hnt_output_t& out, uint32_t* T, uint64_t n, uint64_t s, uint32_t k, uint32_t* scratch,
                        uint32_t levels);

// count consecutive untwisted sub-transforms of 2^sub_levels elements (stride s), after checking the
// arguments.
void hnt_mt_forward_top(uint32_t* first, uint64_t n, uint64_t s, uint32_t sub_levels, uint64_t count,
                        uint32_t* scratch, uint32_t levels);
void hnt_mt_inverse_top(uint32_t* first, uint64_t n, uint64_t s, uint32_t sub_levels, uint64_t count,
                        uint32_t* scratch, uint32_t levels);

// Point-wise square of count elements (stride n + 1) and product of A's by B's into A.
void hnt_mt_pointwise_sqr(uint32_t* T, uint64_t n, uint64_t count, void* scratch, uint64_t slice_bytes,
                          const hnt_element_plan& plan, uint32_t levels);
void hnt_mt_pointwise_mul(uint32_t* A, const uint32_t* B, uint64_t n, uint64_t count, void* scratch,
                          uint64_t slice_bytes, const hnt_element_plan& plan, uint32_t levels);

// The fatal argument checks of the threaded entries.
void hnt_check_parameters(uint64_t n, uint64_t s, uint32_t levels, uint64_t count);
