#pragma once
// A plain schoolbook unsigned integer for tests: the independent reference the series results are
// compared with. Slow and simple on purpose.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bignum/exact_float.h"
#include "runtime/hash.h"

namespace ref {

using u128 = unsigned __int128;

struct Int {
    std::vector<uint64_t> w;  // least significant first, no top zero words

    Int() = default;
    explicit Int(uint64_t v) {
        if (v != 0) w.push_back(v);
    }
    static Int from_words(const uint64_t* p, uint64_t n) {
        Int r;
        r.w.assign(p, p + n);
        r.trim();
        return r;
    }
    void trim() {
        while (!w.empty() && w.back() == 0) w.pop_back();
    }
    bool operator==(const Int& o) const { return w == o.w; }
    uint64_t residue() const {
        uint64_t h;
        m61_hash_u64(&h, w.data(), w.size(), 0);
        return h;
    }
};

inline int compare(const Int& a, const Int& b) {
    if (a.w.size() != b.w.size()) return a.w.size() < b.w.size() ? -1 : 1;
    for (size_t i = a.w.size(); i-- > 0;)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

inline Int mul(const Int& a, const Int& b) {
    Int r;
    r.w.assign(a.w.size() + b.w.size(), 0);
    for (size_t i = 0; i < a.w.size(); i++) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.w.size(); j++) {
            const u128 t = u128(a.w[i]) * b.w[j] + r.w[i + j] + carry;
            r.w[i + j] = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
        r.w[i + b.w.size()] = carry;
    }
    r.trim();
    return r;
}

inline Int add(const Int& a, const Int& b) {
    Int r;
    const size_t n = std::max(a.w.size(), b.w.size());
    r.w.assign(n + 1, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < n; i++) {
        const u128 t = u128(i < a.w.size() ? a.w[i] : 0) + (i < b.w.size() ? b.w[i] : 0) + carry;
        r.w[i] = uint64_t(t);
        carry = uint64_t(t >> 64);
    }
    r.w[n] = carry;
    r.trim();
    return r;
}

// a - b for a >= b.
inline Int sub(const Int& a, const Int& b) {
    Int r = a;
    uint64_t borrow = 0;
    for (size_t i = 0; i < r.w.size(); i++) {
        const uint64_t bi = i < b.w.size() ? b.w[i] : 0;
        const u128 d = u128(r.w[i]) - bi - borrow;
        r.w[i] = uint64_t(d);
        borrow = (d >> 64) != 0 ? 1 : 0;
    }
    r.trim();
    return r;
}

// The integer an exact number stands for: its words, exp whole words up (a negative exp fails the test).
inline Int value_of(const ExactFloat& x) {
    EXPECT_GE(x.exp, 0);
    Int r;
    r.w.assign(x.exp > 0 ? uint64_t(x.exp) : 0, 0);
    r.w.insert(r.w.end(), x.T, x.T + x.L);
    r.trim();
    return r;
}

// Decimal text, by repeated division by 10^19.
inline std::string to_decimal(Int a) {
    if (a.w.empty()) return "0";
    std::vector<uint64_t> chunks;
    const uint64_t big = 10000000000000000000ull;
    while (!a.w.empty()) {
        u128 rem = 0;
        for (size_t i = a.w.size(); i-- > 0;) {
            const u128 cur = (rem << 64) | a.w[i];
            a.w[i] = uint64_t(cur / big);
            rem = cur % big;
        }
        a.trim();
        chunks.push_back(uint64_t(rem));
    }
    std::string s = std::to_string(chunks.back());
    for (size_t i = chunks.size() - 1; i-- > 0;) {
        std::string part = std::to_string(chunks[i]);
        s += std::string(19 - part.size(), '0') + part;
    }
    return s;
}

// The first `digits` decimal digits after the point of the fraction f[0..n) / 2^(64 n).
inline std::string fraction_digits(std::vector<uint64_t> f, size_t digits) {
    std::string s;
    const uint64_t big = 10000000000000000000ull;
    while (s.size() < digits) {
        uint64_t carry = 0;
        for (auto& x : f) {
            const u128 t = u128(x) * big + carry;
            x = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
        std::string part = std::to_string(carry);
        s += std::string(19 - part.size(), '0') + part;
    }
    s.resize(digits);
    return s;
}

}  // namespace ref
