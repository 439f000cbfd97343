#pragma once
// Euler's constant in swap mode by the Brent-McMillan algorithm with n = 2^k: gamma = A/B - k ln 2, A/B from
// the A/B series, ln 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749) as three checkpointed terms.
// The refined form (n = 2^k', k' = k - 1) also subtracts the correction of the C series.

#include <cstdint>

#include "session/compute_session.h"
#include "storage/swap_float.h"

void nbf_EulerGamma_BM_S(ComputeSession& session, int32_t k);
void nbf_EulerGamma_BMR_S(ComputeSession& session, int32_t k);
// A - (P + Q) S^2 / (Q R^2 2^(k+2)) with P/Q the C series summed at p2 words; A, S, R unchanged.
SwapFloat nbf_EulerGamma_BMR_series_C(ComputeSession& session, int32_t k, const SwapFloat& A, const SwapFloat& S,
                                      const SwapFloat& R, uint64_t p2);

