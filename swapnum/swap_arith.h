#pragma once
// Out-of-place arithmetic on swap numbers: every operation creates its result in a new swap file under
// the caller's name (a null name takes the file's default name) and leaves the operands unchanged. A
// result may be assigned to one of its operands: it replaces the operand only once it is complete.
//
// Precision p counts words; p = 0 keeps everything. A sum keeps the p + 1 top positions of its window
// plus a carry word, a product its p + 2 top words (truncated, never rounded).

#include <cstdint>
#include <memory>

#include "bignum/convolution.h"
#include "storage/swap_float.h"

namespace nof_cdi_GFP {

// |a| + |b| over the window [low, top) of the non-zero operands, low = max(bottom, top - (p + 1)).
void uadd(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
          uint64_t p);
// |a| - |b| over the same window, assuming |a| >= |b|. Returns true when the borrow shows |a| < |b|: the
// result is then discarded (out has no file and L 0).
bool usub(const SwapContext& ctx, SwapFloat& out, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
          uint64_t p);

// The swap product transform for products up to n words, made once and shared by the Transforms of
// several products (all transforms combined in one product come from the same plan).
struct TransformPlan {
    SwapContext ctx;
    SwapTransformHolder holder;
    SwapTransform* transform = nullptr;
    uint64_t clen = 0;  // product length in words the transform is taken to compute without wrap-around
    // Products of clen words fit in the work buffer: the Transforms keep their words and multiply in memory.
    bool in_memory = false;

    TransformPlan(const SwapContext& ctx, uint64_t n);
    ~TransformPlan();
    TransformPlan(const TransformPlan&) = delete;
    TransformPlan& operator=(const TransformPlan&) = delete;
};

// The forward transform of one number kept in its own swap file, so that several products with the same
// operand (Newton steps, series merges) transform it once. The inverse products either keep it or consume
// it (its file is then gone and the Transform may only be destroyed or assigned).
class Transform {
public:
    std::unique_ptr<SwapFile> tfile;
    const TransformPlan* plan = nullptr;
    int64_t exp = 0;   // exponent of the lowest transformed word
    uint64_t L = 0;    // transformed words
    int32_t sign = 1;  // the source number's sign
    int64_t top = 0;   // exp + L of the whole source number
    bool words = false;  // tfile holds the L words themselves (an in-memory plan), not their transform

    // The top min(L, p + 2) words of a (p 0: all of them).
    Transform(const SwapFloat& a, const TransformPlan& plan, const wchar_t* name, uint64_t p);
    Transform(Transform&& other) noexcept { *this = std::move(other); }
    Transform& operator=(Transform&& other) noexcept;

    // The words of the square below absolute position te, at most p + 2 of them.
    void inverse_fsqr(SwapFloat& out, const wchar_t* name, bool keep, int64_t te, uint64_t p);
    // The words of this x B below te, at most p + 2; this transform is consumed, B's stays when keep is set.
    void inverse_fmul(SwapFloat& out, Transform& B, bool keep, const wchar_t* name, int64_t te, uint64_t p);
    // The whole exact product.
    void inverse_fmul_full(SwapFloat& out, Transform& B, bool keep, const wchar_t* name);

private:
    // Replaces the kept words by their transform (a product too long for the work buffer).
    void transform_words();
};

}  // namespace nof_cdi_GFP

namespace SwapFloatO {

// Signed sums. A zero operand gives the other operand (negated for sub), truncated to the precision.
void add(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
         uint64_t p);
void sub(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
         uint64_t p);
// a - b over the c + 1 words at positions pos-c-1 ... pos-1, modulo 2^(64(c+1)), normalized, with `sign`.
void rsub(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
          int64_t pos, uint64_t c, uint8_t sign);

// Out-of-core products through the swap length dispatch; crt picks the algorithm's preferred large-product
// method (the disk CRT product of the VST).
void sqr(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, uint64_t p);
void mul(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
         uint64_t p, bool crt = false);
// The same for numbers of 32-bit words (L, exp and p count 32-bit words).
void mul_w32(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
             uint64_t p, bool crt = false);
void mul_uW(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, uint64_t w);

}  // namespace SwapFloatO
