#include "runtime/test_support/test_build.h"

namespace nb {
namespace {
BuildId g_test_build = BuildId::AVX2;
const KernelTable* g_test_kernels = nullptr;
}  // namespace

BuildId this_build_id() { return g_test_build; }

// The SSE3 set runs on every x86-64 machine this program supports.
const KernelTable& this_kernels() { return g_test_kernels ? *g_test_kernels : k_sse3::kernel_table(); }

namespace test {
void set_build(BuildId id) { g_test_build = id; }
void set_kernels(const KernelTable& table) { g_test_kernels = &table; }
const char* use_fastest_build() {
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
    set_build(avx2 ? BuildId::AVX2 : BuildId::SSE3);
    set_kernels(avx2 ? k_avx2::kernel_table() : k_sse3::kernel_table());
    return this_kernels().level;
}
ScopedBuild::ScopedBuild(BuildId id) : saved_(g_test_build) { g_test_build = id; }
ScopedBuild::~ScopedBuild() { g_test_build = saved_; }
}  // namespace test
}  // namespace nb
