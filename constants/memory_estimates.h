#pragma once
// Memory estimates: the largest need of any step of a computation, each step measured with the sizing
// functions its driver uses, so that the working heap can be reserved in one piece beforehand.
//
// A size that the sizing functions cannot serve (all ones) makes the whole estimate fail: the
// get_memory_B slots then return false, which the settings turn into "Internal Error: Maximum Size
// Exceeded" instead of reserving a heap that is too small.
#include <cstdint>

class nb_BSS;
struct PiRecipe;

inline constexpr uint64_t kNoEstimate = UINT64_MAX;

// The largest of the steps' needs; a step that cannot be sized spoils the estimate.
class MemoryNeed {
public:
    void need(uint64_t bytes) {
        if (bytes == kNoEstimate) ok_ = false;
        else if (bytes > bytes_) bytes_ = bytes;
    }
    // a + b, or all ones when either is all ones or the sum overflows.
    static uint64_t sum(uint64_t a, uint64_t b) { return a == kNoEstimate || b > kNoEstimate - a ? kNoEstimate : a + b; }
    static uint64_t sum(uint64_t a, uint64_t b, uint64_t c) { return sum(sum(a, b), c); }
    // 8 n bytes of n words, saturating.
    static uint64_t words(uint64_t n) { return n > kNoEstimate / 8 ? kNoEstimate : 8 * n; }
    bool ok() const { return ok_; }
    uint64_t bytes() const { return bytes_; }
    // Writes the figure when the estimate stands; returns whether it does.
    bool report(uint64_t* out) const;

private:
    uint64_t bytes_ = 0;
    bool ok_ = true;
};

// bytes = max(bytes, 8(w + m) + conversion, 8w + verification) with m = dec/19 + 3 radix words;
// "Internal Error: Maximum Size Exceeded" (bytes unchanged) when a sizing cannot serve the size.
const char* estimate_output_memory_B(uint64_t w, uint64_t dec, uint64_t threads, uint64_t& bytes);
// The same into a running need, spoiling it when the output cannot be sized.
void need_output_memory_B(MemoryNeed& need, uint64_t w, uint64_t dec, uint64_t threads);

// One partitioned series evaluation followed by its division.
uint64_t estimate_series_memory_B(const nb_BSS& series, uint64_t p, uint64_t threads);

// The in-memory need of Pi by one of its recipes, output included; all ones when it cannot be sized.
uint64_t estimate_pi_memory_B(const PiRecipe& recipe, uint64_t p, uint64_t dec, uint64_t threads);

// ---- Swap mode (memory_estimates_S.cpp): memory starts at the caller's budget ML, disk at 0 ----

// memory = max(memory, conversion, verification); disk = max(disk, e + 8w + 2 transformed operands,
// e + conversion swap + 8(w + m)) with m = dec/19 + 3 radix words, the conversion given ML bytes.
// "Internal Error: Maximum Size Exceeded" (figures unchanged) when a sizing cannot serve the size.
const char* estimate_output_memory_S(uint64_t e, uint64_t w, uint64_t dec, uint64_t ML, uint64_t minIO,
                                     uint64_t threads, uint64_t& memory, uint64_t& disk);
