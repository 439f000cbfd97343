/*
 * Lets the user choose memory, threads, time and algorithms on a console menu, then runs the
 * chosen tests round after round. menu() redraws after each change and hands over to run() on
 * option 0. run() takes one memory block, passes it to run_stress_test for each enabled algorithm
 * in turn, and looks at the combined results only at the end of a round. The settings do not
 * change while the loop runs.
 */
#include "testers/stress_settings.h"

#include <algorithm>
#include <string>

#include "runtime/build_values.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/heap.h"
#include "runtime/sysinfo.h"
#include "runtime/text_format.h"
#include "testers/stress_test.h"

namespace {

constexpr uint64_t kDefaultSecondsPerTest = 120;

// The "Primary Components" of the VST row: what the build's floating-point kernels load.
const char* vst_components() {
    // Only the text of the menu row depends on this choice. Builds without a case of their own
    // share the default text.
    switch (nb::this_build_id()) {
        case nb::BuildId::XOP: return "SSE/XOP-Float + Cache";
        case nb::BuildId::AVX: return "AVX-Float";
        case nb::BuildId::SSE41: return "CPU: SSE4-Float";
        case nb::BuildId::SSE3: return "SSE3-Float";
        default: return "AVX2-Float + Cache";
    }
}

void print_option(const char* number) { Console::print(number, 'G'); }

void println_state(bool enabled) { Console::println(enabled ? "Enabled" : "Disabled", enabled ? 'G' : 'R'); }

void print_test_row(const char* number, const char* algorithm, const char* components, bool enabled) {
    print_option(number);
    Console::print_align_left(28, algorithm, 'T');
    Console::print_align_left(32, components, 'Y');
    println_state(enabled);
}

void draw_menu(const StressSettings& s) {
    Console::println("\nComponent Stress Tester\n", 'P');
    Console::println("Enter # to change option:\n", 'w');
    print_option("   1  ");
    Console::println_label_value_padded(16, "Memory:", format_u64_bytes(s.memory), 'Y');
    print_option("   2  ");
    Console::println_label_value_padded(16, "Threads:", format_u64_grouped(s.threads), 'T');
    print_option("   3  ");
    Console::println_label_value_padded(16, "Time per Test:", format_u64_grouped(s.seconds_per_test) + " seconds",
                                        'G');
    Console::print("\n", ' ');
    print_option("   4  ");
    Console::print_label_value_padded(16, "Stop on Error:", "", 'w');
    println_state(s.stop_on_error);
    Console::print("\n", ' ');
    Console::print_align_left(6, "   #  ", 'w');
    Console::print_align_left(28, "Algorithm to Test", 'w');
    Console::print_align_left(32, "Primary Components", 'w');
    Console::println("Enable Test?", 'w');
    print_test_row("   5  ", "BKT (Basic Multiply)", "CPU: Integer", s.test_bkt);
    print_test_row("   6  ", "FFT (Floating-Point FFT)", "Memory", s.test_fft);
    print_test_row("   7  ", "HNT (Hybrid NTT)", "CPU + Cache + Memory", s.test_hnt);
    print_test_row("   8  ", "VST (Vector Transform)", vst_components(), s.test_vst);
    Console::print("\n", ' ');
    print_option("  10  ");
    Console::println("Enable All", 'Y');
    print_option("  11  ");
    Console::println("Disable All", 'Y');
    Console::print("\n", ' ');
    // Matches the minimum that menu() passes to prompt_choice: while no test is enabled, the start
    // line is missing and 0 is not accepted.
    if (s.any_test()) {
        Console::println("   0  Start Stress-Testing!\n", 'G');
    } else {
        Console::println("      You must select at least one test.\n", 'R');
    }
}

// An empty answer at the end of input reads as 0, which would start the endless loop unasked.
uint64_t prompt_choice(uint64_t minimum) {
    // The minimum is 1 while no test is enabled and 0 otherwise, so the loop cannot be started
    // from the menu with nothing to run.
    const uint64_t choice = Console::prompt_integer_in_range("option: ", minimum, 11, 'T');
    if (choice == 0 && Console::input_ended()) fatal_input_ended();
    Console::print("\n", ' ');
    return choice;
}

void prompt_memory(StressSettings& s) {
    Console::println("Please Select a Memory Cap:\n", ' ');
    Console::println("Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)", ' ');
    // Only the upper limit is applied. A size too small for an algorithm is accepted here and
    // reported by stress_test_max_length when that test's turn comes.
    s.memory = std::min(Console::prompt_size("Bytes: ", 'T'), kStressMemoryCap);
}

}  // namespace

void StressSettings::init_defaults() {
    // Divides first so that multiplying by 31 cannot overflow; up to 31 bytes are lost to rounding
    // before the multiplication.
    memory = available_physical_memory() / 32 * 31;
    // No lower limit is needed here: run_stress_test raises a count of 0 to 1.
    threads = uint64_t(logical_processor_count());
    seconds_per_test = kDefaultSecondsPerTest;
    stop_on_error = true;
    set_all_tests(true);
}

void StressSettings::set_all_tests(bool enabled) { test_bkt = test_fft = test_hnt = test_vst = enabled; }

int32_t StressSettings::menu() {
    for (;;) {
        draw_menu(*this);
        // Evaluated anew in each round, because options 5 to 8 and 11 can switch off the last
        // enabled test.
        switch (prompt_choice(any_test() ? 0 : 1)) {
            case 0: return run();
            case 1: prompt_memory(*this); break;
            case 2: threads = Console::prompt_integer_in_range("Threads = ", 1, 256, 'T'); break;
            case 3:
                seconds_per_test = Console::prompt_integer_in_range("Time (seconds) = ", 1, ~uint64_t(0), 'T');
                break;
            case 4: stop_on_error = !stop_on_error; break;
            case 5: test_bkt = !test_bkt; break;
            case 6: test_fft = !test_fft; break;
            case 7: test_hnt = !test_hnt; break;
            case 8: test_vst = !test_vst; break;
            case 10: set_all_tests(true); break;
            case 11: set_all_tests(false); break;
            default: break;  // 9 has no setting
        }
    }
}

int32_t StressSettings::run() const {
    const StressAlgorithms algorithms = stress_algorithms();
    // Must keep the order of stress_algorithms(), BKT, FFT, HNT, VST, since the loop below pairs
    // the two arrays by index.
    const bool enabled[4] = {test_bkt, test_fft, test_hnt, test_vst};
    // All tests share this block one after another, so its size bounds each test separately and
    // not their sum. A memory of 0 allocates nothing and uses the empty block.
    void* block = memory != 0 ? heap_alloc(nullptr, memory, 4096) : empty_block();
    // Taken after the allocation, so the total elapsed time leaves out the time spent reserving
    // memory.
    const WallTime start = get_wall_time();
    Console::println("Starting Continuous Stress-Test...\n", ' ');
    bool errors = false;
    // Has no end condition: the loop is left only by the two breaks below, after a failure with
    // stop_on_error or when no test ran.
    for (uint64_t iteration = 0;; ++iteration) {
        Console::print_label_i64_grouped("Iteration", int64_t(iteration), 'Y');
        Console::print("  Total Elapsed Time: ", 'w');
        Console::println_duration('G', seconds_between(get_wall_time(), start));
        // Both flags cover a single iteration. An earlier failure that did not stop the loop is
        // not carried over.
        bool failed = false;
        bool ran = false;
        for (int i = 0; i < 4; ++i) {
            if (!enabled[i]) continue;
            // A failure does not cut the round short: the remaining enabled algorithms still run,
            // and the decision to stop is made after all four.
            const StressResult r =
                run_stress_test(*algorithms[i], block, memory, threads, double(seconds_per_test));
            failed |= r == StressResult::failed;
            // A failed test counts as run, so a round in which each test fails goes on looping
            // when stop_on_error is off.
            ran |= r != StressResult::not_run;
        }
        Console::print("\n", ' ');
        if (failed && stop_on_error) {
            errors = true;
            break;
        }
        // Nothing to check: looping on would report a stable machine without testing it.
        if (!ran) break;
    }
    // Leaving because nothing ran prints no message here; both ways out free the block and return
    // 1.
    if (errors) {
        Console::println("Errors encountered. Stopping test...", 'R');
        Console::println("", 'w');
    }
    heap_free_if_set(block);
    return 1;
}
