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
        uint64_t carry = 0;
        for (uint64_t i = 0; i < n; ++i) {
            const unsigned __int128 t = static_cast<unsigned __int128>(w[i]) * m + carry;
            w[i] = static_cast<uint64_t>(t);
            carry = static_cast<uint64_t>(t >> 64);
        }
        w[n++] = carry;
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
    uint64_t hash() const { return m61_hash_u64_short(w, n, 0); }
};

// Copies the number into the view (its capacity checked by the caller) with L trimmed and the residue.
inline void store_leaf(BasicIntR& x, const LeafNum& v) {
    for (uint64_t i = 0; i < v.n; ++i) x.words[i] = v.w[i];
    x.L = nb_words::strip_top_zeros(v.w, v.n);
    x.hash = v.hash();
}
