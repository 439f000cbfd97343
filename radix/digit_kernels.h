#pragma once
// Digit conversion kernels: moves digits between characters, raw digit values (one byte each) and
// packed 64-bit words. Stateless, allocate nothing, cannot fail; the character-to-value kernels report
// an invalid character through their result (every byte is converted all the same).
//
// Forward words (compressed digit files): 19 decimal or 16 hexadecimal digits per word, the first digit
// most significant. Number words (`cdi`, a converted result): least significant word first, so the digit
// stream starts at the LAST word; each word yields its digits most significant first.
//
// Every decimal kernel is exact for every word below 10^19.

#include <cstdint>
#include <string>

bool CVN_str_to_raw_dec(char* buffer, uint64_t n);
bool CVN_str_to_raw_hex(char* buffer, uint64_t n);
void CVN_raw_to_str_dec(char* buffer, uint64_t n);
void CVN_raw_to_str_hex(char* buffer, uint64_t n);

void CVN_raw_to_u64_dec(uint64_t* words, const char* raw, uint64_t word_count);
void CVN_raw_to_u64_hex(uint64_t* words, const char* raw, uint64_t word_count);
void CVN_u64_to_raw_dec(char* raw, const uint64_t* words, uint64_t word_count);
void CVN_u64_to_str_dec(char* str, const uint64_t* words, uint64_t word_count);
void CVN_u64_to_raw_hex(char* raw, const uint64_t* words, uint64_t word_count);
void CVN_u64_to_str_hex(char* str, const uint64_t* words, uint64_t word_count);

void CVN_cdi_to_raw_dec(char* raw, const uint64_t* words, uint64_t word_count);
void CVN_cdi_to_raw_hex(char* raw, const uint64_t* words, uint64_t word_count);
void CVN_cdi_to_raw_dec32(char* raw, const uint32_t* words, uint64_t word_count);
void CVN_cdi_to_raw_hex32(char* raw, const uint32_t* words, uint64_t word_count);

// In-place kernels and word unpackers as the writers and readers hold them.
using CvnInPlace = void (*)(char*, uint64_t);
using CvnCheck = bool (*)(char*, uint64_t);
using CvnPack = void (*)(uint64_t*, const char*, uint64_t);
using CvnUnpack = void (*)(char*, const uint64_t*, uint64_t);

// First-digits text of a result: the integer part without leading zeros, ".", and min(n, 50) digits.
// `fraction_end` points just past the most significant fraction word (radix 10^19 words, resp. binary).
std::string first_digits_dec(uint64_t n, const uint64_t* fraction_end, uint64_t integer_word);
std::string first_digits_hex(uint64_t n, const uint64_t* fraction_end, uint64_t integer_word);

// Module lines of the compilation-options screen.
void print_info_CVN_u64_forward();
void print_info_CVN_cdi_reverse();

// The 19 decimal digits of one word below 10^19, most significant first (the scalar reference).
void cvn_word_to_raw_dec(char* out, uint64_t word);
