#pragma once
// A word that threads wait on until another thread sets the value they want: a short spin with the pause
// instruction where the wait tends to end soon and a processor is free for it, then a sleep in the
// kernel (futex) that ends when the word is set. Setting a word that nobody sleeps on makes no system
// call. The library's std::atomic::wait yields its processor a few times before it sleeps and shares its
// sleeper table between unrelated words, which costs kernel time on a loaded machine; this does neither.

#include <atomic>
#include <cstdint>

namespace nmp {

// How long one thread's waits of one kind (a worker's wait for its next task, a fork's wait for its
// other half) lasted lately. A wait spins for about twice that while it is short: the next pass of a
// product arrives within microseconds, sooner than the kernel wakes a sleeping thread in a virtual
// machine; a thread waiting out a long recursion spins only about one wake-up's time before it sleeps.
struct WaitHistory {
    uint64_t average_ns = 0;
};

class WaitWord {
public:
    explicit WaitWord(uint32_t value = 0) : word_(value << 1) {}
    WaitWord(const WaitWord&) = delete;
    WaitWord& operator=(const WaitWord&) = delete;

    // The value last set (acquire: what the setter wrote before is visible).
    uint32_t value() const { return word_.load(std::memory_order_acquire) >> 1; }
    // Sets the value (release) and wakes every thread sleeping on the word. Values below 2^31.
    void set(uint32_t value);
    // Returns once the value is `want`: spins as `history` suggests while a processor is free, then
    // sleeps; the wait's length goes into `history`.
    void wait_for(uint32_t want, WaitHistory& history) const;
    // The same without a spin: straight to sleep.
    void sleep_for(uint32_t want) const;

private:
    // The value times two; the low bit says that a thread sleeps (or is about to) on the word.
    mutable std::atomic<uint32_t> word_;
};

namespace Waiting {

// Counts the calling thread busy or not; the program's main thread starts busy, a thread given work
// counts itself when it starts it, and a thread that waits for another is not busy while it waits.
void add_busy(int64_t delta);

// Whether one more thread may spin: the threads busy with work, the spinning ones and the rest of the
// system's running threads (sampled every few milliseconds) leave one of the processors this process
// may use free.
bool processor_free();

// The number of processors this process may use: its affinity mask, capped by its control group's
// processor quota (cgroup v2 "cpu.max") where one is set.
int64_t usable_processors();

// The spin of a wait whose history is `average_ns`, in nanoseconds (for the tests).
uint64_t spin_limit_ns(uint64_t average_ns);

}  // namespace Waiting

}  // namespace nmp

using nmp::WaitHistory;
using nmp::WaitWord;
namespace Waiting = nmp::Waiting;
