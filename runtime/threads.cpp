#include "runtime/threads.h"

#include "runtime/console.h"
#include "runtime/exception.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

int32_t rt_priority_min = 0;
int32_t rt_priority_max = 0;

namespace nmp::Threads {

namespace {

void request_round_robin(pthread_t handle, int32_t priority) {
    sched_param param{};
    param.sched_priority = priority > 0 ? rt_priority_max : rt_priority_min;
    // Without the right to raise priorities the thread simply keeps the default scheduling.
    (void)pthread_setschedparam(handle, SCHED_RR, &param);
}

// Joins the first `count` threads in ascending index order, then raises the error of the lowest index
// whose task failed.
void join_all(Thread* threads, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) threads[i].join();
    for (uint64_t i = 0; i < count; i++)
        if (threads[i].error) std::rethrow_exception(threads[i].error);
}

// Joins without raising: the caller already carries an error of its own.
void join_all_quietly(Thread* threads, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) {
        try {
            threads[i].join();
        } catch (...) {
        }
    }
}

// Threads busy with work (the program's own thread counts from the start) and threads polling for
// work. Waking a sleeping thread takes tens of microseconds in a virtual machine, more than a pass of
// a mid-sized product lasts, so a thread that waits first polls for a while, yielding its processor
// at every poll: a thread with work queued on the same processor runs at once. It polls only while
// busy and polling threads together leave a processor free, so a recursion with more tasks than
// processors sleeps at once, while a product spread over all processors hands its next pass to
// threads that are still polling.
const int64_t kProcessors = [] {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int64_t(n) : int64_t(1);
}();
std::atomic<int64_t> busy_threads{1};
std::atomic<int64_t> polling_threads{0};
constexpr auto kPollLimit = std::chrono::microseconds(200);

bool processor_free() {
    return busy_threads.load(std::memory_order_relaxed) + polling_threads.load(std::memory_order_relaxed) <=
           kProcessors;
}

// Polls until ready() or until the limit passes or the processors fill up; returns ready().
template <typename Ready>
bool poll_until(Ready ready) {
    polling_threads.fetch_add(1, std::memory_order_relaxed);
    bool ok = false;
    if (processor_free()) {
        const auto end = std::chrono::steady_clock::now() + kPollLimit;
        for (uint32_t i = 1;; i++) {
            if (ready()) {
                ok = true;
                break;
            }
            sched_yield();
            if ((i & 31) == 0 && (!processor_free() || std::chrono::steady_clock::now() > end)) break;
        }
    }
    polling_threads.fetch_sub(1, std::memory_order_relaxed);
    return ok || ready();
}

// A parked thread that runs one forked task at a time. Creating a thread costs tens of microseconds
// (more in a virtual machine), which a product split across threads would pay at every fork.
struct Worker {
    std::atomic<Task*> task{nullptr};
    std::atomic<uint32_t> busy{0};
    pthread_t handle{};
    std::exception_ptr error;  // what the last task threw; read by the forking thread after the join
};

void* worker_loop(void* arg) {
    Worker* w = static_cast<Worker*>(arg);
    for (;;) {
        if (!poll_until([w] { return w->busy.load(std::memory_order_acquire) != 0; }))
            w->busy.wait(0, std::memory_order_acquire);
        Task* t = w->task.load(std::memory_order_relaxed);
        try {
            t->run(0);
        } catch (...) {
            w->error = std::current_exception();
        }
        // The forking thread counted this one busy when it handed the task over.
        busy_threads.fetch_sub(1, std::memory_order_relaxed);
        w->busy.store(0, std::memory_order_release);
        w->busy.notify_one();
    }
    return nullptr;
}

// Idle workers; the pool grows to the deepest fork nesting seen and its threads live until exit.
std::mutex pool_lock;
std::vector<Worker*> idle_workers;

Worker* take_worker() {
    {
        std::lock_guard<std::mutex> g(pool_lock);
        if (!idle_workers.empty()) {
            Worker* w = idle_workers.back();
            idle_workers.pop_back();
            return w;
        }
    }
    Worker* w = new Worker;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int err = pthread_create(&w->handle, &attr, &worker_loop, w);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete w;
        ThreadException(err, "Unable to create thread.").raise();
    }
    return w;
}

// A forked child has only the thread that forked: the parked workers stay with the parent, and a task
// handed to one would never run (the test programs' death tests fork after computing). The child starts
// with no workers; the lock is held across the fork so that the child never inherits it taken.
void lock_pool() { pool_lock.lock(); }
void unlock_pool() { pool_lock.unlock(); }
void forget_workers() {
    for (Worker* w : idle_workers) delete w;
    idle_workers.clear();
    busy_threads.store(1, std::memory_order_relaxed);
    polling_threads.store(0, std::memory_order_relaxed);
    pool_lock.unlock();
}
const int fork_handlers = pthread_atfork(lock_pool, unlock_pool, forget_workers);

void wait_done(Worker* w) {
    busy_threads.fetch_sub(1, std::memory_order_relaxed);
    if (!poll_until([w] { return w->busy.load(std::memory_order_acquire) == 0; }))
        for (uint32_t v; (v = w->busy.load(std::memory_order_acquire)) != 0;)
            w->busy.wait(v, std::memory_order_acquire);
    busy_threads.fetch_add(1, std::memory_order_relaxed);
}

void give_back(Worker* w) {
    std::lock_guard<std::mutex> g(pool_lock);
    idle_workers.push_back(w);
}

}  // namespace

Thread::~Thread() {
    if (joinable) join();
}

void Thread::start(int32_t priority, Task* task_, uint64_t index_) {
    task = task_;
    index = index_;
    done = false;
    joinable = false;
    const int err = pthread_create(&handle, nullptr, &thread_entry, this);
    if (err != 0) ThreadException(err, "Unable to create thread.").raise();
    joinable = true;
    if (priority != 0) request_round_robin(handle, priority);
}

void Thread::join() {
    const int err = pthread_join(handle, nullptr);
    if (err != 0) ThreadException(err, "Unable to join thread.").raise();
    joinable = false;
}

void* thread_entry(void* arg) {
    Thread* thread = static_cast<Thread*>(arg);
    try {
        thread->task->run(thread->index);
    } catch (...) {
        // Carried to the joining thread, which raises it once every thread of its fork has ended.
        thread->error = std::current_exception();
    }
    thread->done = true;
    return nullptr;
}

void fork_join(Task& a, Task& b) {
    Worker* w = take_worker();
    w->task.store(&a, std::memory_order_relaxed);
    busy_threads.fetch_add(1, std::memory_order_relaxed);
    w->busy.store(1, std::memory_order_release);
    w->busy.notify_one();
    try {
        b.run(0);
    } catch (...) {
        // The other half still uses the caller's buffers: it ends before the exception leaves.
        wait_done(w);
        w->error = nullptr;
        give_back(w);
        throw;
    }
    wait_done(w);
    std::exception_ptr error = std::move(w->error);
    w->error = nullptr;
    give_back(w);
    if (error) std::rethrow_exception(error);
}

void parallel_run(Task& task, uint64_t begin, uint64_t end, int32_t priority) {
    if (end - begin == 1) {
        task.run(begin);
        return;
    }
    const uint64_t count = end - begin - 1;
    std::unique_ptr<Thread[]> threads(new Thread[count]);
    uint64_t started = 0;
    try {
        for (; started < count; started++) threads[started].start(priority, &task, begin + started);
        task.run(end - 1);
    } catch (...) {
        join_all_quietly(threads.get(), started);
        throw;
    }
    join_all(threads.get(), count);
}

void parallel_run_spawned(Task& task, uint64_t begin, uint64_t end, int32_t priority) {
    if (begin >= end) return;
    const uint64_t count = end - begin;
    std::unique_ptr<Thread[]> threads(new Thread[count]);
    uint64_t started = 0;
    try {
        for (; started < count; started++) threads[started].start(priority, &task, begin + started);
    } catch (...) {
        join_all_quietly(threads.get(), started);
        throw;
    }
    join_all(threads.get(), count);
}

void set_thread_affinity(uint64_t) { Console::print_error("Thread affinity not supported.\n"); }

}  // namespace nmp::Threads

void Threads_module_info() { Console::println_label16_value("Threads", "POSIX", 'G'); }
