#pragma once
// e in memory from the Taylor series of exp(1) (e = 2 + sum_{k>=2} 1/k!) or of exp(-1) (e = Q/P).
#include "bignum/bigfloat.h"

class ComputeSession;
struct DriverContext;

// out = e to ctx.p words into a new buffer of ctx's heap that the caller frees.
BigFloat& compute_e_B(BigFloat& out, const DriverContext& ctx, bool exp_minus_one);

void nbf_E_Taylor_B(ComputeSession& session, bool exp_minus_one);
