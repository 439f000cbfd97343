#pragma once
// Fork-join on operating-system threads. Each operation returns only after all the work it started is
// done, so tasks and the buffers they point to may live on the caller's stack. fork_join hands its first
// task to a parked worker thread (created when none is idle, kept for later forks); a worker waiting for
// its next task and a caller waiting for its forked half poll briefly, while a processor is free, before
// they sleep. parallel_run creates and joins a thread per index.
//
// Errors cross threads: an exception escaping a task on another thread is kept and raised in the thread
// that joins it, after every thread of that fork has ended (the caller's own error first, else the
// lowest index's). A thread that cannot be created is an ordinary error of the fork that wanted it
// (ThreadException, thrown without a report), so a run that runs out of threads ends once, with one
// report, from the main thread.

#include <pthread.h>

#include <cstdint>
#include <exception>

// SCHED_RR priority bounds, read once by the static initialisation before the program's entry runs.
extern int32_t rt_priority_min;
extern int32_t rt_priority_max;

namespace nmp::Threads {

// One piece of work; run does the work of one index. Owned by its creator, never deleted through here.
class Task {
public:
    virtual void run(uint64_t index) = 0;

protected:
    Task() = default;
    Task(const Task&) = default;
    Task& operator=(const Task&) = default;
    ~Task() = default;
};

struct Thread {
    pthread_t handle{};
    Task* task = nullptr;  // not owned
    uint64_t index = 0;
    bool done = false;      // set by the thread when run returns
    bool joinable = false;  // set once the thread exists, cleared by join
    std::exception_ptr error;  // what the task threw, for the joining thread

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    // priority 0: default scheduling; > 0: SCHED_RR maximum; < 0: SCHED_RR minimum (refusal ignored).
    void start(int32_t priority, Task* task, uint64_t index);
    void join();
};

void* thread_entry(void* thread);

// Task a (index 0) on another thread, task b (index 0) on the calling thread, then join.
void fork_join(Task& a, Task& b);
// f(i) for every index of [first, first + count), count >= 1, split in halves by fork_join on the pool's
// workers; the lowest index stays on the calling thread. (Fork: another fork-join, for the benchmark that
// compares the pool with a thread per fork.)
template <typename F, void (*Fork)(Task&, Task&) = fork_join>
void fork_each(uint64_t first, uint64_t count, F& f) {
    if (count == 1) {
        f(first);
        return;
    }
    struct Half : Task {
        uint64_t first, count;
        F* f;
        void run(uint64_t) override { fork_each<F, Fork>(first, count, *f); }
    };
    const uint64_t low = count / 2;
    Half hi, lo;
    hi.f = lo.f = &f;
    lo.first = first, lo.count = low;
    hi.first = first + low, hi.count = count - low;
    Fork(hi, lo);
}

// A callable run as a task.
template <typename F>
struct CallTask : Task {
    F* work;
    explicit CallTask(F& f) : work(&f) {}
    void run(uint64_t) override { (*work)(); }
};

// first() on another thread, second() on the calling thread; an error of either is raised after both
// have ended (the other may still use the caller's buffers until then), second()'s first.
template <typename F1, typename F2>
void run_both(F1& first, F2& second) {
    CallTask<F1> a(first);
    CallTask<F2> b(second);
    fork_join(a, b);
}

// Every index of [begin, end) once; the last one on the calling thread. Requires begin < end.
void parallel_run(Task& task, uint64_t begin, uint64_t end, int32_t priority);
// Every index of [begin, end) on its own new thread; the caller only waits. Empty range: nothing.
void parallel_run_spawned(Task& task, uint64_t begin, uint64_t end, int32_t priority);

// Pinning threads is not offered on this platform: prints "Thread affinity not supported.".
void set_thread_affinity(uint64_t core);

}  // namespace nmp::Threads

namespace Threads = nmp::Threads;

void Threads_module_info();
