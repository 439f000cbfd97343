#pragma once
// Reference arithmetic of the number-type tests, written independently of the program's kernels: plain
// little-endian 64-bit word vectors, schoolbook products, long division by a small divisor, and residues
// modulo 2^61-1 taken with 128-bit remainders (no shared residue helpers).
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace ref {

using Words = std::vector<uint64_t>;
constexpr uint64_t kM61 = (uint64_t(1) << 61) - 1;

inline Words trim(Words w) {
    while (!w.empty() && w.back() == 0) w.pop_back();
    return w;
}

// Word vectors of any word size packed into 64-bit words.
template <typename Word>
Words pack(const Word* w, uint64_t n) {
    if constexpr (sizeof(Word) == 8) {
        return trim(Words(w, w + n));
    } else {
        Words out((n + 1) / 2, 0);
        for (uint64_t i = 0; i < n; i++) out[i / 2] |= uint64_t(w[i]) << (32 * (i % 2));
        return trim(out);
    }
}

inline int cmp(const Words& a0, const Words& b0) {
    const Words a = trim(a0), b = trim(b0);
    if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    return 0;
}

inline Words add(const Words& a, const Words& b) {
    Words r(std::max(a.size(), b.size()) + 1, 0);
    unsigned __int128 c = 0;
    for (size_t i = 0; i < r.size(); i++) {
        c += (i < a.size() ? a[i] : 0);
        c += (i < b.size() ? b[i] : 0);
        r[i] = uint64_t(c);
        c >>= 64;
    }
    return trim(r);
}

// a - b for a >= b.
inline Words sub(const Words& a, const Words& b) {
    Words r(a.size(), 0);
    uint64_t borrow = 0;
    for (size_t i = 0; i < a.size(); i++) {
        const unsigned __int128 s = (unsigned __int128)a[i] - (i < b.size() ? b[i] : 0) - borrow;
        r[i] = uint64_t(s);
        borrow = (s >> 64) != 0;
    }
    return trim(r);
}

inline Words mul(const Words& a, const Words& b) {
    if (a.empty() || b.empty()) return {};
    Words r(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); i++) {
        unsigned __int128 c = 0;
        for (size_t j = 0; j < b.size(); j++) {
            c += (unsigned __int128)a[i] * b[j] + r[i + j];
            r[i + j] = uint64_t(c);
            c >>= 64;
        }
        r[i + b.size()] = uint64_t(c);
    }
    return trim(r);
}

// a * 2^(64 k) for k >= 0.
inline Words shift_words(const Words& a, uint64_t k) {
    if (trim(a).empty()) return {};
    Words r(k, 0);
    r.insert(r.end(), a.begin(), a.end());
    return trim(r);
}

// Words [lo, hi) of a (zero beyond its length).
inline Words slice(const Words& a, uint64_t lo, uint64_t hi) {
    Words r;
    for (uint64_t i = lo; i < hi; i++) r.push_back(i < a.size() ? a[i] : 0);
    return r;
}

// Long division by a 32-bit divisor; returns the remainder.
inline uint64_t divide(Words& a, uint32_t d) {
    unsigned __int128 r = 0;
    for (size_t i = a.size(); i-- > 0;) {
        const unsigned __int128 cur = (r << 64) | a[i];
        a[i] = uint64_t(cur / d);
        r = cur % d;
    }
    a = trim(a);
    return uint64_t(r);
}

// value mod 2^61-1.
inline uint64_t residue(const Words& a) {
    unsigned __int128 h = 0;
    for (size_t i = a.size(); i-- > 0;) h = ((h << 64) | a[i]) % kM61;
    return uint64_t(h);
}

inline uint64_t mod_pow(uint64_t b, uint64_t e) {
    unsigned __int128 r = 1, x = b % kM61;
    for (; e; e >>= 1) {
        if (e & 1) r = r * x % kM61;
        x = x * x % kM61;
    }
    return uint64_t(r);
}

// (2^64)^e mod 2^61-1 for any integer e (negative through the inverse, M being prime).
inline uint64_t word_power(int64_t e) {
    const uint64_t w = mod_pow(2, 64);
    return e >= 0 ? mod_pow(w, uint64_t(e)) : mod_pow(mod_pow(w, kM61 - 2), uint64_t(-e));
}

inline Words random_words(std::mt19937_64& rng, uint64_t n, bool runs = false) {
    Words w(n);
    for (auto& x : w) {
        const uint64_t k = rng() % 5;
        x = !runs ? rng() : k == 0 ? ~uint64_t(0) : k == 1 ? 0 : rng();
    }
    if (n > 0 && w.back() == 0) w.back() = 1;
    return w;
}

inline std::string hex(const Words& w) {
    std::string s;
    char buf[24];
    for (size_t i = w.size(); i-- > 0;) {
        std::snprintf(buf, sizeof buf, "%016llx ", static_cast<unsigned long long>(w[i]));
        s += buf;
    }
    return s.empty() ? "0" : s;
}

}  // namespace ref
