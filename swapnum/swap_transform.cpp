// Cached forward transforms of swap numbers. A transform made for products of clen words computes a
// cyclic product: when a product of Lp >= clen words wraps by m = Lp - clen, only its words m ... Lp-m-1
// (relative to the product's lowest position) are exact, and the inverse may only ask for those.
//
//     product positions:  base ......... lo = base+m ............ ie = base+Lp-m ....... base+Lp
//                         [ wrapped ]    [ exact words, asked for below te <= ie ]       [ wrapped ]
#include <algorithm>

#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/label_lines.h"
#include "swapnum/swap_arith.h"

namespace nof_cdi_GFP {

namespace {

struct Exact {
    int64_t lo, ie;
};

Exact exact_window(uint64_t Lp, int64_t base, uint64_t clen) {
    const uint64_t m = Lp >= clen ? Lp - clen : 0;
    return {base + static_cast<int64_t>(m), base + static_cast<int64_t>(Lp - m)};
}

[[noreturn]] void truncated_range(const char* message, uint64_t clen, const Exact& e, int64_t te) {
    Console::println_label_i64_padded(8, "clen = ", static_cast<int64_t>(clen), ' ');
    Console::println_label_i64_padded(8, "ie = ", e.ie, ' ');
    Console::println_label_i64_padded(8, "te = ", te, ' ');
    fatal_error(message);
}

// Runs the inverse into a new result of `count` words ending below te; the product file goes afterwards.
void inverse_into(SwapFloat& out, const TransformPlan& plan, std::unique_ptr<SwapFile> product, const wchar_t* name,
                  int64_t base, int64_t lo, int64_t te, uint8_t sign) {
    const SwapContext& ctx = plan.ctx;
    const uint64_t count = static_cast<uint64_t>(te - lo);
    SwapFloat r;
    r.owner = ctx.descriptor->create_file(8 * (count + 2), name);
    r.swap_file = r.owner.get();
    plan.transform->inverse_c64i(product.get(), 0, r.swap_file, 0, static_cast<uint64_t>(lo - base),
                                 static_cast<uint64_t>(te - base), ctx.buffer, ctx.buffer_bytes, ctx.status);
    product.reset();
    r.L = count;
    r.exp = lo;
    r.AL = count + 2;
    r.sign = sign;
    r.normalize(ctx.buffer, ctx.buffer_bytes);
    out = std::move(r);
}

}  // namespace

TransformPlan::TransformPlan(const SwapContext& ctx_, uint64_t n) : ctx(ctx_), clen(n + 6) {
    conv_get_swap_transform_c64i(holder, n, ctx.buffer_bytes, swap_min_io(ctx.descriptor), ctx.threads, ctx.tables);
    transform = holder.transform;
}

TransformPlan::~TransformPlan() {
    if (transform != nullptr) transform->~SwapTransform();
}

Transform::Transform(const SwapFloat& a, const TransformPlan& plan_, const wchar_t* name, uint64_t p)
    : plan(&plan_) {
    uint64_t length = a.L, offset = a.T;
    int64_t e = a.exp;
    if (p > 0 && a.L > p + 2) {
        const uint64_t drop = a.L - (p + 2);
        length = p + 2;
        e += static_cast<int64_t>(drop);
        offset += 8 * drop;
    }
    if (length > plan->clen) fatal_invalid_parameters();
    const SwapContext& ctx = plan->ctx;
    tfile = ctx.descriptor->create_file(plan->transform->operand_bytes, name);
    plan->transform->forward_c64i(tfile.get(), 0, a.swap_file, offset, length, ctx.buffer, ctx.buffer_bytes,
                                  ctx.status);
    exp = e;
    L = length;
    sign = a.sign;
    top = a.top();
}

Transform& Transform::operator=(Transform&& other) noexcept {
    if (this == &other) return *this;
    tfile = std::move(other.tfile);
    plan = other.plan;
    exp = other.exp;
    L = other.L;
    sign = other.sign;
    top = other.top;
    return *this;
}

void Transform::inverse_fsqr(SwapFloat& out, const wchar_t* name, bool keep, int64_t te, uint64_t p) {
    const SwapContext& ctx = plan->ctx;
    const int64_t base = 2 * exp;
    const Exact e = exact_window(2 * L, base, plan->clen);
    if (te > e.ie) {
        Console::println_label_i64_padded(8, "L = ", static_cast<int64_t>(L), ' ');
        truncated_range("nof_cdi_GFP::Transform::inverse_fsqr(): Truncated Range\n\n", plan->clen, e, te);
    }
    if (te <= e.lo) {
        out = SwapFloat::create_zero(ctx.descriptor, name);
        if (!keep) tfile.reset();
        return;
    }
    SwapTransform& t = *plan->transform;
    std::unique_ptr<SwapFile> squared;
    if (keep) {
        squared = ctx.descriptor->create_file(t.operand_bytes, nullptr);
        t.pointwise_sqr(squared.get(), 0, tfile.get(), 0, ctx.buffer, ctx.buffer_bytes, ctx.status);
    } else {
        squared = std::move(tfile);
        t.pointwise_sqr(squared.get(), 0, squared.get(), 0, ctx.buffer, ctx.buffer_bytes, ctx.status);
    }
    const int64_t lo = std::max(e.lo, te - static_cast<int64_t>(p) - 2);
    inverse_into(out, *plan, std::move(squared), name, base, lo, te, 1);
}

void Transform::inverse_fmul(SwapFloat& out, Transform& B, bool keep, const wchar_t* name, int64_t te, uint64_t p) {
    const SwapContext& ctx = plan->ctx;
    const int64_t base = exp + B.exp;
    const Exact e = exact_window(L + B.L, base, plan->clen);
    if (te > e.ie) {
        Console::println_label_i64_padded(8, "A.L = ", static_cast<int64_t>(L), ' ');
        Console::println_label_i64_padded(8, "B.L = ", static_cast<int64_t>(B.L), ' ');
        truncated_range("nof_cdi_GFP::Transform::inverse_fmul(): Truncated Range\n\n", plan->clen, e, te);
    }
    std::unique_ptr<SwapFile> product = std::move(tfile);
    if (te <= e.lo) {
        product.reset();
        out = SwapFloat::create_zero(ctx.descriptor, name);
        return;
    }
    plan->transform->pointwise_mul(product.get(), 0, B.tfile.get(), 0, ctx.buffer, ctx.buffer_bytes,
                                   ctx.status);
    if (!keep) B.tfile.reset();
    const int64_t lo = std::max(e.lo, te - static_cast<int64_t>(p) - 2);
    inverse_into(out, *plan, std::move(product), name, base, lo, te, sign == B.sign ? 1 : 0);
}

void Transform::inverse_fmul_full(SwapFloat& out, Transform& B, bool keep, const wchar_t* name) {
    inverse_fmul(out, B, keep, name, top + B.top, L + B.L);
}

}  // namespace nof_cdi_GFP
