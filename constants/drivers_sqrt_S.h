#pragma once
// Sqrt(n) and the golden ratio in swap mode: 1/sqrt(n) by the swap Newton iteration, times n; the golden
// ratio halves sqrt(5) and adds one half. One computing step, one boundary ("Sqrt").

class ComputeSession;

void nbf_Sqrt_S(ComputeSession& session);
void nbf_GoldenRatio_S(ComputeSession& session);
