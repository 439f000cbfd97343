#pragma once
// The checksum that closes every validation report. It binds the report text (as 16-bit units) to the
// run's computation and total times: 64 hexadecimal characters in four words, two salted pairs that
// carry the high halves of the digest's check words and, in their low 32 bits, the single-precision
// times. The validator decodes the pairs, hashes the text again and compares.

#include <cstdint>
#include <string>

class ComputeSession;

inline constexpr uint64_t checksum_generator = 0x1b3c5d7e9f21a4c7ULL % 0x1fffffffffffffffULL;
inline constexpr uint64_t checksum_split_mask = 0x0000ffffffffffffULL;  // low 48 bits
inline constexpr uint64_t checksum_whitening_mask = 0x6a09e667bb67ae85ULL;

// x^e modulo 2^61 - 1.
uint64_t m61_pow(uint64_t x, uint64_t e);

// The 64 code characters for the text and times, with salts drawn from rand() after srand(seed).
std::string make_validation_code(const std::wstring& text, double computation_time, double total_time,
                                 unsigned seed);

// Appends "\r\n\r\n", "Checksum:   ", the code and "\r\n"; salts seeded by the calendar time.
void append_validation_checksum(std::wstring& text, const ComputeSession& session);
void append_validation_checksum(std::wstring& text, double computation_time, double total_time);

// True when the code matches the message; the two times carried in the code are returned then.
bool check_validation_code(const std::string& code, const std::wstring& message, float& computation_time,
                           float& total_time);
