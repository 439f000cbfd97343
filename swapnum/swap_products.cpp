// Products of swap numbers: the number-level front ends of the out-of-core dispatch. They choose the
// kept window of the product, let the dispatch write those words into a new file, and place exponent and
// sign; the product of normalized operands has at most one zero top word, which goes.
#include <algorithm>

#include "runtime/status_line.h"
#include "storage/stream_kernels.h"
#include "swapnum/memory_products.h"
#include "swapnum/swap_arith.h"

namespace {

// Multiplies and squares swap numbers and scales one by a single word. A product is first cut to
// its kept window, then made in memory or by an out-of-core routine, and the finished file becomes
// a number with exponent, sign and length. The result is built in a local record and moved into
// out last, so an operand stays readable while it is needed even when out is that operand.
struct Kept {
    uint64_t full, kept, dropped;
};

// Keeps the top p + 2 words, or the whole product for p = 0. With full = 10 and p = 3, five words
// are kept and five dropped; with full = 4 nothing is dropped.
Kept kept_words(uint64_t full, uint64_t p) {
    const uint64_t kept = p == 0 ? full : std::min(full, p + 2);
    return {full, kept, full - kept};
}

// The record of a product the dispatch wrote into r's file: words dropped ... full-1 from offset 0.
template <typename Word>
void place_product(SwapFloat& r, const Kept& k, int64_t exp, uint8_t sign) {
    r.swap_file = r.owner.get();
    r.T = 0;
    r.owned = 1;
    r.L = k.kept;
    r.AL = k.kept + 4;
    r.exp = exp;
    r.sign = sign;
    Word top = 0;
    r.swap_file->read(sizeof(Word) * (k.kept - 1), sizeof(Word), &top);
    // The exponent belongs to the lowest word, so losing the top word leaves it unchanged.
    if (top == 0) r.L--;
}

template <typename Word, typename Dispatch>
void product(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
             uint64_t p, Dispatch&& dispatch) {
    if (a.L == 0 || b.L == 0) {
        out = SwapFloat::create_zero(ctx.descriptor, name);
        return;
    }
    const Kept k = kept_words(a.L + b.L, p);
    SwapFloat r;
    // The choice goes by the full length, not the kept one. One object passed twice reaches
    // multiply with a null second file, which asks for a square.
    if (swap_memory_products::fits<Word>(ctx, a.L + b.L))
        r.owner = swap_memory_products::multiply<Word>(ctx, name, k.kept + 4, k.dropped, k.full, a.swap_file, a.T,
                                                       a.L, &a == &b ? nullptr : b.swap_file, b.T, b.L);
    else
        dispatch(r, k);
    // Dropped low words raise the exponent: operands at -3 and 1 with 5 words dropped give 3.
    place_product<Word>(r, k, static_cast<int64_t>(k.dropped) + a.exp + b.exp, a.sign == b.sign ? 1 : 0);
    out = std::move(r);
}

using MulDispatch = void (*)(std::unique_ptr<SwapFile>&, SwapDescriptor*, const TwiddleTables*, const wchar_t*,
                            uint64_t, uint64_t, uint64_t, SwapFile*, uint64_t, uint64_t, SwapFile*, uint64_t, uint64_t,
                            void*, uint64_t, uint64_t, StatusLine*);

template <typename Word>
void product_of(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
                uint64_t p, MulDispatch dispatch) {
    product<Word>(out, ctx, name, a, b, p, [&](SwapFloat& r, const Kept& k) {
        dispatch(r.owner, ctx.descriptor, ctx.tables, name, k.kept + 4, k.dropped, k.full, a.swap_file, a.T, a.L,
                 b.swap_file, b.T, b.L, ctx.buffer, ctx.buffer_bytes, ctx.threads, ctx.status);
    });
}

}  // namespace

namespace SwapFloatO {

void sqr(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, uint64_t p) {
    product<uint64_t>(out, ctx, name, a, a, p, [&](SwapFloat& r, const Kept& k) {
        conv_swap_sqr_c64i(r.owner, ctx.descriptor, ctx.tables, name, k.kept + 4, k.dropped, k.full, a.swap_file, a.T,
                           a.L, ctx.buffer, ctx.buffer_bytes, ctx.threads, ctx.status);
    });
    if (out.L != 0) out.sign = 1;
}

// crt picks between two out-of-core routines and has no effect on a product that fits in memory.
void mul(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
         uint64_t p, bool crt) {
    product_of<uint64_t>(out, ctx, name, a, b, p, crt ? conv_swap_mulp_c64i : conv_swap_mul_c64i);
}

void mul_w32(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
             uint64_t p, bool crt) {
    product_of<uint32_t>(out, ctx, name, a, b, p, crt ? conv_swap_mulp_c32i : conv_swap_mul_c32i);
}

void mul_uW(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, uint64_t w) {
    if (a.L == 0 || w == 0) {
        out = SwapFloat::create_zero(ctx.descriptor, name);
        return;
    }
    SwapFloat r;
    r.owner = ctx.descriptor->create_file(8 * (a.L + 4), name);
    r.swap_file = r.owner.get();
    r.exp = a.exp;
    r.sign = a.sign;
    r.L = a.L;
    r.AL = a.L + 4;
    const uint64_t carry = nmd_mul_uW_to_u64(r.swap_file, 0, a.swap_file, a.T, a.L, w, 0,
                                             static_cast<uint64_t*>(ctx.buffer), ctx.buffer_bytes / 8, ctx.status);
    // Word 2^63 times 2 leaves 0 and carry 1: the carry becomes a new top word above the a.L
    // written ones, within the spare room, and the exponent stays.
    if (carry != 0) {
        r.swap_file->write(8 * r.L, 8, &carry);
        r.L++;
    }
    out = std::move(r);
}

}  // namespace SwapFloatO
