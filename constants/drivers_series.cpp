/*
 * Evaluates constants in memory as (a Q +- P) / (b Q) times a small integer, with P/Q summed by
 * binary splitting. One evaluator serves the ArcCoth and ArcSinlemn terms and the general series,
 * while the Catalan formula has its own finishing step because it also scales P. Sums of several
 * terms build the first directly in the result and add the others through a temporary. The session
 * entry points at the end add timing and output around these functions.
 */
#include "constants/drivers_series.h"

#include "constants/driver_context.h"
#include "constants/recipes.h"
#include "constants/summing_step.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/heap.h"
#include "runtime/text_format.h"
#include "series/leaves.h"
#include "session/compute_session.h"

namespace {

std::string arccoth_heading(int64_t c, uint64_t x) {
    return std::to_string(c) + " ArcCoth( " + std::to_string(x) + " )";
}

void print_heading(EventLog* log, const std::string& heading) {
    EventLog::add_event(log, heading);
    Console::print(heading);
    Console::println(":");
}

// out = out * |m| with the sign of m.
void scale_signed(BigFloat& out, int64_t m) {
    if (m < 0) {
        m = -m;
        out.negate();
    }
    // A factor of 1 or -1 needs no pass over the words; the sign has been dealt with above.
    if (m != 1) out.mul_uW(static_cast<uint64_t>(m));
}

// accumulator = accumulator +- term to p words through a temporary of p + 2 words.
void accumulate(const DriverContext& ctx, BigFloat& accumulator, const BigFloat& term, bool subtract) {
    BigFloat sum;
    // The sum is formed in its own buffer and then stored back to p words, so the accumulator
    // keeps the buffer its caller will free. At this point accumulator, term and sum are all
    // allocated.
    bind_new(ctx, sum, ctx.p + 2);
    if (subtract) {
        sum.set_sub(accumulator, term, ctx.p);
    } else {
        sum.set_add(accumulator, term, ctx.p);
    }
    accumulator.set_gfp(sum, ctx.p);
    free_words(sum);
}

}  // namespace

BigFloat& evaluate_series_P2B3_B(BigFloat& out, const DriverContext& ctx, const nb_BSS_P2B3_Type0& series,
                                 uint64_t a, uint64_t b, int64_t m, StatusLine* status) {
    const uint64_t p = ctx.p;
    DriverContext here = ctx;
    // The copy of the context lets the caller choose the status line for the summation without
    // changing ctx; the division gets the same one.
    here.status = status;
    BigFloat P, Q;
    sum_pq_series(here, series, 1.0, "Summing Series...  ", P, Q, [&](BigFloat& A, BigFloat& D) {
        // An alternating series has the sign of P flipped before a Q is added, so the numerator
        // becomes a Q - P. With P/Q = 1/4, a = 3 and b = 2, the result is (12 - 1) / 8.
        if (series.alternating) P.negate();
        if (a != 0) {
            if (a == 1) {
                D.set_add(P, Q, p);
            } else {
                A.set_mul_uW(Q, a);
                D.set_add(P, A, p);
            }
            // A and D are working buffers of the summing step, so the numerator has to end up in
            // P, which the division reads.
            P.set_gfp(D, p);
        }
        // Q is scaled last because the numerator above needs the unscaled Q.
        if (b != 1) Q.mul_uW(b);
    });
    divide_series_B(out, ctx, P, Q, p, status);
    free_words(Q);
    free_words(P);
    scale_signed(out, m);
    return out;
}

BigFloat& compute_series_constant_B(BigFloat& out, const DriverContext& ctx, const nb_BSS_P2B3_Type0& series,
                                    uint64_t a, uint64_t b) {
    return evaluate_series_P2B3_B(out, ctx, series, a, b, 1, ctx.status);
}

BigFloat& compute_catalan_huvent_B(BigFloat& out, const DriverContext& ctx, const SeriesRecipe& recipe) {
    const uint64_t p = ctx.p;
    BigFloat P, Q;
    sum_pq_series(ctx, *recipe.bbp, 1.0, "Summing Series...  ", P, Q, [&](BigFloat& A, BigFloat& D) {
        // The result is (a Q + c P) / (b Q). Both products go to the working buffers first, since
        // Q is then scaled in place and P overwritten. With P/Q = 1/4, a = 3, b = 2 and c = 5 this
        // gives 17/8.
        D.set_mul_uW(P, recipe.c);
        A.set_mul_uW(Q, recipe.a);
        Q.mul_uW(recipe.b);
        P.set_add(A, D, p);
    });
    divide_series_B(out, ctx, P, Q, p, ctx.status);
    free_words(Q);
    free_words(P);
    return out;
}

BigFloat& compute_arccoth_B(BigFloat& out, const DriverContext& ctx, uint64_t n) {
    const Series_ArcCoth series(n);
    // ArcCoth(n) = (1/n) (1 + 1/(3 n^2) + ...), so a = 1 supplies the leading term and b = n the
    // outer factor.
    return evaluate_series_P2B3_B(out, ctx, series, 1, n, 1, ctx.status);
}

BigFloat& compute_log_B(BigFloat& out, const DriverContext& ctx, const MachinFormula& formula) {
    // The formula must have at least one slot, since the first is read without a look at count.
    // Each slot pairs the argument x with its signed coefficient.
    const uint64_t x0 = formula.slots[0].key;
    print_heading(ctx.log, arccoth_heading(formula.slots[0].value, x0));
    const Series_ArcCoth first(x0);
    evaluate_series_P2B3_B(out, ctx, first, 1, x0, formula.slots[0].value, ctx.status);
    for (uint64_t i = 1; i < formula.count; ++i)
        sum_arccoth_terms_B(ctx, out, formula.slots[i].key, formula.slots[i].value, ctx.status);
    return out;
}

void sum_arccoth_terms_B(const DriverContext& ctx, BigFloat& accumulator, uint64_t x, int64_t c, StatusLine* status) {
    Console::print("\n");
    print_heading(ctx.log, arccoth_heading(c, x));
    const Series_ArcCoth series(x);
    BigFloat term;
    evaluate_series_P2B3_B(term, ctx, series, 1, x, c, status);
    // The sign of c is already part of term, so the term is added even when a caller such as the
    // Euler gamma driver wants it taken off.
    accumulate(ctx, accumulator, term, false);
    free_words(term);
}

void log_arccoth_term(EventLog* log, int64_t c, uint64_t x) { print_heading(log, arccoth_heading(c, x)); }

void log_lemniscate_term1(EventLog* log, const Series_ArcSinlemn& s) {
    print_heading(log, "8 * ArcSinlemn( " + std::to_string(s.num) + " / " + std::to_string(s.den) + " )");
}

void log_lemniscate_term2(EventLog* log, const Series_ArcSinlemn& s, bool subtract) {
    print_heading(log, std::string(subtract ? "-" : "") + "4 * ArcSinlemn( " + std::to_string(s.num) + " / " +
                           std::to_string(s.den) + " )");
}

BigFloat& compute_lemniscate_B(BigFloat& out, const DriverContext& ctx, const Series_ArcSinlemn& first,
                               const Series_ArcSinlemn& second, bool subtract) {
    log_lemniscate_term1(ctx.log, first);
    // ArcSinlemn(num/den) is num/den times a series that starts with 1. The denominator goes into
    // b and the numerator joins the factor 8 in m: 1/2 gives b = 2 and m = 8.
    evaluate_series_P2B3_B(out, ctx, first, 1, first.den, static_cast<int64_t>(8 * first.num), ctx.status);
    Console::print("\n");
    log_lemniscate_term2(ctx.log, second, subtract);
    BigFloat Y;
    evaluate_series_P2B3_B(Y, ctx, second, 1, second.den, static_cast<int64_t>(4 * second.num), ctx.status);
    // The sign of the second term is applied here and not through m, which stays positive.
    accumulate(ctx, out, Y, subtract);
    free_words(Y);
    return out;
}

void nbf_Constant_SS_P2B3_Type0_B(ComputeSession& session, const nb_BSS_P2B3_Type0& series, uint64_t a, uint64_t b) {
    // The clock starts before the context is built, so that setup counts in the reported time. The
    // finished number goes to finish_constant_B and is not freed here.
    const WallTime start = get_wall_time();
    BigFloat out;
    compute_series_constant_B(out, driver_context(session), series, a, b);
    finish_constant_B(session, start, session.short_name, out, StopwatchStop::after_section_time);
}

void nbf_ArcCoth_B(ComputeSession& session) {
    const WallTime start = get_wall_time();
    BigFloat out;
    compute_arccoth_B(out, driver_context(session), session.param);
    finish_constant_B(session, start, "ArcCoth", out);
}

void nbf_Catalan_Huvent_B(ComputeSession& session, const SeriesRecipe& recipe) {
    const WallTime start = get_wall_time();
    BigFloat out;
    compute_catalan_huvent_B(out, driver_context(session), recipe);
    finish_constant_B(session, start, "Catalan", out);
}

void nbf_Log_Machin_B(ComputeSession& session, const MachinFormula& formula) {
    const WallTime start = get_wall_time();
    BigFloat out;
    compute_log_B(out, driver_context(session), formula);
    finish_constant_B(session, start, "Log", out);
}

void nbf_Lemniscate_B(ComputeSession& session, const Series_ArcSinlemn& first, const Series_ArcSinlemn& second,
                      bool subtract) {
    const WallTime start = get_wall_time();
    BigFloat out;
    compute_lemniscate_B(out, driver_context(session), first, second, subtract);
    finish_constant_B(session, start, "Lemniscate", out);
}

