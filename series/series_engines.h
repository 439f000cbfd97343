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

#include "series/p2b2_engine.h"
#include "series/pqr_engine.h"
#include "series/series_classes.h"
#include "series/series_plan.h"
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

}  // namespace swap_series
