/*
 * Shows the settings of a custom computation and lets the user change them one at a time until the
 * run is started. Each pass of custom_compute_menu prints the current values, takes from the
 * screen the lowest option allowed, and passes the choice to a prompt that works on the same
 * ComputeParameters object. The next pass therefore shows every figure that followed from the
 * change. Changes to the swap configuration and memory cap go through the two apply functions,
 * which keep the memory figures in step.
 */
#include "app/custom_menu.h"

#include <algorithm>
#include <limits>

#include "app/compute_parameters.h"
#include "app/info_screens.h"
#include "app/setting_prompts.h"
#include "runtime/console.h"
#include "runtime/sysinfo.h"
#include "runtime/text_format.h"
#include "storage/raid_descriptor.h"
#include "testers/io_bench.h"

namespace {

void print_output_rows(const ComputeParameters& c) {
    Console::print_label_value_padded(28, "  5     Multi-Threading:", format_u64_grouped(c.tds), 'T');
    Console::println(c.tds == 1 ? " thread" : " threads", 'T');
    Console::println_label_value_padded_w(28, "  6     Write Digits To:", c.path.empty() ? L"Default Path" : c.path, 'T');
    // The stored number selects the format: 0 is plain text, -1 is one compressed file, and other
    // values are the digits in each of several files.
    if (c.digits_per_file == 0) {
        Console::println_label_value_padded(28, "  7     Compress Output:", "No - Write digits to a text file.", 'T');
    } else if (c.digits_per_file == -1) {
        Console::println_label_value_padded(28, "  7     Compress Output:", "Yes - Compress digits into one .nbd file.",
                                            'T');
    } else {
        Console::println_label_value_padded(28, "  7     Compress Output:",
                                            "Yes - Compress digits and split them into multiple", 'T');
        Console::print_label_value_padded(28, "", "files with  ", 'T');
        Console::print(format_i64_grouped(c.digits_per_file), 'Y');
        Console::println("  digits per file.", 'T');
    }
    Console::apply_color('w');
    Console::print("\n");
    Console::println_label_value_padded(28, "  8     Computation Mode:", c.mode == 0 ? "Ram Only" : "Swap Mode", 'T');
    Console::print("\n");
}

void print_memory_rows(const ComputeParameters& c) {
    // Rows 9 to 13 are shown only in swap mode and must match the upper limit of 13 and the switch
    // in custom_compute_menu.
    if (c.mode == 1) {
        Console::println_label_value_padded(8, "  9", "View Swap Configuration", 'g');
        Console::println_label_value_padded(8, " 10", "Change Swap Configuration", 'g');
        Console::println_label_value_padded(8, " 11", "Run I/O Benchmark", 'Y');
        Console::print("\n");
        Console::print_label_value_padded(28, " 12     Min I/O Size", format_u64_bytes(c.minIO), 'G');
        Console::print("  per smallest unit. ( ", 'w');
        Console::print(format_u64_bytes(c.swap_config.minIO_logical), 'P');
        Console::println(" global )\n", 'w');
        Console::print_label_value_padded(28, " 13     Memory Needed", format_u64_bytes(c.Osize + c.ML), 'Y');
        Console::print("  ( Minimum = ");
        // Msize is the least work memory the algorithm accepts, while ML above is the amount
        // chosen under the cap.
        Console::print(format_u64_bytes(c.Osize + c.Msize), 'Y');
        Console::apply_color('w');
        Console::println(" )");
    } else {
        Console::println_label_value_padded(28, "        Memory Needed", format_u64_bytes(c.Osize + c.ML), 'Y');
    }
    // Text output counts one byte per digit. Compressed output counts 8 bytes per 19 decimal
    // digits and one byte per two hexadecimal digits. For 50,000,000 decimal and 41,524,102
    // hexadecimal digits that is 91,524,102 bytes as text, or 21,052,624 + 20,762,051 = 41,814,675
    // compressed. A disabled hexadecimal output has hex = 0 and adds nothing.
    const uint64_t output = c.digits_per_file == 0 ? c.dec + c.hex : 8 * (c.dec / 19) + c.hex / 2;
    Console::print_label_value_padded(28, "        Disk Needed", format_u64_bytes(c.Fsize), c.mode == 0 ? 'y' : 'Y');
    Console::print("  +  ");
    Console::print(format_u64_bytes(output), 'P');
    Console::println(" for output\n", 'w');
}

// Returns the lowest option the menu may accept: 1 takes the start option away when ML reaches
// 2^63, otherwise 0. A memory shortage is passed to the line printed below but does not block the
// start.
uint64_t print_start_row(const ComputeParameters& c) {
    Console::print("  0     ");
    const uint64_t needed = c.Osize + c.ML;
    if (c.ML >= (uint64_t(1) << 63)) {
        Console::println("Cannot Start: 64-bit is required to use more than 2GB of memory.", 'R');
        Console::apply_color('w');
        return 1;
    }
    Console::println("Start Computation!");
    print_memory_shortage_line(needed);
    Console::apply_color('w');
    return 0;
}

void ask_threads(ComputeParameters& params) {
    Console::println("Select the # of threads to use:", 'w');
    for (;;) {
        // The prompt accepts the whole 64-bit range so that a bad count reaches the message below
        // and is asked for again, instead of being clipped as set_threads does.
        uint64_t n = Console::prompt_integer_in_range("Threads: ", 0, std::numeric_limits<uint64_t>::max(), 'T');
        if (n >= 1 && n <= kMaxThreads) {
            Console::apply_color('w');
            params.tds = n;
            params.update_memory();
            return;
        }
        Console::print("Please choose a number between 1 and ", 'Y');
        Console::print(format_u64_grouped(kMaxThreads));
        Console::println(".");
        Console::apply_color('w');
    }
}

void ask_memory_cap(ComputeParameters& params) {
    Console::println("Please Select a Memory Cap:\n");
    Console::println("Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)");
    apply_memory_cap(params, Console::prompt_size("Bytes: ", 'T'));
}

void change_swap_configuration(ComputeParameters& params) {
    params.swap_config.configure_menu(params.Fsize);
    apply_swap_configuration(params);
}

// On the computation's own swap configuration; an empty one is replaced by the default path for the
// benchmark only, so the user's settings are as before afterwards.
void run_io_benchmark(ComputeParameters& params) {
    Console::println("\n");
    RaidDescriptor& swap = params.swap_config;
    // Remembered before anything changes, because is_valid may answer differently once the default
    // path is configured.
    const bool borrowed = !swap.is_valid();
    if (borrowed) {
        if (const char* error = swap.configure_default_path()) Console::print_error(error);
    }
    if (swap.is_valid()) {
        swap.set_minIO(params.minIO);
        swap.allocate_buffers(nullptr);
        IOBenchSettings settings;
        // The benchmark gets a pointer to the computation's own descriptor, so the descriptor must
        // stay configured until run returns.
        settings.init_from_params(&swap, params.ML, params.tds);
        settings.run();
    }
    // Runs even when the default path could not be configured, so a half-made configuration is
    // cleared too. The I/O size is set again after the clear, so that it is applied to the emptied
    // configuration.
    if (borrowed) {
        swap.ready = false;
        swap.config.clear();
        swap.set_minIO(params.minIO);
    }
    Console::pause(' ');
}

}  // namespace

// memIO has to be refreshed first, because refresh_memory fits ML before update_memory recomputes
// memIO. With a cap of 1000, memTW of 100 and buffers growing from 50 to 200, ML must become 700;
// the old memIO would give 850.
void apply_swap_configuration(ComputeParameters& params) {
    params.swap_config.set_minIO(params.minIO);
    params.memIO = params.swap_config.buffer_total();
    params.refresh_memory();
}

void apply_memory_cap(ComputeParameters& params, uint64_t bytes) {
    // An answer beyond the largest memory there can be is taken as all of it; the "-M" option refuses it.
    params.set_memory_cap(std::min(bytes, kAvailableMemoryCap));
}

uint64_t custom_settings_screen(const ComputeParameters& c) {
    Console::println("Custom Compute a Constant\n", 'P');
    Console::println("Current Settings: (select option # to change setting)\n", 'w');
    Console::print("  1     Constant:    ");
    c.print_constant_name();
    Console::print("\n");
    Console::print("  2     Algorithm:   ");
    c.print_algorithm_name();
    Console::println("\n");
    Console::println_label_value_padded(32, "  3     Decimal Digits:", format_u64_grouped(c.dec), 'G');
    Console::println_label_value_padded(32, "  4     Hexadecimal Digits:",
                                        c.hex == 0 ? std::string("Disabled") : format_u64_grouped(c.hex), 'G');
    Console::print("\n");
    print_output_rows(c);
    print_memory_rows(c);
    return print_start_row(c);
}

int32_t custom_compute_menu(ComputeParameters& params) {
    for (;;) {
        Console::println("\n");
        uint64_t lowest = custom_settings_screen(params);
        // Read on each pass, since option 8 and changes to the constant, algorithm or digits can
        // switch the mode and with it the rows on offer.
        uint64_t highest = params.mode == 0 ? 8 : 13;
        Console::println(params.mode == 0 ? "\n\n" : "\n");
        uint64_t option = Console::prompt_integer_in_range("option: ", lowest, highest, 'T');
        Console::print("\n");
        switch (option) {
            case 0:
                // Reached only when the screen returned 0 as the lowest option. Both arguments are
                // null: there is no buffer for the last digits and no loaded checkpoint.
                params.run(nullptr, nullptr);
                return 0;
            case 1: select_constant_menu(params); break;
            case 2: select_algorithm_menu(params); break;
            case 3: prompt_decimal_digits(params); break;
            case 4: prompt_hex_digits(params); break;
            case 5: ask_threads(params); break;
            case 6: prompt_output_path(params); break;
            case 7: select_output_format_menu(params); break;
            case 8: select_mode_menu(params); break;
            case 9: view_swap_configuration(params.swap_config.config, params.Fsize); break;
            case 10: change_swap_configuration(params); break;
            case 11: run_io_benchmark(params); break;
            case 12: params.set_minIO(prompt_min_io_size(params.minIO)); break;
            // The prompt's limits leave 13 as the only value that gets here; a new option needs
            // its own case and a higher limit above.
            default: ask_memory_cap(params); break;  // 13
        }
    }
}
