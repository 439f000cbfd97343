/*
 * Runs every fatal end of the program in a death-test child and compares the console text it
 * leaves, byte for byte. The child's console writes to a file instead of the terminal; once the
 * child has exited, the parent reads that file back and deletes it. Expected texts are put
 * together from the colour codes and shared blocks below, so a change in one block shows up in
 * every row built on it.
 */
#include "runtime/fatal.h"

#include "runtime/console.h"
#include "runtime/exception.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

const std::string kW = "\033[01;37m";
const std::string kR = "\033[01;31m";
const std::string kT = "\033[01;36m";
// One wait for ENTER (echo in cyan, back to white), then the terminal's own colours.
const std::string kEnd = "Press ENTER to continue . . ." + kT + kW + "\033[39;49m";
// Compared byte for byte, spelling and line breaks included, so this text and the printed one have
// to change together.
const std::string kAdvice =
    "If this error shows up consistantly with the current options,\nplease report it as a bug.\n\n"
    "If this error comes and goes with the current options,\nplease check your hardware for reliability issues.\n"
    "Are you overclocking?\n\nTerminating Program...\n";

// An empty message still yields the colour codes and blank lines; the rows that print an exception
// report first end in exactly that empty block.
std::string fatal_block(const std::string& message) { return "\n\n" + kR + message + "\n" + kW + "\n\n" + kEnd; }

// The body brings its own final newline: "size\n" gives one line, while "" leaves the code line
// followed directly by the blank lines.
std::string report(const std::string& title, const std::string& code, const std::string& body) {
    return "\n\n" + kW + "Exception Encountered: " + kR + title + kW + "\nError Code: " + code + "\n" + body + "\n\n" +
           kW;
}

// Runs f in the death-test child with the console writing to a file, and returns what it wrote.
void run_in_child(const std::string& path, const std::function<void()>& f) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    Console::FileOutput out(file);
    Console::set_output(&out);
    // One wait uses one line. The spare ones let an unwanted second wait go through and show up as
    // a second prompt in the text.
    Console::ScriptedInput in(std::string("\n\n\n"));
    Console::set_input(&in);
    // Must not return: both console objects live on this stack frame, and a child that gets past
    // this call fails the death test.
    f();
}

std::string fatal_output(const std::function<void()>& f, int status = 1) {
    static int serial = 0;
    // Built before the child is forked, so both processes use the same name; the serial keeps
    // calls within one process apart.
    const std::string path =
        testing::TempDir() + "nb_fatal_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".txt";
    // The empty pattern accepts whatever reaches stderr, so only the exit status is checked here
    // and the text by the caller.
    EXPECT_EXIT(run_in_child(path, f), testing::ExitedWithCode(status), "");
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

struct FatalRow {
    const char* name;
    std::function<void()> end;
    std::string expected;
};

TEST(FatalExitDeathTest, EveryFatalEndPrintsItsReportWaitsOnceAndExitsWithOne) {
    const FatalRow rows[] = {
        {"fatal_error with an empty message", [] { fatal_error(""); }, fatal_block("")},
        {"fatal_error", [] { fatal_error("Memory Allocation Failure."); }, fatal_block("Memory Allocation Failure.")},
        {"child thread", [] { fatal_unhandled_child_exception(); },
         fatal_block("FATAL ERROR: Unhandled exception in child thread.")},
        {"from a spawned thread",
         [] {
             // The worker has to end the whole process with status 1. If only the thread ended,
             // join would return and the row would fail.
             std::thread t([] { fatal_error("worker"); });
             t.join();
         },
         fatal_block("worker")},
        {"invalid parameters", [] { fatal_invalid_parameters(); },
         kR + "\n\nFATAL ERROR: Assertion Failure\n\nInvalid Function Parameters:   \n\n\n\n\n" + kAdvice + kW + kEnd},
        {"array over-run",
         [] { fatal_assertion_failure(L"Array Bounds Checking: ", L"", L"An array over-run has been detected."); },
         kR + "\n\nFATAL ERROR: Assertion Failure\n\nArray Bounds Checking: \n\nAn array over-run has been detected.\n\n\n" +
             kAdvice + kW + kEnd},
        {"limit exceeded",
         [] {
             // The first two arguments share a line and the third follows a blank one. Unlike the
             // assertion rows, no colour code comes before the prompt.
             fatal_limit_exceeded(L"Architectural Limit Exceeded: ", L"Hybrid Number-Theoretic Transform",
                                  L"The transform parameters is over the limit.");
         },
         "\n\nFATAL ERROR: Limit Exceeded\n\nArchitectural Limit Exceeded: Hybrid Number-Theoretic Transform\n\n"
         "The transform parameters is over the limit.\n" + kEnd},
        {"hardware error", [] { fatal_hardware_error(); },
         "\n\n\n\nHARDWARE ERROR DETECTED:\nAn error has been detected.\nNo attempt will made to correct it because ECC "
         "is disabled.\n\nPlease check your hardware. :)\n\n" + kEnd},
        {"raise with RAISE_FATAL",
         [] {
             // A code other than 1 shows that the report prints the exception's own code, while
             // the exit status stays 1.
             nm_exception e(-3, "size");
             e.raise_mode = RAISE_FATAL;
             e.raise();
         },
         report("Generic Exception", "-3", "size\n") + fatal_block("")},
        {"fatal_exception", [] { fatal_exception(nmp::Serialization::ParseException()); },
         report("Unexpected end of string.", "1", "") + fatal_block("")},
        {"buffer too small",
         [] { raise_buffer_too_small("BigFloatR::mul()", 10, 12); },
         report("Buffer is too small.", "1",
                "Location: BigFloatR::mul()\n    Buffer Size  : 10\n    Required Size: 12\n\n") + fatal_block("")},
        {"convolution too small", [] { raise_convolution_too_small("mul_vst()", 64, 128); },
         report("Convolution length is too small.", "1", "Location: mul_vst()\n") + fatal_block("")},
        {"zero value raised", [] { nmp::ZeroValueException("BasicIntO::sub()").raise(); },
         report("Value is unsupported.", "1", "Location: BasicIntO::sub()\nZero was encountered.\n") +
             fatal_block("")},
    };
    for (const FatalRow& r : rows) EXPECT_EQ(fatal_output(r.end), r.expected) << r.name;
}

TEST(FatalExitDeathTest, ExitProgramEndsWithTheGivenStatus) {
    // No message is expected, just the wait; the second 3 is the status the child must exit with.
    EXPECT_EQ(fatal_output([] { exit_program(3); }, 3), kEnd);
}

}  // namespace
