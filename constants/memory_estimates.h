#pragma once
// Memory estimates: the largest need of any step of a computation, each step measured with the sizing
// functions its driver uses, so that the working heap can be reserved in one piece beforehand.
#include <cstdint>

class nb_BSS;

// bytes = max(bytes, 8(w + m) + conversion, 8w + verification) with m = dec/19 + 3 radix words;
// "Internal Error: Maximum Size Exceeded" (bytes unchanged) when a sizing cannot serve the size.
const char* estimate_output_memory_B(uint64_t w, uint64_t dec, uint64_t threads, uint64_t& bytes);

// One partitioned series evaluation followed by its division.
uint64_t estimate_series_memory_B(const nb_BSS& series, uint64_t p, uint64_t threads);

// The in-memory need of Pi (index 0, 1 and their reduced-memory forms 2, 3), output included.
uint64_t estimate_pi_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads);
