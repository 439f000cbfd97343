#pragma once
// Sqrt(n) and the golden ratio in memory: n times the Newton inverse square root of n, and
// (1 + sqrt 5) / 2 from the same step with n = 5.

#include <cstdint>

#include "bignum/bigfloat.h"

class ComputeSession;
struct DriverContext;

// out = sqrt(n) (resp. the golden ratio) to ctx.p words into a new buffer of p + 4 words.
BigFloat& compute_sqrt_B(BigFloat& out, const DriverContext& ctx, uint64_t n);
BigFloat& compute_golden_ratio_B(BigFloat& out, const DriverContext& ctx);

void nbf_Sqrt_B(ComputeSession& session);
void nbf_GoldenRatio_B(ComputeSession& session);
