#pragma once
// The checkpointed series engines of swap mode.
//
// S_BSR sums a range [a, b): a range whose in-memory evaluation fits the work buffer goes to the series'
// in-memory end (series_leaves.h); any other is cut at equal product size into halves in three steps on a
// checkpoint frame of its own: 0 the left half, 1 the left half saved ("P0", "Q0" ...) and the right half,
// 2 the right half saved ("P1" ...) and the out-of-core merge. A resumed call reloads the saved halves.
// The numbers a call at depth d saves carry d + 1 in their file names.
//
// S_PSR sums partitions first .. n-1 of a plan from right to left: step 0 evaluates the longest tail that
// fits in memory; then each earlier partition k takes two steps with "PSR:" k in the frame: 1 the running
// sums saved ("P1", "Q1"; A/B "Q1", "R1", "T1") and the partition summed by S_BSR, 2 the partition's values
// saved ("P0" ...), the sums recorded again, and the merge, truncated to the partition's sum words.
//
// Outputs are empty on entry and hold the values (the running sums) on return.

#include <cstdint>

#include "constants/p2b2_engine.h"
#include "constants/pqr_engine.h"
#include "constants/series_classes.h"
#include "constants/series_plan.h"
#include "session/compute_session.h"
#include "storage/swap_float.h"

namespace swap_series {

void S_BSR(const nb_BSS_P2B2_BBP& series, ComputeSession& session, SwapFloat& P, SwapFloat& Q, int32_t depth,
           uint64_t a, uint64_t b);
void S_BSR(const Series_E_Taylor& series, ComputeSession& session, SwapFloat& P, SwapFloat& Q, int32_t depth,
           uint64_t a, uint64_t b);
void S_BSR(const nb_BSS_P2B3_Type0& series, ComputeSession& session, SwapFloat& P, SwapFloat& Q, SwapFloat& R,
           int32_t depth, uint64_t a, uint64_t b, StatusLine* line);
void S_BSR(const Series_EulerGamma_BM_AB& series, ComputeSession& session, SwapFloat& P, SwapFloat& Q, SwapFloat& R,
           SwapFloat& T, int32_t depth, uint64_t a, uint64_t b, StatusLine* line);

void S_PSR(const nb_BSS_P2B2_BBP& series, ComputeSession& session, const SeriesPartitionPlan& plan, uint64_t first,
           SwapFloat& P, SwapFloat& Q);
void S_PSR(const nb_BSS_P2B3_Type0& series, ComputeSession& session, const SeriesPartitionPlan& plan, uint64_t first,
           SwapFloat& P, SwapFloat& Q, StatusLine* line);
void S_PSR(const Series_EulerGamma_BM_AB& series, ComputeSession& session, const SeriesPartitionPlan& plan,
           uint64_t first, SwapFloat& Q, SwapFloat& R, SwapFloat& T, StatusLine* line);

// (Q Qn + P) / (Q Qd) * m to the session's precision, P and Q the sums of the whole series (P negated
// first when the series alternates), in two steps: the series with its finishing products, then (after
// "SeriesP" and "SeriesQ" are saved) the division. The result is not in the frame: the caller saves it.
SwapFloat S_Evaluate(const nb_BSS_P2B3_Type0& series, ComputeSession& session, uint64_t Qn, uint64_t Qd, int64_t m,
                     StatusLine* line);

}  // namespace swap_series
