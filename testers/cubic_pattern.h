#pragma once
// The fixed operand of the testers and timing tools: word i is d^3 * 2760727302517 + 2760730175003 with
// d = i + 2760733047673, everything modulo the word size (32-bit words take each constant modulo 2^32).
// Fixed data, so a size and thread count that failed once can be run again on the same operand.

#include <cstdint>

inline constexpr uint64_t kCubicOffset = 2760733047673ull;
inline constexpr uint64_t kCubicScale = 2760727302517ull;
inline constexpr uint64_t kCubicAdd = 2760730175003ull;

template <typename Word>
constexpr Word cubic_pattern_word(uint64_t index) {
    const Word d = Word(index + kCubicOffset);
    return Word(d * d * Word(kCubicScale) * d + Word(kCubicAdd));
}

// out[j] = the pattern word of index first + j.
template <typename Word>
void fill_cubic_pattern(Word* out, uint64_t count, uint64_t first) {
    for (uint64_t j = 0; j < count; ++j) out[j] = cubic_pattern_word<Word>(first + j);
}
