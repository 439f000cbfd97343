#pragma once
// e in swap mode: the Taylor series of exp(1) (or exp(-1)) summed by the swap binary splitting into P/Q,
// then one division: e = 2 + P/Q, or Q/P for exp(-1).

class ComputeSession;

void nbf_E_Taylor_S(ComputeSession& session, bool negative);
