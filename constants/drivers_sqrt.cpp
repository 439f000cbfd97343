/*
 * Computes square roots in memory as n times the Newton inverse square root of n. Both constants
 * go through sqrt_step, which binds the result's buffer and frees its own work areas; the golden
 * ratio then halves sqrt(5) and adds one half. The session drivers time the computation and hand
 * the value to finish_constant_B.
 */
#include "constants/drivers_sqrt.h"

#include "bignum/newton_invsqrt.h"
#include "constants/driver_context.h"
#include "constants/drivers_series.h"
#include "constants/step_report.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/fatal.h"
#include "runtime/heap.h"
#include "session/compute_session.h"

namespace {

// x = 1/sqrt(n) * n; the scratch and temporary are freed, the caller's outer scope stays open.
void sqrt_step(const DriverContext& ctx, BigFloat& x, uint64_t n) {
    const uint64_t p = ctx.p;
    const uint64_t scratch_bytes = conv_memory_c64i(p + 8, ctx.threads, false);
    bind_new(ctx, x, p + 4);
    void* scratch = ctx.bytes(scratch_bytes);
    uint64_t* temp = ctx.words(p + 7);
    StatusScope outer(ctx.status);
    outer.restart_timer();
    Console::println("InvSqrt...");
    {
        StepReport step(ctx);
        step.open(nullptr, "InvSqrt", "Iterating: ");
        // A non-zero return ends the program, so the multiplication below only sees a completed
        // inverse root.
        if (nbm_invsqrt_udw_B(ctx.tables, scratch, scratch_bytes, x, n, p, temp, p + 7, ctx.threads, ctx.status) != 0)
            fatal_error("Computation Failed");
        // n * n^(-1/2) = n^(1/2), so one multiplication by a single word finishes the root without
        // a division. For n = 4: 0.5 * 4 = 2.
        x.mul_uW(n);
        step.scope().pop_all();
    }
    heap_free_if_set(temp);
    heap_free_if_set(scratch);
    if (ctx.status != nullptr) outer.print_elapsed('T');
}

}  // namespace

BigFloat& compute_sqrt_B(BigFloat& out, const DriverContext& ctx, uint64_t n) {
    sqrt_step(ctx, out, n);
    return out;
}

BigFloat& compute_golden_ratio_B(BigFloat& out, const DriverContext& ctx) {
    sqrt_step(ctx, out, 5);
    EventLog::add_event(ctx.log, "Shifting");
    // sqrt(5)/2 + 1/2: one bit down, then one half added at word position -1.
    if (!out.is_zero()) out.mp2(-1);
    // 2^63 one word below the point is 2^63 / 2^64 = 0.5, so sqrt(5) goes 2.236 -> 1.118 -> 1.618.
    out.add_ip(uint64_t(1) << 63, -1);
    return out;
}

void nbf_Sqrt_B(ComputeSession& session) {
    const WallTime start = get_wall_time();
    BigFloat x;
    compute_sqrt_B(x, driver_context(session), session.param);
    finish_constant_B(session, start, "Square Root", x);
}

void nbf_GoldenRatio_B(ComputeSession& session) {
    const WallTime start = get_wall_time();
    BigFloat x;
    compute_golden_ratio_B(x, driver_context(session));
    finish_constant_B(session, start, "Golden Ratio", x);
}
