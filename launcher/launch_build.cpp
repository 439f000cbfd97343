#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "launcher/launcher.h"
#include "runtime/console.h"

namespace {

constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kForwardedCount = sizeof kForwarded / sizeof kForwarded[0];

volatile sig_atomic_t build_pid = 0;

extern "C" void forward_to_build(int sig) {
    if (build_pid > 0) kill(pid_t(build_pid), sig);
}

// Runs the command line through the shell and waits, like the standard shell call, with two
// differences: the shell execs the build (so the child the launcher knows is the build itself), and
// SIGTERM, SIGINT and SIGHUP sent to the launcher are passed on to it. Killing the launcher alone would
// otherwise leave the computation running and writing with nobody waiting for it. A signal the launcher
// was started with ignored stays ignored, by it and by the build.
int run_through_shell(const std::string& command) {
    const std::string line = "exec " + command;
    sigset_t forwarded, previous_mask;
    sigemptyset(&forwarded);
    for (int s : kForwarded) sigaddset(&forwarded, s);
    // Blocked until the child's pid is known, so no signal falls between the fork and the handler.
    sigprocmask(SIG_BLOCK, &forwarded, &previous_mask);
    struct sigaction forward {};
    forward.sa_handler = forward_to_build;
    sigemptyset(&forward.sa_mask);
    forward.sa_flags = SA_RESTART;
    struct sigaction saved[kForwardedCount];
    bool installed[kForwardedCount] = {};
    for (int i = 0; i < kForwardedCount; i++) {
        sigaction(kForwarded[i], nullptr, &saved[i]);
        if (saved[i].sa_handler == SIG_IGN) continue;
        sigaction(kForwarded[i], &forward, nullptr);
        installed[i] = true;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        for (int i = 0; i < kForwardedCount; i++)
            if (installed[i]) sigaction(kForwarded[i], &saved[i], nullptr);
        sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    if (pid > 0) {
        build_pid = pid;
        sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                status = -1;
                break;
            }
        }
        build_pid = 0;
    } else {
        sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    }
    for (int i = 0; i < kForwardedCount; i++)
        if (installed[i]) sigaction(kForwarded[i], &saved[i], nullptr);
    return status;
}

}  // namespace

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

    const int wait_status = run_through_shell(command);
    Console::print(Console::kResetColors, ' ');
    return exit_status_of(wait_status);
}

void launch_build(const char* build_name) { std::exit(run_build(build_name)); }
