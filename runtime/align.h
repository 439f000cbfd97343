#pragma once
// Byte sizes of work-buffer layouts, rounded up to the start of the next piece.

#include <cstdint>

namespace nb {

// To the build's alignment unit (16 or 32 bytes): the in-memory layouts of the swap-mode Newton iterations
// and products.
uint64_t align_up(uint64_t bytes);

// To 32 bytes in every build: the swap-mode series leaves' layouts, their memory estimates and the stress
// test's plan, whose sizes must not change with the build's alignment.
inline constexpr uint64_t round32(uint64_t bytes) { return (bytes + 31) & ~uint64_t(31); }

}  // namespace nb
