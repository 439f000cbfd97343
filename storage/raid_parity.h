#pragma once
// The parity words of RAID 3 groups. A parity word is the NOT of the XOR of the data words, so the XOR
// of one word position over every path of a group, parity included, is all ones. Both kernels walk 64
// bytes (eight words) at a time with eight independent accumulators; `words` is a multiple of 8.

#include <cstddef>
#include <cstdint>

// out[i] = ~(src[0][i] ^ ... ^ src[n-1][i]) for i < words; n >= 1. out may not alias a source.
void parity_xor_not(uint64_t* out, const uint64_t* const* src, std::size_t n, std::size_t words);
// True when the XOR of every word position over the n sources is all ones.
bool parity_all_ones(const uint64_t* const* src, std::size_t n, std::size_t words);
