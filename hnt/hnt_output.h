#pragma once
// The output step of one element of an inverse transform: divide by 2^k, check that the coefficient
// fits n - 1 words, and add it with its predecessor's carried part into the product window.
//
// Element i's coefficient c[i] starts at product word pos = i·d. After its step, the first n - d words
// of the element's own buffer hold its carried part H[i] = (c[i] + H[i-1]) >> 32d, which the next
// element (or hnt_join_seams) adds. Words below the window start S are dropped before anything is
// added, so a window that starts inside the product may be short by the carry out of the words below
// it, and by exactly the same amount however the elements were split between threads.

#include <cstdint>

#include "hnt/hnt_gather.h"

// delta: words from the element's buffer back to its predecessor's (0: none). u: a scratch element.
// Returns 1 when the coefficient does not fit (nothing written), else 0.
uint32_t hnt_out_element(const hnt_output_t& out, uint32_t* x, uint64_t i, uint64_t delta, uint32_t* u);

// The window and shape an out-of-core inverse writes through, one element after the other.
struct hnt_buffered_output_t {
    uint64_t S, E;  // product words [S, E)
    uint64_t d;
    uint32_t k;
    uint64_t n;
};

// The same step with the carried part kept in one carry buffer of n - d words; dst receives all d
// words of the element (no window clipping).
uint32_t hnt_out_element_buffered(const hnt_buffered_output_t& out, uint32_t* dst, const uint32_t* x,
                                  uint32_t* carry, uint64_t i, uint32_t* u);
