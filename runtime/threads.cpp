#include "runtime/threads.h"

#include "runtime/console.h"
#include "runtime/exception.h"

#include <sched.h>

#include <memory>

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

// Joins the first `count` threads in ascending index order.
void join_all(Thread* threads, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) threads[i].join();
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
        // No thread can take over an error from another; ending here beats a silent terminate().
        fatal_unhandled_child_exception();
    }
    thread->done = true;
    return nullptr;
}

void fork_join(Task& a, Task& b) {
    Thread thread;
    thread.start(0, &a, 0);
    // If b throws, the Thread destructor joins before the exception leaves.
    b.run(0);
    thread.join();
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
        join_all(threads.get(), started);
        throw;
    }
    join_all(threads.get(), count);
}

void parallel_run_spawned(Task& task, uint64_t begin, uint64_t end, int32_t priority) {
    if (begin >= end) return;
    const uint64_t count = end - begin;
    std::unique_ptr<Thread[]> threads(new Thread[count]);
    for (uint64_t i = 0; i < count; i++) threads[i].start(priority, &task, begin + i);
    join_all(threads.get(), count);
}

void set_thread_affinity(uint64_t) { Console::print_error("Thread affinity not supported.\n"); }

}  // namespace nmp::Threads

void Threads_module_info() { Console::println_label16_value("Threads", "POSIX", 'G'); }
