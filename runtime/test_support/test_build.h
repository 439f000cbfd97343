#pragma once
// Lets a test run shared code as any of the five builds (values only; kernels are linked separately).
#include "runtime/build_values.h"

namespace nb::test {

void set_build(BuildId id);

// Sets the build for the life of a scope.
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
