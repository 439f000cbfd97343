#pragma once
// ExactFloat: exact floating number of the binary-splitting merges; never truncated.
//
// Word i weighs W^(exp + i); the low words may lie below the unit (negative exp). `hash` is the residue
// modulo 2^61-1 of the words times W^exp, and every operation derives it from its operands' hashes.
// T moves above base only in whole groups of the build's alignment unit (drop_low_zero_words), so an
// aligned buffer keeps T aligned.

#include <cstdint>

#include "bignum/basic_int.h"

struct MulParams;
struct ExactFloatTransform;

template <typename Word>
struct ExactFloatT {
    Word* T = nullptr;     // lowest stored word
    uint64_t L = 0;        // stored words
    int64_t exp = 0;       // word exponent of T[0]
    uint64_t hash = 0;     // residue of the value mod 2^61-1
    Word* base = nullptr;  // start of the bound buffer
    uint64_t AL = 0;       // buffer length in words

    ExactFloatT() = default;
    ExactFloatT(const ExactFloatT&) = default;
    ExactFloatT& operator=(const ExactFloatT&) = default;
    ExactFloatT(ExactFloatT&& o) noexcept
        : T(o.T), L(o.L), exp(o.exp), hash(o.hash), base(o.base), AL(o.AL) {
        o.T = nullptr;
        o.base = nullptr;
    }
    ExactFloatT& operator=(ExactFloatT&&) = default;

    static ExactFloatT view_of(const BasicIntRT<Word>& x) {
        ExactFloatT v;
        v.T = v.base = x.words;
        v.L = x.L;
        v.hash = x.hash;
        v.AL = x.AL;
        return v;
    }

    void bind(Word* buffer, uint64_t n) { base = T = buffer; AL = n; }
    void bind(Word* const* holder, uint64_t n) { bind(*holder, n); }
    void bind_at(Word* const* holder, uint64_t k, uint64_t n) { bind(*holder + k, n); }
    void bind_after(const ExactFloatT& other, uint64_t k) {
        base = T = other.T + k;
        AL = other.AL - static_cast<uint64_t>(other.T - other.base) - k;
    }
    void set_AL(uint64_t n) { AL = n; }
    void require(const char* name, uint64_t n) const;

    int64_t top() const { return exp + static_cast<int64_t>(L); }
    static uint64_t max_L(uint64_t a, uint64_t b) { return a > b ? a : b; }

    uint64_t compute_hash() const {
        return m61_mul(nb_m61::hash_words(T, L), nb_m61::word_power<Word>(exp));
    }
    void rehash() { hash = compute_hash(); }
    uint64_t check_hash() const { return m61_sub(hash, compute_hash()); }
    void set_length(uint64_t n, int64_t e) { L = n; exp = e; rehash(); }
    void set_length_strip(uint64_t n, int64_t e) {
        L = nb_words::strip_top_zeros(T, n);
        exp = e;
        rehash();
    }
    void set_uW(Word w) { set_uW_exp(w, 0); }
    void set_uW_exp(Word w, int64_t e) {
        T = base;
        T[0] = w;
        L = 1;
        exp = e;
        hash = m61_mul(nb_m61::reduce(w), nb_m61::word_power<Word>(e));
    }
    void set_u64(uint64_t v);
    void set_raw(uint64_t n, int64_t e, uint64_t h) {
        L = nb_words::strip_top_zeros(T, n);
        exp = e;
        hash = h;
    }
    // The caller passes pk = W^k mod 2^61-1.
    void shift_exp(int64_t k, uint64_t pk) { exp += k; hash = m61_mul(hash, pk); }

    void set_add(const ExactFloatT& a, const ExactFloatT& b);
    void set_sub(const ExactFloatT& a, const ExactFloatT& b);
    void set_mul(const MulParams& params, const ExactFloatT& a, const ExactFloatT& b);
    void mp2(int64_t bits);
    void set_bui(const BasicIntT<Word>& x);
    void set_efp(const ExactFloatT& x);
    void drop_low_zero_words();

    // Products of forward-transformed operands (64-bit words; see transform_helper.h).
    void set_inverse_fmul(void* area, ExactFloatTransform& A, const ExactFloatTransform& B);
    void set_inverse_fsqr(void* area, ExactFloatTransform& A);
};

template <typename Word>
struct ExactFloatRT : ExactFloatT<Word> {
    // In place, b lying inside this number's positions with a free word above the top; long 64-bit
    // numbers on up to `threads` threads.
    ExactFloatRT& add(const ExactFloatT<Word>& b, uint64_t threads);
    ExactFloatRT& sub(const ExactFloatT<Word>& b, uint64_t threads);
    ExactFloatRT& operator+=(const ExactFloatT<Word>& b) { return add(b, 1); }
    ExactFloatRT& operator-=(const ExactFloatT<Word>& b) { return sub(b, 1); }
    // The product starting at position pos when pos lies below it, so it can be added in place.
    void set_inverse_fmul(void* area, ExactFloatTransform& A, const ExactFloatTransform& B, int64_t pos);
    using ExactFloatT<Word>::set_inverse_fmul;

private:
    void check_inside(const ExactFloatT<Word>& b) const;
};

// Owns its array (new[]); a new result moved in frees the old array.
template <typename Word>
struct ExactFloatOT : ExactFloatRT<Word> {
    Word* owned = nullptr;

    ExactFloatOT() = default;
    ExactFloatOT(const ExactFloatOT&) = delete;
    ExactFloatOT& operator=(const ExactFloatOT&) = delete;
    ExactFloatOT(ExactFloatOT&& o) noexcept { take(o); }
    ExactFloatOT& operator=(ExactFloatOT&& o) noexcept {
        if (this != &o) {
            delete[] owned;
            take(o);
        }
        return *this;
    }
    ~ExactFloatOT() { delete[] owned; }

    // A fresh owned buffer of n words (the number becomes empty).
    void allocate(uint64_t n) {
        delete[] owned;
        owned = new Word[n];
        this->bind(owned, n);
        this->L = 0;
    }
    void add(const ExactFloatT<Word>& b);
    void sub(const ExactFloatT<Word>& b);

private:
    void take(ExactFloatOT& o) {
        static_cast<ExactFloatT<Word>&>(*this) = static_cast<const ExactFloatT<Word>&>(o);
        owned = o.owned;
        o.owned = nullptr;
    }
};

using ExactFloat = ExactFloatT<uint64_t>;
using ExactFloatR = ExactFloatRT<uint64_t>;
using ExactFloatO = ExactFloatOT<uint64_t>;
using ExactFloat32 = ExactFloatT<uint32_t>;
using ExactFloatR32 = ExactFloatRT<uint32_t>;
using ExactFloatO32 = ExactFloatOT<uint32_t>;

template <>
void ExactFloatT<uint64_t>::set_inverse_fmul(void* area, ExactFloatTransform& A, const ExactFloatTransform& B);
template <>
void ExactFloatT<uint64_t>::set_inverse_fsqr(void* area, ExactFloatTransform& A);
template <>
void ExactFloatRT<uint64_t>::set_inverse_fmul(void* area, ExactFloatTransform& A, const ExactFloatTransform& B,
                                              int64_t pos);
