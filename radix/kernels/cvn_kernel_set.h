#pragma once
// The digit conversion kernels of one instruction-set level, reached through nb::this_kernels().cvn.
// Every entry gives exactly the results of the scalar form of the same name in radix/digit_kernels.h.

#include <cstdint>

struct CvnKernelSet {
    bool (*str_to_raw_dec)(char* buffer, uint64_t n);
    bool (*str_to_raw_hex)(char* buffer, uint64_t n);
    void (*raw_to_str_dec)(char* buffer, uint64_t n);
    void (*raw_to_str_hex)(char* buffer, uint64_t n);
    void (*cdi_to_raw_dec)(char* raw, const uint64_t* words, uint64_t word_count);
    void (*raw_to_u64_dec)(uint64_t* words, const char* raw, uint64_t word_count);
    void (*u64_to_raw_dec)(char* raw, const uint64_t* words, uint64_t word_count);
    void (*u64_to_str_dec)(char* str, const uint64_t* words, uint64_t word_count);
    void (*cdi_to_raw_hex)(char* raw, const uint64_t* words, uint64_t word_count);
    void (*raw_to_u64_hex)(uint64_t* words, const char* raw, uint64_t word_count);
    void (*u64_to_raw_hex)(char* raw, const uint64_t* words, uint64_t word_count);
    void (*u64_to_str_hex)(char* str, const uint64_t* words, uint64_t word_count);
};
