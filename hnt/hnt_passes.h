#pragma once
// The first pass of a forward transform and the last pass of an inverse, fused with reading the operand
// and writing the product: the kernels of hnt_kernels.h where every slot is gathered just before its
// first use, or handed to its output step (hnt_output.h) as soon as its value is final.
//
// Slot j of a pass (at j·stride words from `first`) is operand element a + j·g, or product element
// a + j·g. Overlap flag 0: the output steps add no predecessor; 1: each adds the element one record
// stride (out.e words) before it. The output forms return the OR of their output steps (1: some
// coefficient did not fit).

#include <cstdint>

#include "hnt/hnt_gather.h"

void hnt_in_dif8(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                 uint32_t* scratch);
void hnt_in_dif16(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                  uint32_t* scratch);
void hnt_in_dif8_tw(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                    uint64_t t, uint32_t* scratch);
void hnt_in_dif16_tw(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                     uint64_t t, uint32_t* scratch);
void hnt_in_dif(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                uint32_t k, uint32_t* scratch);
void hnt_in_dif_tw(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                   uint32_t k, uint64_t t, uint32_t* scratch);

uint32_t hnt_out_dit8(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first, uint64_t n,
                      uint64_t stride, uint32_t* scratch);
uint32_t hnt_out_dit16(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first,
                       uint64_t n, uint64_t stride, uint32_t* scratch);
uint32_t hnt_out_dit8_tw(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first,
                         uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch);
uint32_t hnt_out_dit16_tw(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first,
                          uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch);
uint32_t hnt_out_dit(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first, uint64_t n,
                     uint64_t stride, uint32_t k, uint32_t* scratch);
uint32_t hnt_out_dit_tw(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first,
                        uint64_t n, uint64_t stride, uint32_t k, uint64_t t, uint32_t* scratch);
// A whole inverse of 2^k elements (element index = slot index) written into the window, seams joined.
uint32_t hnt_out_dit_full(const hnt_output_t& out, uint32_t* first, uint64_t n, uint64_t stride, uint32_t k,
                          uint32_t* scratch);
