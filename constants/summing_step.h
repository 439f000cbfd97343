#pragma once
// The plan, the buffers of the partitioned evaluation and the sum itself of a P/Q series, which the
// in-memory drivers of the series constants, Pi and Huvent's Catalan share (sum_pq_series).
#include <cstdint>

#include "constants/driver_context.h"
#include "constants/step_report.h"
#include "runtime/heap.h"
#include "series/series.h"
#include "series/series_plan.h"

// The sums P, Q (to sum words) of a P/Q series of either engine over its plan for ratio * p words.
// finish(A, D) may use the two work buffers to combine P and Q; then they and the scratch are freed and
// the step ends. P and Q are the caller's to free.
template <class Series, class Finish>
void sum_pq_series(const DriverContext& ctx, const Series& series, double ratio, const char* heading, BigFloat& P,
                   BigFloat& Q, Finish&& finish) {
    StepReport step(ctx);
    step.open(heading, nullptr, "Summing: ");
    const SeriesPartitionPlan plan = plan_partitions(series, ctx.p, ratio);
    step.print_terms(plan.terms);
    const SeriesMemory mem = series.memory_cost(plan, 0, ctx.threads);
    BigFloat A, D;
    bind_new(ctx, A, 2 * mem.recursion_words);
    bind_new(ctx, P, mem.sum_words);
    bind_new(ctx, Q, mem.sum_words);
    bind_new(ctx, D, 2 * mem.recursion_words);
    void* scratch = ctx.bytes(mem.scratch_bytes);
    series.B_PSR(ctx.log, ctx.mul(scratch, mem.scratch_bytes), plan, 0, P, Q, A, D, ctx.status);
    finish(A, D);
    heap_free_if_set(scratch);
    free_words(D);
    free_words(A);
    step.finish();
}
