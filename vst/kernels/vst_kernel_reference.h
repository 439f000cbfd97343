/*
 * Searches for a prime and a root of unity with integer arithmetic, then fills a kernel context
 * whose twiddles are balanced residues stored as doubles. RefPrime owns the context and its
 * tables, so pointers taken from ctx() must not outlive it. Tests can move between kernel doubles
 * and exact residues with to_u and to_bal, and keep their data in Buffer and Words, which give the
 * 32-byte alignment of a four-double vector.
 */
#pragma once
// Exact reference arithmetic for the tests of the VST leaves: a prime p = c*odd*2^24 + 1 below 2^47, a
// root of order odd*2^24 found by powering, and a vst_kernel_prime_t with its twiddle tables built in
// 64-bit integers (independent of the double arithmetic of the leaves). Not used by the program.

#include "vst/kernels/vst_kernel_set.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace vst_ref {

// The 128-bit product keeps a * b exact before the division; p must not be 0.
inline uint64_t mulmod(uint64_t a, uint64_t b, uint64_t p) {
    return uint64_t((unsigned __int128)a * b % p);
}
// Binary powering from the lowest exponent bit. For 3^5 mod 7, r becomes 3, b goes 3, 2, 4, and
// the last bit gives 3 * 4 = 12, so 5.
inline uint64_t powmod(uint64_t b, uint64_t e, uint64_t p) {
    uint64_t r = 1 % p;
    for (b %= p; e; e >>= 1, b = mulmod(b, b, p))
        if (e & 1) r = mulmod(r, b, p);
    return r;
}
inline bool is_prime(uint64_t n) {
    if (n < 4) return n >= 2;
    if (n % 2 == 0) return false;
    // Splits n - 1 into d * 2^s with d odd: 41 gives d = 5, s = 3.
    uint64_t d = n - 1;
    int s = 0;
    while (d % 2 == 0) d /= 2, ++s;
    // Miller-Rabin rounds. For candidates of the size RefPrime tests, near 2^46, these fixed bases
    // decide without error, so the prime found is the same on every run.
    for (uint64_t a : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
        uint64_t x = powmod(a, d, n);
        if (x == 1 || x == n - 1) continue;
        bool comp = true;
        for (int i = 1; i < s && comp; ++i) {
            x = mulmod(x, x, n);
            if (x == n - 1) comp = false;
        }
        if (comp) return false;
    }
    return true;
}

// A residue as an exact unsigned value modulo p (any integer-valued double).
inline uint64_t to_u(double x, uint64_t p) {
    // The signed remainder keeps the sign of x, hence the correction: with p = 7, -10 gives -3 and
    // then 4. x must fit in int64_t.
    int64_t v = int64_t(x) % int64_t(p);
    return uint64_t(v < 0 ? v + int64_t(p) : v);
}
// Expects u < p. With p = 7, 3 stays 3 and 4 becomes -3, so magnitudes stay within (p - 1) / 2.
inline double to_bal(uint64_t u, uint64_t p) { return u > p / 2 ? double(int64_t(u) - int64_t(p)) : double(u); }

struct alignas(32) Vec4 {
    double d[4];
};

// One prime with its kernel context. `variant` picks a different prime of the same shape.
class RefPrime {
public:
    static constexpr uint64_t kLog2 = 24;

    // Candidates run downwards from about 2^46, and variant, which must not be negative, counts
    // the primes to pass over: 0 takes the first, 2 the third.
    RefPrime(uint64_t odd, int variant = 0) : odd_(odd), ctx_(std::make_unique<vst_kernel_prime_t>()) {
        const uint64_t step = odd << kLog2;
        uint64_t c = (uint64_t(1) << 46) / step;
        for (int found = -1; found < variant; --c)
            if (is_prime(c * step + 1)) ++found, p_ = c * step + 1;
        for (uint64_t x = 2;; ++x) {
            uint64_t r = powmod(x, (p_ - 1) / step, p_);
            // r already has an order dividing step. Ruling out step / 2 and step / odd makes the
            // order exactly step, provided odd is 1 or an odd prime. For odd = 1 the second power
            // is always 1, so that test is left out.
            if (powmod(r, step / 2, p_) != 1 && (odd == 1 || powmod(r, uint64_t(1) << kLog2, p_) != 1)) {
                root_ = r;
                break;
            }
        }
        fill();
    }

    uint64_t p() const { return p_; }
    uint64_t odd() const { return odd_; }
    const vst_kernel_prime_t* ctx() const { return ctx_.get(); }
    // Root of order odd*2^i and of order 2^i, and their inverses.
    uint64_t root_odd2(uint64_t i) const { return powmod(root_, uint64_t(1) << (kLog2 - i), p_); }
    // Raising to odd removes the odd part of the order: for odd = 3, i = 3, order 24 becomes 8. i
    // may not exceed kLog2, or the shift in root_odd2 wraps.
    uint64_t root_2(uint64_t i) const { return powmod(root_odd2(i), odd_, p_); }
    // Fermat inverse, valid for x not divisible by p.
    uint64_t inv(uint64_t x) const { return powmod(x, p_ - 2, p_); }
    double bal(uint64_t u) const { return to_bal(u % p_, p_); }
    uint64_t u(double x) const { return to_u(x, p_); }

private:
    void set4(double* d, uint64_t a, uint64_t b, uint64_t c, uint64_t e) const {
        d[0] = bal(a), d[1] = bal(b), d[2] = bal(c), d[3] = bal(e);
    }
    // Powers root^0 to root^(n-1), padded to whole vectors plus one spare. The returned pointer
    // stays valid when store_ grows, because moving the inner vectors keeps their heap storage.
    const double* table(uint64_t root, uint64_t n) {
        auto& t = store_.emplace_back((n + 3) / 4 + 1);
        double* d = t[0].d;
        uint64_t x = 1;
        for (uint64_t j = 0; j < n; ++j, x = mulmod(x, root, p_)) d[j] = bal(x);
        return d;
    }
    void fill() {
        vst_kernel_prime_t& c = *ctx_;
        const uint64_t p = p_;
        for (int l = 0; l < 4; ++l) c.p4[l] = double(p), c.neg_inv_p4[l] = -1.0 / double(p);
        const uint64_t w8 = root_2(3), w4 = mulmod(w8, w8, p);
        set4(c.w4_fwd, 1, w4, 1, w4);
        set4(c.w4_inv, 1, inv(w4), 1, inv(w4));
        // cr has order odd and h order 4 * odd; the loop stores their powers 1 to 6 at index m -
        // 1, enough for odd up to 7.
        const uint64_t cr = root_odd2(0), h = root_odd2(2), hi = inv(h);
        for (uint64_t m = 1; m <= 6; ++m) {
            uint64_t cm = powmod(cr, m, p), hm = powmod(h, m, p), him = powmod(hi, m, p);
            set4(c.odd_roots[m - 1], cm, cm, cm, cm);
            set4(c.mix_fwd[m - 1], 1, hm, powmod(hm, 2, p), powmod(hm, 3, p));
            set4(c.mix_inv[m - 1], 1, him, powmod(him, 2, p), powmod(him, 3, p));
        }
        for (uint64_t i = 0; i < 48; ++i) {
            c.row_twiddles_fwd[i] = c.row_twiddles_inv[i] = nullptr;
            c.col_twiddles_fwd[i] = c.col_twiddles_inv[i] = nullptr;
        }
        // Level i holds the half period of a root of order 2^i. Since the negacyclic weights read
        // level L + 1, these tables serve columns of up to 15 levels.
        for (uint64_t i = 1; i <= 16; ++i) {
            c.col_twiddles_fwd[i] = table(root_2(i), uint64_t(1) << (i - 1));
            c.col_twiddles_inv[i] = table(inv(root_2(i)), uint64_t(1) << (i - 1));
        }
        // Indexed by block_shift plus the level, as the row butterflies do. For odd = 3 and level
        // 1 that is table 6 with 3 * 32 = 96 entries, exactly one block of twiddles.
        for (uint64_t i = 3; i <= 12; ++i) {
            c.row_twiddles_fwd[i] = table(root_odd2(i), odd_ << (i - 1));
            c.row_twiddles_inv[i] = table(inv(root_odd2(i)), odd_ << (i - 1));
        }
        c.odd = odd_;
        // odd = 1 gives 64 doubles in 16 vectors, odd = 3 gives 96 in 24. The stride adds one
        // padding vector, so 17 and 25.
        c.block_shift = odd_ == 1 ? 6 : 5;
        c.block_vectors = (odd_ << c.block_shift) / 4;
        c.stride_vectors = c.block_vectors + 1;
    }

    uint64_t odd_, p_ = 0, root_ = 0;
    std::unique_ptr<vst_kernel_prime_t> ctx_;
    std::vector<std::vector<Vec4>> store_;
};

// 32-byte aligned doubles.
class Buffer {
public:
    // Rounds up to whole vectors and starts at zero; size() reports the rounded count, so 5
    // becomes 8.
    explicit Buffer(size_t n) : v_((n + 3) / 4) {}
    double* data() { return v_.data()->d; }
    const double* data() const { return v_.data()->d; }
    size_t size() const { return v_.size() * 4; }
    double& operator[](size_t i) { return data()[i]; }

private:
    std::vector<Vec4> v_;
};

// 32-byte aligned 64-bit words (packed transform buffers), compared word by word.
class Words {
public:
    explicit Words(size_t n = 0) : v_((n + 3) / 4) {}
    uint64_t* data() { return v_.data()->w; }
    const uint64_t* data() const { return v_.data()->w; }
    size_t size() const { return v_.size() * 4; }
    // The rounding words take part too; they start at zero and so match unless something wrote
    // past the requested length.
    bool operator==(const Words& o) const {
        return size() == o.size() && std::equal(data(), data() + size(), o.data());
    }

private:
    struct alignas(32) W4 {
        uint64_t w[4];
    };
    std::vector<W4> v_;
};

// Fills n balanced residues of p.
inline void fill_random(double* d, size_t n, uint64_t p, std::mt19937_64& rng) {
    // The same generator state gives the same residues, so a failing case can be repeated from its
    // seed.
    for (size_t i = 0; i < n; ++i) d[i] = to_bal(rng() % p, p);
}

}  // namespace vst_ref
