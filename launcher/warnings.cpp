/*
 * Explains on the console why a faster build, or any build at all, was not started. Each warn
 * function tests the feature flags itself and returns silently when its case does not apply, so
 * callers can run them in a row unconditionally. The last two exclude each other: one needs SSE3
 * present, the other needs SSE, SSE2 or SSE3 missing.
 */
#include "launcher/launcher.h"

#include <initializer_list>

#include "runtime/console.h"

namespace {

// A block in red, each text a line ("" an empty line), then white and the ENTER prompt.
void print_block(std::initializer_list<const char*> lines) {
    Console::apply_color('R');
    for (const char* line : lines) Console::println(line, ' ');
    // Switched back before the pause, so the prompt is not red.
    Console::apply_color('w');
    Console::pause(' ');
    Console::print("\n\n", ' ');
}

}  // namespace

void warn_avx_disabled(const cpu_features_t& f) {
    // The processor must report AVX while OS_AVX is false; with both set, nothing is printed.
    if (!(can_run_x64_sse41(f) && f.SSE42 && f.AVX && !f.OS_AVX)) return;
    print_block({"Performance Warning:", "",
                 "This processor supports AVX instructions. However, it cannot be used",
                 "because the operating system has not enabled it.", "",
                 "This could be due to either of the following reasons:",
                 "  - The operating system is too old and does not support AVX.",
                 "  - AVX has been explicitly disabled.", "",
                 "To achieve maximum performance, AVX must be enabled in the OS.", ""});
}

void warn_32bit_os(const cpu_features_t& f) {
    if (!(f.SSE && f.SSE2 && f.SSE3 && f.x64 && !f.OS_64bit)) return;
    print_block({"Performance Warning:", "", "A 32-bit OS has been detected on an x64 SSE3 capable processor.", "",
                 "To achieve maximum performance, you must run a 64-bit OS.",
                 "The 64-bit version of this program can be more than 2x faster.", ""});
}

void warn_too_old(const cpu_features_t& f) {
    // One missing flag is enough: SSE and SSE2 without SSE3 still prints the block.
    if (f.SSE && f.SSE2 && f.SSE3) return;
    print_block({"This computer is too old to run this version of numbrook. :(", "",
                 "SSE3 instructions are required to run numbrook v0.6.1 and later.", ""});
}
