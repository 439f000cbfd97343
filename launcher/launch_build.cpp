#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "launcher/launcher.h"
#include "runtime/console.h"

int exit_status_of(int wait_status) {
    if (wait_status == -1) return 127;  // no shell could be started
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 1;
}

int run_build(const char* build_name) {
    Console::print("\n", ' ');
    Console::println_label_value("Auto-Selecting", build_name, ' ');
    Console::print("\n", ' ');

    const std::string command = build_command_line(build_name);
    Console::println(command, ' ');
    Console::print("\n\n", ' ');
    Console::println("Launching numbrook...", 'Y');
    Console::println(std::string(64, '=') + "\n", 'g');
    Console::apply_color('w');

    const int wait_status = std::system(command.c_str());
    Console::print(Console::kResetColors, ' ');
    return exit_status_of(wait_status);
}

void launch_build(const char* build_name) { std::exit(run_build(build_name)); }
