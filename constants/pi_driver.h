#pragma once
// Pi in memory:  Pi = b Q c^(-1/2) / (a Q -/+ P)  from the sums P/Q of the Chudnovsky or Ramanujan
// series (the constant a stands for the term k = 0; minus for the alternating series).
//   Chudnovsky: a = 13591409, b = 4270934400, c = 10005      Ramanujan: a = 1103, b = 9801, c = 8
// Steps: partitioned series, finishing (a Q -/+ P and b Q), Newton division, Newton 1/sqrt(c), final
// product, then the output stage.

#include <cstdint>

#include "bignum/bigfloat.h"

class ComputeSession;
class nb_BSS_P2B3_Type0;
struct DriverContext;

struct PiFormula {
    bool subtract;
    uint64_t a, b, c;
};
inline constexpr PiFormula kChudnovskyFormula{true, 13591409, 4270934400ull, 10005};
inline constexpr PiFormula kRamanujanFormula{false, 1103, 9801, 8};

// Pi to ctx.p words into out, whose buffer (from ctx's heap) the caller frees. reduced halves the
// series' memory budget and forms only the top words of the final product.
BigFloat& compute_pi_B(BigFloat& out, const DriverContext& ctx, const nb_BSS_P2B3_Type0& series,
                       const PiFormula& f, bool reduced);

// The whole computation of a session: value, stopwatch, section time and digit files; reduced as for
// compute_pi_B.
void nbf_Pi_B(const nb_BSS_P2B3_Type0& series, ComputeSession& session, bool subtract, uint64_t a, uint64_t b,
              uint64_t c, bool reduced);
