#pragma once
// The swap-mode series constants: ArcCoth(n), Log(n) (one checkpointed step per ArcCoth term), Zeta(3)
// and Catalan's constant by one P/Q/R series (the shared driver), Catalan's constant by Huvent's BBP
// series, and the lemniscate constant (two lemniscate arcsines). Each series is one S_Evaluate (or the
// BBP partition loop) whose frames sit above the driver's.

#include <cstdint>

#include "constants/log_formula.h"
#include "series/pqr_engine.h"
#include "series/series_classes.h"
#include "session/compute_session.h"
#include "storage/swap_float.h"

namespace swap_series {

// (Q Qn + P) / (Q Qd) * m to the session's precision, P and Q the sums of the whole series (P negated
// first when the series alternates), in two steps: the series with its finishing products, then (after
// "SeriesP" and "SeriesQ" are saved) the division. The result is not in the frame: the caller saves it.
SwapFloat S_Evaluate(const nb_BSS_P2B3_Type0& series, ComputeSession& session, uint64_t Qn, uint64_t Qd, int64_t m,
                     StatusLine* line);

}  // namespace swap_series

struct SeriesRecipe;

// sum + coef ArcCoth(x) as a new number; sum (a number the caller saved) is not changed.
SwapFloat nbf_ArcCoth_term_S(ComputeSession& session, const SwapFloat& sum, uint64_t x, int64_t coef);

void nbf_ArcCoth_S(ComputeSession& session);
void nbf_Log_Machin_S(ComputeSession& session, const MachinFormula& formula);
// (a Q - P) / (b Q) of an alternating P/Q/R series.
void nbf_Constant_SS_P2B3_Type0(ComputeSession& session, const nb_BSS_P2B3_Type0& series, uint64_t a, uint64_t b);
void nbf_Catalan_Huvent_S(ComputeSession& session, const SeriesRecipe& recipe);
void nbf_Lemniscate(ComputeSession& session, const Series_ArcSinlemn& first, const Series_ArcSinlemn& second,
                    bool subtract);
