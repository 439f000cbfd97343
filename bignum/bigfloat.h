#pragma once
// BigFloat: truncated floating big number bound to a buffer its caller owns.
//
// Word i of a number stands at absolute position exp + i and weighs W^(exp + i) (W = 2^64, or 2^32 in
// the 32-bit instance). A result computed to precision p keeps its top p + 2 words: results are
// truncated, never rounded. Every operation that may grow the number checks the buffer first and
// raises nmp::BufferTooSmallException with its own name, the buffer length and the length needed.

#include <cstdint>

#include "bignum/basic_int.h"
#include "bignum/exact_float.h"

struct MulParams;
class SwapFloat;
struct BigFloatTransform;

template <typename Word>
struct BigFloatT {
    Word* T = nullptr;     // lowest stored word
    uint64_t L = 0;        // stored words
    int64_t exp = 0;       // word exponent of T[0]
    uint8_t sign = 1;      // 1 non-negative, 0 negative
    Word* base = nullptr;  // start of the bound buffer
    uint64_t AL = 0;       // length of the bound buffer in words

    BigFloatT() = default;
    BigFloatT(const BigFloatT&) = default;
    BigFloatT& operator=(const BigFloatT&) = default;
    BigFloatT(BigFloatT&& o) noexcept : T(o.T), L(o.L), exp(o.exp), sign(o.sign), base(o.base), AL(o.AL) {
        o.T = nullptr;
        o.base = nullptr;
    }
    BigFloatT& operator=(BigFloatT&&) = default;

    // Views of the exact types share their words; the sign is always non-negative.
    static BigFloatT view_of(const BasicIntT<Word>& x, uint64_t capacity) {
        BigFloatT v;
        v.T = v.base = x.words;
        v.L = x.L;
        v.AL = capacity;
        return v;
    }
    static BigFloatT view_of(const ExactFloatT<Word>& x) {
        BigFloatT v;
        v.T = x.T;
        v.L = x.L;
        v.exp = x.exp;
        v.base = x.base;
        v.AL = x.AL;
        return v;
    }

    void bind(Word* buffer, uint64_t n) { base = T = buffer; AL = n; }
    void bind(Word* const* holder, uint64_t n) { bind(*holder, n); }
    void bind_at(Word* const* holder, uint64_t k, uint64_t n) { bind(*holder + k, n); }
    void bind_after(const BigFloatT& other, uint64_t k) {
        base = T = other.T + k;
        AL = other.AL - static_cast<uint64_t>(other.T - other.base) - k;
    }
    void bind_full(Word* buffer, uint64_t n, int64_t e) {
        base = T = buffer;
        AL = L = n;
        exp = e;
        sign = 1;
    }
    void set_AL(uint64_t n) { AL = n; }

    void set_zero() { L = 0; sign = 1; }
    void set_uW(Word w) {
        T = base;
        T[0] = w;
        exp = 0;
        sign = 1;
        L = w != 0 ? 1 : 0;
    }
    void set_u64(uint64_t v);
    void set_bui(const BasicIntT<Word>& x);
    void set_efp(const ExactFloatT<Word>& x);

    int64_t top() const { return exp + static_cast<int64_t>(L); }
    int signum() const { return sign == 0 ? -1 : (L > 0 ? 1 : 0); }
    bool is_zero() const { return L == 0; }
    void negate() { if (L != 0) sign ^= 1; }
    Word word_at(int64_t pos) const {
        return (pos >= exp && pos < top()) ? T[pos - exp] : Word(0);
    }
    void require(const char* name, uint64_t n) const;

    // x * 2^(bits(Word) * e) for a finite double x.
    void set_double(int64_t e, double x);
    // The top words as a signed fraction of magnitude in [0, 1]; *top_out = exp + L.
    double get_double(int64_t* top_out) const;

protected:
    // In place: this * w, carry word appended. name is the capacity message.
    void scale_uW(Word w, const char* name);
    void shift_bits(int64_t bits, const char* name);
};

using BigFloat32 = BigFloatT<uint32_t>;

struct BigFloat : BigFloatT<uint64_t> {
    BigFloat() = default;
    BigFloat(const BigFloatT<uint64_t>& v) : BigFloatT<uint64_t>(v) {}

    void set_gfp(const BigFloat& a, uint64_t p);
    // Sums kept to p words; long ones on up to `threads` threads when this number's buffer lies apart
    // from a's and b's words.
    void set_uadd(const BigFloat& a, const BigFloat& b, uint64_t p, uint64_t threads = 1);
    void set_usub(const BigFloat& a, const BigFloat& b, uint64_t p, uint64_t threads = 1);
    void set_add(const BigFloat& a, const BigFloat& b, uint64_t p, uint64_t threads = 1);
    void set_sub(const BigFloat& a, const BigFloat& b, uint64_t p, uint64_t threads = 1);
    void set_rsub(const BigFloat& a, const BigFloat& b, int64_t pos, uint64_t n, uint8_t s);
    void set_sqr(const MulParams& params, const BigFloat& a, uint64_t p);
    void set_mul(const MulParams& params, const BigFloat& a, const BigFloat& b, uint64_t p);
    void set_mul_uW(const BigFloat& a, uint64_t w);
    void mul_uW(uint64_t w) { scale_uW(w, "BigFloat::mul_uW()"); }
    void mp2(int64_t bits) { shift_bits(bits, "BigFloat::mul_uW()"); }
    void add_ip(uint64_t w, int64_t pos);
    void normalize();
    void check_normalization() const;

    static int ucmp(const BigFloat& a, const BigFloat& b);
    static void read_words(const BigFloat& x, uint64_t* out, int64_t pos, uint64_t n);

    // The words of A x B (A^2) below position end, at most p+2 of them (transform_helper.cpp).
    void set_inverse_fmul(void* area, BigFloatTransform& A, const BigFloatTransform& B, int64_t end, uint64_t p);
    void set_inverse_fsqr(void* area, BigFloatTransform& A, int64_t end, uint64_t p);

    // Used by the Newton iterations.
    static void negate_twos(BigFloat& a);
    static void keep_below(BigFloat& a, int64_t pos);
};

// A BigFloat bound to a caller-sized buffer, into which the swap-mode iterations load the top words of a
// swap-resident number when the work buffer holds the whole computation.
struct BigFloatR : BigFloat {
    // The top min(s.L, p+2) words of s, read into the buffer's start (bigfloat_swap.cpp).
    void set_GFPs(const SwapFloat& s, uint64_t p);
};

// Drops top words equal to all ones while any remain, then normalises.
void strip_l1s(BigFloat& a);
// Adds 1 at words[0], carrying upward until a word does not wrap.
void increment_words(uint64_t* words);
