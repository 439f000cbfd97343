/*
 * Runs the e computation as a sequence of resumable steps: sum the series into P/Q, divide, write
 * the digits. P, Q and x are declared outside the steps because they carry the results from one to
 * the next, and StepFrame decides which steps run.
 */
#include "constants/drivers_e_S.h"

#include "constants/driver_pattern.h"
#include "constants/step_report.h"
#include "series/series_classes.h"
#include "series/series_engines.h"
#include "session/step_frame.h"

void nbf_E_Taylor_S(ComputeSession& session, bool negative) {
    const WallTime t0 = get_wall_time();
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
        // exp(-1) = Q/P; e = 2 + P/Q.
        const swap_driver::Division division{.first_name = L"P",
                                             .second_name = L"Q",
                                             .file = L"nbr_e.sf",
                                             .p = session.p,
                                             .inverted = negative,
                                             .add = negative ? 0u : 2u};
        // One division serves both series: exp(-1) inverts the fraction and adds nothing, exp(1)
        // keeps P/Q and adds 2. With terms = 4 the first gives 24/9 = 2.667, the second 2 + 17/24
        // = 2.708.
        x = swap_driver::divide_at_boundary(frame, session, division, P, Q);
        swap_driver::end_of_computation(session, t0, "e");
    }
    swap_driver::write_result_at_boundary(frame, session, 2, L"T", x);
}
