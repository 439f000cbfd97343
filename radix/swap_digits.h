#pragma once
// Digit ranges of a converted result held in a swap file (radix-10^19 words, the first digit after the
// point the top digit of fraction word 1, at position -1).

#include <cstdint>

class SwapFloat;

// Digits [s, s + c) after the point (0-based) as raw values into out; scratch holds (c + 37) / 19 words.
void extract_digits_dec(const SwapFloat& r, uint64_t s, uint64_t c, char* out, uint64_t* scratch);
