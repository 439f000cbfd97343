#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher.h"
#include "runtime/console.h"
#include "runtime/text_format.h"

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
// was started with ignored stays ignored, by it and by the build. A shell that cannot be started at all
// (a command line too long for the system) leaves its errno in exec_errno, so the user learns why.
int run_through_shell(const std::string& command, int& exec_errno) {
    exec_errno = 0;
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
    // Started with SIGCHLD ignored, the build would be reaped unseen and its status lost: the launcher
    // waits with the default action, and the build gets what the launcher was started with.
    struct sigaction child_default {}, saved_child {};
    child_default.sa_handler = SIG_DFL;
    sigemptyset(&child_default.sa_mask);
    sigaction(SIGCHLD, &child_default, &saved_child);
    // exec's errno comes back through a pipe that a successful exec closes.
    int report[2] = {-1, -1};
    const bool reporting = pipe2(report, O_CLOEXEC) == 0;
    const pid_t pid = fork();
    if (pid == 0) {
        for (int i = 0; i < kForwardedCount; i++)
            if (installed[i]) sigaction(kForwarded[i], &saved[i], nullptr);
        sigaction(SIGCHLD, &saved_child, nullptr);
        sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        if (reporting) {
            const int err = errno;
            (void)!write(report[1], &err, sizeof err);
        }
        _exit(127);
    }
    if (reporting) close(report[1]);
    int status = -1;
    if (pid > 0) {
        build_pid = pid;
        sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
        if (reporting) {
            int err = 0;
            ssize_t n;
            while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
            }
            if (n == ssize_t(sizeof err)) exec_errno = err;
        }
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                status = -1;
                break;
            }
        }
        build_pid = 0;
    } else {
        exec_errno = errno;  // no child: fork's reason
        sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    }
    if (reporting) close(report[0]);
    for (int i = 0; i < kForwardedCount; i++)
        if (installed[i]) sigaction(kForwarded[i], &saved[i], nullptr);
    sigaction(SIGCHLD, &saved_child, nullptr);
    return status;
}

}  // namespace

std::string exec_failure_text(int err, std::size_t command_bytes) {
    std::string text = std::string("Unable to start the build: ") + std::strerror(err) + ".";
    if (err == E2BIG)
        text += "\nThe command line is " + format_u64_grouped(command_bytes) +
                " bytes long, more than the system passes to a program.";
    return text;
}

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

    int exec_errno = 0;
    const int wait_status = run_through_shell(command, exec_errno);
    if (exec_errno != 0) Console::print_error(exec_failure_text(exec_errno, command.size()));
    Console::print(Console::kResetColors, ' ');
    return exit_status_of(wait_status);
}

void launch_build(const char* build_name) { std::exit(run_build(build_name)); }
