#pragma once
// What differs between the three builds that carry the table-based FFT (SSE3, SSE4.1, AVX); the AVX2
// and XOP builds carry the FFT of fft/ and have no variant here.

#include <cstdint>

#include "runtime/build_values.h"

struct tfft_variant_t {
    const char* tag;    // kernel-set tag of the "FFT" module line
    int lanes;          // doubles per vector = complex points per layout block (2 or 4)
    int lowest_level;   // smallest twiddle level built (a level holds a quarter circle: >= lanes entries)
    int min_odd_k;      // smallest k of the odd factors 3 and 5 in the size tables
    uint64_t cap_bits;  // longest product the tables route here; cap of the shared twiddle reservation
};

// Null for the builds without the table-based FFT.
const tfft_variant_t* tfft_variant(nb::BuildId build);
const tfft_variant_t* tfft_variant();

// The layout lanes of the running build (2 where it carries no table-based FFT: tests may still run one).
int tfft_lanes();

// "FFT" module line of the running build: its kernel-set tag in 'Y'.
void tfft_print_module_info();
