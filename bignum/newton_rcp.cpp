/*
 * Computes a reciprocal by Newton steps whose precision halves on the way down the recursion and
 * grows back on the way up. nbp_rcp_B handles the larger precisions and hands over to nbb_rcp_E,
 * which recurses until rcp_seed supplies a start value. At each level the inner result Y and the
 * correction E share tmp, while out holds first the product x*Y, then its error, then the result.
 * All levels use the same scratch, so a level fills it only after its inner level has returned.
 */
#include "bignum/newton_rcp.h"

#include <cmath>
#include <string>

#include "bignum/transform_helper.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/label_lines.h"
#include "runtime/status_line.h"

namespace newton {

// The cast truncates: 5 words give 97.33 and are shown as 97 digits.
uint64_t digit_count(int64_t words) {
    return static_cast<uint64_t>(std::fma(static_cast<double>(words), 19.265919722494797, 1.0));
}

BigFloat view(uint64_t* tmp, uint64_t tmp_words, uint64_t offset, uint64_t want) {
    BigFloat v;
    // An offset at or past the end gives room 0, so the subtraction cannot wrap and the view is
    // empty and placed at the end of tmp.
    const uint64_t room = offset < tmp_words ? tmp_words - offset : 0;
    v.bind(tmp + (offset < tmp_words ? offset : tmp_words), want < room ? want : room);
    return v;
}

void cut_top(BigFloat& y, uint64_t n) {
    if (y.L <= n) return;
    // The low words go by moving the start pointer up, so exp must rise by the same count for the
    // kept words to keep their place value. With L = 12 and n = 10 both T and exp move by 2. The
    // value is truncated, not rounded.
    const uint64_t drop = y.L - n;
    y.T += drop;
    y.exp += static_cast<int64_t>(drop);
    y.L = n;
}

StepTransform::StepTransform(const TwiddleTables* tables, void* scratch_, uint64_t scratch_bytes, uint64_t length,
                             uint64_t threads)
    : scratch(static_cast<unsigned char*>(scratch_)) {
    static_assert(sizeof(storage) >= TransformHelper::kStorageBytes);
    t = conv_get_transform_c64i(storage, length, threads, tables);
    // The size is checked once here, so slot1(), slot2() and area() do no checks of their own.
    const uint64_t need = 2 * t->operand_bytes + t->scratch_bytes;
    if (scratch_bytes < need) raise_buffer_too_small("TransformHelper::TransformHelper()", scratch_bytes, need);
}

void insufficient_space(uint64_t have, uint64_t need, const char* message) {
    Console::print(std::to_string(have) + "  " + std::to_string(need));
    fatal_error(message);
}

void print_estimate_failure(int64_t t, uint64_t half, const char* message) {
    Console::print(std::to_string(t), 'R');
    Console::print("  ");
    Console::print(std::to_string(-static_cast<int64_t>(half)));
    Console::print_error(message);
}

void print_convergence_failure(const char* message, uint64_t word) {
    Console::print_error(message);
    Console::println_label_i64("top", static_cast<int64_t>(word), ' ');
    Console::print("\n");
}

void raise_code(int32_t code, const char* message) {
    nm_exception e;
    e.code = code;
    e.message = message;
    e.raise();
    throw e;  // raise throws for mode 3; kept for the compiler
}

}  // namespace newton

namespace {

constexpr uint64_t kAllOnes = ~uint64_t(0);

// The double-precision seed: 1/x from the top words of x.
void rcp_seed(BigFloat& out, const BigFloat& x) {
    // The recursion of both tiers ends here, so neither tests x for zero itself. The test has to
    // come before the division.
    if (x.L == 0) newton::raise_code(-3, "nbb_rcp_E(): Divide-by-Zero");
    x.check_normalization();
    int64_t top;
    const double d = x.get_double(&top);
    // With x = d * B^top for word base B, 1/x is (1/d) * B^-top, hence the negated exponent.
    out.set_double(-top, 1.0 / d);
}

}  // namespace

void nbb_rcp_E(const TwiddleTables* tables, void* scratch, uint64_t scratch_bytes, BigFloat& out, const BigFloat& x,
               uint64_t p, uint64_t* tmp, uint64_t tmp_words) {
    if (p == 0) return rcp_seed(out, x);
    if (out.AL < p + 3) raise_buffer_too_small("nbb_rcp_E()", out.AL, p + 3);
    // Precision 1 must go to 0, because (1 + 1) / 2 is 1 again and the recursion would not end.
    // From p = 9 the levels are 9, 5, 3, 2, 1 and then the seed.
    const uint64_t h = p == 1 ? 0 : (p + 1) / 2;
    const uint64_t need = p == 1 ? 5 : 2 * h + 5;
    if (tmp_words < need) newton::insufficient_space(tmp_words, need, "nbb_rcp_E(): Insufficient Allocated Space - PL");
    const MulParams params{tables, scratch, scratch_bytes, 1};

    // The inner level may use all of tmp and leaves its result in out. Y and E are therefore laid
    // out only afterwards, and Y takes a copy so that out is free for the product.
    nbb_rcp_E(tables, scratch, scratch_bytes, out, x, h, tmp, tmp_words);
    BigFloat Y = newton::view(tmp, tmp_words, 0, h + 3);
    BigFloat E = newton::view(tmp, tmp_words, h + 3, h + 2);
    Y.set_gfp(out, h);
    out.set_mul(params, Y, x, p);

    // x*Y is close to 1, so its integer word tells the side: 0 means Y is too small, 1 means it is
    // exact or too large, and another value means the iteration has not converged.
    const uint64_t units = out.word_at(0);
    const int64_t limit = 2 - static_cast<int64_t>(h);
    if (units == 0) {
        // 1 - e reads as a run of all-ones words followed by the rest. Dropping the run and
        // negating what remains gives e. In decimal terms, 0.9997 loses its nines and the 7
        // becomes 3, so e = 0.0003.
        strip_l1s(out);
        if (out.is_zero()) fatal_error("nbb_rcp_E(): strip_l1s() resulted in zero.");
        if (out.top() > limit) {
            newton::print_estimate_failure(out.top(), h, "nbb_rcp_E(): Under-Estimate -> Convergence Failure");
            newton::raise_code(2, "nbb_rcp_E(): Computation Failed");
        }
        BigFloat::negate_twos(out);
        // The error starts about h words down, so h words of the correction reach about 2h words
        // into the result, and 2h is at least p.
        E.set_mul(params, out, Y, h);
        out.set_add(Y, E, p);
    } else if (units == 1) {
        // Removing the integer word leaves d. If nothing remains, Y is already right to the
        // precision computed and is copied out.
        BigFloat::keep_below(out, 0);
        if (out.is_zero()) return out.set_gfp(Y, p);
        if (out.top() > limit) {
            newton::print_estimate_failure(out.top(), h, "nbb_rcp_E(): Over-Estimate -> Convergence Failure");
            newton::raise_code(2, "nbb_rcp_E(): Computation Failed");
        }
        E.set_mul(params, out, Y, h);
        out.set_sub(Y, E, p);
    } else {
        newton::print_convergence_failure("nbb_rcp_E(): Convergence Failure", units);
        newton::raise_code(2, "nbb_rcp_E(): Computation Failed");
    }
    // When more than p words are held, the lowest one lies below the precision asked for, and the
    // unit is added there.
    if (out.L > p) increment_words(out.T);
}

namespace {

// The correction product E = err x Y to half words, reusing Y's transform; err goes to slot 1.
void correction(BigFloat& E, BigFloat& err, const BigFloatTransform& YT, const newton::StepTransform& st,
                uint64_t half) {
    BigFloatTransform OT;
    // The transform of the error overwrites slot 1, which held that of x, so this may run only
    // after x*Y has been taken out. Slot 2 must still hold the transform of Y.
    BigFloatTransform::forward(OT, err, st.area(), st.t, st.slot1(), half);
    // A product lies below the sum of the tops of its factors, so a window ending there catches
    // its leading words.
    E.set_inverse_fmul(st.area(), OT, YT, OT.top + YT.top, half);
}

}  // namespace

void nbp_rcp_B(const TwiddleTables* tables, void* scratch, uint64_t scratch_bytes, BigFloat& out, const BigFloat& x,
               uint64_t p, uint64_t* tmp, uint64_t tmp_words, uint64_t threads, StatusLine* status) {
    if (p < 10) return nbb_rcp_E(tables, scratch, scratch_bytes, out, x, p, tmp, tmp_words);
    const uint64_t half = (p + 1) / 2;
    if (out.AL < p + 3) raise_buffer_too_small("nbp_rcp_B()", out.AL, p + 3);
    if (tmp_words < 2 * half + 5)
        newton::insufficient_space(tmp_words, 2 * half + 5, "nbp_rcp_B(): Insufficient Allocated Space - PL");

    BigFloat Y = newton::view(tmp, tmp_words, 0, half + 3);
    BigFloat E = newton::view(tmp, tmp_words, half + 3, half + 2);
    {
        StatusScope scope(status);
        scope.push("0", 'G', 0);
        // Y is written straight into tmp, and the buffer of out is free to lend because out gets
        // its first value from x*Y further down. The inner level needs at most half + 6 words of
        // it: for p = 10 that is 11, and out has at least 13.
        nbp_rcp_B(tables, scratch, scratch_bytes, Y, x, half, out.base, out.AL, threads, status);
    }
    newton::cut_top(Y, half + 2);
    // Here p is at least 10 and half at least 5, so end equals 2 - half. For p = 10 it is -3, and
    // the word examined is the one at -4.
    const int64_t end = std::min<int64_t>(0, 2 - static_cast<int64_t>(half));
    // Built after the inner level returns, so its 4096 bytes of storage are not on the stack
    // during the recursion.
    const newton::StepTransform st(tables, scratch, scratch_bytes, p + 8, threads);

    BigFloatTransform YT, XT;
    {
        StatusScope scope(status);
        scope.push(" - 0M - ", 'T', 0);
        scope.push_count(static_cast<int64_t>(newton::digit_count(static_cast<int64_t>(half))), 'Y', 1);
        BigFloatTransform::forward(YT, Y, st.area(), st.t, st.slot2(), half);
        BigFloatTransform::forward(XT, x, st.area(), st.t, st.slot1(), p);
        out.set_inverse_fmul(st.area(), XT, YT, end, p);
    }
    // An empty window means x*Y is 1 as far as computed. This must come before the word test,
    // which would take the zero word for an over-estimate.
    if (out.is_zero()) return out.set_gfp(Y, p);

    const uint64_t w = out.word_at(end - 1);
    const int64_t limit = 2 - static_cast<int64_t>(half);
    if (w == kAllOnes) {
        strip_l1s(out);
        if (out.is_zero()) fatal_error("nbp_rcp_B(): strip_l1s() resulted in zero.");
        if (out.top() > limit) {
            newton::print_estimate_failure(out.top(), half, "nbp_rcp_B(): Under-Estimate -> Convergence Failure");
            newton::raise_code(2, "nbp_rcp_B(): Computation Failed");
        }
        BigFloat::negate_twos(out);
        {
            StatusScope scope(status);
            scope.push(" - U1M - ", 'T', 0);
            scope.push_count(static_cast<int64_t>(newton::digit_count(static_cast<int64_t>(half))), 'Y', 1);
            correction(E, out, YT, st, half);
        }
        // Only Y and E are read, and both lie in tmp, so out can be overwritten although it held
        // the error.
        out.set_add(Y, E, p);
    } else if (w == 0) {
        if (out.top() > limit) {
            newton::print_estimate_failure(out.top(), half, "nbp_rcp_B(): Over-Estimate -> Convergence Failure");
            newton::raise_code(2, "nbp_rcp_B(): Computation Failed");
        }
        {
            StatusScope scope(status);
            scope.push(" - O1M - ", 'T', 0);
            scope.push_count(static_cast<int64_t>(newton::digit_count(static_cast<int64_t>(half))), 'Y', 1);
            correction(E, out, YT, st, half);
        }
        out.set_sub(Y, E, p);
    } else {
        newton::print_convergence_failure("nbp_rcp_B(): Convergence Failure", w);
        newton::raise_code(2, "nbp_rcp_B(): Computation Failed");
    }
    if (out.L > p) increment_words(out.T);
}
