#pragma once
// Small exact numbers of the series leaves: a term's factors multiplied out word by word with 128-bit
// partial products, then stored into a leaf's result with its residue taken from the words.

#include <cstdint>

#include "bignum/basic_int.h"
#include "bignum/exact_float.h"

struct LeafNum {
    uint64_t w[20] = {};
    uint64_t n = 0;  // words in use (the top one may be 0 until trimmed)

    explicit LeafNum(uint64_t v) : n(1) { w[0] = v; }
    // x = x * m, carry word appended.
    LeafNum& mul(uint64_t m) {
        w[n] = nb_words::mul_1(w, w, n, m);
        ++n;
        trim();
        return *this;
    }
    // x = x + v for a signed word, carry or borrow propagated upward.
    LeafNum& add_signed(int64_t v) {
        if (v >= 0) {
            w[n] = 0;
            nb_words::carry_n(w, n + 1, static_cast<uint64_t>(v));
            ++n;
        } else {
            nb_words::borrow_n(w, n, 0 - static_cast<uint64_t>(v));
        }
        trim();
        return *this;
    }
    void trim() { n = nb_words::strip_top_zeros(w, n); }
};

// Copies count words into the view (its capacity checked by the caller) with L trimmed and the residue.
inline void store_words(BasicIntR& x, const uint64_t* w, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) x.words[i] = w[i];
    x.L = nb_words::strip_top_zeros(w, count);
    x.hash = m61_hash_u64_short(x.words, x.L, 0);
}
inline void store_leaf(BasicIntR& x, const LeafNum& v) { store_words(x, v.w, v.n); }
