/*
 * Arithmetic on signed floating-point numbers whose value is the words T[0..L) times the word
 * radix to the power exp, with sign 1 for non-negative. Results are written from base, with the
 * capacity checked first in nearly every operation, and T is set back to base. The signed sum and
 * difference compare magnitudes and hand over to set_uadd() or set_usub(), which combine a window
 * of the top words block by block. Products keep the top p + 2 words and choose between the
 * schoolbook kernel and a convolution. The last functions work on two's complement words and on
 * cutting off high words.
 */
#include "bignum/bigfloat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bignum/convolution.h"
#include "bignum/mul1.h"
#include "bignum/parallel_words.h"
#include "runtime/exception.h"

namespace {

// Products kept whole with at most this many words use the schoolbook kernel.
constexpr uint64_t kSchoolbookWords = 19;
// Sums and differences walk the window in blocks of this many words (two stack buffers, no allocation).
constexpr uint64_t kBlock = 128;

}  // namespace

// ---- Word-size generic members ----

template <typename Word>
void BigFloatT<Word>::require(const char* name, uint64_t n) const {
    // The capacity counts from base, so callers whose T lies further up add T - base to n.
    if (AL < n) raise_buffer_too_small(name, AL, n);
}

// There is no capacity check: base must have room for one 64-bit or two 32-bit words. Zero is
// stored as L = 0 alone.
template <typename Word>
void BigFloatT<Word>::set_u64(uint64_t v) {
    if (v == 0) {
        L = 0;
        return;
    }
    T = base;
    exp = 0;
    sign = 1;
    T[0] = static_cast<Word>(v);
    L = 1;
    // With 32-bit words, 2^32 + 5 becomes {5, 1}.
    if (sizeof(Word) == 4 && (v >> 32) != 0) {
        T[1] = static_cast<Word>(v >> 32);
        L = 2;
    }
}

template <typename Word>
void BigFloatT<Word>::set_bui(const BasicIntT<Word>& x) {
    T = base;
    exp = 0;
    sign = 1;
    if (x.L != 0) std::memmove(T, x.words, x.L * sizeof(Word));
    L = x.L;
}

// Keeps the exponent of x; the result is non-negative.
template <typename Word>
void BigFloatT<Word>::set_efp(const ExactFloatT<Word>& x) {
    T = base;
    exp = x.exp;
    sign = 1;
    if (x.L != 0) std::memmove(T, x.T, x.L * sizeof(Word));
    L = x.L;
}

// Multiplies in place by one word, where T may lie above base. The room for a carry word is
// demanded even if no carry comes out.
template <typename Word>
void BigFloatT<Word>::scale_uW(Word w, const char* name) {
    if (L == 0) return;
    if (w == 0) {
        set_zero();
        return;
    }
    require(name, static_cast<uint64_t>(T - base) + L + 1);
    using Wide = std::conditional_t<sizeof(Word) == 8, unsigned __int128, uint64_t>;
    Word carry = 0;
    for (uint64_t i = 0; i < L; i++) {
        // Can't overflow: for radix W, (W-1)^2 + (W-1) is below W^2.
        const Wide prod = static_cast<Wide>(T[i]) * w + carry;
        T[i] = static_cast<Word>(prod);
        carry = static_cast<Word>(prod >> (8 * sizeof(Word)));
    }
    if (carry != 0) T[L++] = carry;
}

// Multiplies by 2^bits, split into whole words for exp and a left shift of 0 to wbits - 1. With
// 64-bit words, bits = -1 gives k = 63 and exp - 1, since 2^63 / 2^64 is 2^-1.
template <typename Word>
void BigFloatT<Word>::shift_bits(int64_t bits, const char* name) {
    constexpr int64_t wbits = 8 * sizeof(Word);
    // The remainder of a negative number is negative or zero in C++, so wbits is added and the
    // remainder taken again.
    const int64_t k = ((bits % wbits) + wbits) % wbits;
    exp += (bits - k) / wbits;
    if (k != 0) scale_uW(static_cast<Word>(Word(1) << k), name);
}

// Sets x times the word radix to the power e, exactly. For x = 1.0 the mantissa is 2^52 and shift
// is -52; with 64-bit words that means k = 12 and exp = e - 1, and the scaling leaves {0, 1},
// which needs two words of room.
template <typename Word>
void BigFloatT<Word>::set_double(int64_t e, double x) {
    if (x == 0.0) {
        set_zero();
        return;
    }
    const uint64_t need = sizeof(Word) == 8 ? 1 : 2;
    if (AL < need) raise_buffer_too_small("BigFloat::set_double()", AL, need);
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int64_t E = static_cast<int64_t>((bits >> 52) & 0x7ff);
    const uint64_t F = bits & ((uint64_t(1) << 52) - 1);
    // Normal numbers have an implicit top bit; subnormals (E = 0) don't, and use the fixed
    // exponent -1074.
    const uint64_t mantissa = E != 0 ? F + (uint64_t(1) << 52) : F;
    const int64_t shift = E != 0 ? E - 1075 : -1074;
    T = base;
    exp = e;
    sign = (bits >> 63) == 0 ? 1 : 0;
    T[0] = static_cast<Word>(mantissa);
    L = 1;
    if (sizeof(Word) == 4 && (mantissa >> 32) != 0) {
        T[1] = static_cast<Word>(mantissa >> 32);
        L = 2;
    }
    if (shift != 0) shift_bits(shift, "BigFloat::mul_uW()");
}

// Returns the number as a fraction of the radix power given by *top_out, so that huge exponents
// don't overflow a double.
template <typename Word>
double BigFloatT<Word>::get_double(int64_t* top_out) const {
    *top_out = top();
    if (L == 0) return 0.0;
    constexpr int wbits = 8 * sizeof(Word);
    double x = static_cast<double>(T[L - 1]) * std::ldexp(1.0, -wbits);
    // Even a top word of 1 leaves 65 significant bits in 2 words of 64 or 3 of 32, more than the
    // 53 of a double; two 32-bit words could leave just 33.
    const uint64_t terms = sizeof(Word) == 8 ? 2 : 3;
    for (uint64_t j = 1; j < terms && j < L; j++)
        x = std::fma(static_cast<double>(T[L - 1 - j]), std::ldexp(1.0, -wbits * static_cast<int>(j + 1)), x);
    return sign == 0 ? -x : x;
}

template struct BigFloatT<uint32_t>;
template struct BigFloatT<uint64_t>;

// ---- 64-bit operations ----

void BigFloat::read_words(const BigFloat& x, uint64_t* out, int64_t pos, uint64_t n) {
    // Copies the words of x at positions pos to pos + n - 1, with zeros where x has none. For
    // x.exp = 2, x.L = 3, pos = 0 and n = 4, lo is 2 and hi is 4, so out is {0, 0, T[0], T[1]}.
    std::fill(out, out + n, uint64_t(0));
    if (x.L == 0) return;
    const int64_t lo = std::max(pos, x.exp);
    const int64_t hi = std::min(pos + static_cast<int64_t>(n), x.top());
    if (lo < hi) std::memcpy(out + (lo - pos), x.T + (lo - x.exp), static_cast<uint64_t>(hi - lo) * 8);
}

// Strips zero words at the top only; low ones stay. Zero gets one fixed form, exp 0 and sign 1.
void BigFloat::normalize() {
    L = nb_words::strip_top_zeros(T, L);
    if (L == 0) {
        exp = 0;
        sign = 1;
    }
}

void BigFloat::check_normalization() const {
    if (L > 0 && T[L - 1] == 0) fatal_error("BigFloat::check_normalization(): Top word is zero.");
}

// Copies a, cut to its top p + 2 words without rounding: a.L = 10 and p = 3 keep 5 words and raise
// exp by 5. The fields of a are read before this object's are set, so a may be this number.
void BigFloat::set_gfp(const BigFloat& a, uint64_t p) {
    if (a.L == 0) {
        set_zero();
        return;
    }
    const uint64_t c = std::min(a.L, p + 2);
    require("BigFloat::set_gfp()", c);
    const int64_t e = a.exp + static_cast<int64_t>(a.L - c);
    const uint8_t s = a.sign;
    std::memmove(base, a.T + (a.L - c), c * 8);
    T = base;
    exp = e;
    L = c;
    sign = s;
}

namespace {

// Word positions low to low + n - 1, on the scale of exp.
struct Window {
    int64_t low;
    uint64_t n;
};

// The window starts at the higher top and has at most p + 1 words. Tops 10 and 8, exponents 0 and
// 3 and p = 4 give low = 5 and n = 5; what lies below is dropped and sends no carry or borrow up.
Window sum_window(const BigFloat& a, const BigFloat& b, uint64_t p) {
    const int64_t top = std::max(a.top(), b.top());
    const int64_t low = std::max(std::min(a.exp, b.exp), top - static_cast<int64_t>(p) - 1);
    return {low, static_cast<uint64_t>(top - low)};
}

// out[0, n) = window words of a minus those of b (or plus when add); returns the final carry/borrow.
// Each block of both operands is read before its result words are written, so out may be an operand's own
// buffer when that operand's words start at or below the window (never above: they would be overwritten
// before they are read).
uint64_t combine_window(uint64_t* out, const BigFloat& a, const BigFloat& b, int64_t low, uint64_t n, bool add) {
    uint64_t wa[kBlock], wb[kBlock];
    uint64_t c = 0;
    for (uint64_t i = 0; i < n; i += kBlock) {
        const uint64_t k = std::min(kBlock, n - i);
        BigFloat::read_words(a, wa, low + static_cast<int64_t>(i), k);
        BigFloat::read_words(b, wb, low + static_cast<int64_t>(i), k);
        c = add ? nb_words::add_n(out + i, wa, wb, k, c) : nb_words::sub_n(out + i, wa, wb, k, c);
    }
    return c;
}

// True when the half-open word ranges don't overlap; touching ends are allowed.
bool apart(const uint64_t* out, uint64_t n, const BigFloat& x) {
    return x.L == 0 || out + n <= x.T || x.T + x.L <= out;
}

// combine_window in runs on several threads when out is apart from both operands' words.
uint64_t combine_window(uint64_t* out, const BigFloat& a, const BigFloat& b, int64_t low, uint64_t n, bool add,
                        uint64_t threads) {
    // Threads need separate ranges because one run could overwrite operand words that another has
    // yet to read; otherwise the upward walk of one thread is used.
    if (threads < 2 || !apart(out, n, a) || !apart(out, n, b)) return combine_window(out, a, b, low, n, add);
    // Each run starts with carry 0, and the second function adds a carry c into words already
    // computed.
    return nb_words_mt::run_chain(
        n, threads, kBlock,
        [&](uint64_t s, uint64_t k) { return combine_window(out + s, a, b, low + static_cast<int64_t>(s), k, add); },
        [&](uint64_t s, uint64_t k, uint64_t c) {
            return add ? nb_words::carry_n(out + s, k, c) : nb_words::borrow_n(out + s, k, c);
        });
}

}  // namespace

// Adds magnitudes and ignores the signs, except that a zero operand turns this into a copy that
// keeps the other's sign. set_add() and set_sub() set the sign afterwards.
void BigFloat::set_uadd(const BigFloat& a, const BigFloat& b, uint64_t p, uint64_t threads) {
    if (a.L == 0) return set_gfp(b, p);
    if (b.L == 0) return set_gfp(a, p);
    const Window w = sum_window(a, b, p);
    require("BigFloat::set_uadd()", w.n + 1);
    const uint64_t carry = combine_window(base, a, b, w.low, w.n, true, threads);
    T = base;
    exp = w.low;
    sign = 1;
    L = w.n;
    // Stored even when it is zero, which is why n + 1 words are required.
    T[L] = carry;
    if (carry != 0) L++;
}

// Needs |a| >= |b| when both are nonzero, because the final borrow is dropped; set_add() and
// set_sub() order the operands with ucmp() first.
void BigFloat::set_usub(const BigFloat& a, const BigFloat& b, uint64_t p, uint64_t threads) {
    if (b.L == 0) return set_gfp(a, p);
    if (a.L == 0) {
        set_gfp(b, p);
        negate();
        return;
    }
    const Window w = sum_window(a, b, p);
    require("BigFloat::set_usub()", w.n);
    combine_window(base, a, b, w.low, w.n, false, threads);
    T = base;
    exp = w.low;
    sign = 1;
    L = w.n;
    normalize();
}

void BigFloat::set_add(const BigFloat& a, const BigFloat& b, uint64_t p, uint64_t threads) {
    // Read before anything is written, since this number may be one of the operands.
    const uint8_t sa = a.sign, sb = b.sign;
    if (sa == sb) {
        set_uadd(a, b, p, threads);
        sign = sa;
        return;
    }
    // With opposite signs the smaller magnitude is taken from the larger, whose sign the result
    // gets.
    const int c = ucmp(a, b);
    if (c > 0) {
        set_usub(a, b, p, threads);
        sign = sa;
    } else if (c < 0) {
        set_usub(b, a, p, threads);
        sign = sb;
    } else {
        L = 0;
    }
    // Operands that differ only below the window cancel to zero, which is never negative.
    if (L == 0) sign = 1;
}

void BigFloat::set_sub(const BigFloat& a, const BigFloat& b, uint64_t p, uint64_t threads) {
    const uint8_t sa = a.sign, sb = b.sign;
    if (sa != sb) {
        set_uadd(a, b, p, threads);
        // a - b with opposite signs adds the magnitudes under the sign of a.
        sign = sa;
        return;
    }
    const int c = ucmp(a, b);
    if (c > 0) {
        set_usub(a, b, p, threads);
        sign = sa;
    } else if (c < 0) {
        set_usub(b, a, p, threads);
        // The operands were swapped, so the sign flips: 3 - 5 is computed as 5 - 3 and becomes -2.
        sign = sa ^ 1;
    } else {
        L = 0;
    }
    if (L == 0) sign = 1;
}

// Subtracts only the n + 1 words just below pos; for pos = 0 and n = 3 these are positions -4 to
// -1. The borrow out of the top is dropped, so a negative difference stays in two's complement,
// the form negate_twos() takes.
void BigFloat::set_rsub(const BigFloat& a, const BigFloat& b, int64_t pos, uint64_t n, uint8_t s) {
    require("BigFloat::set_rsub()", n + 1);
    const int64_t low = pos - static_cast<int64_t>(n + 1);
    combine_window(base, a, b, low, n + 1, false);
    T = base;
    L = n + 1;
    exp = low;
    sign = s;
    normalize();
}

void BigFloat::set_sqr(const MulParams& params, const BigFloat& a, uint64_t p) {
    if (a.L == 0) {
        set_zero();
        return;
    }
    const uint64_t d = 2 * a.L;
    // For a.L = 10 and p = 8, d is 20, c is 10 and s is 10: the low 10 words are left out and exp
    // rises by 10.
    const uint64_t c = std::min(d, p + 2);
    require("BigFloat::set_sqr()", c);
    const uint64_t s = d - c;
    const int64_t e = static_cast<int64_t>(s) + 2 * a.exp;
    // The schoolbook kernel writes the whole product, so it fits only if nothing is cut off.
    if (c == d && d <= kSchoolbookWords)
        Mul1_c64i(base, a.T, a.L, a.T, a.L);
    else
        conv_sqr_window_c64i(params.tables, base, s, d, a.T, a.L, params.scratch, params.threads);
    T = base;
    sign = 1;
    exp = e;
    // With a nonzero top word in a, at most one top word of the square is zero.
    L = T[c - 1] == 0 ? c - 1 : c;
}

void BigFloat::set_mul(const MulParams& params, const BigFloat& a, const BigFloat& b, uint64_t p) {
    if (a.L == 0 || b.L == 0) {
        set_zero();
        return;
    }
    const uint64_t d = a.L + b.L;
    const uint64_t c = std::min(d, p + 2);
    require("BigFloat::set_mul()", c);
    const uint64_t s = d - c;
    // Taken before exp is overwritten, as is the sign below, so that a or b may share this
    // object's fields.
    const int64_t e = static_cast<int64_t>(s) + a.exp + b.exp;
    const uint8_t sg = a.sign == b.sign ? 1 : 0;
    if (c == d && d <= kSchoolbookWords)
        Mul1_c64i(base, a.T, a.L, b.T, b.L);
    else
        conv_mul_window_c64i(params.tables, base, s, d, a.T, a.L, b.T, b.L, params.scratch, params.threads);
    T = base;
    sign = sg;
    exp = e;
    L = T[c - 1] == 0 ? c - 1 : c;
}

// The length, exponent and sign of a are saved first, so a may be this number; a.L + 1 words leave
// room for the carry.
void BigFloat::set_mul_uW(const BigFloat& a, uint64_t w) {
    if (a.L == 0 || w == 0) {
        set_zero();
        return;
    }
    require("BigFloat::set_mul_uW()", a.L + 1);
    const uint64_t n = a.L;
    const int64_t e = a.exp;
    const uint8_t s = a.sign;
    const uint64_t carry = nb_words::mul_1(base, a.T, n, w);
    T = base;
    L = n;
    exp = e;
    sign = s;
    if (carry != 0) T[L++] = carry;
}

// Adds w to the magnitude at word position pos, whatever the sign. pos may equal top(), where w
// becomes the new top word; a gap above that, a position below exp or a zero number throws.
void BigFloat::add_ip(uint64_t w, int64_t pos) {
    if (L == 0 || pos < exp || pos > top()) {
        nm_exception cause;
        cause.code = 0;
        cause.message = "BigFloat::add_ip(): Magnitude is out of range.";
        throw nm_error(cause, nullptr);
    }
    require("BigFloat::add_ip()", static_cast<uint64_t>(T - base) + L + 1);
    // The carry may run into this word: {2^64 - 1} plus 1 at its lowest position gives {0, 1} and
    // L = 2.
    T[L] = 0;
    const uint64_t i = static_cast<uint64_t>(pos - exp);
    nb_words::carry_n(T + i, L + 1 - i, w);
    if (T[L] != 0) L++;
}

// Compares magnitudes, returning 1, 0 or -1. Deciding by top() is right only if the top words are
// nonzero.
int BigFloat::ucmp(const BigFloat& a, const BigFloat& b) {
    if (a.L == 0) return b.L == 0 ? 0 : -1;
    if (b.L == 0) return 1;
    if (a.top() != b.top()) return a.top() > b.top() ? 1 : -1;
    uint64_t i = a.L, j = b.L;
    while (i > 0 && j > 0) {
        const uint64_t x = a.T[--i], y = b.T[--j];
        if (x != y) return x > y ? 1 : -1;
    }
    // Words left over count only if nonzero: {0, 5} with exp 0 equals {5} with exp 1.
    while (i > 0)
        if (a.T[--i] != 0) return 1;
    while (j > 0)
        if (b.T[--j] != 0) return -1;
    return 0;
}

// ---- Helpers of the Newton iterations ----

void strip_l1s(BigFloat& a) {
    while (a.L > 0 && a.T[a.L - 1] == ~uint64_t(0)) a.L--;
    a.normalize();
}

// Has no length limit: the caller must make sure that some word is not all ones, or the carry runs
// past the end.
void increment_words(uint64_t* words) {
    for (uint64_t i = 0;; i++)
        if (++words[i] != 0) return;
}

// Turns a negative two's complement number into its magnitude by inverting and adding 1. All-ones
// words at the top only extend the sign and go first: {5, 2^64 - 1} becomes {5} and then {2^64 -
// 5}.
void BigFloat::negate_twos(BigFloat& a) {
    strip_l1s(a);
    if (a.L == 0) return;
    for (uint64_t i = 0; i < a.L; i++) a.T[i] = ~a.T[i];
    nb_words::carry_n(a.T, a.L, uint64_t(1));
    a.normalize();
}

// Keeps only the words at positions below pos: with exp = 2, L = 5 and pos = 4, two words remain.
// A pos at or above top() changes nothing.
void BigFloat::keep_below(BigFloat& a, int64_t pos) {
    if (a.L == 0) return;
    if (pos <= a.exp) {
        a.L = 0;
        a.exp = 0;
        a.sign = 1;
    } else if (pos < a.top()) {
        a.L = static_cast<uint64_t>(pos - a.exp);
        // The cut may expose zero words at the new top.
        a.normalize();
    }
}
