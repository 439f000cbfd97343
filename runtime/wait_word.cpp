#include "runtime/wait_word.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nmp {

namespace {

long futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

// This process's threads asleep on a word (or on their way in or out of that sleep).
std::atomic<int64_t> sleeping_threads{0};

}  // namespace

void WaitWord::set(uint32_t value) {
    if (word_.exchange(value << 1, std::memory_order_acq_rel) & 1u) futex(&word_, FUTEX_WAKE_PRIVATE, INT_MAX);
}

void WaitWord::sleep_for(uint32_t want) const {
    for (;;) {
        uint32_t s = word_.load(std::memory_order_acquire);
        if ((s >> 1) == want) return;
        // Announce the sleeper first: a set after this point sees the bit and wakes us; one before it
        // changed the word, and the kernel refuses to sleep on a word that no longer holds s | 1.
        if (!(s & 1u) && !word_.compare_exchange_weak(s, s | 1u, std::memory_order_acquire)) continue;
        sleeping_threads.fetch_add(1, std::memory_order_relaxed);
        futex(&word_, FUTEX_WAIT_PRIVATE, s | 1u);
        sleeping_threads.fetch_sub(1, std::memory_order_relaxed);
    }
}

namespace Waiting {

namespace {

uint64_t now_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The control group's processor quota (cgroup v2 "cpu.max": "<quota> <period>" or "max <period>"),
// rounded up to whole processors; 0 when there is none or it cannot be read.
int64_t quota_processors() {
    std::FILE* f = std::fopen("/proc/self/cgroup", "re");
    if (f == nullptr) return 0;
    char line[4096];
    std::string group;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "0::", 3) == 0) {
            group = line + 3;
            while (!group.empty() && group.back() == '\n') group.pop_back();
        }
    }
    std::fclose(f);
    if (group.empty() || group.find("..") != std::string::npos) return 0;
    f = std::fopen(("/sys/fs/cgroup" + group + "/cpu.max").c_str(), "re");
    if (f == nullptr) return 0;
    char quota[32] = {};
    long long period = 0;
    const bool read = std::fscanf(f, "%31s %lld", quota, &period) == 2;
    std::fclose(f);
    if (!read || period <= 0 || std::strcmp(quota, "max") == 0) return 0;
    const long long q = std::atoll(quota);
    return q > 0 ? int64_t((q + period - 1) / period) : 0;
}

const int64_t kQuotaProcessors = quota_processors();

int64_t affinity_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? n : 1;
}

int64_t usable_now() {
    const int64_t n = affinity_processors();
    return kQuotaProcessors > 0 && kQuotaProcessors < n ? kQuotaProcessors : n;
}

// Threads busy with work (the main thread from the start) and threads spinning for work.
std::atomic<int64_t> busy_threads{1};
std::atomic<int64_t> spinning_threads{0};

// What the rest of the system runs, sampled at most every kSampleNs by whichever waiting thread asks
// first: the system's running threads ("/proc/loadavg") less those of this process that may be running
// (its threads, "/proc/self/stat", less those asleep here), and the processors this process may use.
// Threads of ours blocked elsewhere count as running: the estimate errs towards spinning.
constexpr uint64_t kSampleNs = 10'000'000;
std::atomic<int64_t> usable{usable_now()};
std::atomic<int64_t> others_running{0};
std::atomic<uint64_t> next_sample{0};
std::atomic<bool> sampling{false};

// The number at `field` (counted from 0, separated by spaces; after the last `after` and a space when
// that is not 0) of a small /proc file, read again at each call through the descriptor `fd` (opened at
// the first call); -1 when it cannot be read.
int64_t proc_number(int& fd, const char* path, int field, char after) {
    if (fd == -2) fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[1024];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return -1;
    text[n] = 0;
    const char* p = text;
    if (after != 0) {
        p = std::strrchr(text, after);
        if (p == nullptr) return -1;
        p += 2;
    }
    for (int f = 0; f < field; f++) {
        p = std::strchr(p, ' ');
        if (p == nullptr) return -1;
        p++;
    }
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    return end != p && v >= 0 ? v : -1;
}

int loadavg_fd = -2;  // -2: not opened yet; -1: not available
int self_stat_fd = -2;
pid_t stat_pid = 0;   // whose "/proc/self/stat" self_stat_fd reads (a forked child opens its own)

void sample() {
    const uint64_t now = now_ns();
    if (now < next_sample.load(std::memory_order_relaxed)) return;
    if (sampling.exchange(true, std::memory_order_acquire)) return;
    next_sample.store(now + kSampleNs, std::memory_order_relaxed);
    usable.store(usable_now(), std::memory_order_relaxed);
    // "<1 min> <5 min> <15 min> <running>/<threads> <last pid>"; "<pid> (<name>) <state> ...", the thread
    // count 18 fields after the name.
    const int64_t running = proc_number(loadavg_fd, "/proc/loadavg", 3, 0);
    if (stat_pid != getpid()) {
        if (self_stat_fd >= 0) close(self_stat_fd);
        self_stat_fd = -2;
        stat_pid = getpid();
    }
    const int64_t threads = proc_number(self_stat_fd, "/proc/self/stat", 17, ')');
    if (running >= 0 && threads > 0) {
        int64_t ours = threads - sleeping_threads.load(std::memory_order_relaxed);
        if (ours < 1) ours = 1;
        others_running.store(running > ours ? running - ours : 0, std::memory_order_relaxed);
    }
    sampling.store(false, std::memory_order_release);
}

// Processors left over for one more spinning thread (the caller counted or not among the spinning).
int64_t spare_processors(bool self_counted) {
    sample();
    return usable.load(std::memory_order_relaxed) - others_running.load(std::memory_order_relaxed) -
           busy_threads.load(std::memory_order_relaxed) - spinning_threads.load(std::memory_order_relaxed) -
           (self_counted ? 0 : 1);
}

// A wait spins at least about what the kernel takes to wake a sleeping thread in a virtual machine
// (waiting that long before sleeping costs at most twice the best choice made knowing the wait's
// length), and twice the length of short waits up to the longest that a spin still wins.
constexpr uint64_t kSpinMinNs = 50'000;
constexpr uint64_t kSpinMaxNs = 200'000;

}  // namespace

void add_busy(int64_t delta) { busy_threads.fetch_add(delta, std::memory_order_relaxed); }

bool processor_free() { return spare_processors(false) >= 0; }

int64_t usable_processors() { return usable_now(); }

uint64_t spin_limit_ns(uint64_t average_ns) {
    if (average_ns > kSpinMaxNs) return kSpinMinNs;
    const uint64_t limit = 2 * average_ns;
    return limit < kSpinMinNs ? kSpinMinNs : limit > kSpinMaxNs ? kSpinMaxNs : limit;
}

}  // namespace Waiting

void WaitWord::wait_for(uint32_t want, WaitHistory& history) const {
    if (value() == want) return;
    using namespace Waiting;
    const uint64_t started = now_ns();
    bool ready = false;
    if (spare_processors(false) >= 0) {
        const uint64_t limit = spin_limit_ns(history.average_ns);
        spinning_threads.fetch_add(1, std::memory_order_relaxed);
        for (uint32_t i = 1;; i++) {
            __builtin_ia32_pause();
            if (value() == want) {
                ready = true;
                break;
            }
            if ((i & 63) == 0 && (now_ns() - started >= limit || spare_processors(true) < 0)) break;
        }
        spinning_threads.fetch_sub(1, std::memory_order_relaxed);
    }
    if (!ready) sleep_for(want);
    // A long wait counts as a few times the longest spin, so that one ends a run of short ones soon and a
    // few short ones end a long one.
    uint64_t took = now_ns() - started;
    if (took > 4 * kSpinMaxNs) took = 4 * kSpinMaxNs;
    history.average_ns = (3 * history.average_ns + took) / 4;
}

}  // namespace nmp
