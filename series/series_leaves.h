#pragma once
// The in-memory ends of the swap-mode series: a range, or the tail of a partitioned series, whose
// in-memory evaluation fits the work buffer is evaluated there by the in-memory engine (checked modulo
// 2^61 - 1) and stored as new swap numbers. The swap recursions call these first and go out of core only
// for what does not fit.
//
// A range leaf returns false when the range does not fit and is longer than 9 words (the caller splits
// it); a range of 9 words or less that does not fit ends the program. A partition start returns the
// first partition K >= first of the longest tail [K, n) that fits, its running sums in the outputs; not
// even the last partition fitting ends the program.

#include <cstdint>

#include "series/p2b2_engine.h"
#include "series/pqr_engine.h"
#include "series/series_classes.h"
#include "series/series_plan.h"
#include "storage/swap_float.h"

class EventLog;
struct SeriesMemory;

// The work buffer a swap-mode partitioned series needs to evaluate a tail in memory from the partition
// `m` was taken at (its scratch, number buffers, each on a 32-byte boundary): P/Q series, and the A/B
// series with its three sums. The swap-mode start and the estimates (constants/) both use these.
uint64_t swap_tail_bytes_pq(const SeriesMemory& m);
uint64_t swap_tail_bytes_ab(const SeriesMemory& m);

namespace swap_series {

bool S_BSR_End(const nb_BSS_P2B3_Type0& series, EventLog* log, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q,
               SwapFloat& R, uint64_t a, uint64_t b);
bool S_BSR_End(const nb_BSS_P2B2_BBP& series, EventLog* log, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q,
               uint64_t a, uint64_t b);
bool nbf_E_Taylor1_BSR_S(const Series_E_Taylor& series, EventLog* log, const SwapContext& ctx, SwapFloat& P,
                         SwapFloat& Q, uint64_t a, uint64_t b);
bool S_BSR_End(const Series_EulerGamma_BM_AB& series, EventLog* log, const SwapContext& ctx, SwapFloat& P,
               SwapFloat& Q, SwapFloat& R, SwapFloat& T, uint64_t a, uint64_t b);

uint64_t S_PSR_Start(const nb_BSS_P2B3_Type0& series, EventLog* log, const SwapContext& ctx,
                     const SeriesPartitionPlan& plan, uint64_t first, SwapFloat& P, SwapFloat& Q);
uint64_t S_PSR_Start(const nb_BSS_P2B2_BBP& series, EventLog* log, const SwapContext& ctx,
                     const SeriesPartitionPlan& plan, uint64_t first, SwapFloat& P, SwapFloat& Q);
uint64_t S_PSR_Start(const Series_EulerGamma_BM_AB& series, EventLog* log, const SwapContext& ctx,
                     const SeriesPartitionPlan& plan, uint64_t first, SwapFloat& Q, SwapFloat& R, SwapFloat& T);

}  // namespace swap_series
