// Swap-mode division: Y = 1/B to half words, Q = A*Y to half words, R = A - B*Q formed only in the words
// below end = min(top(A), top(A) - half + 3), result = Q + R*Y. B*Q is taken from a transform shorter than
// the product; when its word at end - 1 and A's differ across the word boundary (one 0, the other all ones)
// the remainder is the windowed difference below end.
#include <algorithm>

#include "bignum/newton_div.h"
#include "bignum/newton_rcp.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/label_lines.h"
#include "runtime/status_line.h"
#include "swapnum/newton_swap.h"
#include "swapnum/swap_arith.h"

using nof_cdi_GFP::Transform;
using nof_cdi_GFP::TransformPlan;
using namespace swap_newton;

namespace {

constexpr uint64_t kAllOnes = ~uint64_t(0);

bool divide_in_memory(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& A,
                      const SwapFloat& B, uint64_t p) {
    const uint64_t b = align_up(conv_memory_c64i(p + 50, ctx.threads, false));
    const uint64_t k = p < 10 ? 2 * p + 9 : p + (p + (p & 1)) + 10;
    const uint64_t c = align_up(8 * k), d = align_up(8 * p + 16);
    if (ctx.buffer_bytes < 3 * d + b + c) return false;
    char* buffer = static_cast<char*>(ctx.buffer);
    BigFloatR R, Ac, Bc;
    R.bind(reinterpret_cast<uint64_t*>(buffer + b), d / 8);
    Ac.bind(reinterpret_cast<uint64_t*>(buffer + b + d), d / 8);
    Bc.bind(reinterpret_cast<uint64_t*>(buffer + b + 2 * d), d / 8);
    Ac.set_GFPs(A, p);
    Bc.set_GFPs(B, p);
    {
        StatusScope scope(ctx.status);
        scope.push(":", 'G', kRedrawNone);
        nbm_div_t9_B(ctx.tables, buffer, b, R, Ac, Bc, p, reinterpret_cast<uint64_t*>(buffer + b + 3 * d), c / 8,
                     ctx.threads, ctx.status);
    }
    StatusScope scope(ctx.status);
    scope.push(" Storing...", 'Y', kRedrawWhenDue);
    out = SwapFloat::create_from_BigFloat(ctx.descriptor, name, R);
    return true;
}

// R = A - B*Q from the words of B*Q (M) and of A (cut below end), with the sign of A - B*Q.
void remainder(SwapFloat& R, const SwapContext& ctx, const SwapFloat& M, const SwapFloat& A, int64_t end,
               uint64_t half) {
    SwapFloat Acut = SwapFloat::view_of(A);
    Acut.truncate_at(ctx.buffer, ctx.buffer_bytes, end);
    const uint64_t D = M.read_word(end - 1), E = Acut.read_word(end - 1);
    if (D == E) {
        SwapFloatO::sub(R, ctx, L"nbr_div_S.sf", M, Acut, half + 3);
        if (R.L != 0) R.sign ^= 1;
    } else if (E == 0 && D == kAllOnes) {
        Console::print_error("nbf_div_t9_S(): Edge Under-Estimate");
        SwapFloatO::rsub(R, ctx, L"nbr_div_S.sf", Acut, M, end, half + 3, A.sign);
    } else if (E == kAllOnes && D == 0) {
        Console::print_error("nbf_div_t9_S(): Edge Over-Estimate");
        SwapFloatO::rsub(R, ctx, L"nbr_div_S.sf", M, Acut, end, half + 3, static_cast<uint8_t>(A.sign ^ 1));
    } else {
        Console::print_error("nbm_div_t9_S(): Convergence Failure");
        Console::println_label_i64("topA", static_cast<int64_t>(D), ' ');
        Console::println_label_i64("topB", static_cast<int64_t>(E), ' ');
        Console::print("\n");
        newton::raise_code(2, "nbm_div_t9_S(): Convergence Failure");
    }
}

}  // namespace

SwapFloat nbm_div_t9_S(const SwapContext& ctx, const wchar_t* name, const SwapFloat& A, const SwapFloat& B,
                       uint64_t p) {
    SwapFloat out;
    if (A.L == 0) return SwapFloat::create_zero(ctx.descriptor, name);
    if (divide_in_memory(out, ctx, name, A, B, p)) return out;
    if (p < 10) fatal_error("nbm_div_t9_S(): Insufficient Allocated Space");
    const uint64_t half = (p + 1) / 2;
    const int64_t half_words = static_cast<int64_t>(half);

    SwapFloat Y = half_estimate(ctx, half, [&](uint64_t h) { return nbm_rcp_S(ctx, name, B, h); });
    StatusScope step(ctx.status);
    push_step(step, " - 0M - ", half_words, 'W');
    SwapFloat Q;
    SwapFloatO::mul(Q, ctx, L"nbr_div_RN.sf", Y, A, half);
    step.pop_all();

    const int64_t end = std::min(A.top(), A.top() - half_words + 3);
    SwapFloat M;
    push_step(step, " - 1M - ", half_words, 'W');
    {
        const TransformPlan plan(ctx, p + 3);
        Transform QT(Q, plan, L"nbr_Ta.sf", half);
        Transform BT(B, plan, L"nbr_Tb.sf", p);
        QT.inverse_fmul(M, BT, false, L"nbr_div_M.sf", end, p);
    }
    step.pop_all();

    SwapFloat R;
    remainder(R, ctx, M, A, end, half);
    M = SwapFloat();

    push_step(step, " - 2M - ", half_words, 'W');
    SwapFloat K;
    SwapFloatO::mul(K, ctx, L"nbr_div_T.sf", R, Y, half);
    R = SwapFloat();
    Y = SwapFloat();  // the half-precision reciprocal holds `name` until here
    step.pop_all();

    step.push(" - 2A - ", 'T', kRedrawNone);
    SwapFloatO::add(out, ctx, name, Q, K, p);
    return out;
}
