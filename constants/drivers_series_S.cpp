/*
 * Computes the swap-mode series constants and writes their digits. S_Evaluate turns a P/Q/R series
 * into one scaled quotient, and the ArcCoth, Log, general constant and lemniscate drivers use or
 * combine such quotients; Huvent's series is summed and divided in its own driver because its P
 * has a multiplier too. Each driver opens a StepFrame with numbered steps, and what a later step
 * needs is kept in the frame at the boundary between them. Frames nest, so a driver commits its
 * running sum before it starts the next series.
 */
#include "constants/drivers_series_S.h"

#include "constants/driver_pattern.h"
#include "constants/drivers_series.h"
#include "constants/recipes.h"
#include "constants/step_report.h"
#include "runtime/console.h"
#include "series/series_engines.h"
#include "session/step_frame.h"
#include "swapnum/swap_arith.h"

using swap_series::S_Evaluate;

namespace swap_series {

// Folding Qn and Qd into the two sums and m into the division leaves a single division per series.
// For c ArcCoth(x) the call has Qn = 1, Qd = x and m = c, which gives c (Q + P) / (Q x).
SwapFloat S_Evaluate(const nb_BSS_P2B3_Type0& series, ComputeSession& session, uint64_t Qn, uint64_t Qd, int64_t m,
                     StatusLine* line) {
    const SwapContext& ctx = session.swap_context();
    const uint64_t p = session.p;
    StepFrame frame(session, L"nb_BSS_P2B3_Type0::S_Evaluate()", 0, 1);
    SwapFloat P, Q;
    if (frame.runs(0)) {
        StepReport step(session);
        step.open("Summing Series...  ", "Summing Series", nullptr);
        const SeriesPartitionPlan plan = plan_partitions(series, p, 1.0);
        step.print_terms(plan.terms);
        step.summing([&] { S_PSR(series, session, plan, 0, P, Q, line); });
        step.event("Finishing Series");
        // With P negated here the additions below serve both kinds of series. A zero P keeps its
        // sign bit.
        if (series.alternating && P.L != 0) P.sign ^= 1;
        // Qn = 1 saves a multiplication, and Qn = 0 takes neither branch, so the value is then m P
        // / (Q Qd).
        if (Qn == 1) {
            step.finalize("Finalizing: P + Q: ", [&] { SwapFloatO::add(P, ctx, L"nbr_QP.sf", P, Q, p); });
        } else if (Qn > 1) {
            // The product gets a number of its own because Q Qd below still needs the unscaled Q.
            SwapFloat scaled;
            step.finalize("Finalizing: Q * Qn: ", [&] { SwapFloatO::mul_uW(scaled, ctx, L"nbr_Qn.sf", Q, Qn); });
            step.finalize("Finalizing: P + Q: ", [&] { SwapFloatO::add(P, ctx, L"nbr_QP.sf", scaled, P, p); });
        }
        // This overwrites Q, so it has to follow the additions, which read Q without the factor
        // Qd.
        step.finalize("Finalizing: Q * Qd: ", [&] { SwapFloatO::mul_uW(Q, ctx, L"nbr_Qd.sf", Q, Qd); });
        step.finish();
    }
    frame.boundary(1);
    // m is applied as the scale of the division; neither P nor Q has been multiplied by it.
    const swap_driver::Division division{
        .first_name = L"SeriesP", .second_name = L"SeriesQ", .file = L"nbr_Series.sf", .p = p, .scale = m};
    return swap_driver::divide_at_boundary(frame, session, division, P, Q);
}

}  // namespace swap_series

namespace {

// a + b or a - b under "Adding: ", the line erased afterwards.
void combine(ComputeSession& session, SwapFloat& out, const SwapFloat& a, const SwapFloat& b, bool subtract) {
    StepReport phase(session);
    phase.label("Adding: ");
    if (subtract)
        SwapFloatO::sub(out, session.swap_context(), nullptr, a, b, session.p);
    else
        SwapFloatO::add(out, session.swap_context(), nullptr, a, b, session.p);
    phase.scope().clear();
}

}  // namespace

// The coefficient is passed as the scale m, so the term arrives already multiplied and signed and
// is only added. S_Evaluate opens a frame of its own while sum waits, which is why sum has to be a
// number the caller has already committed.
SwapFloat nbf_ArcCoth_term_S(ComputeSession& session, const SwapFloat& sum, uint64_t x, int64_t coef) {
    Console::print("\n");
    log_arccoth_term(&session.event_log, coef, x);
    const Series_ArcCoth series(x);
    const SwapFloat t = S_Evaluate(series, session, 1, x, coef, &session.status);
    SwapFloat r;
    combine(session, r, sum, t, false);
    return r;
}

void nbf_ArcCoth_S(ComputeSession& session) {
    const WallTime t0 = get_wall_time();
    StepFrame frame(session, L"nbf_ArcCoth_S()", 0, 1);
    SwapFloat x;
    if (frame.runs(0)) {
        const Series_ArcCoth series(session.param);
        // The argument serves twice, in the series and as the denominator factor: ArcCoth(n) = (1
        // + P/Q) / n.
        x = S_Evaluate(series, session, 1, session.param, 1, &session.status);
        swap_driver::end_of_computation(session, t0, "ArcCoth");
    }
    swap_driver::write_result_at_boundary(frame, session, 1, L"ArcCoth", x);
}

// One step per term after the first, all at step 1 and told apart by "Term:" (the next term's index).
void nbf_Log_Machin_S(ComputeSession& session, const MachinFormula& formula) {
    const WallTime t0 = get_wall_time();
    StepFrame frame(session, L"nbf_Log_Machin_S()", 0, 2);
    const uint64_t c = formula.count;
    SwapFloat s;
    // i is both the next slot to add and the number of terms already in s.
    uint64_t i = 1;
    if (frame.runs(0)) {
        // The first term has no earlier sum to be added to. Slot 0 is read without a look at the
        // count, so the formula must hold at least one term.
        const uint64_t x0 = formula.slots[0].key;
        log_arccoth_term(&session.event_log, formula.slots[0].value, x0);
        const Series_ArcCoth series(x0);
        s = S_Evaluate(series, session, 1, x0, formula.slots[0].value, &session.status);
    }
    if (frame.runs(1)) {
        // While the frame is loading, i still has its starting value until keep_index below, so
        // the loop is entered without relying on it.
        while (frame.loading() || i < c) {
            frame.frame().next_step(1);
            // Index and sum are committed as a pair: s holds slots 0 to i - 1 when slot i is about
            // to be added. Three terms give commits at i = 1 and i = 2. Only the index is kept,
            // not the formula, so a resumed run needs the same slots in the same order.
            frame.keep_index(L"Term:", i, 1, c - 1);
            const SwapFloat* sum = frame.keep(L"T", s);
            frame.commit();
            s = nbf_ArcCoth_term_S(session, *sum, formula.slots[i].key, formula.slots[i].value);
            // Advancing only once the term is in s keeps index and sum matched for the next
            // commit.
            i++;
        }
        Console::print_section_time("Log", t0);
        Console::print("\n");
    }
    swap_driver::write_result_at_boundary(frame, session, 2, L"Log", s);
}

void nbf_Constant_SS_P2B3_Type0(ComputeSession& session, const nb_BSS_P2B3_Type0& series, uint64_t a, uint64_t b) {
    const WallTime t0 = get_wall_time();
    StepFrame frame(session, L"nbf_Constant_SS_P2B3_Type0()", 0, 1);
    SwapFloat x;
    if (frame.runs(0)) {
        // a and b become Qn and Qd, giving (a + S) / b, or (a - S) / b when the series alternates.
        x = S_Evaluate(series, session, a, b, 1, &session.status);
        Console::print_section_time(session.short_name, t0);
        Console::print("\n");
    }
    swap_driver::write_result_at_boundary(frame, session, 1, L"Series", x);
}

// (c P + a Q) / (b Q) of the recipe.
void nbf_Catalan_Huvent_S(ComputeSession& session, const SeriesRecipe& recipe) {
    const WallTime t0 = get_wall_time();
    const SwapContext& ctx = session.swap_context();
    const uint64_t p = session.p;
    StepFrame frame(session, L"nbf_Catalan_Huvent_S()", 0, 2);
    // QP and Qd are declared outside the summing step because the division at boundary 1 takes
    // them; the four numbers local to that step end with it.
    SwapFloat QP, Qd, x;
    if (frame.runs(0)) {
        StepReport step(session);
        step.open("Summing Series...  ", "Summing Series", nullptr);
        const nb_BSS_P2B2_BBP& series = *recipe.bbp;
        const SeriesPartitionPlan plan = plan_partitions(series, p, 1.0);
        step.print_terms(plan.terms);
        SwapFloat P, Q, Pn, Qn;
        step.summing([&] { swap_series::S_PSR(series, session, plan, 0, P, Q); });
        step.event("Finishing Series");
        // The products go to separate numbers since Q is used twice, as a Q in the numerator and b
        // Q in the denominator.
        step.finalize("Finalizing: Q * Pn: ", [&] { SwapFloatO::mul_uW(Pn, ctx, L"nbr_Pn.sf", P, recipe.c); });
        step.finalize("Finalizing: Q * Qn: ", [&] { SwapFloatO::mul_uW(Qn, ctx, L"nbr_Qn.sf", Q, recipe.a); });
        step.finalize("Finalizing: Q * Qd: ", [&] { SwapFloatO::mul_uW(Qd, ctx, L"nbr_Qd.sf", Q, recipe.b); });
        step.finalize("Finalizing: Q + P: ", [&] { SwapFloatO::add(QP, ctx, L"nbr_QP.sf", Qn, Pn, p); });
        step.finish();
    }
    // The division is a guarded step here, so the finished quotient gets its own boundary, number
    // 2.
    if (frame.boundary(1)) {
        const swap_driver::Division division{
            .first_name = L"SeriesP", .second_name = L"SeriesQ", .file = L"nbr_Series.sf", .p = p};
        x = swap_driver::divide_at_boundary(frame, session, division, QP, Qd);
        swap_driver::end_of_computation(session, t0, "Catalan");
    }
    swap_driver::write_result_at_boundary(frame, session, 2, L"Series", x);
}

// 8 ArcSinlemn(p1/q1) +- 4 ArcSinlemn(p2/q2), each by its series: ArcSinlemn(p/q) = (p/q)(1 + P/Q).
void nbf_Lemniscate(ComputeSession& session, const Series_ArcSinlemn& first, const Series_ArcSinlemn& second,
                    bool subtract) {
    const WallTime t0 = get_wall_time();
    StepFrame frame(session, L"nbf_Lemniscate()", 0, 2);
    SwapFloat x;
    if (frame.runs(0)) {
        log_lemniscate_term1(&session.event_log, first);
        // The factor 8 p1/q1 is split: 8 num is the scale and den joins the denominator. For 1/2
        // this gives 8 (Q + P) / (2 Q) = 4 (1 + P/Q).
        x = S_Evaluate(first, session, 1, first.den, int64_t(8 * first.num), &session.status);
        Console::print("\n");
    }
    if (frame.boundary(1)) {
        // The first term is committed before the second series opens its frame, and is read back
        // through t0_term when the two are combined.
        const SwapFloat* t0_term = frame.keep(L"T0", x);
        frame.commit();
        log_lemniscate_term2(&session.event_log, second, subtract);
        const SwapFloat t = S_Evaluate(second, session, 1, second.den, int64_t(4 * second.num), &session.status);
        combine(session, x, *t0_term, t, subtract);
    }
    frame.boundary(2);
    // The value is committed before the time is reported and the digits are written, and the
    // writer takes the kept number.
    const SwapFloat* result = frame.keep(L"Lemniscate", x);
    frame.commit();
    swap_driver::end_of_computation(session, t0, session.short_name);
    swap_driver::write_result(session, *result);
}
