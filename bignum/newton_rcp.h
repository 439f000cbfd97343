#pragma once
// Newton reciprocal 1/x to p 64-bit words, precision doubling level by level.
//
// Each level gets Y = 1/x to half = ceil(p/2) words by recursion, forms the error term of x*Y only in
// the words below position end = min(0, 2 - half), tells an under-estimate (the word at end - 1 all
// ones: x*Y = 1 - e) from an over-estimate (that word zero: x*Y = 1 + d) and corrects with one
// half x half product: Y + e*Y or Y - d*Y. Below 10 words (nbb_rcp_E) plain BigFloat products; above
// (nbp_rcp_B) the forward transform of Y is made once and serves both products of the level.
//
// Buffers: out must hold p + 3 words; tmp needs 2 half + 5 words (5 when p = 1). The B tier hands its
// output buffer to the inner level as tmp. Nothing is allocated.
// Convergence failures raise nm_exception code 2; x zero raises code -3 at the double seed.

#include <cstdint>

#include "bignum/bigfloat.h"
#include "bignum/convolution.h"

class StatusLine;

void nbb_rcp_E(const TwiddleTables* tables, void* scratch, uint64_t scratch_bytes, BigFloat& out, const BigFloat& x,
               uint64_t p, uint64_t* tmp, uint64_t tmp_words);

void nbp_rcp_B(const TwiddleTables* tables, void* scratch, uint64_t scratch_bytes, BigFloat& out, const BigFloat& x,
               uint64_t p, uint64_t* tmp, uint64_t tmp_words, uint64_t threads, StatusLine* status);

// ---- Shared by the Newton iterations ----
namespace newton {

// Decimal digits shown for a precision of `words` words: words x 19.265919722494797 + 1.
uint64_t digit_count(int64_t words);

// A view of tmp[offset, offset + want) with its length held to what tmp really has, so a short tmp
// makes the view's own capacity check fail instead of writing past the array.
BigFloat view(uint64_t* tmp, uint64_t tmp_words, uint64_t offset, uint64_t want);

// Keeps only the top n words.
void cut_top(BigFloat& y, uint64_t n);

// The transform of one level in the caller's scratch: slot 1, slot 2, then the work area.
struct StepTransform {
    alignas(64) unsigned char storage[4096];
    ConvolutionTransform* t = nullptr;
    unsigned char* scratch = nullptr;

    StepTransform(const TwiddleTables* tables, void* scratch_, uint64_t scratch_bytes, uint64_t length,
                  uint64_t threads);
    void* slot1() const { return scratch; }
    void* slot2() const { return scratch + t->operand_bytes; }
    void* area() const { return scratch + 2 * t->operand_bytes; }
};

// Fatal end after printing the two sizes of a short tmp.
[[noreturn]] void insufficient_space(uint64_t have, uint64_t need, const char* message);
// Prints t in red, "  ", -half and the message as an error.
void print_estimate_failure(int64_t t, uint64_t half, const char* message);
// Prints the convergence failure with the offending word.
void print_convergence_failure(const char* message, uint64_t word);
// Raises nm_exception with the code and message (report, then throw).
[[noreturn]] void raise_code(int32_t code, const char* message);

}  // namespace newton
