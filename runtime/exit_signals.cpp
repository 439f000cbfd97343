/*
 * Cleans up on an exit signal and then lets the program die by that same signal, so its parent
 * sees the true cause. The handler removes pending files, names the signal, mentions the
 * checkpoint if the shared atomic flag is set, and raises the signal again under its default
 * action.
 */
#include "runtime/exit_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "runtime/file_atomic.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> kept_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read by the signal handler");

void say(const char* text) {
    // Counted by hand and sent with write, because stdio is not async-signal-safe.
    size_t n = 0;
    while (text[n] != 0) n++;
    (void)!write(STDOUT_FILENO, text, n);
}

// Only async-signal-safe calls from here on.
extern "C" void on_exit_signal(int sig) {
    remove_pending_files();
    say(sig == SIGINT ? "\n\nStopped by SIGINT." : sig == SIGTERM ? "\n\nStopped by SIGTERM." : "\n\nStopped by SIGHUP.");
    if (kept_flag.load()) say(" The checkpoint is kept: start the program again in this folder to resume.");
    say("\n\033[39;49m\n");
    signal(sig, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, sig);
    // A signal is blocked while its handler runs; without this, raise would only leave it pending
    // until the handler returned.
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    raise(sig);
}

}  // namespace

void set_checkpoint_kept(bool kept) noexcept { kept_flag.store(kept); }
bool checkpoint_kept() noexcept { return kept_flag.load(); }

void install_exit_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    // A second signal (Ctrl-C reaches the launcher's forward too) waits until the first has cleaned up.
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    for (int s : kSignals) {
        struct sigaction previous {};
        // A signal already ignored at start stays ignored, as nohup arranges for SIGHUP.
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}
