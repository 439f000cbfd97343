// The fatal ends of the program. Each prints its report and leaves through exit_program, which is the
// only place that waits for ENTER, so every fatal end waits exactly once.

#include "runtime/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/file_atomic.h"

namespace {

constexpr const char* kAdvice =
    "If this error shows up consistantly with the current options,\nplease report it as a bug.\n\n"
    "If this error comes and goes with the current options,\nplease check your hardware for reliability "
    "issues.\nAre you overclocking?\n\nTerminating Program...\n";

}  // namespace

// The process ends once, from the first thread that gets here; a thread that fails meanwhile waits for
// that end instead of printing a second report. It ends with _Exit: the static destructors that exit()
// runs would tear the tables and the thread pool out from under workers that are still computing.
void exit_program(int code) {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        for (;;) ::pause();
    }
    remove_pending_files();
    Console::pause(' ');
    Console::print(Console::kResetColors, ' ');
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void fatal_error(std::string_view message) {
    Console::println("\n", ' ');
    Console::println(std::string(message), 'R');
    Console::println("\n", 'w');
    exit_program(1);
}

void fatal_exception(const nm_exception& e) {
    e.print();
    fatal_error("");
}

void fatal_assertion_failure(std::wstring_view kind, std::wstring_view detail1, std::wstring_view detail2) {
    if (Console::colors_enabled) Console::set_color('R');
    Console::print("\n\n", ' ');
    Console::print("FATAL ERROR: Assertion Failure", ' ');
    Console::print("\n\n", ' ');
    Console::print_w(kind, ' ');
    Console::print_w(detail1, ' ');
    Console::print("\n\n", ' ');
    Console::print_w(detail2, ' ');
    Console::print("\n\n\n", ' ');
    Console::print(kAdvice, ' ');
    if (Console::colors_enabled) Console::set_color('w');
    exit_program(1);
}

void fatal_invalid_parameters() { fatal_assertion_failure(L"Invalid Function Parameters:   ", L"", L""); }

void fatal_limit_exceeded(std::wstring_view kind, std::wstring_view detail1, std::wstring_view detail2) {
    Console::print("\n\n", ' ');
    Console::print("FATAL ERROR: Limit Exceeded", ' ');
    Console::print("\n\n", ' ');
    Console::print_w(kind, ' ');
    Console::print_w(detail1, ' ');
    Console::print("\n\n", ' ');
    Console::print_w(detail2, ' ');
    Console::print("\n", ' ');
    exit_program(1);
}

void fatal_hardware_error() {
    Console::print("\n\n\n\n", ' ');
    Console::print(
        "HARDWARE ERROR DETECTED:\nAn error has been detected.\nNo attempt will made to correct it because ECC is "
        "disabled.\n\nPlease check your hardware. :)",
        ' ');
    Console::print("\n\n", ' ');
    exit_program(1);
}

void fatal_unhandled_child_exception() { fatal_error("FATAL ERROR: Unhandled exception in child thread."); }

void fatal_input_ended() { fatal_error("FATAL ERROR: Standard input ended while waiting for an answer."); }
