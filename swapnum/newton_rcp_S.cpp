// Swap-mode reciprocal. A level gets Y = 1/x to half words, forms the words of x*Y below end = min(0, 2 -
// half) with a transform shorter than the whole product, and corrects Y by one half x half product: the
// error term's word at end - 1 tells an under-estimate (all ones: x*Y = 1 - e, Y + e*Y) from an
// over-estimate (zero: x*Y = 1 + d, Y - d*Y).
#include "swapnum/newton_swap.h"

#include <algorithm>
#include <string>

#include "bignum/newton_rcp.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/status_line.h"
#include "storage/stream_kernels.h"
#include "swapnum/swap_arith.h"

using nof_cdi_GFP::Transform;
using nof_cdi_GFP::TransformPlan;

namespace swap_newton {

void cut_top(SwapFloat& y, uint64_t n) {
    // No data moves: with L = 10, exp = -10 and n = 6, T advances 32 bytes and exp becomes -6, so
    // the top stays at 0.
    if (y.L <= n) return;
    const uint64_t drop = y.L - n;
    y.T += 8 * drop;
    y.exp += static_cast<int64_t>(drop);
    y.L = n;
}

void increment_lowest(SwapFloat& y, const SwapContext& ctx, const char* message) {
    // The whole work buffer is handed over for the pass, so nothing still needed may be kept
    // there.
    const int32_t carry =
        nmd_propagate_carry_u64(y.swap_file, y.T, y.L, static_cast<uint64_t*>(ctx.buffer), ctx.buffer_bytes / 8, 1);
    if (carry != 0) fatal_error(message);
}

void push_step(StatusScope& scope, const char* label, int64_t words, char color) {
    scope.push(label, 'T', kRedrawNone);
    scope.push_count(static_cast<int64_t>(newton::digit_count(words)), 'Y', kRedrawNone);
    // Only this last push may redraw, so label, count and blank appear together. The caller pops
    // them when the step is done.
    scope.push("  ", color, kRedrawWhenDue);
}

void push_single(StatusScope& scope, const char* label) { scope.push(label, 'T', kRedrawNow); }

namespace {

// Y is good to about half words, so the error term must be correspondingly small: for half = 500
// its top may be at most -498. A zero term passes.
void check_size(const SwapFloat& M, uint64_t half, const char* message) {
    if (M.L == 0 || M.top() <= 2 - static_cast<int64_t>(half)) return;
    newton::print_estimate_failure(M.top(), half, message);
    newton::raise_code(2, message);
}

}  // namespace

// M is changed in place and on return holds the size of the error; the result tells the caller
// whether to add or subtract the correction. In the over-estimate case M is that size already.
bool under_estimate(SwapFloat& M, uint64_t w, uint64_t half, const SwapContext& ctx, StatusScope& step,
                    const ErrorTexts& texts) {
    if (w == ~uint64_t(0)) {
        // The ones go first because check_size takes M.top() for the size of the error. Words 2^64
        // - 5, then two of all ones (lowest first) stand for -5: stripping leaves 2^64 - 5, and
        // the complement gives 5.
        M.strip_l1s(ctx.buffer, ctx.buffer_bytes);
        if (M.L == 0) fatal_error(texts.strip);
        check_size(M, half, texts.under);
        push_single(step, texts.complement);
        M.complement_ip(ctx.buffer, ctx.buffer_bytes, ctx.status);
        step.pop_all();
        return true;
    }
    if (w == 0) {
        check_size(M, half, texts.over);
        return false;
    }
    // Any other value, say 5, means the error reaches the top of the window, so Y is too poor for
    // one correction to repair.
    Console::print_error(std::string(texts.failure) + "\n");
    Console::println_label_i64("top", static_cast<int64_t>(w), ' ');
    Console::print("\n");
    newton::raise_code(2, texts.failure);
}

void finish_level(SwapFloat& y, const SwapContext& ctx, const wchar_t* name, uint64_t p, const char* carry_out) {
    y.rename_file(name, false);
    // The unit lands below the p words asked for: with p = 1000 and 1001 stored words it goes into
    // the extra one. A result of p words or fewer is left alone.
    if (y.L > p) increment_lowest(y, ctx, carry_out);
}

}  // namespace swap_newton

using namespace swap_newton;

namespace {

BigFloatR view_at(void* buffer, uint64_t offset, uint64_t bytes) {
    BigFloatR v;
    v.bind(reinterpret_cast<uint64_t*>(static_cast<char*>(buffer) + offset), bytes / 8);
    return v;
}

// 1/x computed in the work buffer when it holds scratch d, result and copy of x (c each) and tmp b.
bool reciprocal_in_memory(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& x,
                          uint64_t p) {
    const uint64_t d = align_up(conv_memory_c64i(p + 50, ctx.threads, false));
    // That is p + 3 words each for R and X and p + 6 for the temporary area, before rounding: 824
    // and 848 bytes for p = 100.
    const uint64_t c = align_up(8 * p + 24), b = align_up(8 * p + 48);
    if (ctx.buffer_bytes < b + 2 * c + d) return false;
    BigFloatR R = view_at(ctx.buffer, d, c);
    BigFloatR X = view_at(ctx.buffer, d + c, c);
    X.set_GFPs(x, p);
    {
        StatusScope scope(ctx.status);
        scope.push(":", 'G', kRedrawNone);
        nbp_rcp_B(ctx.tables, ctx.buffer, d, R, X, p, view_at(ctx.buffer, d + 2 * c, b).T, b / 8, ctx.threads,
                  ctx.status);
    }
    StatusScope scope(ctx.status);
    scope.push(" Storing...", 'Y', kRedrawWhenDue);
    out = SwapFloat::create_from_BigFloat(ctx.descriptor, name, R);
    return true;
}

// W = M x Y to half words; M's file goes once its transform is made, and Y's transform is consumed.
void correction(SwapFloat& W, SwapFloat& M, Transform& YT, const TransformPlan& plan, const wchar_t* transform_name,
                const wchar_t* name, uint64_t half) {
    Transform MT(M, plan, transform_name, half);
    M = SwapFloat();
    // A product cannot reach above the sum of its factors' tops, so this end position cuts nothing
    // off.
    MT.inverse_fmul(W, YT, false, name, MT.top + YT.top, half);
}

}  // namespace

// Each level reads the same x, at its own precision, and recursion ends at the first p that fits
// in the buffer: 1000, 500, 250 and so on. The estimate returned from below already carries
// `name`.
SwapFloat nbm_rcp_S(const SwapContext& ctx, const wchar_t* name, const SwapFloat& x, uint64_t p) {
    SwapFloat Y;
    if (reciprocal_in_memory(Y, ctx, name, x, p)) return Y;
    if (p < 10) fatal_error("nbm_rcp_S(): Insufficient Allocated Space");
    const uint64_t half = (p + 1) / 2;
    const int64_t half_words = static_cast<int64_t>(half);
    Y = half_estimate(ctx, half, [&](uint64_t h) { return nbm_rcp_S(ctx, name, x, h); });
    const int64_t end = std::min<int64_t>(0, 2 - half_words);

    // For p = 1000 the factors have up to 1002 and 502 words and the product up to 1504, but the
    // plan is made for 1002, as just the part below end is wanted.
    const TransformPlan plan(ctx, p + 2);
    SwapFloat M;
    StatusScope step(ctx.status);
    push_step(step, " - 0M - ", half_words, 'W');
    Transform YT(Y, plan, L"nbr_Tt.sf", half);
    {
        Transform XT(x, plan, L"nbr_Ta.sf", p);
        // Y's transform is kept for the correction, while x's is consumed, which frees the name
        // nbr_Ta.sf for M's transform later.
        XT.inverse_fmul(M, YT, true, L"nbr_rcp_M.sf", end, p);
    }
    step.pop_all();
    // No error shows below end, so Y is returned uncorrected, with at most half + 2 words and its
    // file already named.
    if (M.L == 0) return Y;

    static constexpr ErrorTexts kTexts = {
        "nbf_rcp_S(): strip_l1s() resulted in zero.", "nbm_rcp_S(): Under-Estimate -> Convergence Failure",
        "nbm_rcp_S(): Over-Estimate -> Convergence Failure", "nbm_rcp_S(): Convergence Failure", " - U1N - "};
    const bool under = under_estimate(M, M.read_word(end - 1), half, ctx, step, kTexts);
    SwapFloat W;
    push_step(step, under ? " - U2M - " : " - O1M - ", half_words, 'W');
    // One correction squares the error: Y = 0.99/x gives e = 0.01, and Y + e*Y = 0.9999/x. The
    // product therefore needs just half words.
    correction(W, M, YT, plan, L"nbr_Ta.sf", L"nbr_rcp_W.sf", half);
    step.pop_all();
    // Y's old file holds `name` until the new sum or difference replaces it, so the result is made
    // under the default name and renamed in finish_level.
    push_single(step, under ? " - U3A - " : " - O2A - ");
    (under ? SwapFloatO::add : SwapFloatO::sub)(Y, ctx, nullptr, Y, W, p);
    step.pop_all();
    finish_level(Y, ctx, name, p, "nbm_rcp_S(): Impossible Carry-out");
    return Y;
}
