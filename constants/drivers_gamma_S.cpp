// Both forms share the frame name, the A/B step and the ln 2 terms. The refined form records S = Q^2 and
// R + S at its first boundary beside "SeriesT" and "SeriesQ" and again at the second, so that a run
// resumed in the division still has them for the correction series.
#include "constants/drivers_gamma_S.h"

#include <algorithm>

#include "constants/driver_pattern.h"
#include "constants/drivers_gamma.h"
#include "constants/drivers_series_S.h"
#include "constants/step_report.h"
#include "runtime/console.h"
#include "series/series_classes.h"
#include "series/series_engines.h"
#include "session/step_frame.h"
#include "swapnum/swap_arith.h"

namespace {

using nof_cdi_GFP::Transform;
using nof_cdi_GFP::TransformPlan;

constexpr const wchar_t* kFrame = L"nbf_EulerGamma_BM_S()";

// T and Q' = Q (R + Q^2) of the A/B series: A/B = T / Q'. S = Q^2 and RpS = R + S stay for the caller.
void sum_ab(ComputeSession& session, int32_t k, SwapFloat& T, SwapFloat& Q, SwapFloat& S, SwapFloat& RpS) {
    const SwapContext& ctx = session.swap_context();
    const uint64_t p = session.p;
    StepReport step(session);
    step.open("Summing Series A and B...  ", "Summing Series A and B", nullptr);
    const Series_EulerGamma_BM_AB series(k);
    const SeriesPartitionPlan plan = plan_partitions(series, p, 1.0);
    step.print_terms(plan.terms);
    SwapFloat R;
    step.summing([&] { swap_series::S_PSR(series, session, plan, 0, Q, R, T, &session.status); });
    step.event("Finishing Series");
    // Q is transformed once for Q^2 and Q (R + Q^2).
    const TransformPlan products(ctx, 2 * p);
    Transform TQ(Q, products, L"nbr_TQ.sf", p);
    step.finalize("Finalizing: Q^2: ", [&] { TQ.inverse_fsqr(S, L"nbr_S.sf", true, 2 * TQ.top, p); });
    step.finalize("Finalizing: R + S: ", [&] { SwapFloatO::add(RpS, ctx, L"nbr_RpS.sf", R, S, p); });
    step.finalize("Finalizing: Q * (R + S): ", [&] {
        Transform TRpS(RpS, products, L"nbr_TRpS.sf", p);
        TQ.inverse_fmul(Q, TRpS, false, L"nbr_Q.sf", TQ.top + TRpS.top, p);
    });
    step.finish();
}

// A/B = T / Q' at boundary 1 of both forms.
swap_driver::Division ab_division(uint64_t p) {
    return {.first_name = L"SeriesT", .second_name = L"SeriesQ", .file = L"nbr_SeriesAB.sf", .p = p};
}

// -k ln 2 as three terms from boundary `first` on, each saving the running value under its name.
void subtract_k_ln2(StepFrame& frame, ComputeSession& session, int32_t k, uint64_t first, SwapFloat& x,
                    const wchar_t* const names[3]) {
    static const struct {
        uint64_t x;
        int64_t c;
    } terms[3] = {{26, -18}, {4801, 2}, {8749, -8}};
    for (uint64_t i = 0; i < 3; i++) {
        if (!frame.boundary(first + i)) continue;
        const SwapFloat* sum = frame.keep(names[i], x);
        frame.commit();
        x = nbf_ArcCoth_term_S(session, *sum, terms[i].x, terms[i].c * k);
    }
}

}  // namespace

void nbf_EulerGamma_BM_S(ComputeSession& session, int32_t k) {
    const WallTime t0 = get_wall_time();
    StepFrame frame(session, kFrame, 0, 5);
    SwapFloat T, Q, x;
    if (frame.runs(0)) {
        SwapFloat S, RpS;
        sum_ab(session, k, T, Q, S, RpS);
    }
    if (frame.boundary(1)) x = swap_driver::divide_at_boundary(frame, session, ab_division(session.p), T, Q);
    static const wchar_t* const names[3] = {L"T0", L"T1", L"T2"};
    subtract_k_ln2(frame, session, k, 2, x, names);
    if (frame.runs(4)) swap_driver::end_of_computation(session, t0, session.short_name);
    swap_driver::write_result_at_boundary(frame, session, 5, L"EulerGamma", x);
}

void nbf_EulerGamma_BMR_S(ComputeSession& session, int32_t k) {
    // The words the correction still adds: 4n nats, at most what the precision leaves.
    const uint64_t p = session.p;
    const double d = double(uint64_t(4) << k) * series_units::kWordsPerNat;
    const double m = std::min(d, double(p) - d);
    const uint64_t p2 = m < 0 ? 0 : uint64_t(m) + 1;

    const WallTime t0 = get_wall_time();
    StepFrame frame(session, kFrame, 0, 6);
    SwapFloat T, Q, S, RpS, x;
    if (frame.runs(0)) sum_ab(session, k, T, Q, S, RpS);
    SwapFloat *s = nullptr, *r = nullptr;
    if (frame.boundary(1)) {
        x = swap_driver::divide_at_boundary(frame, session, ab_division(p), T, Q, [&] {
            s = frame.keep(L"S", S);
            r = frame.keep(L"R", RpS);
        });
    }
    if (frame.runs(2)) {
        if (p2 == 0) {
            // Boundary 2 is never written without the correction: a stored one is not this run's.
            if (frame.stored_step() == 2) refuse_checkpoint("step 2 of nbf_EulerGamma_BM_S() has no correction.");
            Console::println("\nSumming Series C...  skipped");
        } else {
            frame.boundary(2);
            const SwapFloat* a = frame.keep(L"T0", x);
            s = frame.keep_again(s);
            r = frame.keep_again(r);
            frame.commit();
            x = nbf_EulerGamma_BMR_series_C(session, k, *a, *s, *r, p2);
        }
    }
    static const wchar_t* const names[3] = {L"T1", L"T2", L"T3"};
    subtract_k_ln2(frame, session, k, 3, x, names);
    if (frame.runs(5)) swap_driver::end_of_computation(session, t0, session.short_name);
    swap_driver::write_result_at_boundary(frame, session, 6, L"EulerGamma", x);
}

SwapFloat nbf_EulerGamma_BMR_series_C(ComputeSession& session, int32_t k, const SwapFloat& A, const SwapFloat& S,
                                      const SwapFloat& R, uint64_t p2) {
    const SwapContext& ctx = session.swap_context();
    StepFrame frame(session, L"nbf_EulerGamma_BMR_series_C()", 0, 1);
    SwapFloat r, Q;
    if (frame.runs(0)) {
        StepReport step(session);
        step.open("\nSumming Series C...  ", nullptr, nullptr);
        const Series_EulerGamma_BM_C series(k);
        const SeriesPartitionPlan plan = plan_partitions_ASR(series, p2, ctx.buffer_bytes, ctx.threads, 1.0);
        step.print_terms(plan.terms);
        step.summing([&] { swap_series::S_PSR(series, session, plan, 0, r, Q, &session.status); });
        SwapFloat S2, R2;
        step.finalize("Finalizing: S^2: ", [&] { SwapFloatO::sqr(S2, ctx, nullptr, S, p2); });
        step.finalize("Finalizing: R^2: ", [&] { SwapFloatO::sqr(R2, ctx, nullptr, R, p2); });
        step.finalize("Finalizing: P + Q: ", [&] { SwapFloatO::add(r, ctx, nullptr, r, Q, p2); });
        step.finalize("Finalizing: P * S: ", [&] { SwapFloatO::mul(r, ctx, nullptr, r, S2, p2); });
        S2 = SwapFloat();
        step.finalize("Finalizing: Q * R: ", [&] { SwapFloatO::mul(Q, ctx, nullptr, Q, R2, p2); });
        R2 = SwapFloat();
        // Q 2^(k+2): whole words into the exponent, the rest as a word product.
        step.finalize("Shifting: Q * S: ", [&] {
            if (Q.L == 0) return;
            const int64_t e = int64_t(k) + 2;
            Q.exp += e >> 6;
            if ((e & 63) != 0) Q.mul_uW(ctx, uint64_t(1) << (e & 63));
        });
        step.finish();
    }
    frame.boundary(1);
    const swap_driver::Division division{
        .first_name = L"SeriesP", .second_name = L"SeriesQ", .file = L"nbr_SeriesAB.sf", .p = p2};
    r = swap_driver::divide_at_boundary(frame, session, division, r, Q);
    StepReport phase(session);
    phase.label("Subtracting: ");
    SwapFloatO::sub(r, ctx, nullptr, A, r, session.p);
    phase.scope().clear();
    return r;
}
