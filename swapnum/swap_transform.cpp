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
#include "swapnum/memory_products.h"
#include "swapnum/swap_arith.h"

namespace nof_cdi_GFP {

namespace {

// Multiplies and squares swap numbers whose forward transforms can be reused. A Transform holds
// either a copy of its source words or their forward transform, and turns the first into the
// second when a product cannot be made in memory. The inverse functions clip the requested range
// to the exact words, then multiply in memory or pointwise with an inverse; both ways end in the
// same kind of result record. A product can use up a Transform's file, so order matters when one
// is reused.
struct Exact {
    int64_t lo, ie;
};

// Lp = 12, clen = 10 and base = 0 give m = 2, so words 2 to 9 are exact and ie = 10 is exclusive.
// A product shorter than clen has m = 0 and is exact throughout.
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

// The result record of `count` words at lo whose file is out.
void place(SwapFloat& out, const SwapContext& ctx, std::unique_ptr<SwapFile> file, uint64_t count, int64_t lo,
           uint8_t sign) {
    SwapFloat r;
    r.owner = std::move(file);
    r.swap_file = r.owner.get();
    r.L = count;
    r.exp = lo;
    r.AL = count + 2;
    r.sign = sign;
    // The window may end above the product's real top, so its high words can be zero.
    r.normalize(ctx.buffer, ctx.buffer_bytes);
    out = std::move(r);
}

// Runs the inverse into a new result of `count` words ending below te; the product file goes afterwards.
void inverse_into(SwapFloat& out, const TransformPlan& plan, std::unique_ptr<SwapFile> product, const wchar_t* name,
                  int64_t base, int64_t lo, int64_t te, uint8_t sign) {
    const SwapContext& ctx = plan.ctx;
    // Both callers have already returned when te <= e.lo, so lo < te and the count is at least 1.
    const uint64_t count = static_cast<uint64_t>(te - lo);
    std::unique_ptr<SwapFile> file = ctx.descriptor->create_file(8 * (count + 2), name);
    plan.transform->inverse_c64i(product.get(), 0, file.get(), 0, static_cast<uint64_t>(lo - base),
                                 static_cast<uint64_t>(te - base), ctx.buffer, ctx.buffer_bytes, ctx.status);
    product.reset();
    place(out, ctx, std::move(file), count, lo, sign);
}

// The same window of the whole product of the kept words (B null: the square), in memory.
void multiply_into(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, SwapFile* A, uint64_t La,
                   SwapFile* B, uint64_t Lb, int64_t base, int64_t lo, int64_t te, uint8_t sign) {
    const uint64_t count = static_cast<uint64_t>(te - lo);
    std::unique_ptr<SwapFile> file =
        swap_memory_products::multiply<uint64_t>(ctx, name, count + 2, static_cast<uint64_t>(lo - base),
                                                 static_cast<uint64_t>(te - base), A, 0, La, B, 0, Lb);
    place(out, ctx, std::move(file), count, lo, sign);
}

}  // namespace

TransformPlan::TransformPlan(const SwapContext& ctx_, uint64_t n) : ctx(ctx_), clen(n + 6) {
    conv_get_swap_transform_c64i(holder, n, ctx.buffer_bytes, swap_min_io(ctx.descriptor), ctx.threads, ctx.tables);
    transform = holder.transform;
    // Decides whether transforms of this plan start as plain words. Products check their own
    // length again, as it can exceed clen.
    in_memory = swap_memory_products::fits<uint64_t>(ctx, clen);
}

TransformPlan::~TransformPlan() {
    // The transform lives in holder's storage, so its destructor is called by hand and nothing is
    // deleted.
    if (transform != nullptr) transform->~SwapTransform();
}

// Takes the top p + 2 words of a, or the whole of it when p = 0. With a.L = 10, p = 3 and exponent
// -4, five words are skipped, the offset moves 40 bytes and the exponent becomes 1. The plan is
// kept by pointer and must outlive this object.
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
    if (plan->in_memory) {
        // A copy, not a view: the source may be replaced before the products are made.
        tfile = ctx.descriptor->create_file(8 * length, name);
        swap_memory_products::copy_bytes(ctx, tfile.get(), 0, a.swap_file, offset, 8 * length);
        words = true;
    } else {
        tfile = ctx.descriptor->create_file(plan->transform->operand_bytes, name);
        plan->transform->forward_c64i(tfile.get(), 0, a.swap_file, offset, length, ctx.buffer, ctx.buffer_bytes,
                                      ctx.status);
    }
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
    words = other.words;
    return *this;
}

// The new file replaces the words after the forward transform has finished; if that throws, tfile
// and words still agree. A second call does nothing.
void Transform::transform_words() {
    if (!words) return;
    const SwapContext& ctx = plan->ctx;
    std::unique_ptr<SwapFile> t = ctx.descriptor->create_file(plan->transform->operand_bytes, nullptr);
    plan->transform->forward_c64i(t.get(), 0, tfile.get(), 0, L, ctx.buffer, ctx.buffer_bytes, ctx.status);
    tfile = std::move(t);
    words = false;
}

// Writes the square's words from lo up to but not including te. Without keep the file is gone
// afterwards and this object cannot be multiplied again.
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
    // At most p + 2 words are asked for. With exp = 0, L = 8 and clen = 10 the exact words are 6
    // to 9; te = 10 and p = 1 give lo = 7, while p = 8 is held at 6.
    const int64_t lo = std::max(e.lo, te - static_cast<int64_t>(p) - 2);
    if (words && swap_memory_products::fits<uint64_t>(ctx, 2 * L)) {
        multiply_into(out, ctx, name, tfile.get(), L, nullptr, L, base, lo, te, 1);
        if (!keep) tfile.reset();
        return;
    }
    transform_words();
    SwapTransform& t = *plan->transform;
    std::unique_ptr<SwapFile> squared;
    // Keeping needs a second file, since squaring in place would overwrite the transform.
    if (keep) {
        squared = ctx.descriptor->create_file(t.operand_bytes, nullptr);
        t.pointwise_sqr(squared.get(), 0, tfile.get(), 0, ctx.buffer, ctx.buffer_bytes, ctx.status);
    } else {
        squared = std::move(tfile);
        t.pointwise_sqr(squared.get(), 0, squared.get(), 0, ctx.buffer, ctx.buffer_bytes, ctx.status);
    }
    inverse_into(out, *plan, std::move(squared), name, base, lo, te, 1);
}

// Uses up this operand's file whatever keep says; keep concerns B. Even a kept B may change from
// words to a transform here, and later products with it then take the transform path.
void Transform::inverse_fmul(SwapFloat& out, Transform& B, bool keep, const wchar_t* name, int64_t te, uint64_t p) {
    const SwapContext& ctx = plan->ctx;
    const int64_t base = exp + B.exp;
    const Exact e = exact_window(L + B.L, base, plan->clen);
    if (te > e.ie) {
        Console::println_label_i64_padded(8, "A.L = ", static_cast<int64_t>(L), ' ');
        Console::println_label_i64_padded(8, "B.L = ", static_cast<int64_t>(B.L), ' ');
        truncated_range("nof_cdi_GFP::Transform::inverse_fmul(): Truncated Range\n\n", plan->clen, e, te);
    }
    if (te <= e.lo) {
        tfile.reset();
        out = SwapFloat::create_zero(ctx.descriptor, name);
        return;
    }
    const int64_t lo = std::max(e.lo, te - static_cast<int64_t>(p) - 2);
    const uint8_t product_sign = sign == B.sign ? 1 : 0;
    if (words && B.words && swap_memory_products::fits<uint64_t>(ctx, L + B.L)) {
        multiply_into(out, ctx, name, tfile.get(), L, B.tfile.get(), B.L, base, lo, te, product_sign);
        tfile.reset();
        if (!keep) B.tfile.reset();
        return;
    }
    transform_words();
    B.transform_words();
    // The product is written over this operand's transform. B must be another object, or this move
    // would empty its file pointer too.
    std::unique_ptr<SwapFile> product = std::move(tfile);
    plan->transform->pointwise_mul(product.get(), 0, B.tfile.get(), 0, ctx.buffer, ctx.buffer_bytes,
                                   ctx.status);
    if (!keep) B.tfile.reset();
    inverse_into(out, *plan, std::move(product), name, base, lo, te, product_sign);
}

// te is the product's top and p its full length, so lo falls to the lowest exact word. The product
// may not exceed clen words: a wrapped one has ie below its top and ends the program.
void Transform::inverse_fmul_full(SwapFloat& out, Transform& B, bool keep, const wchar_t* name) {
    inverse_fmul(out, B, keep, name, top + B.top, L + B.L);
}

}  // namespace nof_cdi_GFP
