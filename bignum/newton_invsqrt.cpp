/*
 * Computes 1/sqrt(n) by Newton steps, each building on a result of about half the precision, down
 * to a double-precision seed. Below 10 words the E tier judges the estimate by the unit word of
 * n*Y^2; from 10 words up the B tier sees that product only below pos and judges by the word at
 * pos - 1. The E tier receives the lower result in out and moves it to Y, while the B tier has it
 * written into Y and lends out as work space.
 */
#include "bignum/newton_invsqrt.h"

#include <cmath>
#include <cstring>

#include "bignum/newton_rcp.h"
#include "bignum/transform_helper.h"
#include "runtime/exception.h"
#include "runtime/status_line.h"

namespace {

constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr int kFailed = 2;

// Converting n to double may round it above 2^53, which is harmless because the seed is only an
// estimate. n must not be 0, as the quotient would be infinite.
void invsqrt_seed(BigFloat& out, uint64_t n) {
    double s = std::sqrt(static_cast<double>(n));
    if (std::isnan(s)) s = ::sqrt(static_cast<double>(n));
    out.set_double(0, 1.0 / s);
}

// Halves a non-zero error term.
void halve(BigFloat& err) {
    if (!err.is_zero()) err.mp2(-1);
}

}  // namespace

int nbm_invsqrt_udw_E(const TwiddleTables* tables, void* scratch, uint64_t scratch_bytes, BigFloat& out, uint64_t n,
                      uint64_t p, uint64_t* tmp, uint64_t tmp_words) {
    if (p == 0) {
        invsqrt_seed(out, n);
        return 0;
    }
    if (out.AL < p + 4) raise_buffer_too_small("nbb_invsqrt_udw_E()", out.AL, p + 4);
    // One word has to step to the seed explicitly, because (1 + 1) / 2 is 1 again and the
    // recursion would not end. From p = 9 the levels are 5, 3, 2, 1 and 0.
    const uint64_t h = p == 1 ? 0 : (p + 1) / 2;
    const uint64_t need = p == 1 ? 5 : 2 * h + 5;
    if (tmp_words < need)
        newton::insufficient_space(tmp_words, need, "nbm_invsqrt_udw_E(): Insufficient Allocated Space - PL");
    const MulParams params{tables, scratch, scratch_bytes, 1};

    // The lower level may use all of tmp, so Y and E are laid out there only after it has
    // returned.
    if (nbm_invsqrt_udw_E(tables, scratch, scratch_bytes, out, n, h, tmp, tmp_words) != 0) return kFailed;
    BigFloat Y = newton::view(tmp, tmp_words, 0, h + 3);
    BigFloat E = newton::view(tmp, tmp_words, h + 3, h + 2);
    Y.set_gfp(out, h);
    const int64_t pos = std::min<int64_t>(0, Y.exp + 2);
    out.set_sqr(params, Y, p);
    out.mul_uW(n);

    // A larger top means that the estimate is worse than its precision promises. For h = 5 the
    // limit is -3, so the error must be below 2^-192.
    const int64_t limit = 2 - static_cast<int64_t>(h);
    const bool has_units = out.L > 0 && out.exp <= 0 && out.top() > 0;
    const uint64_t units = out.word_at(0);
    // A unit word of 1 means n*Y^2 = 1 + d, and cutting at pos leaves d. For n = 4 the seed is
    // 0.5, the product is exactly 1 and nothing is left.
    if (has_units && units == 1) {
        BigFloat::keep_below(out, pos);
        if (out.is_zero()) {  // Y is exact: no correction and no rounding unit
            out.set_gfp(Y, p);
            return 0;
        }
        if (out.top() > limit) {
            newton::print_estimate_failure(out.top(), h, "nbm_invsqrt_udw_E(): Over-Estimate -> Convergence Failure");
            return kFailed;
        }
        out.mp2(-1);
        E.set_mul(params, out, Y, h);
        out.set_sub(Y, E, p);
    } else if (has_units && units != 0) {
        newton::print_convergence_failure("nbm_invsqrt_udw_E(): Convergence Failure", units);
        return kFailed;
    } else {
        // Here n*Y^2 is just below 1, so its fraction starts with words of all ones. They are
        // stripped and the rest is negated, which turns the fraction into the error e.
        strip_l1s(out);
        if (out.is_zero()) fatal_error("nbm_invsqrt_udw_E(): strip_l1s() resulted in zero.");
        if (out.top() > limit) {
            newton::print_estimate_failure(out.top(), h, "nbm_invsqrt_udw_E(): Under-Estimate -> Convergence Failure");
            return kFailed;
        }
        BigFloat::negate_twos(out);
        halve(out);
        E.set_mul(params, out, Y, h);
        out.set_add(Y, E, p);
    }
    if (out.L > p) increment_words(out.T);
    return 0;
}

namespace {

// Sets E to err * Y, reusing the transform of Y. The error goes into slot 2, so the transform in
// slot 1 must still be intact when this is called.
void correction(BigFloat& E, BigFloat& err, const BigFloatTransform& YT, const newton::StepTransform& st,
                uint64_t half, StatusLine* status, const char* label) {
    StatusScope scope(status);
    scope.push(label, 'T', 0);
    scope.push_count(static_cast<int64_t>(newton::digit_count(static_cast<int64_t>(half))), 'Y', 1);
    BigFloatTransform OT;
    BigFloatTransform::forward(OT, err, st.area(), st.t, st.slot2(), half);
    E.set_inverse_fmul(st.area(), OT, YT, OT.top + YT.top, half);
}

}  // namespace

int nbm_invsqrt_udw_B(const TwiddleTables* tables, void* scratch, uint64_t scratch_bytes, BigFloat& out, uint64_t n,
                      uint64_t p, uint64_t* tmp, uint64_t tmp_words, uint64_t threads, StatusLine* status) {
    if (p < 10) return nbm_invsqrt_udw_E(tables, scratch, scratch_bytes, out, n, p, tmp, tmp_words);
    const uint64_t half = (p + 1) / 2;
    if (out.AL < p + 4) raise_buffer_too_small("nbp_invsqrt_udw_B()", out.AL, p + 4);
    if (tmp_words < 2 * half + 6)
        newton::insufficient_space(tmp_words, 2 * half + 6, "nbm_invsqrt_udw_B(): Insufficient Allocated Space - PL");

    BigFloat Y = newton::view(tmp, tmp_words, 0, half + 4);
    BigFloat E = newton::view(tmp, tmp_words, half + 4, half + 2);
    {
        StatusScope scope(status);
        scope.push("0", 'G', 0);
        // The inner level borrows the words of out as its tmp, so out must not hold anything of
        // value yet. For p = 10 the inner call has p = 5 and needs 2 * 3 + 5 = 11 words, and out
        // has at least 14.
        if (nbm_invsqrt_udw_B(tables, scratch, scratch_bytes, Y, n, half, out.base, out.AL, threads, status) != 0)
            return kFailed;
        newton::cut_top(Y, half + 2);
    }
    const int64_t pos = std::min<int64_t>(0, Y.exp + 2);
    // Set up after the recursion because the inner levels use the same scratch area.
    const newton::StepTransform st(tables, scratch, scratch_bytes, p + 6, threads);

    BigFloatTransform YT;
    {
        StatusScope scope(status);
        scope.push(" - 0S - ", 'T', 0);
        scope.push_count(static_cast<int64_t>(newton::digit_count(-Y.exp)), 'Y', 1);
        BigFloatTransform::forward(YT, Y, st.area(), st.t, st.slot1(), half);
        // The square consumes its operand: square a copy so YT stays for the correction.
        std::memcpy(st.slot2(), st.slot1(), st.t->operand_bytes);
        BigFloatTransform copy = YT;
        copy.data = st.slot2();
        out.set_inverse_fsqr(st.area(), copy, pos, p);
    }
    // The square has no words below pos, so Y is taken as exact. With n = 1, for example, Y is 1.
    if (out.is_zero()) {
        out.set_gfp(Y, p);
        return 0;
    }
    out.mul_uW(n);
    // The unit word is not available here, since the square was taken only below pos. Near
    // convergence the word under pos stands in for it: all ones means just below 1, and zero means
    // just above. What the multiplication carried to pos or beyond is then cut off.
    const uint64_t w = out.word_at(pos - 1);
    BigFloat::keep_below(out, pos);

    const int64_t limit = 2 - static_cast<int64_t>(half);
    if (w == kAllOnes) {
        strip_l1s(out);
        if (out.is_zero()) fatal_error("nbm_invsqrt_udw_B(): strip_l1s() resulted in zero.");
        if (out.top() > limit) {
            newton::print_estimate_failure(out.top(), half, "nbm_invsqrt_udw_B(): Under-Estimate -> Convergence Failure");
            return kFailed;
        }
        BigFloat::negate_twos(out);
        halve(out);
        correction(E, out, YT, st, half, status, " - U1M - ");
        out.set_add(Y, E, p);
    } else if (w == 0) {
        if (!out.is_zero()) {
            if (out.top() > limit) {
                newton::print_estimate_failure(out.top(), half,
                                               "nbm_invsqrt_udw_B(): Over-Estimate -> Convergence Failure");
                return kFailed;
            }
            out.mp2(-1);
        }
        correction(E, out, YT, st, half, status, " - O1M - ");
        out.set_sub(Y, E, p);
    } else {
        newton::print_convergence_failure("nbm_invsqrt_udw_B(): Convergence Failure", w);
        return kFailed;
    }
    if (out.L > p) increment_words(out.T);
    return 0;
}
