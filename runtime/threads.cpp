#include "runtime/threads.h"

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/wait_word.h"

#include <sched.h>
#include <unistd.h>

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

// A parked thread that runs one forked task at a time. Creating a thread costs tens of microseconds
// (more in a virtual machine), which a product split across threads would pay at every fork.
struct Worker {
    Task* task = nullptr;  // written by the forking thread before it sets `busy`
    WaitWord busy;         // 1: a task is handed over; 0: it is done (set by the worker)
    pthread_t handle{};
    std::exception_ptr error;  // what the last task threw; read by the forking thread after the join
};

// Each thread's history of its waits for a next task and for a forked half (runtime/wait_word.h).
thread_local WaitHistory task_waits, join_waits;

void* worker_loop(void* arg) {
    Worker* w = static_cast<Worker*>(arg);
    for (;;) {
        w->busy.wait_for(1, task_waits);
        Waiting::add_busy(1);
        try {
            w->task->run(0);
        } catch (...) {
            w->error = std::current_exception();
        }
        Waiting::add_busy(-1);
        w->busy.set(0);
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

void wait_done(Worker* w) {
    Waiting::add_busy(-1);
    w->busy.wait_for(0, join_waits);
    Waiting::add_busy(1);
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
    w->task = &a;
    w->busy.set(1);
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
