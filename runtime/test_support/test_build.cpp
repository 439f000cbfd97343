/*
 * Answers this_build_id and this_kernels for tests, so that a test decides which build and kernel
 * set the code under test sees. Each answer comes from its own override once one is set, and until
 * then from a default chosen once from the processor's features. The scoped types and LevelTest
 * save the current answers and put them back at their end, so nested scopes must end in reverse
 * order.
 */
#include "runtime/test_support/test_build.h"

#include <cstdlib>

#include "runtime/cpu_features.h"

namespace nb {
namespace {

const cpu_features_t& features() {
    static const cpu_features_t f = [] {
        cpu_features_t c{};
        detect_cpu_features(c);
        return c;
    }();
    return f;
}

bool runs_sse3() { return can_run_x64_sse3(features()); }
bool runs_sse41() { return can_run_x64_sse41(features()); }
bool runs_avx() { return can_run_x64_avx(features()); }
bool runs_xop() { return can_run_x64_xop(features()); }
bool runs_avx2() { return can_run_x64_avx2(features()); }

struct Default {
    BuildId build;
    const KernelTable* kernels;
};
// The build this processor would run among those that compute here, with its own kernel set.
const Default& default_run() {
    static const Default d = [] {
        // The order is the preference. A processor with AVX but neither AVX2 nor XOP gets the XOP
        // build here, with the xopemu kernels that own_kernels falls back to.
        for (BuildId id : {BuildId::AVX2, BuildId::XOP})
            if (const KernelTable* k = test::own_kernels(id)) return Default{id, k};
        return Default{BuildId::SSE3, &k_sse3::kernel_table()};
    }();
    return d;
}

// Says whether g_test_build counts; the kernel pointer needs no such flag, as null means not set.
bool g_build_set = false;
BuildId g_test_build = BuildId::SSE3;
const KernelTable* g_test_kernels = nullptr;

}  // namespace

BuildId this_build_id() { return g_build_set ? g_test_build : default_run().build; }
const KernelTable& this_kernels() { return g_test_kernels ? *g_test_kernels : *default_run().kernels; }

namespace test {

const std::vector<KernelLevel>& kernel_levels() {
    static const std::vector<KernelLevel> levels = [] {
        std::vector<KernelLevel> v = {
            {"sse3", k_sse3::kernel_table, runs_sse3, BuildId::SSE3},
            {"sse41", k_sse41::kernel_table, runs_sse41, BuildId::SSE41},
            {"avx", k_avx::kernel_table, runs_avx, BuildId::AVX},
            {"xopemu", k_xopemu::kernel_table, runs_avx, BuildId::XOP},  // compiled with the AVX set's flags
            {"avx2", k_avx2::kernel_table, runs_avx2, BuildId::AVX2},
        };
        // Listed only where the processor has XOP, while the other levels are always listed and
        // leave it to the caller to ask runs().
        if (runs_xop()) v.push_back({"xop", k_xop::kernel_table, runs_xop, BuildId::XOP});
        return v;
    }();
    return levels;
}

bool runs_here(const KernelTable& table) {
    // Tables are told apart by address, so a copy of a table matches no level.
    for (const KernelLevel& l : kernel_levels())
        if (&l.table() == &table) return l.runs();
    return &table == &k_xop::kernel_table() && runs_xop();
}

std::vector<const KernelTable*> runnable_tables(const std::vector<KernelLevel>& levels) {
    std::vector<const KernelTable*> v;
    for (const KernelLevel& l : levels)
        if (l.runs()) v.push_back(&l.table());
    return v;
}

const KernelTable* own_kernels(BuildId id) {
    switch (id) {
        case BuildId::SSE3: return runs_sse3() ? &k_sse3::kernel_table() : nullptr;
        case BuildId::SSE41: return runs_sse41() ? &k_sse41::kernel_table() : nullptr;
        case BuildId::AVX: return runs_avx() ? &k_avx::kernel_table() : nullptr;
        case BuildId::XOP:
            if (runs_xop()) return &k_xop::kernel_table();
            return runs_avx() ? &k_xopemu::kernel_table() : nullptr;
        case BuildId::AVX2: return runs_avx2() ? &k_avx2::kernel_table() : nullptr;
    }
    return nullptr;
}

void LevelTest::SetUp() {
    if (!GetParam().runs()) GTEST_SKIP() << GetParam().name << " does not run on this processor";
    // Saved before the switch, since this_kernels would afterwards return the new table.
    saved_ = &this_kernels();
    set_kernels(GetParam().table());
}

void LevelTest::TearDown() {
    // Also reached after a skipped SetUp, which returned before saving or switching anything.
    if (saved_ != nullptr) set_kernels(*saved_);
}

std::string level_name(const ::testing::TestParamInfo<KernelLevel>& info) { return info.param.name; }

void set_build(BuildId id) {
    g_build_set = true;
    g_test_build = id;
}
void set_kernels(const KernelTable& table) { g_test_kernels = &table; }

const char* use_fastest_build() {
    // Pins the defaults as overrides, replacing any set before, and returns the level name of the
    // kernels now in use.
    set_build(default_run().build);
    set_kernels(*default_run().kernels);
    return this_kernels().level;
}

ScopedBuild::ScopedBuild(BuildId id) : saved_build_(this_build_id()), saved_kernels_(&this_kernels()) {
    set_build(id);
    // When this processor can run no kernel set of the build, only the build id changes and the
    // current kernels stay.
    if (const KernelTable* k = own_kernels(id)) set_kernels(*k);
}
ScopedBuild::~ScopedBuild() {
    // The saved answer returns as an explicit override: g_build_set stays true even if no build
    // was set before the scope.
    set_build(saved_build_);
    set_kernels(*saved_kernels_);
}

ScopedKernels::ScopedKernels(const KernelTable& table) : saved_(&this_kernels()) { set_kernels(table); }
ScopedKernels::~ScopedKernels() { set_kernels(*saved_); }

int effort() {
    const char* e = std::getenv("NB_TEST_EFFORT");
    // An unset or empty variable means 1; text that is not a number gives 0.
    return e != nullptr && *e != '\0' ? std::atoi(e) : 1;
}

}  // namespace test
}  // namespace nb
