#include "constants/drivers_e_S.h"

#include "constants/driver_pattern.h"
#include "constants/step_report.h"
#include "series/series_classes.h"
#include "series/series_engines.h"
#include "session/step_frame.h"
#include "swapnum/newton_swap.h"

void nbf_E_Taylor_S(ComputeSession& session, bool negative) {
    const WallTime t0 = get_wall_time();
    const SwapContext& ctx = session.swap_context();
    StepFrame frame(session, L"nbf_E_Taylor_S()", 0, 2);
    SwapFloat P, Q, x;
    if (frame.runs(0)) {
        StepReport step(session);
        step.open("Summing Series...  ", "Summing Series", nullptr);
        const Series_E_Taylor series(negative);
        const uint64_t terms = series.terms_needed(session.p);
        step.print_terms(terms);
        // The terms k = 2 .. terms: P/Q is e - 2, or exp(-1) itself (its first two terms cancel).
        step.summing([&] { swap_series::S_BSR(series, session, P, Q, 0, 1, terms); });
        step.finish();
    }
    if (frame.boundary(1)) {
        const SwapFloat* sp = frame.keep(L"P", P);
        const SwapFloat* sq = frame.keep(L"Q", Q);
        frame.commit();
        StepReport phase(session);
        phase.newton("Division...", "Division");
        if (negative) {
            x = nbm_div_t9_S(ctx, L"nbr_e.sf", *sq, *sp, session.p);
        } else {
            x = nbm_div_t9_S(ctx, L"nbr_e.sf", *sp, *sq, session.p);
            x.add_ip(ctx, 2, 0);
        }
        phase.finish();
        swap_driver::end_of_computation(session, t0, "e");
    }
    frame.boundary(2);
    const SwapFloat* e = frame.keep(L"T", x);
    frame.commit();
    swap_driver::write_result(session, *e);
}
