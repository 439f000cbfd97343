/*
 * Adds, subtracts, multiplies, shifts and copies numbers held as a word array with a word
 * exponent. The set_ functions go back to the base of a buffer the caller has bound; those with
 * number operands check the room through require before they write the words and settle L. The
 * hash is derived from the inputs and not from the words just written, so check_hash can compare
 * the two. The in-place forms need b to lie within the number, while the owning type builds its
 * result in a fresh array and moves it in.
 */
#include "bignum/exact_float.h"

#include <algorithm>
#include <cstring>

#include "bignum/convolution.h"
#include "bignum/mul1.h"
#include "bignum/parallel_words.h"
#include "bignum/value_errors.h"
#include "runtime/build_values.h"
#include "runtime/exception.h"

using nb_value_errors::raise_negative;
using nb_value_errors::raise_zero;

namespace {

// Products kept whole with at most this many words use the schoolbook kernel.
constexpr uint64_t kSchoolbookWords = 19;

// The cutoff applies to la + lb: 10 by 9 words goes to Mul1, 10 by 10 to the convolution. Only the
// convolution uses the tables, scratch and threads of m.
void multiply(const MulParams& m, uint64_t* out, const uint64_t* a, uint64_t la, const uint64_t* b, uint64_t lb) {
    if (la + lb > kSchoolbookWords)
        conv_mul_c64i(m.tables, out, a, la, b, lb, m.scratch, m.threads);
    else
        Mul1_c64i(out, a, la, b, lb);
}
void multiply(const MulParams& m, uint32_t* out, const uint32_t* a, uint64_t la, const uint32_t* b, uint64_t lb) {
    if (la + lb > kSchoolbookWords)
        conv_mul_c32i(m.tables, out, a, la, b, lb, m.scratch, m.threads);
    else
        Mul1_c32i(out, a, la, b, lb);
}


template <typename Word>
void copy_words(Word* dst, const Word* src, uint64_t n) {
    if (n != 0) std::memmove(dst, src, n * sizeof(Word));
}

// 2^k mod 2^61-1 for 0 <= k < 64.
uint64_t pow2_residue(unsigned k) { return m61_reduce(static_cast<unsigned __int128>(1) << k); }

}  // namespace

template <typename Word>
void ExactFloatT<Word>::require(const char* name, uint64_t n) const {
    // AL counts from base, not from T, so a caller whose T has moved up has to add that distance
    // itself, as mp2 does.
    if (AL < n) raise_buffer_too_small(name, AL, n);
}

template <typename Word>
void ExactFloatT<Word>::set_u64(uint64_t v) {
    T = base;
    exp = 0;
    hash = m61_reduce(v);
    T[0] = static_cast<Word>(v);
    L = 1;
    if (sizeof(Word) == 4 && (v >> 32) != 0) {
        T[1] = static_cast<Word>(v >> 32);
        L = 2;
    }
}

// A is the operand with the higher top, so only a carry can extend the result beyond it; B either
// starts below A or lies wholly inside it. The destination must be a different object from a and
// b, because exp and L are overwritten while the operands' fields are still needed.
template <typename Word>
void ExactFloatT<Word>::set_add(const ExactFloatT& a, const ExactFloatT& b) {
    const bool a_high = a.top() >= b.top();
    const ExactFloatT& A = a_high ? a : b;
    const ExactFloatT& B = a_high ? b : a;
    T = base;
    hash = m61_add(A.hash, B.hash);
    Word carry = 0;
    if (B.exp < A.exp) {
        exp = B.exp;
        L = static_cast<uint64_t>(A.top() - B.exp);
        require("ExactFloat::set_add()", L + 1);
        const uint64_t a_off = static_cast<uint64_t>(A.exp - B.exp);  // A's words start here
        if (B.top() <= A.exp) {
            copy_words(T, B.T, B.L);
            std::fill(T + B.L, T + a_off, Word(0));
            copy_words(T + a_off, A.T, A.L);
        } else {
            // With B at exponent 0 and 4 words, and A at exponent 2 and 3 words, a_off and overlap
            // are both 2: words 0 and 1 come from B, 2 and 3 are sums, and 4 is A's last word,
            // which the carry may still change.
            const uint64_t overlap = B.L - a_off;
            copy_words(T, B.T, a_off);
            carry = nb_words::add_n(T + a_off, A.T, B.T + a_off, overlap, Word(0));
            copy_words(T + B.L, A.T + overlap, A.L - overlap);
        }
        T[L] = 0;
        nb_words::carry_n(T + std::min(B.L, L), L + 1 - std::min(B.L, L), carry);
    } else {
        exp = A.exp;
        L = A.L;
        require("ExactFloat::set_add()", L + 1);
        const uint64_t b_off = static_cast<uint64_t>(B.exp - A.exp);
        copy_words(T, A.T, b_off);
        carry = nb_words::add_n(T + b_off, A.T + b_off, B.T, B.L, Word(0));
        copy_words(T + b_off + B.L, A.T + b_off + B.L, L - b_off - B.L);
        T[L] = 0;
        nb_words::carry_n(T + b_off + B.L, L + 1 - b_off - B.L, carry);
    }
    if (T[L] != 0) L++;
}

template <typename Word>
void ExactFloatT<Word>::set_sub(const ExactFloatT& a, const ExactFloatT& b) {
    static const char* const where = "ExactFloat::set_sub()";
    if (a.top() < b.top()) raise_negative(where);
    T = base;
    hash = m61_sub(a.hash, b.hash);
    Word borrow = 0;
    uint64_t done = 0;  // words below this index hold their final value, except for the borrow
    if (b.exp >= a.exp) {
        exp = a.exp;
        L = a.L;
        require(where, L + 1);
        const uint64_t b_off = static_cast<uint64_t>(b.exp - a.exp);
        copy_words(T, a.T, b_off);
        borrow = nb_words::sub_n(T + b_off, a.T + b_off, b.T, b.L, Word(0));
        done = b_off + b.L;
        copy_words(T + done, a.T + done, L - done);
    } else {
        exp = b.exp;
        L = static_cast<uint64_t>(a.top() - b.exp);
        require(where, L + 1);
        const uint64_t a_off = static_cast<uint64_t>(a.exp - b.exp);
        std::fill(T, T + a_off, Word(0));
        copy_words(T + a_off, a.T, a.L);
        borrow = nb_words::sub_n(T, T, b.T, b.L, Word(0));
        done = b.L;
    }
    T[L] = 1;  // guard: a borrow out of the top clears it
    nb_words::borrow_n(T + done, L + 1 - done, borrow);
    // For one-word values, 5 - 7 borrows, turns the guard into 0 and is reported as negative; 7 -
    // 7 keeps the guard at 1 but has no words left after stripping and is reported as zero.
    if (T[L] == 0) raise_negative(where);
    L = nb_words::strip_top_zeros(T, L);
    if (L == 0) raise_zero(where);
}

template <typename Word>
void ExactFloatT<Word>::set_mul(const MulParams& params, const ExactFloatT& a, const ExactFloatT& b) {
    T = base;
    const uint64_t n = a.L + b.L;
    require("ExactFloat::set_mul()", n);
    multiply(params, T, a.T, a.L, b.T, b.L);
    exp = a.exp + b.exp;
    // Operands with nonzero top words give n or n - 1 words, so one test is enough: 3 * 5 leaves
    // T[1] = 0, hence L = 1. Testing n first avoids reading T[-1].
    L = (n > 0 && T[n - 1] == 0) ? n - 1 : n;
    hash = m61_mul(a.hash, b.hash);
}

// Splits bits by floor division into q whole words and a left shift k below wbits, so a negative
// shift loses no low bits. With 64-bit words, bits = -3 gives k = 61 and q = -1, and 2^61 * 2^-64
// is 2^-3.
template <typename Word>
void ExactFloatT<Word>::mp2(int64_t bits) {
    constexpr int64_t wbits = 8 * sizeof(Word);
    const unsigned k = static_cast<unsigned>(((bits % wbits) + wbits) % wbits);
    const int64_t q = (bits - static_cast<int64_t>(k)) / wbits;
    if (k != 0) {
        require("ExactFloat::mp2()", static_cast<uint64_t>(T - base) + L + 1);
        Word carry = 0;
        for (uint64_t i = 0; i < L; i++) {
            const Word w = T[i];
            T[i] = static_cast<Word>(w << k) | carry;
            carry = static_cast<Word>(w >> (wbits - k));
        }
        T[L] = carry;
        if (carry != 0) L++;
        hash = m61_mul(hash, pow2_residue(k));
    }
    exp += q;
    hash = m61_mul(hash, nb_m61::word_power<Word>(q));
}

template <typename Word>
void ExactFloatT<Word>::set_bui(const BasicIntT<Word>& x) {
    T = base;
    require("ExactFloat::set_bui()", x.L);
    copy_words(T, x.words, x.L);
    L = x.L;
    exp = 0;
    hash = x.hash;
}

template <typename Word>
void ExactFloatT<Word>::set_efp(const ExactFloatT& x) {
    T = base;
    require("ExactFloat::set_efp", x.L);
    copy_words(T, x.T, x.L);
    L = x.L;
    exp = x.exp;
    hash = x.hash;
}

template <typename Word>
void ExactFloatT<Word>::drop_low_zero_words() {
    if (L == 0) return;
    uint64_t i = 0;
    while (i < L && T[i] == 0) i++;
    if (i == L) return;
    // With an alignment of 64 bytes and 8-byte words a group is 8: 13 low zero words move T and
    // exp up by 8, and 5 zero words remain. The value does not change, so hash is left alone.
    const uint64_t group = nb::this_build().alignment / sizeof(Word);
    i -= i % group;
    T += i;
    L -= i;
    exp += static_cast<int64_t>(i);
}

template <typename Word>
void ExactFloatRT<Word>::check_inside(const ExactFloatT<Word>& b) const {
    const bool inside = this->L >= b.L && b.exp >= this->exp && b.top() <= this->top() &&
                        this->T + this->L < this->base + this->AL;
    if (!inside) fatal_invalid_parameters();
}

namespace {

// out[0, n) +/- b[0, n) in place; the carry or borrow out. 64-bit words on up to `threads` threads.
template <typename Word>
Word add_or_sub(Word* out, const Word* b, uint64_t n, uint64_t threads, bool subtract) {
    if constexpr (sizeof(Word) == 8)
        return subtract ? nb_words_mt::sub_n(out, out, b, n, threads) : nb_words_mt::add_n(out, out, b, n, threads);
    else
        return subtract ? nb_words::sub_n(out, out, b, n, Word(0)) : nb_words::add_n(out, out, b, n, Word(0));
}

}  // namespace

template <typename Word>
ExactFloatRT<Word>& ExactFloatRT<Word>::add(const ExactFloatT<Word>& b, uint64_t threads) {
    check_inside(b);
    Word* w = this->T;
    const uint64_t off = static_cast<uint64_t>(b.exp - this->exp);
    // An earlier subtraction may have left its guard value 1 in this word, so it is cleared before
    // a carry can arrive.
    w[this->L] = 0;
    const Word c = add_or_sub(w + off, b.T, b.L, threads, false);
    nb_words::carry_n(w + off + b.L, this->L + 1 - off - b.L, c);
    if (w[this->L] != 0) this->L++;
    this->hash = m61_add(this->hash, b.hash);
    return *this;
}

// Works directly on the number's words: when it raises, they have already been overwritten while
// hash still holds the old residue.
template <typename Word>
ExactFloatRT<Word>& ExactFloatRT<Word>::sub(const ExactFloatT<Word>& b, uint64_t threads) {
    static const char* const where = "ExactFloatR::operator-=()";
    check_inside(b);
    Word* w = this->T;
    const uint64_t off = static_cast<uint64_t>(b.exp - this->exp);
    w[this->L] = 1;  // guard
    const Word br = add_or_sub(w + off, b.T, b.L, threads, true);
    nb_words::borrow_n(w + off + b.L, this->L + 1 - off - b.L, br);
    if (w[this->L] == 0) raise_negative(where);
    this->L = nb_words::strip_top_zeros(w, this->L);
    if (this->L == 0) raise_zero(where);
    this->hash = m61_sub(this->hash, b.hash);
    return *this;
}

// set_add requires hi - lo + 1 words, and the allocation has one more: exponents 0 and -2 with 4
// and 3 words give 4 + 2 + 2 = 8. The old array is freed only by the move, after b has been read,
// so b may view this number's own words.
template <typename Word>
void ExactFloatOT<Word>::add(const ExactFloatT<Word>& b) {
    const int64_t hi = std::max(this->top(), b.top());
    const int64_t lo = std::min(this->exp, b.exp);
    ExactFloatOT r;
    r.allocate(static_cast<uint64_t>(hi - lo) + 2);
    r.set_add(*this, b);
    *this = std::move(r);
}

// Once the first test has passed, b does not reach above this number's top, so that top bounds the
// result. The number is replaced only after set_sub returns.
template <typename Word>
void ExactFloatOT<Word>::sub(const ExactFloatT<Word>& b) {
    if (this->top() < b.top()) raise_negative("ExactFloatO::sub()");
    const int64_t lo = std::min(this->exp, b.exp);
    ExactFloatOT r;
    r.allocate(static_cast<uint64_t>(this->top() - lo) + 2);
    r.set_sub(*this, b);
    *this = std::move(r);
}

template struct ExactFloatT<uint32_t>;
template struct ExactFloatT<uint64_t>;
template struct ExactFloatRT<uint32_t>;
template struct ExactFloatRT<uint64_t>;
template struct ExactFloatOT<uint32_t>;
template struct ExactFloatOT<uint64_t>;
