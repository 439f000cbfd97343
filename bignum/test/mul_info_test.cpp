// Module lines of the product kernels on the compilation-options screen, per build: the exact bytes,
// colour escapes included.
#include <gtest/gtest.h>

#include <string>

#include "bignum/karatsuba.h"
#include "bignum/mul1.h"
#include "runtime/console.h"
#include "runtime/test_support/test_build.h"

namespace {

// Bold white is the resting colour: line() opens and closes with it, so a coloured value never
// bleeds into the text after it.
const std::string kW = "\033[01;37m";
const std::string kG = "\033[01;32m";

// A label padded to `width` columns (the last one blank), the value in its colour, back to white.
std::string line(const std::string& label, unsigned width, const std::string& color, const std::string& value) {
    // Cutting to width - 1 before padding guarantees a blank between label and value. "Mul1 c32i"
    // has 9 characters, so at width 16 it gets 7 blanks; a label of 20 characters would keep 15
    // and get one.
    std::string padded = label.substr(0, width - 1);
    padded.resize(width, ' ');
    return kW + padded + color + value + kW + "\n";
}

// Only the umul row depends on the argument; the other rows are expected to be the same in all
// five builds. The final newline adds a blank line that closes the block.
std::string mulb_lines(const std::string& umul) {
    return line("MULB_ci", 16, kG, "x64 Native") + line("    nmi_MULB_c32i_umul", 28, kW, "Default") +
           line("    nmi_MULB_c64i_umul", 28, kG, umul) +
           line("    nmb_MULB_c64i_sqrB", 28, kG, "nmh_MULB_c64i_v0_sqrB_Default_mul64_u0") +
           line("    nmb_MULB_c64i_elmB", 28, kG, "nmh_MULB_c64i_v0_elmB_Default_mul64_u0") +
           line("    nmb_MULB_c64i_mulB", 28, kG, "nmh_MULB_c64i_v0_mulB_Default_mul64_u0") +
           line("    nmb_MULB_c64i_sqr", 28, kG, "nmh_MULB_c64i_v0_sqrK_Default_u0") +
           line("    nmb_MULB_c64i_elm", 28, kG, "nmh_MULB_c64i_v0_elmK_Default_u0") +
           line("    nmb_MULB_c64i_mul", 28, kG, "nmh_MULB_c64i_v0_mulK_Default_u0") + "\n";
}

}  // namespace

TEST(MulInfo, KaratsubaLinesNameTheWordMultiplyOfEachBuild) {
    struct Row {
        nb::BuildId build;
        const char* umul;
    };
    const Row rows[] = {
        {nb::BuildId::AVX2, "BMI2/MULX + GCC Inline Assembly"}, {nb::BuildId::XOP, "GCC Inline Assembly"},
        {nb::BuildId::AVX, "GCC Inline Assembly"},              {nb::BuildId::SSE41, "GCC Inline Assembly"},
        {nb::BuildId::SSE3, "GCC Inline Assembly"},
    };
    for (const Row& r : rows) {
        // The build is selected before printing because the expected umul text depends on it. Both
        // guards last for one iteration, so each row is compared with its own output only.
        nb::test::ScopedBuild build(r.build);
        Console::ScopedCapture cap;
        print_info_MULB();
        EXPECT_EQ(cap.text(), mulb_lines(r.umul)) << r.umul;
    }
}

TEST(MulInfo, SchoolbookLines) {
    Console::ScopedCapture cap;
    // No build is selected here, so these lines are expected under whichever build is in force.
    print_info_Mul1();
    EXPECT_EQ(cap.text(), line("Mul1 c32i", 16, kW, "64-bit Accumulator") + line("Mul1 c64i", 16, kG, "Default"));
}
