/*
 * Sums a factorial series exactly as a fraction P/Q, divides once and, for exp(1), adds the
 * leading 2 afterwards. The summation allocates P and Q and hands them on; compute_e_B picks the
 * direction of the division and frees both, so that only the quotient survives. The session entry
 * point wraps this with timing and output.
 */
#include "constants/drivers_e.h"

#include "constants/driver_context.h"
#include "constants/drivers_series.h"
#include "constants/step_report.h"
#include "constants/summing_step.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/heap.h"
#include "runtime/text_format.h"
#include "series/engine_views.h"
#include "series/pqr_engine.h"
#include "series/series_classes.h"

namespace {

// P/Q = sum_{k=2}^{N} sigma^k / k! (the terms of the range [1, N)), checked modulo 2^61 - 1.
void sum_e_series(const DriverContext& ctx, const Series_E_Taylor& series, BigFloat& P, BigFloat& Q) {
    StepReport step(ctx);
    step.open("Summing Series...  ", "Summing Series", "Summing: ");
    const uint64_t N = series.terms_needed(ctx.p);
    step.print_terms(N);
    const RecursionMemory mem = series.recursion_memory(ctx.p, 1, ctx.threads);
    uint64_t* t_words = ctx.words(mem.words);
    bind_new(ctx, P, mem.words);
    bind_new(ctx, Q, mem.words);
    void* scratch = ctx.bytes(mem.scratch_bytes);
    const MulParams mp = ctx.mul(scratch, mem.scratch_bytes);
    ExactFloatR Pe, Qe, Te;
    engine_views::run_checked(1, N, kBlockRecomputations, [&] {
        // The views are rebuilt inside the lambda, so each run of it starts from the full buffers
        // and not from lengths an earlier run left.
        Pe = engine_views::exact_at(P.base, P.AL);
        Qe = engine_views::exact_at(Q.base, Q.AL);
        Te = engine_views::exact_at(t_words, mem.words);
        series.B_BSR_top(mp, Pe, Qe, Te, 1, N, mem.words, 1, ctx.status);
        inject_residue_fault(Qe);
        check_residues_x2(ctx.log, 1, N, Pe, Qe, mp.threads);
    });
    // P and Q take over the final lengths; their buffers stay allocated for the caller, while
    // scratch and T end here.
    P = BigFloat::view_of(Pe);
    Q = BigFloat::view_of(Qe);
    heap_free_if_set(scratch);
    heap_free_if_set(t_words);
    step.finish();
}

}  // namespace

BigFloat& compute_e_B(BigFloat& out, const DriverContext& ctx, bool exp_minus_one) {
    const Series_E_Taylor series(exp_minus_one);
    BigFloat P, Q;
    sum_e_series(ctx, series, P, Q);
    if (exp_minus_one) {
        divide_series_B(out, ctx, Q, P, ctx.p, ctx.status);  // the sum is exp(-1) itself
    } else {
        divide_series_B(out, ctx, P, Q, ctx.p, ctx.status);
    }
    free_words(Q);
    free_words(P);
    // The sum starts at k = 2, so 1/0! + 1/1! is still to be added: for N = 4, P/Q = 17/24 and out
    // = 2.7083.
    if (!exp_minus_one) out.add_ip(2, 0);
    return out;
}

void nbf_E_Taylor_B(ComputeSession& session, bool exp_minus_one) {
    const WallTime start = get_wall_time();
    BigFloat out;
    compute_e_B(out, driver_context(session), exp_minus_one);
    finish_constant_B(session, start, "e", out);
}
