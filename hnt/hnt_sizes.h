#pragma once
// Ring-element sizes of the HNT shapes: the size table (main and extension parts, rows {k, m} in
// ascending capacity) and the largest element a product length may need, which sizes the exact-length
// FFT twiddles that the element products use.
//
// A shape {k, m}: N = m << k, ring of n = N/128 words (modulo 2^(32n) + 1), n/2 − 1 operand words per
// element, capacity ((n/2 − 1)·32) << k bits.

#include <cstdint>

struct hnt_shape_t {
    uint64_t k, m;
};

uint64_t hnt_shape_words(const hnt_shape_t& s);     // n
uint64_t hnt_shape_capacity(const hnt_shape_t& s);  // bits

// The two parts, each in ascending capacity.
const hnt_shape_t* hnt_size_table_main(uint64_t& rows);
const hnt_shape_t* hnt_size_table_ext(uint64_t& rows);

// Over one part, from its first row up to and including the first that holds length_bits (or to its
// end), the largest element in bits (32n).
uint64_t hnt_table_max_element_bits(uint64_t length_bits, bool use_ext);
// The larger of the two parts' values.
uint64_t hnt_max_element_bits(uint64_t length_bits);
