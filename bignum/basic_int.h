#pragma once
// BasicInt: exact unsigned integer of the binary-splitting leaves.
//
// Every number carries `hash`, its value modulo 2^61-1. Operations derive the result's residue from
// their operands' residues, never from the result's words, so a fault in the word arithmetic shows
// as a mismatch when the series later recomputes the residue from the words (check_hash).

#include <cstdint>
#include <utility>

#include "runtime/hash.h"

// Word-size dependent residue helpers of the exact types.
namespace nb_m61 {
inline uint64_t hash_words(const uint64_t* w, uint64_t n) {
    uint64_t h;
    m61_hash_u64(&h, w, n, 0);
    return h;
}
inline uint64_t hash_words(const uint32_t* w, uint64_t n) {
    uint64_t h;
    m61_hash_u32(&h, w, n, 0);
    return h;
}
// W^e mod 2^61-1 for the word radix W of Word.
template <typename Word>
inline uint64_t word_power(int64_t e) {
    return sizeof(Word) == 8 ? m61_word_power(e) : m61_word_power32(e);
}
inline uint64_t reduce(uint64_t v) { return m61_reduce(v); }
}  // namespace nb_m61

// Carry chains shared by the number types. Each returns the carry or borrow out of its words.
namespace nb_words {
template <typename Word>
inline Word add_n(Word* out, const Word* a, const Word* b, uint64_t n, Word carry) {
    for (uint64_t i = 0; i < n; i++) {
        const Word s = a[i] + carry;
        const Word c1 = s < carry;
        out[i] = s + b[i];
        carry = c1 | (out[i] < s);
    }
    return carry;
}
template <typename Word>
inline Word sub_n(Word* out, const Word* a, const Word* b, uint64_t n, Word borrow) {
    for (uint64_t i = 0; i < n; i++) {
        const Word d = a[i] - b[i];
        const Word b1 = a[i] < b[i];
        out[i] = d - borrow;
        borrow = b1 | (d < borrow);
    }
    return borrow;
}
// Adds carry into words[0..n) upward; returns what leaves the top.
template <typename Word>
inline Word carry_n(Word* w, uint64_t n, Word carry) {
    for (uint64_t i = 0; i < n && carry != 0; i++) {
        w[i] += carry;
        carry = w[i] < carry;
    }
    return carry;
}
template <typename Word>
inline Word borrow_n(Word* w, uint64_t n, Word borrow) {
    for (uint64_t i = 0; i < n && borrow != 0; i++) {
        const Word old = w[i];
        w[i] = old - borrow;
        borrow = old < borrow;
    }
    return borrow;
}
// out[0..n) = in[0..n) * w (out may be in); returns the carry word.
inline uint64_t mul_1(uint64_t* out, const uint64_t* in, uint64_t n, uint64_t w) {
    uint64_t carry = 0;
    for (uint64_t i = 0; i < n; i++) {
        const unsigned __int128 t = static_cast<unsigned __int128>(in[i]) * w + carry;
        out[i] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
    return carry;
}
template <typename Word>
inline uint64_t strip_top_zeros(const Word* w, uint64_t n) {
    while (n > 0 && w[n - 1] == 0) n--;
    return n;
}
}  // namespace nb_words

template <typename Word>
struct BasicIntT {
    Word* words = nullptr;  // lowest word
    uint64_t L = 0;         // word count
    uint64_t hash = 0;      // value mod 2^61-1

    static uint64_t max_L(uint64_t a, uint64_t b) { return a > b ? a : b; }
    Word* word_ptr(uint64_t i) const { return words + i; }
    std::pair<Word*, uint64_t> span() const { return {words, L}; }
    void set_zero() { L = 0; }

    uint64_t compute_hash() const { return nb_m61::hash_words(words, L); }
    void rehash() { hash = compute_hash(); }
    uint64_t check_hash() const { return m61_sub(hash, compute_hash()); }
    void set_length(uint64_t n) { L = n; rehash(); }
    void set_length_strip(uint64_t n);
    // One word w (w = 0 still gives L 1).
    void set_uW(Word w) {
        words[0] = w;
        L = 1;
        hash = nb_m61::reduce(w);
    }
    // In place: this / d for a 32-bit divisor d; returns the remainder. hash is left as it was.
    uint64_t divide_uW(uint32_t d);
};

template <typename Word>
struct BasicIntRT : BasicIntT<Word> {
    uint64_t AL = 0;  // words available at `words`

    void bind(Word* w, uint64_t n) { this->words = w; AL = n; }
    void bind_after(const BasicIntRT& x, uint64_t k) { this->words = x.words + k; AL = x.AL - k; }
    void set_AL(uint64_t n) { AL = n; }
    void require(const char* name, uint64_t n) const;

    void set_bui(const BasicIntT<Word>& x);
    // a x b by the schoolbook kernel, whatever the length.
    void set_mulB(const BasicIntT<Word>& a, const BasicIntT<Word>& b);
    BasicIntRT& operator+=(const BasicIntT<Word>& b);
    BasicIntRT& operator-=(const BasicIntT<Word>& b);
};

// Owns its array (new[]); a new result moved in frees the old array.
template <typename Word>
struct BasicIntOT : BasicIntRT<Word> {
    Word* owned = nullptr;

    BasicIntOT() = default;
    BasicIntOT(const BasicIntOT&) = delete;
    BasicIntOT& operator=(const BasicIntOT&) = delete;
    BasicIntOT(BasicIntOT&& o) noexcept { take(o); }
    BasicIntOT& operator=(BasicIntOT&& o) noexcept {
        if (this != &o) {
            delete[] owned;
            take(o);
        }
        return *this;
    }
    ~BasicIntOT() { delete[] owned; }

    void add(const BasicIntT<Word>& a, const BasicIntT<Word>& b);
    void sub(const BasicIntT<Word>& a, const BasicIntT<Word>& b);
    BasicIntOT& operator+=(const BasicIntT<Word>& b);
    BasicIntOT& operator-=(const BasicIntT<Word>& b);
    void mul(const BasicIntT<Word>& b);

private:
    void take(BasicIntOT& o) {
        this->words = o.words;
        this->L = o.L;
        this->hash = o.hash;
        this->AL = o.AL;
        owned = o.owned;
        o.owned = nullptr;
    }
    void allocate(uint64_t n) {
        owned = new Word[n];
        this->words = owned;
        this->AL = n;
        this->L = 0;
    }
};

using BasicInt = BasicIntT<uint64_t>;
using BasicIntR = BasicIntRT<uint64_t>;
using BasicIntO = BasicIntOT<uint64_t>;
using BasicInt32 = BasicIntT<uint32_t>;
using BasicIntR32 = BasicIntRT<uint32_t>;
using BasicIntO32 = BasicIntOT<uint32_t>;

// The two module lines of the addition kernels.
void print_info_ADDv2();
