#include "runtime/exit_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "runtime/file_atomic.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls from here on.
extern "C" void on_exit_signal(int sig) {
    remove_pending_files();
    static const char kReset[] = "\033[39;49m\n";
    (void)!write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    signal(sig, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, sig);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    raise(sig);
}

}  // namespace

void install_exit_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    // A second signal (Ctrl-C reaches the launcher's forward too) waits until the first has cleaned up.
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    for (int s : kSignals) {
        struct sigaction previous {};
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}
