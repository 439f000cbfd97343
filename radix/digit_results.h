#pragma once
// What the output stage leaves for the report: the hexadecimal step fills hex_counts, the decimal step
// the rest. The session owns the record; the stage fills it in place.

#include <cstdint>

struct DigitResults {
    uint64_t last_digits_start = 0;
    char last_digits[101] = {};
    uint64_t dec_counts[10] = {};
    uint64_t hex_counts[16] = {};
    uint64_t binary_hash = 0;
};
