#pragma once
// Words in swap files for the tests of streaming passes and swap numbers, and residues modulo 2^61-1
// computed here with 128-bit remainders, independently of the program's hash helpers.

#include <cstdint>
#include <random>
#include <vector>

#include "storage/swap_space.h"

namespace swap_test {

using Words = std::vector<uint64_t>;
constexpr uint64_t kM61 = (uint64_t(1) << 61) - 1;

template <typename Word = uint64_t>
std::vector<Word> read_file(SwapFile& f, uint64_t offset, uint64_t n) {
    std::vector<Word> w(n);
    if (n) f.read(offset, n * sizeof(Word), w.data());
    return w;
}

template <typename Word>
void write_file(SwapFile& f, uint64_t offset, const std::vector<Word>& w) {
    if (!w.empty()) f.write(offset, w.size() * sizeof(Word), w.data());
}

// Horner from the top word down: h = h * radix + word, continuing from `start`.
template <typename Word>
uint64_t residue(const std::vector<Word>& w, unsigned __int128 radix, uint64_t start = 0) {
    unsigned __int128 h = start;
    const unsigned __int128 r = radix % kM61;
    for (size_t i = w.size(); i-- > 0;) h = (h * r + w[i] % kM61) % kM61;
    return static_cast<uint64_t>(h);
}
inline unsigned __int128 radix64() { return static_cast<unsigned __int128>(1) << 64; }

// Random words; with `runs`, long stretches of zero and all-ones words that carries and borrows cross.
template <typename Word = uint64_t>
std::vector<Word> random_words(std::mt19937_64& rng, uint64_t n, bool runs = false) {
    std::vector<Word> w(n);
    for (uint64_t i = 0; i < n; i++) {
        w[i] = static_cast<Word>(rng());
        if (runs && rng() % 3 == 0) w[i] = (rng() & 1) ? Word(0) : static_cast<Word>(~Word(0));
    }
    return w;
}

}  // namespace swap_test
