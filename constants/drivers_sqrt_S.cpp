/*
 * Computes sqrt(n) and the golden ratio on SwapFloat numbers. Both entry points call sqrt_driver,
 * which runs compute as step 0 of its frame and has the result saved and written at boundary 1.
 * Nothing is kept in that frame between the Newton iteration and the finished value.
 */
#include "constants/drivers_sqrt_S.h"

#include "constants/driver_pattern.h"
#include "constants/step_report.h"
#include "session/step_frame.h"
#include "swapnum/newton_swap.h"

namespace {


// x = sqrt(n) to p words; for the golden ratio (n = 5) then (x + 1) / 2.
void compute(ComputeSession& session, SwapFloat& x, uint64_t n, bool golden) {
    const SwapContext& ctx = session.swap_context();
    StepReport phase(session);
    phase.newton("InvSqrt...", "InvSqrt");
    x = nbm_invsqrt_udw_S(ctx, L"nbr_invsqrt.sf", n, session.p);
    phase.pop();
    phase.operation("Multiplying", "Multiplying: ");
    x.mul_uW(ctx, n);
    phase.pop();
    if (golden) {
        phase.operation("Shifting", "Shifting: ");
        // One word down and times 2^63 halve it; the half is 2^63 one word below the point.
        if (x.L != 0) {
            // The exponent counts 64-bit words, so this divides by 2^64 without touching the
            // digits, and 2^63 / 2^64 = 1/2. A zero has no digits to scale and skips both
            // operations, but still gets the half below.
            x.exp--;
            x.mul_uW(ctx, uint64_t(1) << 63);
        }
        x.add_ip(ctx, uint64_t(1) << 63, -1);
        phase.pop();
    }
    phase.finish();
}

void sqrt_driver(ComputeSession& session, const wchar_t* frame_name, uint64_t n, bool golden, const char* label) {
    const WallTime t0 = get_wall_time();
    StepFrame frame(session, frame_name, 0, 1);
    SwapFloat x;
    if (frame.runs(0)) {
        compute(session, x, n, golden);
        swap_driver::end_of_computation(session, t0, label);
    }
    swap_driver::write_result_at_boundary(frame, session, 1, L"Sqrt", x);
}

}  // namespace

void nbf_Sqrt_S(ComputeSession& session) {
    sqrt_driver(session, L"nbf_Sqrt_S()", session.param, false, "Square Root");
}

void nbf_GoldenRatio_S(ComputeSession& session) {
    sqrt_driver(session, L"nbf_GoldenRatio_S()", 5, true, "Golden Ratio");
}
