/*
 * Evaluates Pi in memory from a summed series, a division and an inverse square root. compute_pi_B
 * fixes the order: sum_series leaves the divisor in P and the dividend in Q, their quotient goes
 * to out, and final_multiply multiplies it by the root. Buffers are released as soon as a step has
 * used them, so P and Q are gone before the root is begun. nbf_Pi_B adds the clock and hands the
 * value to the finishing step.
 */
#include "constants/pi_driver.h"

#include <algorithm>

#include "bignum/mul1.h"
#include "bignum/newton_invsqrt.h"
#include "bignum/transform_helper.h"
#include "constants/driver_context.h"
#include "constants/step_report.h"
#include "constants/summing_step.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/exception.h"
#include "runtime/fatal.h"
#include "runtime/heap.h"
#include "runtime/text_format.h"
#include "series/pqr_engine.h"
#include "session/compute_session.h"

namespace {

// Leaves the series sums P and Q (to p words) with P replaced by a Q -/+ P and Q by b Q.
void sum_series(const DriverContext& ctx, const nb_BSS_P2B3_Type0& series, const PiFormula& f, bool reduced,
                BigFloat& P, BigFloat& Q) {
    const uint64_t p = ctx.p;
    sum_pq_series(ctx, series, reduced ? 0.5 : 1.0, "Summing Series...  ", P, Q, [&](BigFloat& A, BigFloat& D) {
        EventLog::add_event(ctx.log, "Finishing Series");
        // a Q must be formed before the next line scales Q by b in place.
        A.set_mul_uW(Q, f.a);
        Q.mul_uW(f.b);
        if (f.subtract)
            D.set_sub(A, P, p);
        else
            D.set_add(A, P, p);
        P.set_gfp(D, p);
    });
}

void inverse_sqrt(const DriverContext& ctx, uint64_t c, BigFloat& B) {
    const uint64_t p = ctx.p;
    StepReport step(ctx);
    step.newton("InvSqrt...", "InvSqrt");
    const uint64_t scratch_bytes = conv_memory_c64i(p + 8, ctx.threads, false);
    bind_new(ctx, B, p + 4);
    // Scratch and temp are released here, while B stays allocated until final_multiply frees it.
    void* scratch = ctx.bytes(scratch_bytes);
    uint64_t* temp = ctx.words(p + 7);
    if (nbm_invsqrt_udw_B(ctx.tables, scratch, scratch_bytes, B, c, p, temp, p + 7, ctx.threads, ctx.status) != 0)
        fatal_error("Computation Failed");
    heap_free_if_set(temp);
    heap_free_if_set(scratch);
    step.finish();
}

// D = the top min(p + 2, A.L + B.L) words of A B by the windowed product.
void top_of_product(const DriverContext& ctx, BigFloat& D, const BigFloat& A, const BigFloat& B, void* scratch) {
    const uint64_t n = A.L + B.L;
    const uint64_t m = std::min(ctx.p + 2, n);
    if (A.L == 0 || B.L == 0) {
        D.set_zero();
        return;
    }
    if (m > D.AL) raise_buffer_too_small("BigFloat::set_mul()", D.AL, m);
    D.T = D.base;
    D.sign = A.sign == B.sign ? 1 : 0;
    // Only an uncut product of at most 19 words takes the direct multiplication, which needs no
    // scratch.
    if (n - m > 0 || n > 19)
        conv_mulp_window_c64i(ctx.tables, D.T, n - m, n, A.T, A.L, B.T, B.L, scratch, ctx.threads);
    else
        Mul1_c64i(D.T, A.T, A.L, B.T, B.L);
    // The exponent grows by the words cut off: with p = 100 and two factors of 102 words, n = 204,
    // m = 102 and 102 low words are dropped.
    D.exp = int64_t(n - m) + A.exp + B.exp;
    // A product of normalized factors has at most one leading zero word, so testing the top word
    // is enough.
    D.L = D.T[m - 1] == 0 ? m - 1 : m;
}

void final_multiply(const DriverContext& ctx, bool reduced, BigFloat& A, BigFloat& B) {
    Console::println("Final Multiply...");
    StepReport step(ctx);
    step.open(nullptr, "Final Multiply", "Multiplying: ");
    const uint64_t length = ((A.L + B.L) & ~uint64_t(1)) + 100;
    if (!reduced) {
        const uint64_t bytes = conv_memory_c64i(length, ctx.threads, false);
        void* scratch = ctx.bytes(bytes);
        TransformHelper::set_mul(A, ctx.mul(scratch, bytes), A, B, ctx.p);
        heap_free_if_set(scratch);
        free_words(B);
    } else {
        // The windowed product cannot be written over its factors, so it goes to D and its top p
        // words are then put back into A.
        BigFloat D;
        bind_new(ctx, D, ctx.p + 2);
        const uint64_t bytes = conv_memory_c64i(length, ctx.threads, true);
        void* scratch = ctx.bytes(bytes);
        top_of_product(ctx, D, A, B, scratch);
        A.set_gfp(D, ctx.p);
        heap_free_if_set(scratch);
        free_words(B);
        free_words(D);
    }
    step.finish();
}

}  // namespace

BigFloat& compute_pi_B(BigFloat& out, const DriverContext& ctx, const nb_BSS_P2B3_Type0& series, const PiFormula& f,
                       bool reduced) {
    BigFloat P, Q;
    sum_series(ctx, series, f, reduced, P, Q);
    divide_series_B(out, ctx, Q, P, ctx.p, ctx.status);
    free_words(Q);
    free_words(P);
    BigFloat B;
    inverse_sqrt(ctx, f.c, B);
    final_multiply(ctx, reduced, out, B);
    return out;
}

void nbf_Pi_B(const nb_BSS_P2B3_Type0& series, ComputeSession& session, bool subtract, uint64_t a, uint64_t b,
              uint64_t c, bool reduced) {
    const WallTime start = get_wall_time();
    BigFloat result;
    compute_pi_B(result, driver_context(session), series, PiFormula{subtract, a, b, c}, reduced);
    finish_constant_B(session, start, session.short_name, result);
}
