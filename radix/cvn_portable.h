#pragma once
// The portable digit conversion kernels of the SSE3 build: plain 64-bit integer code that every x86-64
// processor runs, serving the roles the SSE4.1 kernels serve in the other builds, with the same results.
//
// Digit values are bytes 0 … 9 (decimal) or 0 … 15 (hexadecimal); characters "0" … "9", "a" … "f".
// A decimal word is below 10^19 (19 digits), a decimal half-word below 10^9 (9 digits); a 64-bit
// hexadecimal word has 16 digits, a 32-bit one 8. Within a word the most significant digit comes first.
// Each kernel writes exactly count × (digits per word) bytes or count words; count 0 writes nothing.
//
// Forward kernels keep the word order (word i at position i, as in a compressed digit file); the cdi
// kernels take words least significant first and write one digit string, most significant first.

#include <cstdint>

// 19 digit values per word (digit group i → word i).
void CVN_raw_to_u64_dec_SSE2(uint64_t* words, const char* digits, uint64_t count);

void CVN_u64_to_raw_hex_Default(char* digits, const uint64_t* words, uint64_t count);
void CVN_u64_to_raw_dec_Default(char* digits, const uint64_t* words, uint64_t count);
void CVN_u64_to_str_hex_Default(char* chars, const uint64_t* words, uint64_t count);
void CVN_u64_to_str_dec_Default(char* chars, const uint64_t* words, uint64_t count);

void CVN_cdi_to_raw_hex32_Default(char* digits, const uint32_t* words, uint64_t count);
void CVN_cdi_to_raw_hex_Default(char* digits, const uint64_t* words, uint64_t count);
void CVN_cdi_to_raw_dec32_Default(char* digits, const uint32_t* words, uint64_t count);
void CVN_cdi_to_raw_dec_Default(char* digits, const uint64_t* words, uint64_t count);
