// Swap-mode inverse square root of a word n. A level squares its half-precision Y below pos = min(0,
// Y.exp + 2) (the square keeps Y's transform for the correction), multiplies by n and corrects by half
// the error term: n*Y^2 = 1 - e gives Y + (e/2)*Y, n*Y^2 = 1 + d gives Y - (d/2)*Y.
#include <algorithm>

#include "bignum/newton_invsqrt.h"
#include "bignum/newton_rcp.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/fatal.h"
#include "runtime/status_line.h"
#include "swapnum/newton_swap.h"
#include "swapnum/swap_arith.h"

using nof_cdi_GFP::Transform;
using nof_cdi_GFP::TransformPlan;
using namespace swap_newton;

namespace {

// The buffer is split into e bytes of scratch, then R, then a temporary area. When they do not
// fit, false is returned before out is touched and the caller goes through a half-precision level;
// a non-zero status of the iteration is raised as an exception instead.
bool invsqrt_in_memory(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, uint64_t n, uint64_t p) {
    const uint64_t e = align_up(conv_memory_c64i(p + 50, ctx.threads, false));
    const uint64_t c = align_up(8 * p + 32), d = align_up(8 * p + 56);
    if (ctx.buffer_bytes < c + d + e) return false;
    char* buffer = static_cast<char*>(ctx.buffer);
    BigFloat R;
    R.bind(reinterpret_cast<uint64_t*>(buffer + e), c / 8);
    {
        StatusScope scope(ctx.status);
        scope.push(":", 'G', kRedrawNone);
        const int v = nbm_invsqrt_udw_B(ctx.tables, buffer, e, R, n, p, reinterpret_cast<uint64_t*>(buffer + e + c),
                                        d / 8, ctx.threads, ctx.status);
        if (v != 0) {
            nm_exception error;
            error.code = v;
            error.message = "nbf_invsqrt_udw_S(): Operation Failed";
            error.raise();
        }
    }
    StatusScope scope(ctx.status);
    scope.push(" Storing...", 'Y', kRedrawWhenDue);
    out = SwapFloat::create_from_BigFloat(ctx.descriptor, name, R);
    return true;
}

// M / 2: one word lower, times 2^63.
void halve(SwapFloat& M, const SwapContext& ctx) {
    if (M.L == 0) return;
    // Lowering exp divides by 2^64, so the halved-out bit lands in a new lowest word instead of
    // being lost: 7 at position 0 becomes 3 there and 2^63 at position -1, which is 3.5.
    M.exp--;
    M.mul_uW(ctx, uint64_t(1) << 63);
}

void correction(SwapFloat& W, SwapFloat& M, Transform& YT, const TransformPlan& plan, uint64_t half) {
    // An error term entirely at or above pos is gone after the cut: nothing to transform.
    if (M.L == 0) {
        // The caller still needs a valid number here: adding or subtracting this zero copies Y.
        W = SwapFloat::create_zero(plan.ctx.descriptor, L"nbr_invsqrt_W.sf");
        return;
    }
    Transform MT(M, plan, L"nbr_Tb.sf", half);
    M = SwapFloat();
    MT.inverse_fmul(W, YT, false, L"nbr_invsqrt_W.sf", MT.top + YT.top, half);
}

}  // namespace

SwapFloat nbm_invsqrt_udw_S(const SwapContext& ctx, const wchar_t* name, uint64_t n, uint64_t p) {
    SwapFloat Y;
    if (invsqrt_in_memory(Y, ctx, name, n, p)) return Y;
    // Halving stalls at p = 1, where (1 + 1) / 2 is 1 again, so a buffer too small for a few words
    // must end the run here.
    if (p < 10) fatal_error("nbm_invsqrt_udw_S(): Insufficient Allocated Space");
    const uint64_t half = (p + 1) / 2;
    const int64_t half_words = static_cast<int64_t>(half);
    Y = half_estimate(ctx, half, [&](uint64_t h) { return nbm_invsqrt_udw_S(ctx, name, n, h); });
    // For half = 500 and a Y of 502 words with its top at position 0, Y.exp is -502 and pos is
    // -500.
    const int64_t pos = std::min<int64_t>(0, Y.exp + 2);

    const TransformPlan plan(ctx, p);
    SwapFloat M;
    StatusScope step(ctx.status);
    push_step(step, " - 0S - ", -Y.exp, 'T');
    Transform YT(Y, plan, L"nbr_Ta.sf", half);
    // Carries move upward, so the words of n*Y^2 below pos depend on no word of Y^2 at or above
    // pos, and those can be left out.
    YT.inverse_fsqr(M, L"nbr_invsqrt_S.sf", true, pos, p);
    step.pop_all();
    if (M.L == 0) return Y;

    push_single(step, " - 1M - ");
    M.mul_uW(ctx, n);
    step.pop_all();
    const uint64_t w = M.read_word(pos - 1);
    // The product with n may have carried into pos and above; those words are not part of the
    // error term.
    M.truncate_at(ctx.buffer, ctx.buffer_bytes, pos);
    static constexpr ErrorTexts kTexts = {"nbf_invsqrt_udw_S(): strip_l1s() resulted in zero.",
                                          "nbm_invsqrt_udw_S(): Under-Estimate -> Convergence Failure",
                                          "nbm_invsqrt_udw_S(): Over-Estimate -> Convergence Failure",
                                          "nbm_invsqrt_udw_S(): Convergence Failure", " - U2N - "};
    const bool under = under_estimate(M, w, half, ctx, step, kTexts);
    push_single(step, under ? " - U3S - " : " - O2S - ");
    // The error term is about twice Y's relative error: a Y 1% low gives n*Y^2 = 0.9801 and e/2 =
    // 0.00995, and 0.99 * 1.00995 is about 0.99985.
    halve(M, ctx);
    step.pop_all();
    SwapFloat W;
    push_step(step, under ? " - U4M - " : " - O3M - ", half_words, 'T');
    correction(W, M, YT, plan, half);
    step.pop_all();
    push_single(step, under ? " - U5A - " : " - O4A - ");
    (under ? SwapFloatO::add : SwapFloatO::sub)(Y, ctx, L"nbr_invsqrt_T.sf", Y, W, p);
    step.pop_all();
    finish_level(Y, ctx, name, p, "nbm_invsqrt_udw_S(): Impossible Carry-out");
    return Y;
}
