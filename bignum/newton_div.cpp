/*
 * Divides A by B with one Newton correction on top of a reciprocal and a quotient of about half
 * the length. The buffers change roles on the way, which fixes the order of the steps: out first
 * holds B*Q, is read by remainder, then takes the correction R*Y and at last the sum. The inner
 * reciprocal works in the part of tmp where Q and R lie, so neither may be filled before it
 * returns.
 */
#include "bignum/newton_div.h"

#include <algorithm>

#include "bignum/newton_rcp.h"
#include "bignum/transform_helper.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/label_lines.h"
#include "runtime/status_line.h"

namespace {

constexpr uint64_t kAllOnes = ~uint64_t(0);

void push_step(StatusScope& scope, const char* label, uint64_t half) {
    scope.push(label, 'T', 0);
    scope.push_count(static_cast<int64_t>(newton::digit_count(static_cast<int64_t>(half))), 'Y', 1);
}

// R = A' - BQ from the words below end, where BQ holds B*Q below end and A' is A cut at end.
void remainder(BigFloat& R, const BigFloat& A, const BigFloat& BQ, int64_t end, uint64_t half) {
    BigFloat Acut = A;
    BigFloat::keep_below(Acut, end);
    // The top words of both windows show whether a carry was lost at the cut. Equal words mean a
    // plain difference. With E = 0 and D = 2^64 - 1, A' has just passed a multiple of the window
    // size, and one unit at end makes the difference 2^64 - D = 1 in this word. The mirrored case
    // means B*Q is the larger, so the operands swap and the sign flips.
    const uint64_t D = BQ.word_at(end - 1), E = Acut.word_at(end - 1);
    if (D == E) {
        R.set_sub(Acut, BQ, half + 3);
    } else if (E == 0 && D == kAllOnes) {
        R.set_rsub(Acut, BQ, end, half + 3, A.sign);
    } else if (E == kAllOnes && D == 0) {
        R.set_rsub(BQ, Acut, end, half + 3, A.sign ^ 1);
    } else {
        Console::print_error("nbm_div_t9_B(): Convergence Failure");
        Console::println_label_i64("topA", static_cast<int64_t>(D), ' ');
        Console::println_label_i64("topB", static_cast<int64_t>(E), ' ');
        Console::print("\n");
        newton::raise_code(2, "nbp_div_t9_B(): Computation Failed");
    }
}

}  // namespace

void nbm_div_t9_B(const TwiddleTables* tables, void* scratch, uint64_t scratch_bytes, BigFloat& out, const BigFloat& A,
                  const BigFloat& B, uint64_t p, uint64_t* tmp, uint64_t tmp_words, uint64_t threads,
                  StatusLine* status) {
    if (A.is_zero()) return out.set_zero();
    const MulParams P{tables, scratch, scratch_bytes, threads};
    if (p < 10) {
        BigFloat R = newton::view(tmp, tmp_words, 0, p + 3);
        // The minimum keeps tmp_words - used from wrapping around when tmp is shorter than the
        // reciprocal's view.
        const uint64_t used = std::min(tmp_words, p + 3);
        nbb_rcp_E(tables, scratch, scratch_bytes, R, B, p, tmp + used, tmp_words - used);
        return out.set_mul(P, A, R, p);
    }
    const uint64_t half = (p + 1) / 2;
    BigFloat Y = newton::view(tmp, tmp_words, 0, half + 3);
    BigFloat Q = newton::view(tmp, tmp_words, half + 3, half + 2);
    BigFloat R = newton::view(tmp, tmp_words, 2 * half + 5, half + 5);
    {
        StatusScope scope(status);
        scope.push("0", 'R', 0);
        const uint64_t used = std::min(tmp_words, half + 3);
        nbp_rcp_B(tables, scratch, scratch_bytes, Y, B, half, tmp + used, tmp_words - used, threads, status);
    }
    newton::cut_top(Y, half + 2);
    {
        StatusScope scope(status);
        push_step(scope, " - 0M - ", half);
        Q.set_mul(P, Y, A, half);
    }
    // For p = 10 and a top of 20, half is 5 and end is 18: words 18 and 19 of A are expected to
    // cancel and are not computed.
    const int64_t end = std::min(A.top(), A.top() - static_cast<int64_t>(half) + 3);
    {
        StatusScope scope(status);
        push_step(scope, " - 1M - ", half);
        const newton::StepTransform st(tables, scratch, scratch_bytes, p + 9, threads);
        BigFloatTransform QT, BT;
        BigFloatTransform::forward(QT, Q, st.area(), st.t, st.slot2(), half);
        BigFloatTransform::forward(BT, B, st.area(), st.t, st.slot1(), p);
        out.set_inverse_fmul(st.area(), BT, QT, end, p);
    }
    remainder(R, A, out, end, half);
    {
        StatusScope scope(status);
        push_step(scope, " - 2M - ", half);
        out.set_mul(P, R, Y, half);
    }
    // The reciprocal has served its purpose, so Y takes over the correction and out becomes free
    // as the destination of the sum.
    Y.set_gfp(out, p);
    out.set_add(Q, Y, p);
}
