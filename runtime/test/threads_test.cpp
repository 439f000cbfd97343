#include "runtime/threads.h"

#include "runtime/console.h"
#include "runtime/exception.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Records, per index, how often it ran and on which thread; each index writes only its own slot.
class RecordingTask : public Threads::Task {
public:
    RecordingTask(uint64_t begin, uint64_t end) : begin_(begin), runs(end - begin, 0), threads(end - begin) {}
    void run(uint64_t index) override {
        runs[index - begin_] += 1;
        threads[index - begin_] = pthread_self();
    }

    uint64_t begin_;
    std::vector<int> runs;
    std::vector<pthread_t> threads;
};

struct RangeCase {
    uint64_t begin;
    uint64_t end;
};

TEST(ParallelRun, EveryIndexOnceAndTheLastOnTheCaller) {
    const RangeCase cases[] = {{5, 6}, {0, 4}, {0, 1}, {10, 17}, {1000, 1002}};
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "[" << c.begin << ", " << c.end << ")");
        RecordingTask task(c.begin, c.end);
        Threads::parallel_run(task, c.begin, c.end, 0);
        const uint64_t n = c.end - c.begin;
        for (uint64_t i = 0; i < n; i++) EXPECT_EQ(task.runs[i], 1) << "index " << c.begin + i;
        EXPECT_TRUE(pthread_equal(task.threads[n - 1], pthread_self()));
        for (uint64_t i = 0; i + 1 < n; i++) {
            EXPECT_FALSE(pthread_equal(task.threads[i], pthread_self())) << "index " << c.begin + i;
        }
    }
}

TEST(ParallelRunSpawned, EveryIndexOnItsOwnThread) {
    const RangeCase cases[] = {{0, 3}, {7, 8}, {2, 9}};
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "[" << c.begin << ", " << c.end << ")");
        RecordingTask task(c.begin, c.end);
        Threads::parallel_run_spawned(task, c.begin, c.end, 0);
        for (uint64_t i = 0; i < c.end - c.begin; i++) {
            EXPECT_EQ(task.runs[i], 1);
            EXPECT_FALSE(pthread_equal(task.threads[i], pthread_self()));
        }
    }
}

TEST(ParallelRunSpawned, EmptyRangeRunsNothing) {
    RecordingTask task(0, 1);
    Threads::parallel_run_spawned(task, 4, 4, 0);
    Threads::parallel_run_spawned(task, 5, 4, 0);
    EXPECT_EQ(task.runs[0], 0);
}

// Sums a slice of an array; the fork-join halves write disjoint results.
class SumTask : public Threads::Task {
public:
    SumTask(const std::vector<uint64_t>& v, size_t lo, size_t hi) : v_(v), lo_(lo), hi_(hi) {}
    void run(uint64_t) override {
        for (size_t i = lo_; i < hi_; i++) sum += v_[i];
        thread = pthread_self();
    }
    const std::vector<uint64_t>& v_;
    size_t lo_, hi_;
    uint64_t sum = 0;
    pthread_t thread{};
};

TEST(ForkJoin, RunsOneHalfOnANewThreadAndOneOnTheCaller) {
    std::vector<uint64_t> v(1001);
    for (size_t i = 0; i < v.size(); i++) v[i] = i * i;
    SumTask a(v, 0, 500);
    SumTask b(v, 500, v.size());
    Threads::fork_join(a, b);
    // Sum of squares 0..1000 = 1000*1001*2001/6.
    EXPECT_EQ(a.sum + b.sum, 1000ull * 1001 * 2001 / 6);
    EXPECT_NE(a.sum, 0u);
    EXPECT_FALSE(pthread_equal(a.thread, pthread_self()));
    EXPECT_TRUE(pthread_equal(b.thread, pthread_self()));
}

// A binary tree of forks: every leaf runs once, whatever thread it lands on.
class TreeTask : public Threads::Task {
public:
    TreeTask(std::atomic<uint64_t>* sum, uint64_t lo, uint64_t hi) : sum_(sum), lo_(lo), hi_(hi) {}
    void run(uint64_t) override {
        if (hi_ - lo_ == 1) {
            sum_->fetch_add(lo_);
            return;
        }
        const uint64_t mid = lo_ + (hi_ - lo_) / 2;
        TreeTask a(sum_, lo_, mid), b(sum_, mid, hi_);
        Threads::fork_join(a, b);
    }

private:
    std::atomic<uint64_t>* sum_;
    uint64_t lo_, hi_;
};

TEST(ForkJoin, NestedForksRunEveryLeafOnceAndWorkersAreReused) {
    for (uint64_t leaves : {2ull, 7ull, 64ull, 300ull}) {
        std::atomic<uint64_t> sum{0};
        TreeTask root(&sum, 0, leaves);
        root.run(0);
        EXPECT_EQ(sum.load(), leaves * (leaves - 1) / 2) << leaves << " leaves";
    }
    // Forks one after another land on parked workers instead of a new thread each time.
    std::set<pthread_t> seen;
    const std::vector<uint64_t> v{1, 2, 3};
    for (int i = 0; i < 200; i++) {
        SumTask a(v, 0, 2), b(v, 2, 3);
        Threads::fork_join(a, b);
        ASSERT_EQ(a.sum + b.sum, 6u);
        seen.insert(a.thread);
    }
    EXPECT_LE(seen.size(), 4u);
}

// A child forked after the pool has parked workers (as a death test forks) still runs both halves: the
// parent's workers are not in it. Without that the child waits for ever; its alarm ends it instead.
TEST(ForkJoin, AForkedChildRunsBothHalves) {
    const std::vector<uint64_t> v{1, 2, 3};
    SumTask a(v, 0, 2), b(v, 2, 3);
    Threads::fork_join(a, b);  // parks a worker in this process
    ASSERT_EQ(a.sum + b.sum, 6u);
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);
        SumTask c(v, 0, 2), d(v, 2, 3);
        Threads::fork_join(c, d);
        _exit(c.sum + d.sum == 6 && !pthread_equal(c.thread, pthread_self()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Finishes a little later than the caller's task, so a missing join would show.
class SlowTask : public Threads::Task {
public:
    void run(uint64_t) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        finished = true;
    }
    bool finished = false;
};

class ThrowingTask : public Threads::Task {
public:
    void run(uint64_t) override { throw std::runtime_error("caller half failed"); }
};

TEST(ForkJoin, CallerExceptionLeavesOnlyAfterTheJoin) {
    SlowTask slow;
    ThrowingTask thrower;
    EXPECT_THROW(Threads::fork_join(slow, thrower), std::runtime_error);
    EXPECT_TRUE(slow.finished);
}

// Index 3 (the caller's) throws; 0..2 run slowly on their threads.
class SlowUnlessLast : public Threads::Task {
public:
    void run(uint64_t index) override {
        if (index == 3) throw std::runtime_error("last index failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished[index] = true;
    }
    bool finished[3] = {false, false, false};
};

TEST(ParallelRun, CallerExceptionLeavesOnlyAfterEveryJoin) {
    SlowUnlessLast task;
    EXPECT_THROW(Threads::parallel_run(task, 0, 4, 0), std::runtime_error);
    for (bool f : task.finished) EXPECT_TRUE(f);
}

// An error on a worker reaches the thread that joins it, after both halves have ended.
TEST(ThreadErrors, ExceptionEscapingAForkedTaskReachesTheJoiningThread) {
    ThrowingTask thrower;
    SlowTask slow;
    EXPECT_THROW(Threads::fork_join(thrower, slow), std::runtime_error);
    EXPECT_TRUE(slow.finished);
}

// Leaves `spare` bytes of address space above what the process maps now: a few thread stacks fit, then
// thread creation fails with EAGAIN, as it does under `ulimit -v`.
void limit_address_space(uint64_t spare) {
    unsigned long pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr || std::fscanf(f, "%lu", &pages) != 1) std::_Exit(10);
    std::fclose(f);
    rlimit r{};
    r.rlim_cur = r.rlim_max = pages * uint64_t(sysconf(_SC_PAGESIZE)) + spare;
    if (setrlimit(RLIMIT_AS, &r) != 0) std::_Exit(11);
}

// Counts the tasks running at once; each takes a little while.
struct InFlight {
    std::atomic<int> now{0};
    void work() {
        now++;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now--;
    }
};

// A thread that cannot be created is an ordinary error of the fork that wanted it: the threads already
// running finish, and the caller gets the ThreadException once, with no report and no exit. Run in a
// fresh process (the pool's workers of other tests would not exist in a forked one).
TEST(ThreadErrorsDeathTest, CreationFailureReachesTheCallerAfterEveryStartedThreadEnded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*fork)(InFlight&);
    } cases[] = {
        {"thread per index",
         [](InFlight& t) {
             struct Each : Threads::Task {
                 InFlight* t;
                 void run(uint64_t) override { t->work(); }
             } task;
             task.t = &t;
             Threads::parallel_run(task, 0, 256, 0);
         }},
        {"nested forks on the pool's workers",
         [](InFlight& t) {
             auto f = [&t](uint64_t) { t.work(); };
             Threads::fork_each(0, 256, f);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                Console::ScopedCapture quiet;
                InFlight t;
                limit_address_space(48ull << 20);
                try {
                    c.fork(t);
                } catch (const nmp::Threads::ThreadException& e) {
                    const bool ok = e.code == EAGAIN && std::string(e.title) == "Unable to create thread." &&
                                    t.now == 0 && quiet.text().empty();
                    std::_Exit(ok ? 3 : 4);
                }
                std::_Exit(5);
            },
            ::testing::ExitedWithCode(3), "")
            << c.name;
    }
}

// Waits until released, so the scheduling of the live thread can be read from outside.
class GateTask : public Threads::Task {
public:
    void run(uint64_t) override {
        while (!open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<bool> open{false};
};

struct PriorityCase {
    int32_t priority;
    int expected_policy;
    bool use_max;
};

TEST(ThreadPriority, ZeroKeepsDefaultOthersAskForRoundRobin) {
    rt_priority_min = sched_get_priority_min(SCHED_RR);
    rt_priority_max = sched_get_priority_max(SCHED_RR);
    // Whether this process may raise priorities at all; a refusal must be ignored.
    sched_param probe{};
    probe.sched_priority = rt_priority_min;
    int policy = 0;
    sched_param saved{};
    pthread_getschedparam(pthread_self(), &policy, &saved);
    const bool allowed = pthread_setschedparam(pthread_self(), SCHED_RR, &probe) == 0;
    pthread_setschedparam(pthread_self(), policy, &saved);

    const PriorityCase cases[] = {{0, SCHED_OTHER, false}, {3, SCHED_RR, true}, {-1, SCHED_RR, false}};
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "priority " << c.priority << (allowed ? "" : " (not allowed)"));
        GateTask gate;
        Threads::Thread thread;
        thread.start(c.priority, &gate, 0);
        EXPECT_TRUE(thread.joinable);
        int got_policy = -1;
        sched_param got{};
        ASSERT_EQ(pthread_getschedparam(thread.handle, &got_policy, &got), 0);
        gate.open = true;
        thread.join();
        EXPECT_FALSE(thread.joinable);
        EXPECT_TRUE(thread.done);
        if (c.priority == 0 || !allowed) {
            EXPECT_EQ(got_policy, SCHED_OTHER);
        } else {
            EXPECT_EQ(got_policy, c.expected_policy);
            EXPECT_EQ(got.sched_priority, c.use_max ? rt_priority_max : rt_priority_min);
        }
    }
}

TEST(ThreadModuleLine, NamesPosixThreads) {
    Console::ScopedCapture capture;
    Console::colors_enabled = false;
    Threads_module_info();
    Console::colors_enabled = true;
    EXPECT_EQ(capture.text(), "Threads         POSIX\n");
}

}  // namespace
