#pragma once
// How an operand enters the transform and how the product leaves it.
//
// Operand: cut into pieces of b = input_words 32-bit words, piece i into element i (zero-extended to
// n + 1 words). Product: element i of the inverse, divided by 2^k, is a coefficient of up to n - 1 words
// starting at product word i·d (d = b); neighbours overlap, so each output step adds its predecessor's
// carried high part (the output steps of hnt_passes.h). Where blocks of elements were output
// independently (threads, column splits), hnt_join_seams adds the carried part of each block's last
// element into the first words of the next block.

#include <cstdint>

struct hnt_input_t {
    const uint32_t* words;  // operand, read-only
    uint64_t L;             // operand length in words
    uint64_t b;             // words per element
    uint32_t k;             // levels
    uint64_t n;             // ring words
};

struct hnt_output_t {
    uint32_t* words;  // product word S is words[0]
    uint64_t E;       // window end (exclusive), product words
    uint64_t S;       // window start
    uint64_t d;       // words per element
    uint32_t k;
    uint64_t n;
    uint64_t e;  // element stride: words between consecutive element buffers
};

// Element i of the operand into dst (n + 1 words).
void hnt_gather_element(const hnt_input_t& in, uint32_t* dst, uint64_t i);
// All count elements, element i at dst + i·stride; from the first element that starts at or beyond L
// every word up to dst + count·stride is zero (gaps included). Requires L <= count·b.
void hnt_gather_elements(uint32_t* dst, uint64_t n, uint64_t stride, uint64_t count, const uint32_t* src,
                         uint64_t L, uint64_t b);
// After 2^a blocks of 2^(k-a) consecutive elements were output independently: adds the carried part of
// each block's last element at the first product word of the next block. p is element 0's buffer.
void hnt_join_seams(const hnt_output_t& out, const uint32_t* p, uint32_t a);
