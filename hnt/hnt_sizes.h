#pragma once
// Shapes of the transform and the size table that maps a product length to one.
//
// A shape {k, m}: N = m << k, a ring of n = N/128 words (modulo 2^(32n) + 1), elements of n + 1 words
// carrying b = n/2 - 1 operand words each, 2^k elements, capacity (32b) << k bits. Every coefficient of a
// product fits n - 1 words, so the cyclic convolution never wraps in the ring.
//
// Each build has its own table of two parts (main, extension), each in strictly ascending capacity. A
// length takes the first main row that holds it, else the first extension row; the extension's rows
// below the main part's top only count for the maxima.

#include <cstdint>

#include "runtime/build_values.h"

struct hnt_shape_t {
    uint64_t k, m;
};

struct HNTParams {
    uint64_t k, m, n, element_words, input_words, capacity_bits;
};

uint64_t hnt_shape_words(const hnt_shape_t& s);     // n
uint64_t hnt_shape_capacity(const hnt_shape_t& s);  // bits
// All six fields from {k, m}.
HNTParams hnt_params_of(const hnt_shape_t& s);

// The running build's parts, and any build's.
const hnt_shape_t* hnt_size_table_main(uint64_t& rows);
const hnt_shape_t* hnt_size_table_ext(uint64_t& rows);
const hnt_shape_t* hnt_size_table_main(nb::BuildId build, uint64_t& rows);
const hnt_shape_t* hnt_size_table_ext(nb::BuildId build, uint64_t& rows);

// First row with capacity >= length_bits: its {k, m} into out (the other fields untouched); false when
// none (out untouched).
bool hnt_find_row(HNTParams& out, uint64_t length_bits, const hnt_shape_t* rows, uint64_t count);
// The shape for a product of length_bits (words << 6 or << 5): main part, else extension; code -4 when
// neither holds it (nothing written).
void hnt_select_params(HNTParams& params, uint64_t length_bits);

// Over one part, from its first row up to and including the first that holds length_bits (or to its
// end), the largest element in bits (32n).
uint64_t hnt_table_max_element_bits(uint64_t length_bits, bool use_ext);
// The larger of the two parts' values: the longest exact FFT an element product may need.
uint64_t hnt_max_element_bits(uint64_t length_bits);

// The module-list line "HNT" with the build's kernel tag.
void hnt_print_module_info();

// Rounds up to the build's buffer alignment (32 or 16 bytes).
uint64_t hnt_align(uint64_t bytes);
// Fork levels for a thread count: 0 for one thread, else the smallest l >= 1 with 2^l >= threads.
uint64_t hnt_thread_levels(uint64_t threads);
// Two elements (2n + 2 words) for each of 2^levels threads, aligned.
uint64_t hnt_pair_bytes(uint64_t n, uint64_t levels);
