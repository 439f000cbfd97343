#pragma once
// In-memory drivers of the series constants: ArcCoth(n), Log(n), Zeta(3), Catalan's constant (Lupas)
// and the lemniscate constant. All go through one routine that sums a P/Q/R series S = P/Q by
// partitions and returns m (a +- S) / b (minus for an alternating series); the drivers combine one or
// more such values. Each value is divided out before the next series starts, so a formula of several
// terms never holds more than the accumulator, one result and the next series' buffers.

#include <cstdint>
#include <string>

#include "bignum/bigfloat.h"
#include "constants/log_formula.h"

class ComputeSession;
class EventLog;
class StatusLine;
class nb_BSS_P2B3_Type0;
class Series_ArcSinlemn;
struct DriverContext;
struct SeriesRecipe;
struct WallTime;

// out = m (a +- S) / b to ctx.p words; out's buffer is the caller's to free.
BigFloat& evaluate_series_P2B3_B(BigFloat& out, const DriverContext& ctx, const nb_BSS_P2B3_Type0& series,
                                 uint64_t a, uint64_t b, int64_t m, StatusLine* status);

// The values, each into a new buffer of ctx's heap that the caller frees.
BigFloat& compute_series_constant_B(BigFloat& out, const DriverContext& ctx, const nb_BSS_P2B3_Type0& series,
                                    uint64_t a, uint64_t b);
BigFloat& compute_arccoth_B(BigFloat& out, const DriverContext& ctx, uint64_t n);
BigFloat& compute_log_B(BigFloat& out, const DriverContext& ctx, const MachinFormula& formula);
// accumulator += c ArcCoth(x), with the term's heading printed and logged.
void sum_arccoth_terms_B(const DriverContext& ctx, BigFloat& accumulator, uint64_t x, int64_t c, StatusLine* status);
// 8 ArcSinlemn(first) +- 4 ArcSinlemn(second).
BigFloat& compute_lemniscate_B(BigFloat& out, const DriverContext& ctx, const Series_ArcSinlemn& first,
                               const Series_ArcSinlemn& second, bool subtract);

// Catalan's constant by Huvent's BBP-type series: (a + c S) / b of its recipe.
BigFloat& compute_catalan_huvent_B(BigFloat& out, const DriverContext& ctx, const SeriesRecipe& recipe);

// The heading of a term "c ArcCoth( x ):", on the console and in the event log.
void log_arccoth_term(EventLog* log, int64_t c, uint64_t x);
// The lemniscate's term lines, on the console and in the event log.
void log_lemniscate_term1(EventLog* log, const Series_ArcSinlemn& s);
void log_lemniscate_term2(EventLog* log, const Series_ArcSinlemn& s, bool subtract);

// Whole computations of a session: value, stopwatch, section time, digit files.
void nbf_Constant_SS_P2B3_Type0_B(ComputeSession& session, const nb_BSS_P2B3_Type0& series, uint64_t a, uint64_t b);
void nbf_ArcCoth_B(ComputeSession& session);
void nbf_Catalan_Huvent_B(ComputeSession& session, const SeriesRecipe& recipe);
void nbf_Log_Machin_B(ComputeSession& session, const MachinFormula& formula);
void nbf_Lemniscate_B(ComputeSession& session, const Series_ArcSinlemn& first, const Series_ArcSinlemn& second,
                      bool subtract);
