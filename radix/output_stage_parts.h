#pragma once
// Pieces the in-memory and the swap-mode output stages share.

#include <cstdint>
#include <string>

#include "radix/cbr_plan.h"
#include "radix/output_stage.h"
#include "runtime/console.h"
#include "runtime/fatal.h"

namespace output_parts {

constexpr uint64_t kR = 10000000000000000000ull;

uint64_t unit();
void event(OutputSession& s, const char* text);
// x must be below 2^64 with its top word at the integer word or the first fraction word.
void check_range(int64_t exp, uint64_t L);
void count_digits(uint64_t* counts, const char* raw, uint64_t n);
// The decimal step's opening: timer sample, "Base Converting:", its event, the range check; returns the radix
// words m = dec / 19 + 3.
uint64_t begin_conversion(OutputSession& s, int64_t exp, uint64_t L);
// `bytes` from the session's heap (null for 0); an unsizable request ends the program.
void* take(OutputSession& s, uint64_t bytes, const char* what);
// "R = ", "B = " in red and "Base Conversion Failed: Checksum Mismatch" unless R and B agree within one.
bool hashes_agree(uint64_t R, uint64_t B);
[[noreturn]] void checksum_mismatch(uint64_t R, uint64_t B);

// A heap block released when it goes out of scope.
struct HeapBlock {
    void* p = nullptr;
    HeapBlock() = default;
    explicit HeapBlock(void* block) : p(block) {}
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    ~HeapBlock();
    template <typename T>
    T* as() const {
        return static_cast<T*>(p);
    }
};

// Runs an attempt until it returns 0. A result that cannot change ends at once; others are retried
// kRadixAttempts times in all before the stage gives up. `before_exit` runs before a fatal end (the
// swap-mode stage releases its swap files there).
template <typename Attempt, typename Cleanup>
void run_with_retries(OutputSession& s, const char* retry_text, const char* what, Attempt attempt,
                      Cleanup before_exit) {
    for (int tries = 1;; tries++) {
        const int r = attempt();
        if (r == 0) return;
        if (r == kCbrBadRadix || tries == kRadixAttempts) {
            before_exit();
            if (r == kCbrBadRadix) fatal_error(std::string(what) + " Failed: invalid radix.");
            fatal_error(std::string(what) + " Failed: the failure repeated on every attempt.");
        }
        Console::print_error(retry_text);
        std::string ev(retry_text);
        if (!ev.empty() && ev.back() == '\n') ev.pop_back();
        event(s, ev.c_str());
    }
}

template <typename Attempt>
void run_with_retries(OutputSession& s, const char* retry_text, const char* what, Attempt attempt) {
    run_with_retries(s, retry_text, what, attempt, [] {});
}

}  // namespace output_parts
