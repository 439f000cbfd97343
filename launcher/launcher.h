#pragma once
// The numbrook launcher: detects the processor's and the operating system's features, picks the most
// capable build of the computation program this machine can run, and starts it through the shell with
// every argument it was given. The builds lie in "Binaries/" next to the launcher.

#include <string>

#include "runtime/cpu_features.h"

// The launcher's own arguments, saved first thing; argument 0 locates "Binaries/".
extern int launcher_argc;
extern char** launcher_argv;
void save_launcher_args(int argc, char** argv);

int launcher_main(int argc, char** argv, const CpuidSource& source = hardware_cpuid());

// Try orders. Each returns only when no build was started (true: a test's launch seam took a build).
bool select_build_amd(const cpu_features_t& f);
bool select_build_default(const cpu_features_t& f);

// Try steps: start their build when their condition holds (the process then ends) and report whether
// they did; otherwise return false at once.
bool try_x64_avx2(const cpu_features_t& f);
bool try_x64_xop(const cpu_features_t& f);
bool try_x64_avx(const cpu_features_t& f);
bool try_x64_sse41_sse42(const cpu_features_t& f);
bool try_x64_sse41(const cpu_features_t& f);
bool try_x64_sse3(const cpu_features_t& f);

// Warning steps: print their block and wait for ENTER when their condition holds.
void warn_avx_disabled(const cpu_features_t& f);
void warn_32bit_os(const cpu_features_t& f);
void warn_too_old(const cpu_features_t& f);

// Starts a build: prints the launch lines, runs the command line through the shell, waits (passing
// SIGTERM, SIGINT and SIGHUP on to the build), and ends the process with the build's exit status.
[[noreturn]] void launch_build(const char* build_name);

// The launch seam: what the try steps call to start a build (launch_build unless a test records it).
using LaunchFunction = void (*)(const char* build_name);
LaunchFunction set_launch_function(LaunchFunction fn);  // returns the previous one

// launch_build without the end of the process: prints, runs, returns the build's exit status.
int run_build(const char* build_name);

// The shell command that runs a build: its quoted path and the quoted arguments 1 .. argc-1.
std::string build_command_line(const char* build_name);
void append_quoted_args(std::string& command);
// Appends text in double quotes with a backslash before each double quote, backslash, dollar sign and
// backquote: the shell hands it on as exactly one argument and interprets nothing in it.
void append_quoted(std::string& command, const std::string& text);
bool is_path_separator(char c);

// The folder that holds "Binaries/", with its trailing separator: the folder of the launcher's real file
// (links resolved), whatever argument 0 says, so a launcher started through a link or by a bare name from
// the search path finds the builds beside itself.
std::string launcher_directory(const char* arg0);
// The same given the launcher's own file as /proc/self/exe names it; where that is unknown (empty),
// argument 0 with its links resolved, or as written when it names no file.
std::string launcher_directory(const std::string& own_file, const char* arg0);
// Test seam: the file taken as the launcher's own in place of /proc/self/exe (null: /proc/self/exe).
void set_launcher_file(const char* path);

// The exit status of a shell call's wait status: the exit code, 128 + the signal number when the build
// was killed, and 127 when no shell could be started.
int exit_status_of(int wait_status);
// Why the shell could not be started (exec's errno), for the user: the reason, and for a command line
// too long for the system its length.
std::string exec_failure_text(int err, std::size_t command_bytes);
