#include "runtime/wait_word.h"

#include "runtime/threads.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cstdlib>
#include <thread>

namespace {

// A lost wake-up (a set between the sleeper's look and its sleep) would leave one side asleep for good:
// the hand-offs go both ways through one word, straight to sleep and after a spin alike.
TEST(WaitWord, HandOffsBothWaysNeverLoseAWakeUp) {
    for (bool spin : {false, true}) {
        SCOPED_TRACE(spin ? "after a spin" : "straight to sleep");
        WaitWord word;
        uint64_t seen_by_other = 0, seen_by_main = 0;
        constexpr uint64_t kRounds = 20000;
        std::thread other([&] {
            WaitHistory history;
            for (uint64_t i = 0; i < kRounds; i++) {
                if (spin) word.wait_for(1, history); else word.sleep_for(1);
                seen_by_other += i;  // written before the set, read by main after its wait
                word.set(0);
            }
        });
        WaitHistory history;
        for (uint64_t i = 0; i < kRounds; i++) {
            word.set(1);
            if (spin) word.wait_for(0, history); else word.sleep_for(0);
            seen_by_main += i;
            EXPECT_EQ(seen_by_other, seen_by_main) << "round " << i;
        }
        other.join();
        EXPECT_EQ(word.value(), 0u);
    }
}

// A wait whose history is long spins only about a wake-up's time; short ones spin twice their length,
// never beyond the longest spin that still beats a wake-up from the kernel.
TEST(WaitWord, SpinFollowsTheHistoryOfWaits) {
    struct Case {
        uint64_t average_ns, limit_ns;
    } cases[] = {{0, 50'000}, {10'000, 50'000}, {60'000, 120'000}, {150'000, 200'000}, {200'000, 200'000},
                 {200'001, 50'000}, {800'000, 50'000}};
    for (const Case& c : cases)
        EXPECT_EQ(Waiting::spin_limit_ns(c.average_ns), c.limit_ns) << "history " << c.average_ns << " ns";
}

// Runs `body` in a child process pinned to the first `count` processors it may use (all of them when
// there are fewer); it exits 0 when the body holds.
void on_processors(int count, void (*body)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cpu_set_t mine;
            cpu_set_t one;
            CPU_ZERO(&one);
            if (sched_getaffinity(0, sizeof mine, &mine) != 0) std::_Exit(10);
            for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < count; c++) {
                if (CPU_ISSET(c, &mine)) {
                    CPU_SET(c, &one);
                    taken++;
                }
            }
            if (sched_setaffinity(0, sizeof one, &one) != 0) std::_Exit(11);
            body();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WaitingDeathTest, ProcessorsAreTheOnesThisProcessMayUse) {
    on_processors(1, [] {
        // The affinity mask, not the machine's processor count; and the main thread, busy, fills it.
        if (Waiting::usable_processors() != 1) std::_Exit(20);
        if (Waiting::processor_free()) std::_Exit(21);
    });
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Work of about a millisecond whose result the compiler cannot drop.
struct Busy : Threads::Task {
    uint64_t sink = 0;
    double cpu = 0;  // this task's processor time, summed over its runs
    void run(uint64_t) override {
        const double t0 = thread_cpu_seconds();
        uint64_t x = sink + 1;
        for (int i = 0; i < 1000000; i++) x = x * 6364136223846793005ull + 1442695040888963407ull;
        sink = x;
        cpu += thread_cpu_seconds() - t0;
    }
};

struct Nothing : Threads::Task {
    void run(uint64_t) override {}
};

// A fork's caller whose own half is done waits for the other half, a millisecond each time, at almost
// no cost: its processor time is a small part of the forked work's. (A waiter that polled for 200
// microseconds at every wait, yielding at every poll while the other processor was free, took a fifth.)
TEST(WaitingDeathTest, AWaitingThreadCostsAlmostNothing) {
    on_processors(2, [] {
        Busy forked;
        Nothing own;
        double waited = 0;
        for (int i = 0; i < 100; i++) {
            const double t0 = thread_cpu_seconds();
            Threads::fork_join(forked, own);
            waited += thread_cpu_seconds() - t0;
        }
        if (forked.cpu <= 0) std::_Exit(30);
        if (waited > 0.12 * forked.cpu) std::_Exit(31);  // 0.02-0.07 here; polling: 0.2
    });
}

}  // namespace
