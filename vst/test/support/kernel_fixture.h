#pragma once
// Shared by the kernel tests: the kernel sets with VST leaves, a scope that runs one of them (or the scalar
// path), and the element order of a forward-transformed block.

#include <cstdint>
#include <vector>

#include "runtime/kernel_table.h"
#include "runtime/test_support/test_build.h"
#include "vst/vst_passes.h"

namespace vst_kernel_test {

using Level = nb::test::KernelLevel;
// The kernel sets with VST leaves (every set); a test skips those this processor does not run.
inline const std::vector<Level> kLevels = nb::test::levels_with(&nb::KernelTable::vst);

// Runs a body with one level's kernels (or the scalar path, for null) and restores the previous kernels.
class LevelScope {
public:
    explicit LevelScope(const Level* level) : saved_(nb::this_kernels()) {
        vst_force_scalar(level == nullptr);
        if (level) nb::test::set_kernels(level->table());
    }
    ~LevelScope() {
        vst_force_scalar(false);
        nb::test::set_kernels(saved_);
    }
    LevelScope(const LevelScope&) = delete;
    LevelScope& operator=(const LevelScope&) = delete;

private:
    const nb::KernelTable& saved_;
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
