#pragma once
// The orderly ends of the program. Every one prints its report, waits once for ENTER, writes the
// terminal's default colours "\033[39;49m" and exits with status 1 (exit_program: the given status).
// They may run on any thread; the process ends once, from the first thread that takes one, and the
// temporary output files not yet committed are deleted first.

#include <string_view>

class nm_exception;

// Deletes uncommitted output files, waits for ENTER, resets the terminal colours and ends the process
// with the status.
[[noreturn]] void exit_program(int code);

// Two newlines, the message in red, two newlines in white, then exit_program(1).
[[noreturn]] void fatal_error(std::string_view message);

// The exception report of the error, then fatal_error with an empty message.
[[noreturn]] void fatal_exception(const nm_exception& e);

// "FATAL ERROR: Assertion Failure" report with the advice text, then exit_program(1).
[[noreturn]] void fatal_assertion_failure(std::wstring_view kind, std::wstring_view detail1,
                                          std::wstring_view detail2);

// The shared cold path of every failed argument check.
[[noreturn]] void fatal_invalid_parameters();

// "FATAL ERROR: Limit Exceeded" report, then exit_program(1).
[[noreturn]] void fatal_limit_exceeded(std::wstring_view kind, std::wstring_view detail1,
                                       std::wstring_view detail2);

// "HARDWARE ERROR DETECTED" text, then exit_program(1).
[[noreturn]] void fatal_hardware_error();

// An exception escaped a task on a spawned thread: "FATAL ERROR: Unhandled exception in child thread."
[[noreturn]] void fatal_unhandled_child_exception();

// Standard input ended while a prompt still needs an answer.
[[noreturn]] void fatal_input_ended();
