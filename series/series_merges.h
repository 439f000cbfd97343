#pragma once
// The out-of-core merges of the swap-mode series: two neighbouring ranges into the values of their union
// (halves, exact), or a finished partition into the running sums of everything right of it (partitions,
// truncated to `size` words). They compute what the in-memory merges compute, with every product an
// out-of-core product and every intermediate a swap file; inputs are left as they were, each result
// replaces its output once complete, and every temporary file is gone when a merge returns or throws.
//
// Suffix 0 is the left half (or the partition), 1 the right half (or the running sums). `subtract` is
// the sign rule of the caller (nb_BSS::subtract_at).
//
//   P/Q/R   P = P0 Q1 -/+ R0 P1, Q = Q0 Q1, R = R0 R1
//   BBP     P = P0 Q1 -/+ Q0 P1, Q = Q0 Q1
//   e       P = P0 Q1 -/+ P1,    Q = Q0 Q1
//   A/B     P = P0 Q1 + P1 Q0, Q = Q0 Q1, R = R0 Q1^2 + R1, T = T0 Q1^3 + P0 Q1 R1 + Q0 T1
//           (a partition merge keeps no P)

#include <cstdint>

#include "series/p2b2_engine.h"
#include "series/pqr_engine.h"
#include "series/series_classes.h"
#include "storage/swap_float.h"

namespace swap_series {

void S_BSR_merge(const nb_BSS_P2B3_Type0& series, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q, SwapFloat& R,
                 const SwapFloat& P0, const SwapFloat& Q0, const SwapFloat& R0, const SwapFloat& P1,
                 const SwapFloat& Q1, const SwapFloat& R1, bool subtract);
void S_PSR_merge(const nb_BSS_P2B3_Type0& series, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q,
                 const SwapFloat& P0, const SwapFloat& Q0, const SwapFloat& R0, const SwapFloat& P1,
                 const SwapFloat& Q1, bool subtract, uint64_t size);

void S_BSR_merge(const nb_BSS_P2B2_BBP& series, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q,
                 const SwapFloat& P0, const SwapFloat& Q0, const SwapFloat& P1, const SwapFloat& Q1, bool subtract);
void S_PSR_merge(const nb_BSS_P2B2_BBP& series, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q,
                 const SwapFloat& P0, const SwapFloat& Q0, const SwapFloat& P1, const SwapFloat& Q1, bool subtract,
                 uint64_t size);

void S_BSR_merge(const Series_E_Taylor& series, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q,
                 const SwapFloat& P0, const SwapFloat& Q0, const SwapFloat& P1, const SwapFloat& Q1, bool subtract);

void S_BSR_merge(const Series_EulerGamma_BM_AB& series, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q,
                 SwapFloat& R, SwapFloat& T, const SwapFloat& P0, const SwapFloat& Q0, const SwapFloat& R0,
                 const SwapFloat& T0, const SwapFloat& P1, const SwapFloat& Q1, const SwapFloat& R1,
                 const SwapFloat& T1);
void S_PSR_merge(const Series_EulerGamma_BM_AB& series, const SwapContext& ctx, SwapFloat& Q, SwapFloat& R,
                 SwapFloat& T, const SwapFloat& P0, const SwapFloat& Q0, const SwapFloat& R0, const SwapFloat& T0,
                 const SwapFloat& Q1, const SwapFloat& R1, const SwapFloat& T1, uint64_t size);

}  // namespace swap_series
