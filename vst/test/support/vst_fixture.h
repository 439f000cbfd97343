#pragma once
// Shared test helpers: tables for every prime set, random operands and a schoolbook reference product.

#include <cstdint>
#include <random>
#include <vector>

#include "vst/vst_transform.h"

namespace vst_test {

// Tables of the set (k, odd) with the level count the program gives it, built on first use (one set,
// so that each test program pays only for the sets it uses).
const TwiddleTables& tables_for(int k, int odd);
std::vector<uint32_t> random_words(std::mt19937_64& rng, uint64_t n);
std::vector<uint32_t> schoolbook(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
vst_length_t row(int64_t k, int64_t odd, int64_t L);

// Independent reference for lengths beyond schoolbook: the floating-point FFT product.
std::vector<uint32_t> fft_product(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
// x mod 2^61 - 1, x read as little-endian 32-bit words.
uint64_t m61_of(const uint32_t* x, uint64_t n);
// A + B reduced modulo 2^(32m) - 1 (cyclic) or 2^(32m) + 1 (negacyclic: m words and the flag of 2^(32m)).
std::vector<uint32_t> reduce_cyclic(const std::vector<uint32_t>& p, uint64_t m);
std::vector<uint32_t> reduce_negacyclic(const std::vector<uint32_t>& p, uint64_t m, uint32_t& top);

// Scratch of 32-byte alignment.
struct Buffer {
    std::vector<uint64_t> words;
    explicit Buffer(uint64_t bytes) : words(bytes / 8 + 8) {}
    void* data() {
        uintptr_t p = reinterpret_cast<uintptr_t>(words.data());
        return reinterpret_cast<void*>((p + 31) & ~uintptr_t(31));
    }
};

// Tables of one set built with fewer levels than the program uses, so that rows longer than the level
// count (column passes and sub-rows) appear at lengths a test can afford.
struct ShallowTables {
    Buffer buffer;
    TwiddleTables tables{};
    ShallowTables(int k, int odd, uint64_t levels);
};

}  // namespace vst_test
