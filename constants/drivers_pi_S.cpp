// Pi in swap mode. The final product is exact, so its residue modulo 2^61 - 1 must be the product of its
// factors' residues: a product damaged on the way (a fault of the hardware or of a disk) ends the run
// instead of reaching the digits, and the checkpoint still holds the boundary before the product.
#include "constants/drivers_pi_S.h"

#include "constants/driver_pattern.h"
#include "constants/pi_driver.h"
#include "constants/step_report.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/fatal.h"
#include "runtime/hash.h"
#include "series/series_classes.h"
#include "series/series_engines.h"
#include "session/step_frame.h"
#include "storage/stream_kernels.h"
#include "swapnum/newton_swap.h"
#include "swapnum/swap_arith.h"

namespace {

// L1 = Q Qn -/+ P, L2 = Q Qd from the series sums.
void sum_series(const nb_BSS_P2B3_Type0& series, ComputeSession& session, bool subtract, uint64_t Qn, uint64_t Qd,
                SwapFloat& L1, SwapFloat& L2) {
    const SwapContext& ctx = session.swap_context();
    StepReport step(session);
    step.open("Summing Series...  ", "Summing Series", nullptr);
    const SeriesPartitionPlan plan = plan_partitions(series, session.p, 1.0);
    step.print_terms(plan.terms);
    SwapFloat P, Q, scaled;
    step.summing([&] { swap_series::S_PSR(series, session, plan, 0, P, Q, &session.status); });
    step.event("Finishing Series");
    // The product with Qn goes to a separate number because the unscaled Q is still needed for the
    // product with Qd.
    step.finalize("Finalizing: Q * Qn: ", [&] { SwapFloatO::mul_uW(scaled, ctx, L"nbr_Qn.sf", Q, Qn); });
    step.finalize("Finalizing: Q * Qd: ", [&] { SwapFloatO::mul_uW(L2, ctx, L"nbr_Qd.sf", Q, Qd); });
    if (subtract)
        step.finalize("Finalizing: Q - P: ", [&] { SwapFloatO::sub(L1, ctx, L"nbr_QP.sf", scaled, P, session.p); });
    else
        step.finalize("Finalizing: Q + P: ", [&] { SwapFloatO::add(L1, ctx, L"nbr_QP.sf", scaled, P, session.p); });
    // Only L1 and L2 leave this step, so the scaled copy is dropped as soon as L1 exists.
    scaled = SwapFloat();
    step.finish();
}

uint64_t hashed(ComputeSession& session, const char* label, const SwapFloat& x) {
    StatusScope scope(&session.status);
    scope.push(label, 'W', kRedrawWhenDue);
    const SwapContext& ctx = session.swap_context();
    // The hash runs over the L stored words of x, with the shared swap buffer as working memory,
    // counted in 64-bit words. Nothing else may hold live data in that buffer during the call.
    return nmd_hash_u64(x.swap_file, x.T, x.L, 0, static_cast<uint64_t*>(ctx.buffer), ctx.buffer_bytes / 8,
                        &session.status);
}

void verify_product(ComputeSession& session, const SwapFloat& A, const SwapFloat& B, const SwapFloat& C) {
    Console::println("Verifying Final Multiply...");
    EventLog::add_event(&session.event_log, "Verify Final Multiply");
    StatusScope scope(&session.status);
    scope.restart_timer();
    const uint64_t hA = hashed(session, "Hashing A: ", A);
    const uint64_t hB = hashed(session, "Hashing B: ", B);
    const uint64_t hC = hashed(session, "Hashing C: ", C);
    // Residues multiply like the numbers themselves, modulo 2^61 - 1: factors with residues 2^60
    // and 4 need a product with residue 2, since 2^62 = 2 * 2^61 and 2^61 leaves 1.
    if (hC != m61_mul(hA, hB)) fatal_error("Checksum Mismatch. Multiplication Failed.");
    scope.print_elapsed('T');
    Console::print("\n");
}

}  // namespace

void nbf_Pi_S(const nb_BSS_P2B3_Type0& series, ComputeSession& session, bool subtract, uint64_t Qn, uint64_t Qd,
              uint64_t c) {
    const WallTime t0 = get_wall_time();
    const SwapContext& ctx = session.swap_context();
    const uint64_t p = session.p;
    StepFrame frame(session, L"nbf_Pi_S()", 0, 4);
    SwapFloat L1, L2, L3;
    if (frame.runs(0)) sum_series(series, session, subtract, Qn, Qd, L1, L2);
    SwapFloat* S = nullptr;
    if (frame.boundary(1)) {
        const swap_driver::Division division{
            .first_name = L"SeriesP", .second_name = L"SeriesQ", .file = L"nbr_Series.sf", .p = p, .inverted = true};
        // The inverted division yields L2 / L1, that is Q Qd / (Q Qn -/+ P), the factor of Pi that
        // still lacks 1 / sqrt(c).
        L3 = swap_driver::divide_at_boundary(frame, session, division, L1, L2);
    }
    if (frame.boundary(2)) {
        // From here on S refers to the quotient. This frees L1 for the inverse square root and L3
        // for the final product.
        S = frame.keep(L"Series", L3);
        frame.commit();
        StepReport phase(session);
        phase.newton("InvSqrt...", "InvSqrt");
        L1 = nbm_invsqrt_udw_S(ctx, L"nbr_invsqrt.sf", c, p);
        phase.finish();
    }
    if (frame.boundary(3)) {
        // The quotient is recorded again at this boundary, next to the inverse root, because the
        // product needs both factors and a run resumed here has not passed through the earlier
        // steps.
        S = frame.keep_again(S);
        const SwapFloat* inv = frame.keep(L"InvSqrt", L1);
        frame.commit();
        Console::println("Final Multiply...");
        StepReport phase(session);
        phase.scope().restart_timer();
        phase.operation("Final Multiply", "Multiplying: ");
        // A precision of 0 in place of p asks for the whole product. Cutting it to p words would
        // change its residue, and verify_product would then end the run.
        SwapFloatO::mul(L3, ctx, L"nbr_Pi.sf", *S, *inv, 0, false);
        phase.finish();
        swap_driver::end_of_computation(session, t0, session.short_name);
        // The check comes after the computation time is reported but before the last boundary, so
        // a mismatch stops the run while no product has been written as a result.
        verify_product(session, *S, *inv, L3);
    }
    swap_driver::write_result_at_boundary(frame, session, 4, L"Pi", L3);
}
