#pragma once
// The swap-mode computation of Pi: Pi = Q Qd / (Q Qn -/+ P) / sqrt(c) in five steps (the series, the
// division, the inverse square root, the final product checked modulo 2^61 - 1, the output).

#include <cstdint>

#include "series/pqr_engine.h"
#include "session/compute_session.h"

void nbf_Pi_S(const nb_BSS_P2B3_Type0& series, ComputeSession& session, bool subtract, uint64_t Qn, uint64_t Qd,
              uint64_t c);

