#include "runtime/build_values.h"
#include "runtime/kernel_table.h"

#include <gtest/gtest.h>

#include <cstring>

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
        EXPECT_EQ(v.id, r.id);
        EXPECT_STREQ(v.name, r.name);
        EXPECT_EQ(v.alignment, r.alignment) << r.name;
    }
}

TEST(KernelTable, EveryLevelIsLinkedUnderItsOwnName) {
    EXPECT_STREQ(nb::k_sse3::kernel_table().level, "sse3");
    EXPECT_STREQ(nb::k_sse41::kernel_table().level, "sse41");
    EXPECT_STREQ(nb::k_avx::kernel_table().level, "avx");
    EXPECT_STREQ(nb::k_xop::kernel_table().level, "xop");
    EXPECT_STREQ(nb::k_avx2::kernel_table().level, "avx2");
    EXPECT_STREQ(nb::k_xopemu::kernel_table().level, "xopemu");
    EXPECT_STREQ(nb::this_kernels().level, "sse3");
}

}  // namespace
