#pragma once
// Shared test helpers: tables for every prime set, random operands and a schoolbook reference product.

#include <cstdint>
#include <random>
#include <vector>

#include "vst/vst_transform.h"

namespace vst_test {

// Tables of all 24 sets (built once per test program).
const TwiddleTables& all_tables();
std::vector<uint32_t> random_words(std::mt19937_64& rng, uint64_t n);
std::vector<uint32_t> schoolbook(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
vst_length_t row(int64_t k, int64_t odd, int64_t L);

// Scratch of 32-byte alignment.
struct Buffer {
    std::vector<uint64_t> words;
    explicit Buffer(uint64_t bytes) : words(bytes / 8 + 8) {}
    void* data() {
        uintptr_t p = reinterpret_cast<uintptr_t>(words.data());
        return reinterpret_cast<void*>((p + 31) & ~uintptr_t(31));
    }
};

}  // namespace vst_test
