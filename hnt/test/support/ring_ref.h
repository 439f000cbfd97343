#pragma once
// Reference arithmetic modulo M = 2^R + 1 (R = 32n) for the transform tests, written without the ring
// primitives: values are n + 1 words in [0, M], sums and differences by plain carries with one
// correction by M, products by schoolbook and alternating sums of R-bit chunks, and powers of two and of
// psi = 2^(3R/4) - 2^(R/4) built from those.
#include <cstdint>
#include <random>
#include <vector>

namespace hnt_test {

using Elem = std::vector<uint32_t>;

struct Ring {
    uint64_t n;

    Elem zero() const { return Elem(n + 1, 0); }
    Elem modulus() const {
        Elem m = zero();
        m[0] = 1;
        m[n] = 1;
        return m;
    }
    static int cmp(const Elem& a, const Elem& b) {
        for (size_t i = a.size(); i-- > 0;)
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        return 0;
    }
    // a + b on n + 1 words (no overflow for values below 2M).
    static Elem plus(const Elem& a, const Elem& b) {
        Elem r(a.size());
        uint64_t c = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            c += uint64_t(a[i]) + b[i];
            r[i] = uint32_t(c);
            c >>= 32;
        }
        return r;
    }
    static Elem minus(const Elem& a, const Elem& b) {
        Elem r(a.size());
        int64_t c = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            c += int64_t(a[i]) - b[i];
            r[i] = uint32_t(c);
            c >>= 32;
        }
        return r;
    }
    Elem add(const Elem& a, const Elem& b) const {
        Elem s = plus(a, b);
        return cmp(s, modulus()) >= 0 ? minus(s, modulus()) : s;
    }
    Elem sub(const Elem& a, const Elem& b) const { return cmp(a, b) >= 0 ? minus(a, b) : minus(plus(a, modulus()), b); }
    Elem neg(const Elem& a) const { return sub(zero(), a); }

    // Any number of words reduced modulo M: chunk j of R bits weighs (-1)^j.
    Elem reduce(const std::vector<uint32_t>& w) const {
        Elem acc = zero();
        for (size_t j = 0; j * n < w.size(); ++j) {
            Elem c = zero();
            for (uint64_t i = 0; i < n && j * n + i < w.size(); ++i) c[i] = w[j * n + i];
            acc = j % 2 ? sub(acc, c) : add(acc, c);
        }
        return acc;
    }
    Elem mul(const Elem& a, const Elem& b) const {
        std::vector<uint32_t> p(2 * (n + 1), 0);
        for (uint64_t i = 0; i <= n; ++i) {
            uint64_t c = 0;
            for (uint64_t j = 0; j <= n; ++j) {
                c += uint64_t(a[i]) * b[j] + p[i + j];
                p[i + j] = uint32_t(c);
                c >>= 32;
            }
            p[i + n + 1] = uint32_t(c);
        }
        return reduce(p);
    }
    // 2^b for any bit exponent (2^R = -1).
    Elem pow2(uint64_t b) const {
        const uint64_t R = 32 * n;
        b %= 2 * R;
        Elem e = zero();
        e[(b % R) / 32] = uint32_t(1) << (b % 32);
        return b >= R ? neg(e) : e;
    }
    Elem psi() const { return sub(pow2(24 * n), pow2(8 * n)); }
    // psi^e = 2^(e/2) for a half-bit exponent.
    Elem psi_pow(uint64_t e) const {
        e %= 128 * n;
        return e % 2 == 0 ? pow2(e / 2) : mul(pow2((e - 1) / 2), psi());
    }
    Elem random(std::mt19937_64& rng) const {
        Elem e = zero();
        switch (rng() % 8) {
            case 0: return e;                              // 0
            case 1: e[n] = 1; return e;                    // -1
            case 2: for (uint64_t i = 0; i < n; ++i) e[i] = ~0u; return e;  // 2^R - 1 = -2
            default: break;
        }
        for (uint64_t i = 0; i < n; ++i) e[i] = uint32_t(rng());
        return e;
    }
};

}  // namespace hnt_test
