#pragma once
// Shared by the kernel tests: the levels this processor can run, and the element order of a
// forward-transformed block.

#include <cstdint>

#include "runtime/kernel_table.h"

namespace vst_kernel_test {

struct Level {
    const char* name;
    const nb::KernelTable& (*table)();
    bool (*runs)();
};
inline bool always() { return true; }
inline bool has_sse41() { return __builtin_cpu_supports("sse4.1"); }
inline bool has_avx() { return __builtin_cpu_supports("avx"); }
inline bool has_avx2_fma() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
inline const Level kLevels[] = {
    {"sse3", nb::k_sse3::kernel_table, always},   {"sse41", nb::k_sse41::kernel_table, has_sse41},
    {"avx", nb::k_avx::kernel_table, has_avx},    {"xopemu", nb::k_xopemu::kernel_table, has_avx},
    {"avx2", nb::k_avx2::kernel_table, has_avx2_fma},
};

inline uint64_t rev(uint64_t x, uint64_t bits) {
    uint64_t r = 0;
    for (uint64_t i = 0; i < bits; ++i) r |= ((x >> i) & 1) << (bits - 1 - i);
    return r;
}

// The transform index that element t of a forward-transformed block holds.
inline uint64_t fwd_index(uint64_t t, uint64_t odd, uint64_t s) {
    const uint64_t i = t / 8, a = (t / 4) & 1, b = (t / 2) & 1, e = t & 1;
    const uint64_t v = 2 * i + b, sigma = v / odd, k1 = v % odd;
    return ((k1 + odd * (2 * a + e)) << (s - 2)) + rev(sigma, s - 2);
}

}  // namespace vst_kernel_test
