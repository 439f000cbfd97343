#pragma once
// Newton division A/B to p 64-bit words.
//
// Y = 1/B to half = ceil(p/2) words; Q = A*Y to half words; R = A - B*Q formed only in the words below
// end = min(top(A), top(A) - half + 3); result = Q + R*Y. Below 10 words A is multiplied by a
// full-precision reciprocal instead.
//
// tmp: for p < 10 the reciprocal (p + 3 words) and then the reciprocal's own tmp; for p >= 10 Y, Q and
// R need 3 half + 10 words, the inner reciprocal using tmp from word half + 3 on.

#include <cstdint>

#include "bignum/bigfloat.h"
#include "bignum/convolution.h"

class StatusLine;

void nbm_div_t9_B(const TwiddleTables* tables, void* scratch, uint64_t scratch_bytes, BigFloat& out, const BigFloat& A,
                  const BigFloat& B, uint64_t p, uint64_t* tmp, uint64_t tmp_words, uint64_t threads,
                  StatusLine* status);
