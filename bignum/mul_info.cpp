// Module lines of the product kernels on the compilation-options screen.
#include "bignum/karatsuba.h"
#include "bignum/mul1.h"
#include "runtime/console.h"
#include "runtime/label_lines.h"

// Only the c64i umul value is read from the running build; the other values are fixed text and
// have to be edited here when a kernel they name changes.
void print_info_MULB() {
    Console::println_label16_value("MULB_ci", "x64 Native", 'G');
    Console::println_label_value_padded(28, "    nmi_MULB_c32i_umul", "Default", 'w');
    Console::println_label_value_padded(28, "    nmi_MULB_c64i_umul", nb::this_build().mul.umul_c64i, 'G');
    Console::println_label_value_padded(28, "    nmb_MULB_c64i_sqrB", "nmh_MULB_c64i_v0_sqrB_Default_mul64_u0", 'G');
    Console::println_label_value_padded(28, "    nmb_MULB_c64i_elmB", "nmh_MULB_c64i_v0_elmB_Default_mul64_u0", 'G');
    Console::println_label_value_padded(28, "    nmb_MULB_c64i_mulB", "nmh_MULB_c64i_v0_mulB_Default_mul64_u0", 'G');
    Console::println_label_value_padded(28, "    nmb_MULB_c64i_sqr", "nmh_MULB_c64i_v0_sqrK_Default_u0", 'G');
    Console::println_label_value_padded(28, "    nmb_MULB_c64i_elm", "nmh_MULB_c64i_v0_elmK_Default_u0", 'G');
    Console::println_label_value_padded(28, "    nmb_MULB_c64i_mul", "nmh_MULB_c64i_v0_mulK_Default_u0", 'G');
    Console::print("\n", ' ');
}

// Both values are literals, so the text is the same in each build, whichever kernel Mul1_c64i is
// dispatched to. Unlike print_info_MULB, it does not end with a blank line.
void print_info_Mul1() {
    Console::println_label16_value("Mul1 c32i", "64-bit Accumulator", 'w');
    Console::println_label16_value("Mul1 c64i", "Default", 'G');
}
