/*
 * Computes Euler's constant from Bessel-type sums A/B, from which K ln 2 is taken off as three
 * ArcCoth series. The plain path sums, divides and subtracts; the refined path also subtracts a
 * correction C/B^2 between the division and the logarithm, and for that keeps two intermediate
 * values of the A/B sum alive. Buffers change roles between the steps to hold peak memory down, so
 * the order of frees and overwrites matters.
 */
#include "constants/drivers_gamma.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "bignum/newton_div.h"
#include "bignum/transform_helper.h"
#include "constants/constant_registry.h"
#include "constants/driver_context.h"
#include "constants/drivers_series.h"
#include "constants/step_report.h"
#include "constants/summing_step.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/heap.h"
#include "runtime/text_format.h"
#include "series/series.h"
#include "series/series_classes.h"
#include "series/series_plan.h"
#include "session/compute_session.h"

void check_brent_mcmillan_parameter(int32_t k, uint64_t p) {
    // Both sides are compared in nats and converted to decimal digits for display alone. For k =
    // 10 the limit is 4096 nats, about 1778 digits.
    const double target = double(p) * series_units::kNatsPerWord;
    const double limit = std::ldexp(4.0, k);
    if (target <= limit) return;
    Console::println("Warning:", 'R');
    Console::println("The current parameter is too small to meet the target precision.");
    Console::println_label_i64_grouped_padded(8, "Target:", int64_t(target * series_units::kDigitsPerNat), ' ');
    Console::println_label_i64_grouped_padded(8, "Limit:", int64_t(limit * series_units::kDigitsPerNat), ' ');
    Console::print("\n");
    if (Console::colors_enabled) Console::set_color('w');
}


namespace {

// Q becomes Q (Q^2 + R) with one transform of Q serving Q^2 and the last product; V1, V2 take Q^2
// and Q^2 + R (they stay for the refined method's C series).
void finish_ab_sums(const MulParams& mp, BigFloat& Q, const BigFloat& R, BigFloat& V1, BigFloat& V2, uint64_t p) {
    TransformHelper h(mp, 2 * p + 6);
    BigFloatTransform tQ, tQ2, tV;
    BigFloatTransform::forward(tQ, Q, h.area(), h.transform(), h.slot1(), p);
    // The squaring works on a copy in slot 2, so that the transform of Q in slot 1 is still there
    // for the last product.
    std::memcpy(h.slot2(), h.slot1(), h.transform()->operand_bytes);
    tQ2 = tQ;
    tQ2.data = h.slot2();
    V1.set_inverse_fsqr(h.area(), tQ2, 2 * tQ.top, p);
    V2.set_add(R, V1, p);
    // Slot 2 is free again once Q^2 is out, so V2 is transformed there. Q itself may then be
    // overwritten, since its transform holds what the product needs.
    BigFloatTransform::forward(tV, V2, h.area(), h.transform(), h.slot2(), p);
    Q.set_inverse_fmul(h.area(), tV, tQ, tV.top + tQ.top, p);
}

// The sums Q, R, T of the A/B series with Q = Q (Q^2 + R) at the end, so that A/B = T / Q.
// keep_squares: V1 = Q^2 and V2 = Q^2 + R stay allocated (X words each) for the C series.
void sum_ab_series(const DriverContext& ctx, int32_t K, BigFloat& Q, BigFloat& R, BigFloat& T, BigFloat* V1,
                   BigFloat* V2) {
    const uint64_t p = ctx.p;
    StepReport step(ctx);
    step.open("Summing Series A and B...  ", nullptr, "Summing: ");
    const Series_EulerGamma_BM_AB series(K);
    const SeriesPartitionPlan plan = plan_partitions(series, p, 1.0);
    step.print_terms(plan.terms);
    const SeriesMemory mem = series.memory_cost(plan, 0, ctx.threads);
    bind_new(ctx, R, mem.sum_words);
    bind_new(ctx, T, mem.sum_words);
    bind_new(ctx, Q, mem.sum_words);
    BigFloat X, Y, Z;
    bind_new(ctx, X, 2 * mem.recursion_words);
    bind_new(ctx, Y, 2 * mem.recursion_words);
    bind_new(ctx, Z, 2 * mem.recursion_words);
    void* scratch = ctx.bytes(mem.scratch_bytes);
    const MulParams mp = ctx.mul(scratch, mem.scratch_bytes);
    series.B_PSR(ctx.log, mp, plan, 0, Q, R, T, X, Y, Z, ctx.status);
    // When the caller wants the squares, the recursion temporaries go first, so that they and the
    // two new buffers never exist together. Otherwise X and Y serve as V1 and V2 and nothing more
    // is allocated. Both pointers must be given: with just one, the second branch runs and leaves
    // it untouched.
    if (V1 != nullptr && V2 != nullptr) {
        free_words(Z);
        free_words(Y);
        free_words(X);
        bind_new(ctx, *V1, mem.sum_words);
        bind_new(ctx, *V2, mem.sum_words);
        finish_ab_sums(mp, Q, R, *V1, *V2, p);
        heap_free_if_set(scratch);
    } else {
        finish_ab_sums(mp, Q, R, X, Y, p);
        heap_free_if_set(scratch);
        free_words(Z);
        free_words(Y);
        free_words(X);
    }
    step.finish();
}

// gamma + K ln 2 is out; the three ArcCoth terms of K ln 2 are taken off it.
void subtract_k_ln2(const DriverContext& ctx, BigFloat& out, int32_t K) {
    // The signs are those of -K ln 2, with ln 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8
    // ArcCoth(8749). K = 10 gives the factors -180, 20 and -80. K is widened first so that the
    // product is formed in 64 bits.
    sum_arccoth_terms_B(ctx, out, 26, -18 * int64_t(K), ctx.status);
    sum_arccoth_terms_B(ctx, out, 4801, 2 * int64_t(K), ctx.status);
    sum_arccoth_terms_B(ctx, out, 8749, -8 * int64_t(K), ctx.status);
}

}  // namespace

BigFloat& compute_euler_gamma_BM_B(BigFloat& out, const DriverContext& ctx, int32_t K) {
    BigFloat Q, T;
    // out stands in for R during the summation. R is no longer needed once Q is finished, so the
    // quotient can then take its place.
    sum_ab_series(ctx, K, Q, out, T, nullptr, nullptr);
    divide_series_B(out, ctx, T, Q, ctx.p, ctx.status, Quotient::own_buffer);
    free_words(T);
    free_words(Q);
    subtract_k_ln2(ctx, out, K);
    return out;
}

void nbf_EulerGamma_BM_B(ComputeSession& session, int32_t K) {
    const WallTime start = get_wall_time();
    BigFloat out;
    compute_euler_gamma_BM_B(out, driver_context(session), K);
    finish_constant_B(session, start, session.short_name, out);
}

// out = AB - C/B^2 with C = (1 + P_C/Q_C) / (4n) from the C series at the precision the refinement
// still adds (q words); frees AB, T, V1 and V2, out keeps its own buffer.
void nbf_EulerGamma_BMR_series_C_B(const DriverContext& ctx, int32_t K, BigFloat& out, BigFloat& AB, BigFloat& T,
                                   BigFloat& V1, BigFloat& V2, StatusLine* status) {
    const uint64_t p = ctx.p;
    const double x = std::ldexp(4.0, K) * series_units::kWordsPerNat;
    // The correction begins about x words below the leading word, so only p - x words of it
    // matter, and its own series is good for x words. With p = 1000 and x = 700, q = 301; with x =
    // 1200 the difference is negative and q = 0 skips the step.
    const double qd = std::min(x, double(p) - x);
    const uint64_t q = qd < 0 ? 0 : uint64_t(qd) + 1;
    StepReport step(status, ctx.log);
    step.open("\nSumming Series C...  ", nullptr, "Summing: ");
    if (q == 0) {
        Console::println("skipped");
        free_words(V2);
        free_words(V1);
        out.set_gfp(AB, p);
        step.scope().pop_all();
    } else {
        // The correction needs only q words of V1 and V2. They move into the buffers of out and T,
        // so that the two large buffers can be freed before the C series allocates its own.
        out.set_gfp(V1, q);
        T.set_gfp(V2, q);
        free_words(V2);
        free_words(V1);
        const Series_EulerGamma_BM_C series(K);
        const SeriesPartitionPlan plan = plan_partitions_ASR(series, q, 0, ctx.threads, 1.0);
        step.print_terms(plan.terms);
        SeriesMemory mem = series.memory_cost(plan, 0, ctx.threads);
        // The same scratch later serves the products at q words, so it must be large enough for
        // those as well as for the series.
        mem.scratch_bytes = std::max(mem.scratch_bytes, conv_memory_c64i(2 * q + 4, ctx.threads, false));
        BigFloat PC, QC, A, D;
        bind_new(ctx, PC, mem.sum_words);
        bind_new(ctx, QC, mem.sum_words);
        bind_new(ctx, A, 2 * mem.recursion_words);
        bind_new(ctx, D, 2 * mem.recursion_words);
        void* scratch = ctx.bytes(mem.scratch_bytes);
        const MulParams mp = ctx.mul(scratch, mem.scratch_bytes);
        series.B_PSR(ctx.log, mp, plan, 0, PC, QC, A, D, ctx.status);
        // Both squares are taken before out and T are reused as targets. The result is the
        // fraction out / T = (PC + QC) V1^2 / (QC 2^(K+2) V2^2), where V1/V2 is 1/B and 2^(K+2) is
        // 4n, for example 4096 for K = 10.
        A.set_sqr(mp, out, q);
        D.set_sqr(mp, T, q);
        T.set_add(PC, QC, q);
        out.set_mul(mp, T, A, q);
        if (!QC.is_zero()) QC.mp2(K + 2);
        T.set_mul(mp, QC, D, q);
        heap_free_if_set(scratch);
        free_words(QC);
        free_words(PC);
        free_words(D);
        free_words(A);
        step.finish();
        BigFloat E;
        divide_series_B(E, ctx, out, T, q, status);
        // AB has p words and E only q; the small size of E lines its words up with the tail of AB.
        out.set_sub(AB, E, p);
        free_words(E);
    }
    free_words(AB);
    free_words(T);
}

BigFloat& compute_euler_gamma_BMR_B(BigFloat& out, const DriverContext& ctx, int32_t K) {
    BigFloat R, T, V1, V2;
    // Here out holds Q and R later receives the quotient A/B. The correction step then overwrites
    // out and frees R, T, V1 and V2, so none of them is freed here.
    sum_ab_series(ctx, K, out, R, T, &V1, &V2);
    divide_series_B(R, ctx, T, out, ctx.p, ctx.status, Quotient::own_buffer);
    nbf_EulerGamma_BMR_series_C_B(ctx, K, out, R, T, V1, V2, ctx.status);
    subtract_k_ln2(ctx, out, K);
    return out;
}

void nbf_EulerGamma_BMR_B(ComputeSession& session, int32_t K) {
    const WallTime start = get_wall_time();
    BigFloat out;
    compute_euler_gamma_BMR_B(out, driver_context(session), K);
    finish_constant_B(session, start, session.short_name, out);
}
