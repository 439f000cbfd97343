// Work-buffer layout sizes: align_up follows the build's alignment unit, round32 does not.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/align.h"
#include "runtime/build_values.h"
#include "runtime/test_support/test_build.h"

namespace {

struct AlignCase {
    uint64_t bytes, to16, to32;  // rounded to 16 and to 32 bytes
};
// Lies above 32 bits, so a rounding that cut its mask or result to 32 bits would fail the last
// row.
constexpr uint64_t kBig = uint64_t(1) << 40;
constexpr AlignCase kCases[] = {
    {0, 0, 0},   {1, 16, 32},  {15, 16, 32}, {16, 16, 32},       {17, 32, 32},
    {31, 32, 32}, {32, 32, 32}, {33, 48, 64}, {kBig + 1, kBig + 16, kBig + 32},
};

// Checked while compiling; a round32 that lost its constexpr would stop the build here.
static_assert(nb::round32(33) == 64, "round32 is usable in constant expressions");

TEST(Align, AlignUpFollowsTheBuildAndRound32DoesNot) {
    for (const nb::BuildId id : {nb::BuildId::SSE3, nb::BuildId::SSE41, nb::BuildId::AVX, nb::BuildId::XOP,
                                 nb::BuildId::AVX2}) {
        // Lives for one pass of the loop, so the build in force before is back ahead of the next
        // one.
        nb::test::ScopedBuild build(id);
        const uint32_t unit = nb::this_build().alignment;
        // The choice below takes whatever is not 16 to be 32, so other units must be ruled out
        // first.
        ASSERT_TRUE(unit == 16 || unit == 32) << nb::this_build().name;
        for (const AlignCase& c : kCases) {
            SCOPED_TRACE(testing::Message() << nb::this_build().name << ", " << c.bytes << " bytes");
            EXPECT_EQ(nb::align_up(c.bytes), unit == 16 ? c.to16 : c.to32);
            EXPECT_EQ(nb::round32(c.bytes), c.to32);
        }
    }
}

}  // namespace
