// The settings screen of Test Swap Multiply.
#include "runtime/console.h"
#include "runtime/sysinfo.h"
#include "runtime/text_format.h"
#include "testers/swap_mul_test.h"

namespace {

// The start line and the memory warnings; false when the test cannot start.
bool print_start_row(uint64_t needed) {
    Console::print("  0     ", ' ');
    // From 2^63 bytes upwards the result is false, and menu() then raises its lowest option to 1
    // so that 0 cannot be chosen.
    if (needed >= (uint64_t(1) << 63)) {
        Console::println("Cannot Start: 64-bit is required to use more than 2GB of memory.", 'R');
        Console::apply_color('w');
        return false;
    }
    Console::println("Start Computation!", ' ');
    // Whatever this warns about, the result stays true: a shortage does not stop the user from
    // starting.
    print_memory_shortage_line(needed);
    Console::apply_color('w');
    return true;
}

}  // namespace

// Draws one page from settings already computed and changes none of them. menu() calls it again on
// each turn, so a changed setting shows together with the sizes derived from it.
bool swap_mul_test_settings_screen(const SwapMulTestSettings& s) {
    Console::println("Current Settings: (select option # to change setting)\n", 'w');
    if (s.type == 0) Console::println_label_value_padded(28, "  1     Test Type:", "Square (N x N -> 2N)", 'Y');
    if (s.type == 1) Console::println_label_value_padded(28, "  1     Test Type:", "Multiply (N x N -> 2N)", 'Y');
    Console::print("\n", ' ');
    Console::println_label_value_padded(28, "  2     Decimal Digits:", format_u64_grouped(s.digits), 'G');
    // No option number here: the words follow from the digits in set_digits().
    Console::println_label_value_padded(28, "        Internal Words:", format_u64_grouped(s.words), 'G');
    Console::print("\n", ' ');
    Console::print_label_value_padded(28, "  3     Multi-Threading:", format_u64_grouped(s.threads), 'T');
    Console::println(s.threads == 1 ? " thread" : " threads", 'T');
    Console::print("\n", ' ');
    Console::println_label_value_padded(8, "  4", "View Swap Configuration", 'g');
    Console::println_label_value_padded(8, "  5", "Change Swap Configuration", 'g');
    Console::print("\n", ' ');
    Console::print_label_value_padded(28, "  6     Min I/O Size", format_u64_bytes(s.minIO), 'G');
    Console::print("  per smallest unit. ( ", 'w');
    // This is the size update_sizes() hands to the transform planner.
    Console::print(format_u64_bytes(s.raid.minIO_logical), 'P');
    Console::println(" global )\n", 'w');
    // May exceed the limit the user typed, since update_sizes() raises it to what the plan needs.
    Console::println_label_value_padded(28, "  7     Memory Needed", format_u64_bytes(s.memory_cap), 'Y');
    Console::println_label_value_padded(28, "        Disk Needed", format_u64_bytes(s.disk_needed), 'Y');
    Console::print("\n\n", ' ');
    return print_start_row(s.memory_cap);
}
