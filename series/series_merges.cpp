// The out-of-core series merges. A pair of products with a common operand transforms that operand once
// (the keep flag lets its transform outlive the first product); the P/Q/R merges share a transform only
// when one engine serves both lengths, since a transform too long for one of the products costs more
// than the second forward transform saves. Every step shows its numbered label: the number, then M, S
// or A, and "MA-"/"MB-"/"MI-" for the forward transforms and the inverse.
#include "series/series_merges.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <typeinfo>

#include "runtime/status_line.h"
#include "swapnum/swap_arith.h"

namespace swap_series {

namespace {

using nof_cdi_GFP::Transform;
using nof_cdi_GFP::TransformPlan;
// A transform made in one step and used in later ones.
using Cached = std::optional<Transform>;

int64_t digits(uint64_t words) { return int64_t(double(words) * series_units::kDigitsPerWord + 1); }

template <class Op>
void step(const SwapContext& ctx, const char* label, Op&& op) {
    StatusScope scope(ctx.status);
    scope.push(label, 'T', kRedrawWhenDue);
    op();
}

// Opening labels of a merge of halves and of a partition merge.
void open_halves(StatusScope& scope, const SwapFloat& x, char color) {
    scope.push("- ", color, kRedrawNone);
    scope.push_count(digits(x.L), 'Y', kRedrawNone);
    scope.push(color == 'G' ? " " : "  ", color, kRedrawWhenDue);
}

void open_partition(StatusScope& scope, const SwapFloat& x) {
    scope.push("  ", 'Y', kRedrawNone);
    scope.push_count(digits(x.L), 'Y', kRedrawNone);
    scope.push("  ", 'Y', kRedrawNone);
}

void add_or_sub(SwapFloat& out, const SwapContext& ctx, const SwapFloat& a, const SwapFloat& b, bool subtract,
                uint64_t p) {
    if (subtract)
        SwapFloatO::sub(out, ctx, nullptr, a, b, p);
    else
        SwapFloatO::add(out, ctx, nullptr, a, b, p);
}

// The engine of a pair of products of n1 and n2 words when one transform serves both (the longer one).
// None when a product fits in the work buffer: a plain product reads its operands where a shared plan
// would first copy them.
std::unique_ptr<TransformPlan> shared_plan(const SwapContext& ctx, uint64_t n1, uint64_t n2) {
    auto e1 = std::make_unique<TransformPlan>(ctx, n1);
    auto e2 = std::make_unique<TransformPlan>(ctx, n2);
    if (e1->in_memory || e2->in_memory) return nullptr;
    const SwapTransform &t1 = *e1->transform, &t2 = *e2->transform;
    if (typeid(t1) != typeid(t2) || !t1.same_params(t2)) return nullptr;
    return n1 < n2 ? std::move(e2) : std::move(e1);
}

// out = a b to p words (0: exact) from the transforms, consuming A's.
void product(SwapFloat& out, Transform& A, Transform& B, bool keep, const wchar_t* name, uint64_t p) {
    if (p == 0)
        A.inverse_fmul_full(out, B, keep, name);
    else
        A.inverse_fmul(out, B, keep, name, A.top + B.top, p);
}

// The P/Q/R merges' second pair: Q = Q0 Q1 into the output and U = P0 Q1, each to p words (0: exact),
// with Q1 transformed once when one engine serves both; otherwise two plain products, the one whose
// step comes first first.
struct PairSteps {
    bool plain_Q_first;
    const char* plain_Q;
    const char* plain_U;
    const wchar_t* plain_U_name;
    const char* shared[5];
};

void pair_over_Q1(const SwapContext& ctx, SwapFloat& Q, SwapFloat& U, const SwapFloat& P0, const SwapFloat& Q0,
                  const SwapFloat& Q1, uint64_t p, const PairSteps& s) {
    auto plan = shared_plan(ctx, Q1.L + P0.L, Q1.L + Q0.L);
    if (!plan) {
        auto q = [&] { step(ctx, s.plain_Q, [&] { SwapFloatO::mul(Q, ctx, nullptr, Q0, Q1, p); }); };
        auto u = [&] { step(ctx, s.plain_U, [&] { SwapFloatO::mul(U, ctx, s.plain_U_name, P0, Q1, p); }); };
        if (s.plain_Q_first) {
            q();
            u();
        } else {
            u();
            q();
        }
        return;
    }
    Cached TQ1, TQ0, TP0;
    step(ctx, s.shared[0], [&] { TQ1.emplace(Q1, *plan, L"nbr_TQ1.sf", p); });
    step(ctx, s.shared[1], [&] { TQ0.emplace(Q0, *plan, L"nbr_TQ0.sf", p); });
    step(ctx, s.shared[2], [&] { product(Q, *TQ0, *TQ1, true, nullptr, p); });
    step(ctx, s.shared[3], [&] { TP0.emplace(P0, *plan, L"nbr_TP0.sf", p); });
    step(ctx, s.shared[4], [&] { product(U, *TP0, *TQ1, false, L"nbr_P0Q1.sf", p); });
}

}  // namespace

void S_BSR_merge(const nb_BSS_P2B3_Type0&, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q, SwapFloat& R,
                 const SwapFloat& P0, const SwapFloat& Q0, const SwapFloat& R0, const SwapFloat& P1,
                 const SwapFloat& Q1, const SwapFloat& R1, bool subtract) {
    StatusScope scope(ctx.status);
    open_halves(scope, P0, 'G');
    SwapFloat T, U;
    // T = P1 R0 and R = R0 R1 over R0's transform.
    if (auto plan = shared_plan(ctx, R0.L + P1.L, R0.L + R1.L)) {
        Cached TR0, TP1, TR1;
        step(ctx, "0M - MA-", [&] { TR0.emplace(R0, *plan, L"nbr_TR0.sf", 0); });
        step(ctx, "0M - MB-", [&] { TP1.emplace(P1, *plan, L"nbr_TP1.sf", 0); });
        step(ctx, "0M - MI-", [&] { TP1->inverse_fmul_full(T, *TR0, true, nullptr); });
        step(ctx, "1M - MA-", [&] { TR1.emplace(R1, *plan, L"nbr_TP0.sf", 0); });
        step(ctx, "1M - MI-", [&] { TR1->inverse_fmul_full(R, *TR0, false, nullptr); });
    } else {
        step(ctx, "0M - ", [&] { SwapFloatO::mul(T, ctx, nullptr, P1, R0, 0); });
        step(ctx, "1M - ", [&] { SwapFloatO::mul(R, ctx, nullptr, R0, R1, 0); });
    }
    pair_over_Q1(ctx, Q, U, P0, Q0, Q1, 0,
                 {false, "3M - ", "2M - ", L"nbr_P0Q1.sf", {"2M - MA-", "2M - MB-", "2M - MI-", "3M - MA-", "3M - MI-"}});
    step(ctx, "4A - ", [&] { add_or_sub(P, ctx, U, T, subtract, 0); });
}

void S_PSR_merge(const nb_BSS_P2B3_Type0&, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q, const SwapFloat& P0,
                 const SwapFloat& Q0, const SwapFloat& R0, const SwapFloat& P1, const SwapFloat& Q1, bool subtract,
                 uint64_t size) {
    StatusScope scope(ctx.status);
    open_partition(scope, P1);
    SwapFloat W, V;
    step(ctx, "0M - ", [&] { SwapFloatO::mul(W, ctx, L"nbr_PR.sf", P1, R0, size); });
    pair_over_Q1(ctx, Q, V, P0, Q0, Q1, size,
                 {true, "1M - ", "2M - ", nullptr, {"1M - MA-", "1M - MB-", "1M - MI-", "2M - MA-", "2M - MI-"}});
    step(ctx, "3A - ", [&] { add_or_sub(P, ctx, V, W, subtract, size); });
}

// BBP: W = P1 Q0, Q = Q0 Q1, V = P0 Q1 over one engine, Q0 and Q1 each transformed once. A partition
// merge transforms whole operands and keeps `size` words of each product.
namespace {

void bbp_merge(const SwapContext& ctx, SwapFloat& P, SwapFloat& Q, const SwapFloat& P0, const SwapFloat& Q0,
               const SwapFloat& P1, const SwapFloat& Q1, bool subtract, uint64_t size) {
    TransformPlan plan(ctx, std::max({Q1.L + P0.L, Q1.L + Q0.L, Q0.L + P1.L}));
    Cached TQ0, TP1, TQ1, TP0;
    SwapFloat W, V;
    step(ctx, "0M - MA-", [&] { TQ0.emplace(Q0, plan, L"nbr_TQ0.sf", 0); });
    step(ctx, "0M - MB-", [&] { TP1.emplace(P1, plan, L"nbr_TP1.sf", 0); });
    step(ctx, "0M - MI-", [&] { product(W, *TP1, *TQ0, true, nullptr, size); });
    step(ctx, "1M - MA-", [&] { TQ1.emplace(Q1, plan, L"nbr_TQ1.sf", 0); });
    step(ctx, "1M - MI-", [&] { product(Q, *TQ0, *TQ1, true, nullptr, size); });
    step(ctx, "2M - MA-", [&] { TP0.emplace(P0, plan, L"nbr_TP0.sf", 0); });
    step(ctx, "2M - MI-", [&] { product(V, *TQ1, *TP0, false, nullptr, size); });
    step(ctx, "3A - ", [&] { add_or_sub(P, ctx, V, W, subtract, size); });
}

}  // namespace

void S_BSR_merge(const nb_BSS_P2B2_BBP&, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q, const SwapFloat& P0,
                 const SwapFloat& Q0, const SwapFloat& P1, const SwapFloat& Q1, bool subtract) {
    StatusScope scope(ctx.status);
    open_halves(scope, P0, 'G');
    bbp_merge(ctx, P, Q, P0, Q0, P1, Q1, subtract, 0);
}

void S_PSR_merge(const nb_BSS_P2B2_BBP&, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q, const SwapFloat& P0,
                 const SwapFloat& Q0, const SwapFloat& P1, const SwapFloat& Q1, bool subtract, uint64_t size) {
    StatusScope scope(ctx.status);
    open_partition(scope, P1);
    bbp_merge(ctx, P, Q, P0, Q0, P1, Q1, subtract, size);
}

void S_BSR_merge(const Series_E_Taylor&, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q, const SwapFloat& P0,
                 const SwapFloat& Q0, const SwapFloat& P1, const SwapFloat& Q1, bool subtract) {
    StatusScope scope(ctx.status);
    scope.push("- ", 'G', kRedrawNone);
    TransformPlan plan(ctx, std::max(P0.L, Q0.L) + Q1.L);
    Cached TQ0, TQ1, TP0;
    SwapFloat T;
    {
        StatusScope s(ctx.status);
        s.push("0M - ", 'T', kRedrawNone);
        s.push_count(digits(P0.L), 'Y', kRedrawNone);
        step(ctx, "  MA-", [&] { TQ0.emplace(Q0, plan, L"nbr_TQ0.sf", 0); });
        step(ctx, "  MB-", [&] { TQ1.emplace(Q1, plan, L"nbr_TQ1.sf", 0); });
        step(ctx, "  MI-", [&] { TQ0->inverse_fmul_full(Q, *TQ1, true, nullptr); });
    }
    {
        StatusScope s(ctx.status);
        s.push("1M - ", 'T', kRedrawNone);
        s.push_count(digits(P0.L), 'Y', kRedrawNone);
        step(ctx, "  MA-", [&] { TP0.emplace(P0, plan, L"nbr_TP0.sf", 0); });
        step(ctx, "  MI-", [&] { TP0->inverse_fmul_full(T, *TQ1, false, nullptr); });
    }
    StatusScope s(ctx.status);
    s.push("2A - ", 'T', kRedrawNone);
    s.push_count(digits(T.L + uint64_t(std::max<int64_t>(T.exp, 0))), 'Y', kRedrawNone);
    s.push("  ", 'T', kRedrawWhenDue);
    add_or_sub(P, ctx, T, P1, subtract, 0);
}

// A/B: the four values of two halves. D_R = Q1 is transformed once for Q, P0 Q1 and Q1^2; every product
// is exact.
void S_BSR_merge(const Series_EulerGamma_BM_AB&, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q, SwapFloat& R,
                 SwapFloat& T, const SwapFloat& P0, const SwapFloat& Q0, const SwapFloat& R0, const SwapFloat& T0,
                 const SwapFloat& P1, const SwapFloat& Q1, const SwapFloat& R1, const SwapFloat& T1) {
    StatusScope scope(ctx.status);
    open_halves(scope, T1, 'Y');
    SwapFloat W1, W2, W3, W4, W5, W6, W7, W8, W9;
    step(ctx, "0M - ", [&] { SwapFloatO::mul(W3, ctx, nullptr, T1, Q0, 0); });
    TransformPlan plan(ctx, std::max({Q0.L + Q1.L, Q1.L + P0.L, Q0.L + P1.L, 2 * Q1.L}));
    Cached TQ0, TP1, TQ1, TP0;
    step(ctx, "1M - MA-", [&] { TQ0.emplace(Q0, plan, nullptr, 0); });
    step(ctx, "1M - MB-", [&] { TP1.emplace(P1, plan, nullptr, 0); });
    step(ctx, "1M - MI-", [&] { TP1->inverse_fmul_full(W2, *TQ0, true, nullptr); });
    step(ctx, "2M - MA-", [&] { TQ1.emplace(Q1, plan, nullptr, 0); });
    step(ctx, "2M - MI-", [&] { TQ0->inverse_fmul_full(Q, *TQ1, true, nullptr); });
    step(ctx, "3M - MA-", [&] { TP0.emplace(P0, plan, nullptr, 0); });
    step(ctx, "3M - MI-", [&] { TP0->inverse_fmul_full(W4, *TQ1, true, nullptr); });
    step(ctx, "4S - MI-", [&] { TQ1->inverse_fsqr(W5, nullptr, false, 2 * TQ1->top, 2 * TQ1->L); });
    step(ctx, "5A - ", [&] { SwapFloatO::add(P, ctx, nullptr, W4, W2, 0); });
    W2 = SwapFloat();
    step(ctx, "6M - ", [&] { SwapFloatO::mul(W1, ctx, nullptr, R1, W4, 0); });
    W4 = SwapFloat();
    step(ctx, "7M - ", [&] { SwapFloatO::mul(W6, ctx, nullptr, R0, W5, 0); });
    step(ctx, "8A - ", [&] { SwapFloatO::add(R, ctx, nullptr, W6, R1, 0); });
    W6 = SwapFloat();
    step(ctx, "9M - ", [&] { SwapFloatO::add(W7, ctx, nullptr, W1, W3, 0); });
    W1 = SwapFloat();
    W3 = SwapFloat();
    step(ctx, "10M - ", [&] { SwapFloatO::mul(W8, ctx, nullptr, Q1, W5, 0); });
    W5 = SwapFloat();
    step(ctx, "11M - ", [&] { SwapFloatO::mul(W9, ctx, nullptr, T0, W8, 0); });
    W8 = SwapFloat();
    step(ctx, "12A - ", [&] { SwapFloatO::add(T, ctx, nullptr, W9, W7, 0); });
}

// A/B partition into the running sums Q1, R1, T1, every product to `size` words over one engine of
// 2 size words; Q1's transform serves Q1 W0, Q1^2 and Q1^3.
void S_PSR_merge(const Series_EulerGamma_BM_AB&, const SwapContext& ctx, SwapFloat& Q, SwapFloat& R, SwapFloat& T,
                 const SwapFloat& P0, const SwapFloat& Q0, const SwapFloat& R0, const SwapFloat& T0,
                 const SwapFloat& Q1, const SwapFloat& R1, const SwapFloat& T1, uint64_t size) {
    StatusScope scope(ctx.status);
    open_partition(scope, T1);
    const uint64_t p = size;
    SwapFloat W0, W1, W2, W3, W4, W5, W6, W8;
    step(ctx, "0M - ", [&] { SwapFloatO::mul(W0, ctx, nullptr, R1, P0, p); });
    TransformPlan plan(ctx, 2 * p);
    Cached TQ1, TW0, TW2, TQ0, TT1;
    step(ctx, "1M - MA-", [&] { TQ1.emplace(Q1, plan, nullptr, p); });
    step(ctx, "1M - MB-", [&] { TW0.emplace(W0, plan, nullptr, p); });
    step(ctx, "1M - MI-", [&] { product(W1, *TW0, *TQ1, true, nullptr, p); });
    W0 = SwapFloat();
    step(ctx, "2S - MI-", [&] { TQ1->inverse_fsqr(W2, nullptr, true, 2 * TQ1->top, p); });
    step(ctx, "3M - MA-", [&] { TW2.emplace(W2, plan, nullptr, p); });
    step(ctx, "3M - MI-", [&] { product(W3, *TW2, *TQ1, false, nullptr, p); });
    step(ctx, "4M - ", [&] { SwapFloatO::mul(W4, ctx, nullptr, T0, W3, p); });
    W3 = SwapFloat();
    step(ctx, "5A - ", [&] { SwapFloatO::add(W5, ctx, nullptr, W4, W1, p); });
    W4 = SwapFloat();
    W1 = SwapFloat();
    step(ctx, "6M - ", [&] { SwapFloatO::mul(W6, ctx, nullptr, R0, W2, p); });
    W2 = SwapFloat();
    step(ctx, "7A - ", [&] { SwapFloatO::add(R, ctx, nullptr, W6, R1, p); });
    W6 = SwapFloat();
    step(ctx, "8M - MA-", [&] { TQ0.emplace(Q0, plan, nullptr, p); });
    step(ctx, "8M - MB-", [&] { TT1.emplace(T1, plan, nullptr, p); });
    step(ctx, "8M - MI-", [&] { product(W8, *TT1, *TQ0, true, nullptr, p); });
    step(ctx, "9M - MA-", [&] { TQ1.emplace(Q1, plan, nullptr, p); });
    step(ctx, "9M - MI-", [&] { product(Q, *TQ0, *TQ1, false, nullptr, p); });
    step(ctx, "10A - ", [&] { SwapFloatO::add(T, ctx, nullptr, W5, W8, p); });
}

}  // namespace swap_series
