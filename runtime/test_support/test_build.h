#pragma once
// Lets a test run shared code as any of the five builds, and with any kernel set this machine runs.
// Test binaries link every kernel set (nb::k_sse3 ... nb::k_avx2, nb::k_xopemu; the real XOP set is
// linked too but must not be called here).
#include "runtime/build_values.h"
#include "runtime/kernel_table.h"

namespace nb::test {

void set_build(BuildId id);
void set_kernels(const KernelTable& table);
// Runs as the build this processor would run among those that compute here: the AVX2 build with its
// kernel set when the processor has AVX2, FMA3 and BMI2, else the SSE3 build. Returns the set's level.
const char* use_fastest_build();

// Sets the build values for the life of a scope.
class ScopedBuild {
public:
    explicit ScopedBuild(BuildId id);
    ~ScopedBuild();
    ScopedBuild(const ScopedBuild&) = delete;
    ScopedBuild& operator=(const ScopedBuild&) = delete;

private:
    BuildId saved_;
};

}  // namespace nb::test
