#pragma once
// The swap-mode Newton iterations: reciprocal, inverse square root of a word and division of swap numbers.
// Each runs in memory (the in-memory iteration on the top words, the result stored as a new swap number)
// whenever the work buffer holds that computation, and otherwise doubles the precision level by level with
// out-of-core products, the forward transform of the half-precision estimate made once per level.
//
// Every level's temporary files ("nbr_Tt.sf", "nbr_Ta.sf", "nbr_Tb.sf", "nbr_rcp_M.sf" ...) are gone when
// the level ends, also when an error passes; the result's file is named `name`.

#include <cstdint>

#include "runtime/align.h"
#include "runtime/status_line.h"
#include "storage/swap_float.h"

// 1/x to p words (inner level name nbf_rcp_S).
SwapFloat nbm_rcp_S(const SwapContext& ctx, const wchar_t* name, const SwapFloat& x, uint64_t p);
// 1/sqrt(n) of the word n >= 1 to p words (inner level name nbf_invsqrt_udw_S).
SwapFloat nbm_invsqrt_udw_S(const SwapContext& ctx, const wchar_t* name, uint64_t n, uint64_t p);
// A/B to p words (inner level name nbf_div_t9_S).
SwapFloat nbm_div_t9_S(const SwapContext& ctx, const wchar_t* name, const SwapFloat& A, const SwapFloat& B,
                       uint64_t p);

namespace swap_newton {

// Byte sizes of the in-memory layouts, rounded up to the build's alignment unit.
using nb::align_up;
// Keeps the top n words by skipping the lower ones in the file.
void cut_top(SwapFloat& y, uint64_t n);
// Adds one unit at the lowest stored word; a carry out of the top ends the program with `message`.
void increment_lowest(SwapFloat& y, const SwapContext& ctx, const char* message);
// A product step's labels: the step, the digit count of `words` words and a closing blank in `color`.
void push_step(StatusScope& scope, const char* label, int64_t words, char color);
// A single-label step, drawn at once.
void push_single(StatusScope& scope, const char* label);

// The half-precision estimate of a level, cut to its top half + 2 words, under a "0" status label.
template <typename Recurse>
SwapFloat half_estimate(const SwapContext& ctx, uint64_t half, Recurse&& recurse) {
    StatusScope scope(ctx.status);
    scope.push("0", 'G', kRedrawNone);
    SwapFloat y = recurse(half);
    cut_top(y, half + 2);
    return y;
}

// The texts of one iteration's error-term checks.
struct ErrorTexts {
    const char* strip;       // nothing left after stripping the all-ones words
    const char* under;       // under-estimate too large
    const char* over;        // over-estimate too large
    const char* failure;     // leading word neither 0 nor all ones
    const char* complement;  // status label of the complement
};
// Tells the error term M by its word w at the window's end: all ones is an under-estimate (returns true;
// M is stripped of the ones and turned into the magnitude of its two's complement), zero an over-estimate
// (false). A term reaching above 2 - half, or any other w, is a convergence failure (code 2).
bool under_estimate(SwapFloat& M, uint64_t w, uint64_t half, const SwapContext& ctx, StatusScope& step,
                    const ErrorTexts& texts);
// The corrected estimate takes the result's name; one unit more when it came out longer than p words.
void finish_level(SwapFloat& y, const SwapContext& ctx, const wchar_t* name, uint64_t p, const char* carry_out);

}  // namespace swap_newton
