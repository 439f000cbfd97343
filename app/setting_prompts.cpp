/*
 * Asks for the settings of a computation on the console and stores them in the caller's
 * ComputeParameters. An answer passes from the prompt to a setter, whose null return means
 * accepted and whose text return is shown as the error. The output format takes another way: it is
 * written straight to digits_per_file. Order matters, because the algorithm and mode menus call
 * through params.constant, which must be set by then, and the format menu decides by the digit
 * counts already stored.
 */
#include "app/setting_prompts.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "app/compute_parameters.h"
#include "constants/constant_registry.h"
#include "runtime/console.h"
#include "runtime/text_format.h"
#include "vst/vst_tables.h"

namespace {

constexpr uint64_t kAnyU64 = std::numeric_limits<uint64_t>::max();

void report_error(const char* error) {
    Console::apply_color('Y');
    Console::println_label_value("Error", error, ' ');
    Console::apply_color('w');
}

// Reads until the setter accepts the answer.
template <class Read, class Apply>
void ask_until_accepted(Read read, Apply apply) {
    // Range limits are enforced by the prompt, the rules between settings by the setter, so an
    // answer inside the range can still come back here with an error.
    for (;;) {
        const char* error = apply(read());
        Console::print("\n");
        if (error == nullptr) return;
        report_error(error);
    }
}

void print_constant_table() {
    Console::println("Compute a Constant: (in ascending order of difficulty to compute)\n", 'w');
    Console::println("  #         Constant                      Value        Approximate Difficulty*\n");
    struct Group {
        const char* heading;
        char color;
    };
    const Group groups[] = {{"Fast Constants:", 'P'}, {"Moderate Constants:", 'G'}, {"Slow Constants:", 'B'}};
    // One pass over the whole table per heading keeps the rows of a group in table order; a row
    // whose menu_group is not 0, 1 or 2 is not printed.
    for (int32_t g = 0; g < int32_t(std::size(groups)); g++) {
        Console::println(groups[g].heading, 'w');
        for (const ConstantRow* row = constant_table_begin(); row != constant_table_end(); row++)
            if (row->menu_group == g) Console::println(row->menu_row, groups[g].color);
        Console::print("\n");
    }
    Console::println("*Actual numbers will vary. Radix conversion = 1.00\n", 'w');
}

// The cases are row numbers of the constant table, so reordering that table means changing them
// here too. A constant without a parameter gets 0.
uint64_t ask_parameter(uint64_t choice) {
    Console::print("\n");
    switch (choice) {
        case 0:
            for (;;) {
                Console::println("Square Root of n");
                uint64_t n = Console::prompt_integer_in_range("n = ", 2, kAnyU64, 'T');
                if (!is_perfect_square(n)) return n;
                Console::print("\nThis number is a perfect square.", 'Y');
                Console::println("Please choose something more interesting :)");
                Console::apply_color('w');
            }
        case 4:
        case 5:
        case 10: {
            const char* heading = choice == 4 ? "ArcCoth(n)" : choice == 5 ? "Log(n)" : "Select a parameter:";
            Console::println(heading);
            // For choice 10 the answer is the exponent, not the power: typing 5 at "n = 2^"
            // returns 5, not 32.
            uint64_t n = choice == 4   ? Console::prompt_integer_in_range("n = ", 2, 4294967295u, 'T')
                         : choice == 5 ? Console::prompt_integer_in_range("n = ", 2, 2147483647u, 'T')
                                       : Console::prompt_integer_in_range("n = 2^", 2, 63, 'T');
            Console::println("\n");
            return n;
        }
        default:
            return 0;
    }
}

}  // namespace

// The double root is only a guess; the integer product decides. For 24 the root 4.899 rounds to 5,
// and 25 is not 24. Rounding to nearest matters for large n, where double(n) is inexact and the
// root may fall just below the integer. For the largest 64-bit n, r is 2^32 and r * r wraps to 0,
// which correctly gives false.
bool is_perfect_square(unsigned long long n) {
    unsigned long long r = (unsigned long long)std::llround(std::sqrt(double(n)));
    return r * r == n;
}

void select_constant_menu(ComputeParameters& params) {
    print_constant_table();
    Console::apply_color('w');
    Console::println("Enter your choice:");
    // The answer is used directly as the constant's id, so the ids run from 0 to
    // constant_id_count() - 1.
    uint64_t choice = Console::prompt_integer_in_range("option: ", 0, uint64_t(constant_id_count() - 1), 'T');
    uint64_t n = ask_parameter(choice);
    if (const char* error = params.set_constant(int32_t(choice), n)) {
        Console::apply_color('Y');
        Console::print("Error: ");
        Console::println(error);
        Console::print("\n");
        Console::apply_color('w');
        Console::pause(' ');
    }
}

void select_algorithm_menu(ComputeParameters& params) {
    Console::println("\n\nSelect the algorithm:\n");
    const int32_t count = params.algorithm_count();
    for (int32_t i = 0; i < count; i++) {
        Console::print_i64_align_right(4, i, ' ');
        Console::print("    ");
        Console::println(params.constant->algorithm_description(i, params.p), 'T');
        Console::apply_color('w');
    }
    Console::print("\n");
    // Row numbers are the algorithm indexes themselves. The count must be at least 1, or count - 1
    // would wrap and admit every number.
    ask_until_accepted([&] { return Console::prompt_integer_in_range("Algorithm: ", 0, uint64_t(count - 1), 'T'); },
                       [&](uint64_t i) { return params.set_algorithm(int32_t(i)); });
}

void prompt_decimal_digits(ComputeParameters& params) {
    Console::println("Select the # of decimal digits to compute:");
    ask_until_accepted([] { return Console::prompt_integer_in_range("Digits: ", 0, kAnyU64, 'T'); },
                       [&](uint64_t v) { return params.set_dec(v); });
}

void prompt_hex_digits(ComputeParameters& params) {
    Console::println("Select the # of hexadecimal digits to compute: (0 to disable)");
    ask_until_accepted([] { return Console::prompt_integer_in_range("Digits: ", 0, kAnyU64, 'T'); },
                       [&](uint64_t v) { return params.set_hex(v); });
}

void prompt_output_path(ComputeParameters& params) {
    Console::println("Enter the path to write the digits to. (e.g. \"C:\" or \"C:/temp\" )\n");
    for (;;) {
        std::wstring folder = Console::prompt_line_w("Path", 'T');
        const char* error = params.set_output_path(folder.c_str());
        if (error == nullptr) return;
        report_error(error);
    }
}

void select_output_format_menu(ComputeParameters& params) {
    // The subtraction lets a hex count of 0 (disabled) through by wrapping it to a huge value,
    // while 1 to 1048575 hex digits count as too small. Compression thus needs more than 1048575
    // decimal digits, and as many hex digits unless they are off.
    if (params.dec > 1048575 && params.hex - 1 > 1048574) {
        Console::println("Select an Output Format:\n");
        Console::println("  0     Write to a text file. Do not compress.", 'G');
        Console::println("  1     Compress digits into a single .nbd file.");
        Console::println("  2     Compress digits into multiple .nbd files with a user-specified");
        Console::println("        number of digits per file.\n");
        Console::apply_color('w');
        uint64_t choice = Console::prompt_integer_in_range("option: ", 0, 2, 'T');
        if (choice < 2) {
            // digits_per_file holds the whole choice: 0 is a text file, -1 a single .nbd file, and
            // a positive number the size of each of several files.
            params.digits_per_file = choice == 0 ? 0 : -1;
            return;
        }
        // One less than the digit count, so at least one number type is split over two files. With
        // hex enabled its count sets the limit. The test above makes top at least 1048575, so the
        // range starting at 1000000 is never empty.
        uint64_t top = params.hex == 0 ? params.dec - 1 : params.hex - 1;
        params.digits_per_file = int64_t(Console::prompt_integer_in_range("Digits per file: ", 1000000, top, 'T'));
        Console::print("\n");
        return;
    }
    // Resets a compressed format that was chosen earlier for a larger computation.
    params.digits_per_file = 0;
    Console::println("Computation is too small for compression.\n");
    Console::pause(' ');
    Console::print("\n");
}

void select_mode_menu(ComputeParameters& params) {
    Console::println("Select a Mode:\n");
    Console::println("Option      Mode            Memory    Disk Memory\n");
    uint64_t estimate = 0;
    params.constant->get_memory_B(params.algorithm, params.p, params.dec, params.tds, &estimate);
    const uint64_t tables = twiddle_tables_bytes((params.p + 100) * 128);
    Console::print(" 1      Ram Only            ", 'G');
    Console::print(format_u64_bytes(estimate + tables), 'Y');
    Console::print("\n");
    // Stays 1 without a swap mode, so the prompt itself refuses the option that was not listed.
    uint64_t highest = 1;
    if (params.has_swap_mode()) {
        uint64_t memory = 0, disk = 0;
        params.constant->get_memory_S(params.algorithm, params.p, params.dec, 0, params.swap_config.minIO_logical,
                                      params.tds, &memory, &disk);
        Console::print(" 2      Disk Swapping      >", 'G');
        Console::print(format_u64_bytes(params.swap_config.buffer_total() + memory + tables), 'Y');
        Console::print("    ");
        Console::print(format_u64_bytes(disk), 'T');
        highest = 2;
    }
    Console::println("\n");
    Console::apply_color('w');
    // Options count from 1 and modes from 0: option 2, disk swapping, is stored as mode 1.
    ask_until_accepted([&] { return Console::prompt_integer_in_range("option: ", 1, highest, 'T'); },
                       [&](uint64_t choice) { return params.set_mode(int32_t(choice - 1)); });
}
