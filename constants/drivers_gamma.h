#pragma once
// Euler-Mascheroni constant in memory by the Brent-McMillan method with n = 2^K:
// gamma = A/B - K ln 2 (plain), or A/B - C/B^2 - K ln 2 with n = 2^(k-1) (refined).
#include <cstdint>

#include "bignum/bigfloat.h"

class ComputeSession;
class StatusLine;
struct DriverContext;

// Warns when 4 * 2^k nats fall short of the precision; the computation goes on regardless.
void check_brent_mcmillan_parameter(int32_t k, uint64_t p);

void nbf_EulerGamma_BM_B(ComputeSession& session, int32_t K);
void nbf_EulerGamma_BMR_B(ComputeSession& session, int32_t K);

// gamma to ctx.p words by the plain method with n = 2^K, into a new buffer the caller frees.
BigFloat& compute_euler_gamma_BM_B(BigFloat& out, const DriverContext& ctx, int32_t K);
// gamma by the refined method (A/B - C/B^2) with n = 2^K.
BigFloat& compute_euler_gamma_BMR_B(BigFloat& out, const DriverContext& ctx, int32_t K);
