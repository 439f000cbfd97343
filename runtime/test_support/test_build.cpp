#include "runtime/test_support/test_build.h"

namespace nb {
namespace {
BuildId g_test_build = BuildId::AVX2;
}

BuildId this_build_id() { return g_test_build; }

namespace test {
void set_build(BuildId id) { g_test_build = id; }
ScopedBuild::ScopedBuild(BuildId id) : saved_(g_test_build) { g_test_build = id; }
ScopedBuild::~ScopedBuild() { g_test_build = saved_; }
}  // namespace test
}  // namespace nb
