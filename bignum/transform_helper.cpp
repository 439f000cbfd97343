/*
 * Multiplies and squares big numbers through a convolution transform, transforming a common
 * operand once where two products can share it. A forward call fills a record with position,
 * length, sign or hash and transformed words; an inverse combines records, writes the product's
 * words and spends its first record. Each helper lays two operand slots and a work area over the
 * caller's scratch. Helpers built from the same parameters overlap there, so the pair routines
 * finish with one before filling the other. Rounded products report mismatch or truncation through
 * fatal_error, exact ones by an exception.
 */
#include "bignum/transform_helper.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "runtime/exception.h"
#include "runtime/console.h"
#include "runtime/label_lines.h"
#include "runtime/threads.h"

// typeid on the dereferenced pointers compares the dynamic classes, and it runs first so that
// same_params only meets an object of its own class. Distinct pointers must both be non-null.
bool transforms_compatible(const ConvolutionTransform* a, const ConvolutionTransform* b) {
    if (a == b) return true;
    return typeid(*a) == typeid(*b) && a->same_params(*b);
}

namespace {

// Incompatible transforms: both objects are dropped before the error leaves.
void destroy_both(ConvolutionTransform* a, ConvolutionTransform* b) {
    // Runs the destructors without freeing memory. Both pointers are dead afterwards, so a caller
    // must go straight on to its error.
    a->~ConvolutionTransform();
    if (b != a) b->~ConvolutionTransform();
}

[[noreturn]] void throw_code0(const char* message) {
    nm_exception e;
    e.code = 0;
    e.message = message;
    throw e;
}

// Prints the first position past the exact words (valid_top) and the end that was asked for, then
// stops. Callers rely on it not returning.
[[noreturn]] void truncated_range(int64_t valid_top, int64_t end, const char* message) {
    Console::println_label_i64_padded(8, "ie = ", valid_top, ' ');
    Console::println_label_i64_padded(8, "te = ", end, ' ');
    fatal_error(message);
}

// Rounds down, so a partial word does not count: 1000 bits give 15 words.
uint64_t capacity_words(const ConvolutionTransform* t) { return t->length_bits / 64; }

}  // namespace

// ---- Forward records ----

void BigFloatTransform::forward(BigFloatTransform& t, const BigFloat& x, void* area, ConvolutionTransform* transform,
                                void* data, uint64_t p) {
    // Only the top words matter for a result of p words. With x.L = 10 and p = 4, c is 6: the
    // lowest 4 words are skipped and exp rises by 4.
    const uint64_t c = std::min(x.L, p + 2);
    if (c > capacity_words(transform)) fatal_invalid_parameters();
    t.data = data;
    t.transform = transform;
    t.exp = x.exp + static_cast<int64_t>(x.L - c);
    t.L = c;
    t.sign = x.sign;
    t.top = x.top();
    transform->forward(data, x.T + (x.L - c), c, area);
}

// Takes every word, since an exact product can drop none. Position, length and hash are copied
// into the record, so the inverse never goes back to x. Whether the product fits the transform is
// checked only at the inverse.
void ExactFloatTransform::forward(ExactFloatTransform& t, const ExactFloat& x, void* area,
                                  ConvolutionTransform* transform, void* data) {
    t.transform = transform;
    t.data = data;
    t.exp = x.exp;
    t.L = x.L;
    t.hash = x.hash;
    transform->forward(data, x.T, x.L, area);
}

// ---- Inverses into BigFloat ----

void BigFloat::set_inverse_fmul(void* area, BigFloatTransform& A, const BigFloatTransform& B, int64_t end,
                                uint64_t p) {
    if (!transforms_compatible(A.transform, B.transform)) {
        destroy_both(A.transform, B.transform);
        fatal_error("BigFloat::set_inverse_fmul(): Mismatching Transform Parameters");
    }
    const int64_t d = static_cast<int64_t>(A.L + B.L);
    const int64_t f = A.exp + B.exp;
    const int64_t e = static_cast<int64_t>(capacity_words(A.transform));
    int64_t valid_lo = f, valid_hi = f + d;
    // With f = 0, d = 10 and e = 8, product words 8 and 9 wrap onto 0 and 1, leaving [2, 8) exact.
    // An end above 8 is an error, because those words cannot be recovered.
    if (d > e) {
        valid_lo = f + (d - e);
        valid_hi = f + e;
        if (end > valid_hi) truncated_range(valid_hi, end, "BigFloat::set_inverse_fmul(): Truncated Range\n\n");
    }
    // No exact word lies below end, so the result is zero. No inverse runs here, and A keeps its
    // data.
    if (valid_lo >= end) {
        set_zero();
        return;
    }
    // Keeps at most p + 2 words below end. With valid range [2, 8), end = 8 and p = 3, lo is 3 and
    // m is 5.
    const int64_t lo = std::max(valid_lo, end - static_cast<int64_t>(p) - 2);
    const int64_t hi = std::min(valid_hi, end);
    const uint64_t m = static_cast<uint64_t>(hi - lo);
    require("BigFloat::set_inverse_fmul()", m);
    T = base;
    // The inverse counts positions from the product's lowest word, hence the subtraction of f.
    A.transform->inverse_fmul(A.data, B.data, T, static_cast<uint64_t>(lo - f), static_cast<uint64_t>(hi - f),
                              area);
    A.data = nullptr;
    L = m;
    exp = lo;
    sign = A.sign == B.sign ? 1 : 0;
    normalize();
}

// Follows set_inverse_fmul with A as both operands, so no compatibility check is needed. One
// difference: end is tested even when nothing wraps, so it may not exceed f + d here, while the
// product version clips it.
void BigFloat::set_inverse_fsqr(void* area, BigFloatTransform& A, int64_t end, uint64_t p) {
    const int64_t d = static_cast<int64_t>(2 * A.L);
    const int64_t f = 2 * A.exp;
    const int64_t e = static_cast<int64_t>(capacity_words(A.transform));
    const int64_t g = d >= e ? d - e : 0;
    const int64_t valid_top = f + d - g;
    if (end > valid_top) truncated_range(valid_top, end, "BigFloat::set_inverse_fsqr(): Truncated Range\n\n");
    if (f + g >= end) {
        set_zero();
        return;
    }
    const int64_t lo = std::max(f + g, end - static_cast<int64_t>(p) - 2);
    const int64_t hi = std::min(valid_top, end);
    const uint64_t m = static_cast<uint64_t>(hi - lo);
    require("BigFloat::set_inverse_fsqr()", m);
    T = base;
    A.transform->inverse_fsqr(A.data, T, static_cast<uint64_t>(lo - f), static_cast<uint64_t>(hi - f), area);
    A.data = nullptr;
    L = m;
    exp = lo;
    sign = 1;
    normalize();
}

// ---- Inverses into ExactFloat ----

namespace {

// The exact product of A and B written from out; returns its word count c.
uint64_t exact_inverse(void* area, ExactFloatTransform& A, const ExactFloatTransform& B, uint64_t* out,
                       const char* truncated) {
    // Unlike the rounded inverses, this accepts no wrap at all: the capacity must cover all c
    // words, because a wrapped word would spoil the low end.
    const uint64_t c = A.L + B.L;
    if (A.transform->length_bits < 64 * c) throw_code0(truncated);
    A.transform->inverse_fmul(A.data, B.data, out, 0, c, area);
    A.data = nullptr;
    return c;
}

void check_exact_pair(ExactFloatTransform& A, const ExactFloatTransform& B, const char* mismatch) {
    if (!transforms_compatible(A.transform, B.transform)) {
        destroy_both(A.transform, B.transform);
        throw_code0(mismatch);
    }
}

}  // namespace

// The product's hash comes from the operands' hashes through m61_mul, without reading the
// product's words. hash, exp and L are assigned only once the inverse has returned.
template <>
void ExactFloatT<uint64_t>::set_inverse_fmul(void* area, ExactFloatTransform& A, const ExactFloatTransform& B) {
    T = base;
    check_exact_pair(A, B, "ExactFloat::set_inverse_fmul(): Mismatching Transform Parameters");
    require("ExactFloat::set_inverse_fmul()", A.L + B.L);
    const uint64_t h = m61_mul(A.hash, B.hash);
    const int64_t e = A.exp + B.exp;
    const uint64_t c = exact_inverse(area, A, B, T, "ExactFloat::set_inverse_fmul(): Truncated Range\n\n");
    hash = h;
    exp = e;
    // Operands with nonzero top words give A.L + B.L words or one fewer, so one test is enough: 3
    // x 5 = 15 fills one word of two. The c > 0 test keeps an empty product from reading T[-1].
    L = (c > 0 && T[c - 1] == 0) ? c - 1 : c;
}

// Pads the product with zero words below so that it starts at pos. With f = 5 and pos = 2, z is 3,
// the product is written from T + 3 and exp becomes 2. A pos at or above f adds no padding and
// leaves exp at f.
template <>
void ExactFloatRT<uint64_t>::set_inverse_fmul(void* area, ExactFloatTransform& A, const ExactFloatTransform& B,
                                              int64_t pos) {
    check_exact_pair(A, B, "ExactFloatR::set_inverse_fmul(exp): Mismatching Transform Parameters");
    const int64_t f = A.exp + B.exp;
    const uint64_t z = pos < f ? static_cast<uint64_t>(f - pos) : 0;
    require("ExactFloat::set_inverse_fmul(exp)", z + A.L + B.L);
    T = base;
    const uint64_t h = m61_mul(A.hash, B.hash);
    // Tested before the fill, so a transform that is too short throws before any word is written.
    if (A.transform->length_bits < 64 * (A.L + B.L))
        throw_code0("ExactFloatR::set_inverse_fmul(exp): Truncated Range\n\n");
    std::fill(T, T + z, uint64_t(0));
    const uint64_t c = exact_inverse(area, A, B, T + z, "ExactFloatR::set_inverse_fmul(exp): Truncated Range\n\n");
    hash = h;
    // The length counts the padding too: z = 3 and c = 4 with a zero in T[6] give L = 6. The
    // dropped word is at the top, so exp is unaffected.
    L = (z + c > 0 && T[z + c - 1] == 0) ? z + c - 1 : z + c;
    exp = f - static_cast<int64_t>(z);
}

// Needs room for 2 * A.L words in both the destination and the transform. A is spent by the
// inverse, so its record cannot serve another product afterwards.
template <>
void ExactFloatT<uint64_t>::set_inverse_fsqr(void* area, ExactFloatTransform& A) {
    T = base;
    const uint64_t c = 2 * A.L;
    require("ExactFloat::set_inverse_fsqr()", c);
    if (A.transform->length_bits < 64 * c) throw_code0("ExactFloat::set_inverse_fsqr(): Truncated Range\n\n");
    const uint64_t h = m61_mul(A.hash, A.hash);
    const int64_t e = 2 * A.exp;
    A.transform->inverse_fsqr(A.data, T, 0, c, area);
    A.data = nullptr;
    hash = h;
    exp = e;
    L = (c > 0 && T[c - 1] == 0) ? c - 1 : c;
}

// ---- TransformHelper ----

TransformHelper::TransformHelper(const MulParams& params, uint64_t n)
    : tables_(params.tables), scratch_(params.scratch), scratch_bytes_(params.scratch_bytes) {
    transform_ = conv_get_transform_c64i(storage_, n, params.threads, params.tables);
    // A probe without scratch reports the table's own transform, which every caller's scratch is sized for.
    if (params.threads == 1 && params.scratch != nullptr) take_one_thread_fft(n);
    // Checked after the possible switch to the FFT, because needed_bytes() reads the sizes of
    // whichever transform was kept.
    if (scratch_bytes_ < needed_bytes())
        raise_buffer_too_small("TransformHelper::TransformHelper()", scratch_bytes_, needed_bytes());
}

// Builds a throwaway transform on the stack just to read its sizes, leaving any helper's storage_
// alone. The size formula must agree with needed_bytes(), or the constructor could reject what was
// accepted here.
bool TransformHelper::fits_one_thread_fft(const MulParams& params, uint64_t n) {
    alignas(64) unsigned char probe[kStorageBytes];
    const ConvolutionTransform* f = conv_get_one_thread_fft_c64i(probe, n, params.tables);
    // The FFT's work area can be twice the VST's: where the scratch is short, the VST stays.
    return f != nullptr && 2 * f->operand_bytes + f->scratch_bytes <= params.scratch_bytes;
}

// The fit is tested on a separate probe first, since building in storage_ reuses the bytes given
// to the transform already chosen.
void TransformHelper::take_one_thread_fft(uint64_t n) {
    if (fits_one_thread_fft({tables_, scratch_, scratch_bytes_, 1}, n))
        transform_ = conv_get_one_thread_fft_c64i(storage_, n, tables_);
}

namespace {

// Halves of the scratch for two one-thread products side by side (multiples of 32 bytes).
void one_thread_halves(const MulParams& params, MulParams& first, MulParams& second) {
    // With 1000 bytes, half is 500 rounded down to 480: the second part starts at 480 and the last
    // 40 bytes go unused.
    const uint64_t half = (params.scratch_bytes / 2) & ~uint64_t(31);
    first = {params.tables, params.scratch, half, 1};
    second = {params.tables, static_cast<char*>(params.scratch) + half, half, 1};
}

}  // namespace

// Each product is tested against its own half with one thread, the same parameters exact_pair then
// gives the helpers. Both must fit, otherwise the pair runs one after the other.
bool TransformHelper::splits_pair(const MulParams& params, uint64_t n1, uint64_t n2) {
    if (params.threads < 2 || params.threads > kSplitPairMaxThreads || params.scratch == nullptr) return false;
    MulParams first, second;
    one_thread_halves(params, first, second);
    return fits_one_thread_fft(first, n1) && fits_one_thread_fft(second, n2);
}

// The longer helper is chosen by word count, h1 on a tie, so that its transform has room for both
// products.
const TransformHelper* TransformHelper::shared(const TransformHelper& h1, const TransformHelper& h2, uint64_t n1,
                                               uint64_t n2, bool exact) {
    const TransformHelper& longer = n2 > n1 ? h2 : h1;
    const TransformHelper& shorter = n2 > n1 ? h1 : h2;
    if (transforms_compatible(h1.transform_, h2.transform_)) return &longer;
    // An exact product in a transform at most a quarter longer than its own costs less than a second
    // forward transform of the shared operand. (A kept product would keep other low words there.)
    if (!exact) return nullptr;
    // With a shorter transform of 1000 bits, a longer one of 1250 is still shared (5000 <= 5000),
    // while 1251 is not.
    return 4 * longer.transform_->length_bits <= 5 * shorter.transform_->length_bits ? &longer : nullptr;
}

// The end passed on is one past the product's top word, so X keeps the highest p + 2 words at
// most. Both operands are transformed and their tops read before X is written.
void TransformHelper::set_mul(BigFloat& X, const MulParams& params, const BigFloat& A, const BigFloat& B,
                              uint64_t p) {
    TransformHelper h(params, A.L + B.L + 6);
    BigFloatTransform ta, tb;
    BigFloatTransform::forward(ta, A, h.area(), h.transform(), h.slot2(), p);
    BigFloatTransform::forward(tb, B, h.area(), h.transform(), h.slot1(), p);
    X.set_inverse_fmul(h.area(), ta, tb, A.top() + B.top(), p);
}

// X is written before D is transformed and before B.top() is read for Y, so X must not be the same
// object as B or D.
void TransformHelper::set_mul2(const MulParams& params, BigFloat& X, uint64_t pX, BigFloat& Y, uint64_t pY,
                               const BigFloat& A, const BigFloat& B, const BigFloat& D) {
    const uint64_t n1 = A.L + B.L + 6, n2 = B.L + D.L + 6;
    TransformHelper h1(params, n1);
    TransformHelper h2(params, n2);
    const TransformHelper* h = shared(h1, h2, n1, n2, false);
    BigFloatTransform ta, tb, td;
    if (h != nullptr) {
        // B is transformed once for both products, so it keeps enough words for the more precise
        // one.
        BigFloatTransform::forward(tb, B, h->area(), h->transform(), h->slot2(), std::max(pX, pY));
        BigFloatTransform::forward(ta, A, h->area(), h->transform(), h->slot1(), pX);
        // The inverse spends its first record, so the operand used once goes first and B second.
        // That leaves slot 2 intact and frees slot 1 for D.
        X.set_inverse_fmul(h->area(), ta, tb, A.top() + B.top(), pX);
        BigFloatTransform::forward(td, D, h->area(), h->transform(), h->slot1(), pY);
        Y.set_inverse_fmul(h->area(), td, tb, D.top() + B.top(), pY);
        return;
    }
    // h1 and h2 lie over the same scratch, so X must be complete before B is transformed again for
    // h2.
    BigFloatTransform::forward(tb, B, h1.area(), h1.transform(), h1.slot2(), pX);
    BigFloatTransform::forward(ta, A, h1.area(), h1.transform(), h1.slot1(), pX);
    X.set_inverse_fmul(h1.area(), ta, tb, A.top() + B.top(), pX);
    BigFloatTransform::forward(tb, B, h2.area(), h2.transform(), h2.slot2(), pY);
    BigFloatTransform::forward(td, D, h2.area(), h2.transform(), h2.slot1(), pY);
    Y.set_inverse_fmul(h2.area(), td, tb, D.top() + B.top(), pY);
}

// Runs two exact products with a common operand B, either side by side in separate halves of the
// scratch or in sequence over all of it. finish is the inverse that writes one product from its
// two records.
template <typename Out, typename Finish>
void TransformHelper::exact_pair(const MulParams& params, Out& X, Out& Y, const ExactFloat& A, const ExactFloat& B,
                                 const ExactFloat& D, PairSteps* steps, Finish finish) {
    const uint64_t n1 = A.L + B.L, n2 = B.L + D.L;
    if (splits_pair(params, n1, n2)) {
        MulParams first, second;
        one_thread_halves(params, first, second);
        TransformHelper h1(first, n1);
        TransformHelper h2(second, n2);
        ExactFloatTransform ta, tb1, tb2, td;
        // Every operand is transformed before either product is written: a product may lie over any of them.
        auto forward_x = [&] {
            ExactFloatTransform::forward(tb1, B, h1.area(), h1.transform(), h1.slot2());
            ExactFloatTransform::forward(ta, A, h1.area(), h1.transform(), h1.slot1());
        };
        auto forward_y = [&] {
            ExactFloatTransform::forward(tb2, B, h2.area(), h2.transform(), h2.slot2());
            ExactFloatTransform::forward(td, D, h2.area(), h2.transform(), h2.slot1());
        };
        // This call must have finished both tasks before the steps below run, since the writes may
        // overwrite words that either task reads.
        nmp::Threads::run_both(forward_y, forward_x);
        if (steps != nullptr) {
            steps->operands_read();
            steps->before_write();
        }
        auto write_x = [&] { finish(X, h1.area(), ta, tb1); };
        auto write_y = [&] { finish(Y, h2.area(), td, tb2); };
        nmp::Threads::run_both(write_y, write_x);
        return;
    }
    TransformHelper h1(params, n1);
    TransformHelper h2(params, n2);
    const TransformHelper* h = shared(h1, h2, n1, n2, true);
    ExactFloatTransform ta, tb, td;
    const TransformHelper& hx = h != nullptr ? *h : h1;
    const TransformHelper& hy = h != nullptr ? *h : h2;
    // On this path D is read after X is written, and so is B when h is null. X must therefore not
    // lie over those operands; only the split path above allows it.
    ExactFloatTransform::forward(tb, B, hx.area(), hx.transform(), hx.slot2());
    ExactFloatTransform::forward(ta, A, hx.area(), hx.transform(), hx.slot1());
    if (steps != nullptr) {
        steps->operands_read();
        steps->before_write();
    }
    finish(X, hx.area(), ta, tb);
    // With separate transforms, B's first record belongs to h1 and would fail the compatibility
    // check against D's, so B is transformed again under h2.
    if (h == nullptr) ExactFloatTransform::forward(tb, B, hy.area(), hy.transform(), hy.slot2());
    ExactFloatTransform::forward(td, D, hy.area(), hy.transform(), hy.slot1());
    finish(Y, hy.area(), td, tb);
}

void TransformHelper::set_mul2_exact(const MulParams& params, ExactFloat& X, ExactFloat& Y, const ExactFloat& A,
                                     const ExactFloat& B, const ExactFloat& D, PairSteps* steps) {
    exact_pair(params, X, Y, A, B, D, steps,
               [](ExactFloat& out, void* area, ExactFloatTransform& a, const ExactFloatTransform& b) {
                   out.set_inverse_fmul(area, a, b);
               });
}

// Both products get the same pos. If they would start at 4 and 7 and pos is 3, they are padded by
// 1 and 4 words and both start at 3.
void TransformHelper::set_mul2_exactR(const MulParams& params, ExactFloatR& X, ExactFloatR& Y, const ExactFloat& A,
                                      const ExactFloat& B, const ExactFloat& D, int64_t pos, PairSteps* steps) {
    exact_pair(params, X, Y, A, B, D, steps,
               [pos](ExactFloatR& out, void* area, ExactFloatTransform& a, const ExactFloatTransform& b) {
                   out.set_inverse_fmul(area, a, b, pos);
               });
}
