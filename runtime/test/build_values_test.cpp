/*
 * Pins down the fixed values of the builds and the link between a build and its kernel set. The
 * first two tests compare tables with literal names, while the last two derive their expectation
 * from the processor the test runs on, using the program's own can_run checks. They therefore pass
 * on old and new processors alike, with different expected values.
 */
#include "runtime/build_values.h"
#include "runtime/cpu_features.h"
#include "runtime/kernel_table.h"
#include "runtime/test_support/test_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct BuildRow {
    nb::BuildId id;
    const char* name;
    unsigned alignment;
};

TEST(BuildValues, NamesAndAlignmentOfEveryBuild) {
    const BuildRow rows[] = {
        {nb::BuildId::SSE3, "x64 SSE3 ~ Telvara", 16},  {nb::BuildId::SSE41, "x64 SSE4.1 ~ Orvane", 16},
        {nb::BuildId::AVX, "x64 AVX ~ Marisk", 32},     {nb::BuildId::XOP, "x64 XOP ~ Dovrel", 32},
        {nb::BuildId::AVX2, "x64 AVX2 ~ Zephro", 32},
    };
    for (const BuildRow& r : rows) {
        const nb::BuildValues& v = nb::build_values(r.id);
        // A row stored under the wrong id would hand out another build's values, so the id is
        // checked along with the name.
        EXPECT_EQ(v.id, r.id);
        EXPECT_STREQ(v.name, r.name);
        EXPECT_EQ(v.alignment, r.alignment) << r.name;
    }
}

// The sets share one function name in separate namespaces; the level string proves that each
// namespace returns its own table.
TEST(KernelTable, EveryLevelIsLinkedUnderItsOwnName) {
    EXPECT_STREQ(nb::k_sse3::kernel_table().level, "sse3");
    EXPECT_STREQ(nb::k_sse41::kernel_table().level, "sse41");
    EXPECT_STREQ(nb::k_avx::kernel_table().level, "avx");
    EXPECT_STREQ(nb::k_xop::kernel_table().level, "xop");
    EXPECT_STREQ(nb::k_avx2::kernel_table().level, "avx2");
    EXPECT_STREQ(nb::k_xopemu::kernel_table().level, "xopemu");
}

// Until a test chooses, a test program runs as the fastest build that computes here, with that build's own
// kernels; ScopedBuild switches the build values and the kernels together and puts both back.
TEST(KernelTable, TestsRunAsABuildWithItsOwnKernels) {
    cpu_features_t f{};
    detect_cpu_features(f);
    const bool avx2 = can_run_x64_avx2(f), xop = can_run_x64_xop(f), avx = can_run_x64_avx(f);
    // A processor with AVX but without AVX2 runs as the XOP build, and its kernels are then the
    // real ones or the xopemu ones. Without AVX the choice falls to SSE3, even where SSE4.1 would
    // run.
    const nb::BuildId first = avx2 ? nb::BuildId::AVX2 : (xop || avx) ? nb::BuildId::XOP : nb::BuildId::SSE3;
    const char* first_set = avx2 ? "avx2" : xop ? "xop" : avx ? "xopemu" : "sse3";
    EXPECT_EQ(nb::this_build_id(), first);
    EXPECT_STREQ(nb::this_kernels().level, first_set);
    {
        nb::test::ScopedBuild sse3(nb::BuildId::SSE3);
        EXPECT_EQ(nb::this_build_id(), nb::BuildId::SSE3);
        EXPECT_STREQ(nb::this_kernels().level, "sse3");
        // The XOP build can be chosen with AVX alone, since xopemu stands in where XOP is lacking.
        if (avx) {
            nb::test::ScopedBuild x(nb::BuildId::XOP);
            EXPECT_STREQ(nb::this_kernels().level, xop ? "xop" : "xopemu");
        }
        // The inner scope must put back what it found, which is the SSE3 choice of the outer scope
        // and not the initial build.
        EXPECT_STREQ(nb::this_kernels().level, "sse3");
    }
    EXPECT_EQ(nb::this_build_id(), first);
    EXPECT_STREQ(nb::this_kernels().level, first_set);
}

// The kernel sets a test may run are those the program's own checks let run here; xopemu needs AVX.
TEST(KernelTable, TheRunnableSetsFollowTheProgramsChecks) {
    cpu_features_t f{};
    detect_cpu_features(f);
    // The vectors are compared element by element, so the order of these pushes is part of the
    // expectation: xopemu comes straight after avx, and xop last.
    std::vector<std::string> want;
    if (can_run_x64_sse3(f)) want.push_back("sse3");
    if (can_run_x64_sse41(f)) want.push_back("sse41");
    if (can_run_x64_avx(f)) want.push_back("avx");
    if (can_run_x64_avx(f)) want.push_back("xopemu");
    if (can_run_x64_avx2(f)) want.push_back("avx2");
    if (can_run_x64_xop(f)) want.push_back("xop");
    std::vector<std::string> got;
    for (const nb::KernelTable* t : nb::test::runnable_tables()) got.push_back(t->level);
    EXPECT_EQ(got, want);
}

}  // namespace
