#pragma once
// The swap-mode Newton iterations: reciprocal, inverse square root of a word and division of swap numbers.
// Each runs in memory (the in-memory iteration on the top words, the result stored as a new swap number)
// whenever the work buffer holds that computation, and otherwise doubles the precision level by level with
// out-of-core products, the forward transform of the half-precision estimate made once per level.
//
// Every level's temporary files ("nbr_Tt.sf", "nbr_Ta.sf", "nbr_Tb.sf", "nbr_rcp_M.sf" ...) are gone when
// the level ends, also when an error passes; the result's file is named `name`.

#include <cstdint>

#include "storage/swap_float.h"

class StatusScope;

// 1/x to p words (inner level name nbf_rcp_S).
SwapFloat nbm_rcp_S(const SwapContext& ctx, const wchar_t* name, const SwapFloat& x, uint64_t p);
// 1/sqrt(n) of the word n >= 1 to p words (inner level name nbf_invsqrt_udw_S).
SwapFloat nbm_invsqrt_udw_S(const SwapContext& ctx, const wchar_t* name, uint64_t n, uint64_t p);
// A/B to p words (inner level name nbf_div_t9_S).
SwapFloat nbm_div_t9_S(const SwapContext& ctx, const wchar_t* name, const SwapFloat& A, const SwapFloat& B,
                       uint64_t p);

namespace swap_newton {

// Byte sizes of the in-memory layouts, rounded up to the build's alignment unit.
uint64_t align_up(uint64_t bytes);
// Keeps the top n words by skipping the lower ones in the file.
void cut_top(SwapFloat& y, uint64_t n);
// Adds one unit at the lowest stored word; a carry out of the top ends the program with `message`.
void increment_lowest(SwapFloat& y, const SwapContext& ctx, const char* message);
// A product step's labels: the step, the digit count of `words` words and a closing blank in `color`.
void push_step(StatusScope& scope, const char* label, int64_t words, char color);
// A single-label step, drawn at once.
void push_single(StatusScope& scope, const char* label);

}  // namespace swap_newton
