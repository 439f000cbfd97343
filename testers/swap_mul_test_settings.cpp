// Test Swap Multiply: defaults, sizing of memory and disk, the notice and the settings menu.
#include <algorithm>
#include <limits>

#include "runtime/console.h"
#include "runtime/sysinfo.h"
#include "runtime/text_format.h"
#include "testers/swap_mul_test.h"
#include "vst/vst_tables.h"

namespace {

// Keeps one settings record consistent while the user edits it, then runs the test from it.
// Control goes from the notice through the defaults into a menu loop, whose options change an
// input such as the digits, the threads or the swap layout and then recompute what depends on it.
// A new digit count goes through set_digits(), which ends in update_sizes(); the other edits call
// update_sizes() directly, after refreshing any raid sizes they affect. The loop ends when the
// test is started.
constexpr uint64_t kMaxDigits = 90000000000050ull;  // keeps the product within the out-of-core table
// A typed memory limit is clamped to this. It lies below 2^63, the size at which the settings
// screen refuses to start.
constexpr uint64_t kMemoryCap = 0x77fffffffffffff1ull;
constexpr uint64_t kMaxThreads = 256;

void print_notice() {
    for (const char* line :
         {"This is developer-only feature that has been enabled to aid those attempting",
          "extremely large computations. (i.e. world records)", "",
          "In the past, there have been bugs in numbrook that manifest only at",
          "extremely large sizes which are too high for the developers to reach.",
          "So the only way to sanity check the program at untested sizes is to expose", "this feature to the user.",
          "", "The idea is this: Prior to attempting a record computation of N digits,",
          "you would use this feature to test an N x N digit multiplication.",
          "If it works, then you can proceed with the computation. If not, then",
          "it is a bug in the program that will prevent such a computation from",
          "succeeding. (In such a case, please file a bug.)", "",
          "As a disclaimer, this test is merely a sanity check and is not full-proof.",
          "Passing this test does not guarantee that the computation will be successful",
          "since world record attempts, by their very nature, are uncharted territory."}) {
        if (*line)
            Console::println(line, ' ');
        else
            Console::print("\n", ' ');
    }
    Console::println("\n", ' ');
}

// The prompt takes the whole 64-bit range so that a wrong number reaches the check here: 0 or 300
// gets the message with the limit and is asked again.
uint64_t ask_threads() {
    Console::println("Select the # of threads to use:", 'w');
    for (;;) {
        const uint64_t n =
            Console::prompt_integer_in_range("Threads: ", 0, std::numeric_limits<uint64_t>::max(), 'T');
        if (n >= 1 && n <= kMaxThreads) return n;
        Console::print("Please choose a number between 1 and ", 'Y');
        Console::print_u64_grouped(kMaxThreads, ' ');
        Console::println(".", ' ');
        Console::apply_color('w');
    }
}

// The logical size depends on the raid configuration, so this must run again after either the size
// or the configuration changes.
void set_raid_min_io(SwapMulTestSettings& s, uint64_t bytes) {
    s.raid.minIO_physical = bytes;
    s.raid.minIO_logical = s.raid.config.logical_io_size(bytes);
}

}  // namespace

void SwapMulTestSettings::init_defaults() {
    type = 0;
    digits = 1000000000;
    minIO = 262144;
    // Compared as signed, so that a count of zero or below becomes 1 instead of a huge unsigned
    // number.
    threads = uint64_t(std::max<int64_t>(logical_processor_count(), 1));
    words = ML = memTW = Osize = disk_needed = 0;
    memory_cap = available_physical_memory() / 32 * 31;
    memIO = raid.buffer_total();
    // Comes last because it reads the type, digits, threads, memory_cap and memIO set above.
    set_digits();
}

void SwapMulTestSettings::set_digits() {
    // log2(10) bits per digit over 64 bits per word, plus 1000 extra words: 1,000,000,000 digits
    // give 51,906,126 words after truncation.
    words = uint64_t(double(digits) * 3.3219280948873626 * 0.015625 + 1000.0);
    memTW = twiddle_tables_bytes(words * 128);
    update_sizes(nullptr);
}

void SwapMulTestSettings::update_sizes(const TwiddleTables* tables) {
    Osize = memIO + memTW;
    // Planned with a memory of 0 first, to learn the work_bytes that the cap must cover beside
    // memIO and the tables.
    conv_get_swap_transform_c64i(plan, 2 * words, 0, raid.minIO_logical, threads, tables);
    ML = plan.transform->work_bytes;
    if (memory_cap < ML + Osize) memory_cap = ML + Osize;
    // The subtraction does not go below zero because the cap was just raised where needed. The
    // second plan gets all that is left over.
    ML = memory_cap - Osize;
    conv_get_swap_transform_c64i(plan, 2 * words, ML, raid.minIO_logical, threads, tables);
    // Read after the second planning, which may choose another transform. A square counts one
    // transformed operand, a multiplication two.
    const uint64_t transform_bytes = plan.transform->operand_bytes;
    if (type == 0) disk_needed = 16 * words + transform_bytes;
    if (type == 1) disk_needed = 2 * (transform_bytes + 4 * words);
}

void SwapMulTestSettings::prompt_digits() {
    Console::println("Select the # of decimal digits to test:", ' ');
    digits = Console::prompt_integer_in_range("Digits: ", 0, kMaxDigits, 'T');
    set_digits();
}

void SwapMulTestSettings::select_test_type() {
    Console::println("Select the type of test:", ' ');
    Console::print("\n", ' ');
    Console::println_label_value_padded(8, "   0", "Square (N x N -> 2N digits)", 'Y');
    Console::println("           Generate an N digit number and multiply it by itself.", 'w');
    Console::print("\n", ' ');
    Console::println_label_value_padded(8, "   1", "Multiply (N x N -> 2N digits)", 'Y');
    Console::println("           Generate two N digit numbers and multiply them together.", 'w');
    Console::print("\n", ' ');
    type = int32_t(Console::prompt_integer_in_range("option: ", 0, 1, 'T'));
    update_sizes(nullptr);
}

int32_t SwapMulTestSettings::menu() {
    for (;;) {
        Console::println("\n\n\n", ' ');
        const bool may_start = swap_mul_test_settings_screen(*this);
        Console::println("\n", ' ');
        const uint64_t option = Console::prompt_integer_in_range("option: ", may_start ? 0 : 1, 7, 'T');
        Console::print("\n", ' ');
        switch (option) {
            case 0: return run();
            case 1: select_test_type(); break;
            case 2: prompt_digits(); break;
            case 3:
                threads = ask_threads();
                update_sizes(nullptr);
                break;
            case 4: view_swap_configuration(raid.config, disk_needed); break;
            case 5:
                raid.configure_menu(disk_needed);
                // A new layout can change both the logical size for the same minIO and the buffer
                // total, so both are refreshed before the sizes are computed.
                set_raid_min_io(*this, minIO);
                memIO = raid.buffer_total();
                update_sizes(nullptr);
                break;
            case 6:
                minIO = prompt_min_io_size(raid.minIO_physical);
                set_raid_min_io(*this, minIO);
                update_sizes(nullptr);
                break;
            case 7:
                Console::println("Please Select a Memory Cap:\n", ' ');
                Console::println("Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)", ' ');
                memory_cap = std::min(Console::prompt_size("Bytes: ", 'T'), kMemoryCap);
                // Raises the cap again if the typed limit is too small for the plan.
                update_sizes(nullptr);
                break;
            default: break;
        }
    }
}

int32_t swap_mul_test_entry() {
    print_notice();
    Console::pause('W');
    SwapMulTestSettings settings;
    settings.init_defaults();
    return settings.menu();
}
