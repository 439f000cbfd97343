/*
 * Shows the start screen, reads one choice and runs the matching part of the program. There is no
 * loop: main_menu returns the result of the chosen part, and anything thrown there passes through.
 * Settings objects are created for the choice and live only until its menu returns.
 */
#include "app/main_menu.h"

#include "app/bench_pi.h"
#include "app/compute_parameters.h"
#include "app/custom_menu.h"
#include "app/global_tables.h"
#include "app/info_screens.h"
#include "runtime/console.h"
#include "testers/io_bench.h"
#include "testers/stress_settings.h"
#include "testers/validator.h"

namespace {

// gap_after is false for the last group, because main_menu resets the colour before it prints that
// blank line itself.
void print_group(char color, std::initializer_list<const char*> rows, bool gap_after) {
    Console::apply_color(color);
    for (const char* row : rows) Console::println(row, ' ');
    if (gap_after) Console::print("\n", ' ');
}

// The numbers in these texts must agree with the cases of run_choice and with the prompt's range.
void print_menu_rows() {
    print_group('T',
                {"  0         Benchmark Pi  (all in ram)", "  1         Component Stress Tester",
                 "  2         Run I/O Performance Analysis"},
                true);
    print_group('Y',
                {"  3         Custom Compute a Constant",
                 "                -   Compute other constants (e, Golden Ratio, etc...)",
                 "                -   Choose your own settings (use disk for large computations)"},
                true);
    print_group('G', {"  4         Benchmark Validator", "  5         Advanced Options"}, true);
    print_group('t', {"  6         About", "  7         A Word of Warning..."}, false);
}

int32_t run_custom_menu() {
    ComputeParameters params;
    params.init_defaults();
    return custom_compute_menu(params);
}

// Cases with a local settings object need their braces, since a switch may not jump past an
// initialisation.
int32_t run_choice(uint64_t choice) {
    switch (choice) {
        case 0: {
            BenchSettings settings = BenchSettings::with_online_processors();
            return settings.menu();
        }
        case 1: {
            StressSettings settings;
            settings.init_defaults();
            return settings.menu();
        }
        case 2: {
            IOBenchSettings settings;
            settings.init_defaults();
            return settings.menu();
        }
        case 3: return run_custom_menu();
        case 4: benchmark_validator(); return 0;
        case 5: return advanced_options_menu.run();
        case 6: about_screen(); return 0;
        // Serves choice 7, the one value of the prompted range without its own case.
        default: warning_screen(); return 0;
    }
}

}  // namespace

int32_t main_menu() {
    print_banner();
    print_menu_rows();
    Console::apply_color('w');
    Console::print("\n", ' ');
    Console::println("Enter your choice:", ' ');
    const uint64_t choice = Console::prompt_integer_in_range("option: ", 0, 7, 'T');
    Console::print("\n", ' ');
    return run_choice(choice);
}
