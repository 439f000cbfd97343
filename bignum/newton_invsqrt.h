#pragma once
// Newton inverse square root 1/sqrt(n) of one unsigned word n >= 1 to p 64-bit words.
//
// Each level squares its half-precision Y, multiplies by n and corrects by half the error term:
// n*Y^2 = 1 - e gives Y + (e/2)*Y, n*Y^2 = 1 + d gives Y - (d/2)*Y. The square and the error term are
// taken below pos = min(0, Y.exp + 2). Unlike the reciprocal, a failed convergence check returns 2
// (success 0) and every enclosing level passes the 2 up.
//
// Buffers: out must hold p + 4 words (the multiplication by n and the halving may append a word);
// tmp needs 2 half + 5 words in the E tier (5 when p = 1) and 2 half + 6 in the B tier.

#include <cstdint>

#include "bignum/bigfloat.h"
#include "bignum/convolution.h"

class StatusLine;

int nbm_invsqrt_udw_E(const TwiddleTables* tables, void* scratch, uint64_t scratch_bytes, BigFloat& out, uint64_t n,
                      uint64_t p, uint64_t* tmp, uint64_t tmp_words);

int nbm_invsqrt_udw_B(const TwiddleTables* tables, void* scratch, uint64_t scratch_bytes, BigFloat& out, uint64_t n,
                      uint64_t p, uint64_t* tmp, uint64_t tmp_words, uint64_t threads, StatusLine* status);
