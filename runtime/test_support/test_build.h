#pragma once
// Lets a test run shared code as any of the five builds with the kernel set that goes with it, or with any
// kernel set this processor runs. Test programs link every kernel set (nb::k_sse3 ... nb::k_avx2,
// nb::k_xopemu); a set's table has null entries for the modules the program does not link or that have no
// kernels at that set.
//
// Until a test chooses, a test program runs as the build this processor would run among those that compute
// here, with that build's own kernel set: AVX2 where the processor runs it, else XOP (its own set on an XOP
// processor, the xopemu stand-in elsewhere where AVX runs), else SSE3.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/build_values.h"
#include "runtime/kernel_table.h"

namespace nb::test {

// One kernel set of the test programs.
struct KernelLevel {
    const char* name;                // "sse3", "sse41", "avx", "xopemu", "avx2", "xop"
    const KernelTable& (*table)();
    bool (*runs)();                  // this processor runs it (the program's own can_run_x64_* checks)
    BuildId build;                   // the build whose kernels these are (xopemu: XOP)
};

// sse3, sse41, avx, xopemu and avx2, and the real XOP set where this processor runs it. A set the processor
// does not run stays in the list so that a suite shows it as skipped; the XOP set only ever runs on XOP
// processors, where the stand-in is its test elsewhere.
const std::vector<KernelLevel>& kernel_levels();
// Those whose table has a module's kernels, e.g. levels_with(&KernelTable::fft).
template <class Entry>
std::vector<KernelLevel> levels_with(Entry KernelTable::*entry) {
    std::vector<KernelLevel> v;
    for (const KernelLevel& l : kernel_levels())
        if (l.table().*entry != nullptr) v.push_back(l);
    return v;
}
// Whether this processor runs a kernel set.
bool runs_here(const KernelTable& table);
// The tables of the sets in a list that this processor runs.
std::vector<const KernelTable*> runnable_tables(const std::vector<KernelLevel>& levels = kernel_levels());
// The kernel set that goes with a build here: its own where this processor runs it, xopemu for the XOP
// build where AVX runs, else null.
const KernelTable* own_kernels(BuildId id);

// A suite over kernel sets: TEST_P bodies run once per set with that set in force (a set this processor
// does not run is skipped); instantiate with NB_INSTANTIATE_PER_LEVEL(Suite, entry).
class LevelTest : public ::testing::TestWithParam<KernelLevel> {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    const KernelTable* saved_ = nullptr;
};
std::string level_name(const ::testing::TestParamInfo<KernelLevel>& info);
#define NB_INSTANTIATE_PER_LEVEL(suite, entry)                                                              \
    INSTANTIATE_TEST_SUITE_P(Levels, suite, ::testing::ValuesIn(::nb::test::levels_with(&::nb::KernelTable::entry)), \
                             ::nb::test::level_name)

void set_build(BuildId id);
void set_kernels(const KernelTable& table);
// Runs as the default build above with its kernel set (for the benchmarks); returns the set's name.
const char* use_fastest_build();

// Sets the build values and the build's kernel set (own_kernels; the kernels stay as they are where no set
// of that build runs here) for the life of a scope.
class ScopedBuild {
public:
    explicit ScopedBuild(BuildId id);
    ~ScopedBuild();
    ScopedBuild(const ScopedBuild&) = delete;
    ScopedBuild& operator=(const ScopedBuild&) = delete;

private:
    BuildId saved_build_;
    const KernelTable* saved_kernels_;
};

// Sets a kernel set for the life of a scope.
class ScopedKernels {
public:
    explicit ScopedKernels(const KernelTable& table);
    ~ScopedKernels();
    ScopedKernels(const ScopedKernels&) = delete;
    ScopedKernels& operator=(const ScopedKernels&) = delete;

private:
    const KernelTable* saved_;
};

// NB_TEST_EFFORT from the environment: 1 (the default) for the test command, 2 adds the largest cases
// (products of millions of words, the longest exact FFT rows), which take minutes.
int effort();

}  // namespace nb::test
