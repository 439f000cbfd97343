#pragma once
// Scalar forms of the layer's integer operations, so one kernel template serves 64-bit general
// registers and vectors alike.

#include <cstdint>
#include <cstring>

namespace nb::NB_KERNEL_NS::simd {

template <int N>
inline uint64_t shl(uint64_t x) {
    static_assert(N >= 0 && N < 64);
    return x << N;
}
template <int N>
inline uint64_t shr(uint64_t x) {
    static_assert(N >= 0 && N < 64);
    return x >> N;
}

// 64-bit little-endian word at any address (operands are arrays of 32-bit words).
inline uint64_t load_u64(const void* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}
inline void store_u64(void* p, uint64_t x) { std::memcpy(p, &x, 8); }

}  // namespace nb::NB_KERNEL_NS::simd
