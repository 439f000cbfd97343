#pragma once
// The FFT tests' choice of transform layout: a kernel set this processor runs whose FFT kernels use the
// given layout (4: the AVX2 build's four lanes per chunk; 2: the XOP build's two halves).
#include "fft/fft_kernel_set.h"
#include "runtime/kernel_table.h"
#include "runtime/test_support/test_build.h"

namespace fft_test {

// The first such set, or null where none runs here.
inline const nb::KernelTable* set_with_lanes(int lanes) {
    for (const nb::KernelTable* t : nb::test::runnable_tables(nb::test::levels_with(&nb::KernelTable::fft)))
        if (t->fft->block_lanes == lanes) return t;
    return nullptr;
}

// Selects that set for the life of a scope (nothing changes where none runs here).
class ScopedLanes {
public:
    explicit ScopedLanes(int lanes) : saved_(&nb::this_kernels()), found_(set_with_lanes(lanes)) {
        if (found_ != nullptr) nb::test::set_kernels(*found_);
    }
    ~ScopedLanes() { nb::test::set_kernels(*saved_); }
    ScopedLanes(const ScopedLanes&) = delete;
    ScopedLanes& operator=(const ScopedLanes&) = delete;
    bool found() const { return found_ != nullptr; }

private:
    const nb::KernelTable* saved_;
    const nb::KernelTable* found_;
};

}  // namespace fft_test
