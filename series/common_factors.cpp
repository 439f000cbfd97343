#include "series/common_factors.h"

#include <algorithm>
#include <cstring>

#include "runtime/exception.h"
#include "runtime/hash.h"
#include "series/modular_check.h"

namespace {

// d^-1 mod 2^64 for odd d: Newton steps from d, which is right to 3 bits.
uint64_t inverse_word(uint64_t d) {
    uint64_t inv = d;
    for (int i = 0; i < 5; ++i) inv *= 2 - d * inv;
    return inv;
}

// g = g * m, a carry word appended when it is not 0.
void mul_word(std::vector<uint64_t>& g, uint64_t m) {
    const uint64_t carry = nb_words::mul_1(g.data(), g.data(), g.size(), m);
    if (carry != 0) g.push_back(carry);
}

thread_local std::vector<uint64_t> tl_g;

// Both numbers divided by g, each quotient's residue taken from its words. d[i] is how far that residue
// times g's is from the dividend's as its operands derived it: not 0 when a word was damaged or g did
// not divide the number.
void divide(ExactFloatR& x, ExactFloatR& y, const std::vector<uint64_t>& g, uint64_t g_hash, uint64_t d[2]) {
    const uint64_t m = g.size();
    bool exact[2];
    divide_exact_odd2(x.T, x.L, y.T, y.L, g.data(), m, exact[0], exact[1]);
    ExactFloatR* both[2] = {&x, &y};
    for (int i = 0; i < 2; ++i) {
        ExactFloatR& n = *both[i];
        if (n.L < m) {  // too short to be a multiple, and left as it was
            d[i] = 1;
            continue;
        }
        const uint64_t expected = n.hash;
        n.L = nb_words::strip_top_zeros(n.T, n.L - m + 1);
        n.rehash();
        d[i] = m61_sub(expected, m61_mul(n.hash, g_hash));
        if (d[i] == 0 && !exact[i]) d[i] = 1;
    }
}

// x[0 .. n) -= q g, g of m <= n words; false when the difference is negative.
inline bool sub_row(uint64_t* x, uint64_t n, uint64_t q, const uint64_t* g, uint64_t m) {
    uint64_t borrow = 0;
    for (uint64_t j = 0; j < m; ++j) {
        const unsigned __int128 t = static_cast<unsigned __int128>(q) * g[j] + borrow;
        const uint64_t lo = static_cast<uint64_t>(t), xj = x[j];
        x[j] = xj - lo;
        borrow = static_cast<uint64_t>(t >> 64) + (xj < lo);
    }
    return nb_words::borrow_n(x + m, n - m, borrow) == 0;
}

// Two rows against the same g at once: two independent borrow chains keep the multiplier busy.
inline void sub_rows(uint64_t* x, uint64_t nx, uint64_t qx, uint64_t* y, uint64_t ny, uint64_t qy,
                     const uint64_t* g, uint64_t m, bool& x_ok, bool& y_ok) {
    uint64_t bx = 0, by = 0;
    for (uint64_t j = 0; j < m; ++j) {
        const unsigned __int128 tx = static_cast<unsigned __int128>(qx) * g[j] + bx;
        const unsigned __int128 ty = static_cast<unsigned __int128>(qy) * g[j] + by;
        const uint64_t lx = static_cast<uint64_t>(tx), xj = x[j];
        const uint64_t ly = static_cast<uint64_t>(ty), yj = y[j];
        x[j] = xj - lx;
        y[j] = yj - ly;
        bx = static_cast<uint64_t>(tx >> 64) + (xj < lx);
        by = static_cast<uint64_t>(ty >> 64) + (yj < ly);
    }
    x_ok = x_ok && nb_words::borrow_n(x + m, nx - m, bx) == 0;
    y_ok = y_ok && nb_words::borrow_n(y + m, ny - m, by) == 0;
}

// The rows of a Hensel division of x (n words) by g from row `from` on, one at a time; each row's
// quotient word goes where the row left 0. False at a row whose difference is negative.
bool divide_rows(uint64_t* x, uint64_t n, uint64_t from, const uint64_t* g, uint64_t m, uint64_t inv) {
    for (uint64_t i = from; i + m <= n; ++i) {
        const uint64_t q = x[i] * inv;
        if (!sub_row(x + i, n - i, q, g, m)) return false;
        x[i] = q;
    }
    return true;
}

bool top_is_zero(const uint64_t* x, uint64_t n, uint64_t m) {
    for (uint64_t k = n - m + 1; k < n; ++k)
        if (x[k] != 0) return false;
    return true;
}

}  // namespace

bool divide_exact_odd(uint64_t* x, uint64_t n, const uint64_t* g, uint64_t m) {
    return divide_rows(x, n, 0, g, m, inverse_word(g[0])) && top_is_zero(x, n, m);
}

void divide_exact_odd2(uint64_t* x, uint64_t nx, uint64_t* y, uint64_t ny, const uint64_t* g, uint64_t m,
                       bool& x_ok, bool& y_ok) {
    const uint64_t inv = inverse_word(g[0]);
    x_ok = nx >= m, y_ok = ny >= m;
    uint64_t i = 0;
    for (; i + m <= nx && i + m <= ny && x_ok && y_ok; ++i) {
        const uint64_t qx = x[i] * inv, qy = y[i] * inv;
        sub_rows(x + i, nx - i, qx, y + i, ny - i, qy, g, m, x_ok, y_ok);
        x[i] = qx;
        y[i] = qy;
    }
    x_ok = x_ok && divide_rows(x, nx, i, g, m, inv) && top_is_zero(x, nx, m);
    y_ok = y_ok && divide_rows(y, ny, i, g, m, inv) && top_is_zero(y, ny, m);
}

CommonFactors::CommonFactors(std::initializer_list<TermFactor> factors, uint64_t prime_bound, uint64_t subtree_terms)
    : terms(factors), subtree(subtree_terms) {
    if (prime_bound > 1024 || subtree_terms > kMaxSubtree || subtree_terms < 2 || terms.size() > kMaxFactors)
        throw nmp::UnsupportedValueException("Common factor bounds out of range.", "CommonFactors::CommonFactors()");
    for (uint64_t p = 3; p < prime_bound; p += 2) {
        bool is_prime = true;
        for (uint64_t d = 3; d * d <= p; d += 2) is_prime = is_prime && p % d != 0;
        if (!is_prime) continue;
        inverses[count] = inverse_word(p);
        power_at[count] = static_cast<uint16_t>(powers.size());
        for (uint64_t pw = p;; pw *= p) {
            powers.push_back(pw);
            if (pw > UINT64_MAX / p) break;
        }
        max_power[count] = static_cast<uint8_t>(powers.size() - power_at[count]);
        primes[count++] = p;
        for (uint32_t f = 0; f < terms.size(); ++f) {
            const TermFactor& t = terms[f];
            // p | alpha: the factor is p-free or always a multiple; either way it is left uncounted.
            if (t.alpha % p == 0) continue;
            // alpha k + beta = 0 (mod p): k = -beta / alpha.
            uint64_t inv = 1;
            while ((t.alpha % p) * inv % p != 1) ++inv;
            const int64_t pi = static_cast<int64_t>(p);
            const uint64_t minus_beta = static_cast<uint64_t>(((-t.beta) % pi + pi) % pi);
            progressions.push_back({static_cast<uint32_t>(minus_beta * inv % p), f, uint32_t(count - 1)});
        }
    }
}

CommonFactors::Subtree::Subtree(const CommonFactors& f, uint64_t a, uint64_t b) : factors(f), first(a + 1) {
    const uint64_t n = b - a;
    if (n > kMaxSubtree) throw nmp::UnsupportedValueException("Subtree too long.", "CommonFactors::Subtree::Subtree()");
    // The first term of each progression; progressions come grouped by prime, so first % p once a prime.
    uint16_t offset[kMaxProgressions];
    uint32_t last_prime = UINT32_MAX;
    uint64_t r0 = 0;
    const uint64_t np = f.progressions.size();
    for (uint64_t i = 0; i < np; ++i) {
        const Progression& pr = f.progressions[i];
        const uint64_t p = f.primes[pr.prime];
        if (pr.prime != last_prime) r0 = first % p, last_prime = pr.prime;
        offset[i] = static_cast<uint16_t>(pr.residue >= r0 ? pr.residue - r0 : pr.residue + p - r0);
    }
    // Counting sort by term straight from the progressions, so that a leaf's factors are one slice.
    start.assign(n + 1, 0);
    for (uint64_t i = 0; i < np; ++i) {
        const uint64_t p = f.primes[f.progressions[i].prime];
        for (uint64_t t = offset[i]; t < n; t += p) ++start[t + 1];
    }
    for (uint64_t i = 0; i < n; ++i) start[i + 1] += start[i];
    hits.resize(start[n]);
    uint32_t next[kMaxSubtree];
    std::copy(start.begin(), start.end() - 1, next);
    for (uint64_t i = 0; i < np; ++i) {
        const Progression& pr = f.progressions[i];
        const uint64_t p = f.primes[pr.prime], inv = f.inverses[pr.prime], limit = UINT64_MAX / p;
        const TermFactor& tf = f.terms[pr.factor];
        for (uint64_t t = offset[i]; t < n; t += p) {
            // x is a multiple of p here; x * p^-1 mod 2^64 is x / p exactly while p divides x, and
            // above (2^64 - 1) / p once it does not.
            const uint64_t k = first + t;
            uint64_t x = static_cast<uint64_t>(static_cast<int64_t>(tf.alpha * k) + tf.beta) * inv;
            uint16_t v = 1;
            for (; (x *= inv) <= limit; ++v) {
            }
            hits[next[t]++] = {static_cast<uint16_t>(t), static_cast<uint16_t>(pr.prime),
                               static_cast<uint16_t>(v * tf.mult), static_cast<uint16_t>(tf.in_q)};
        }
    }
}

void CommonFactors::Subtree::leaf(uint64_t a, uint64_t b, Exponents& out) const {
    std::memset(&out, 0, sizeof out);
    for (uint32_t i = start[a + 1 - first]; i < start[b + 1 - first]; ++i) {
        const Hit& h = hits[i];
        (h.in_q ? out.q : out.r)[h.prime] += h.v;
    }
}

void CommonFactors::cancel(ExactFloatR& RL, ExactFloatR& QR, Exponents& left, const Exponents& right, uint64_t a,
                           uint64_t b) const {
    // Branch-free over all primes (it vectorises); the common part is usually a few primes.
    uint16_t e[kMaxPrimes] = {};  // zero above count for the steps of four
    uint16_t any = 0;
    for (int i = 0; i < count; ++i) {
        const uint16_t r = left.r[i], q = right.q[i];
        const uint16_t excess = r > q ? static_cast<uint16_t>(r - q) : 0;
        e[i] = static_cast<uint16_t>(r - excess);
        left.r[i] = static_cast<uint16_t>(excess + right.r[i]);
        left.q[i] = static_cast<uint16_t>(left.q[i] + q - e[i]);
        any |= e[i];
    }
    if (any == 0) return;
    std::vector<uint64_t>& g = tl_g;
    g.assign(1, 1);
    uint64_t chunk = 1;
    // Four exponents a step: most of them are 0.
    for (int i0 = 0; i0 < count; i0 += 4) {
        uint64_t four;
        std::memcpy(&four, e + i0, sizeof four);
        if (four == 0) continue;
        for (int i = i0; i < i0 + 4; ++i) {
            // p^e in the largest powers of p a word holds, each put into the running chunk or, when the
            // chunk has no room for it, starting the next one.
            for (uint32_t k = e[i]; k != 0;) {
                const uint32_t take = k < max_power[i] ? k : max_power[i];
                const uint64_t pw = powers[power_at[i] + take - 1];
                k -= take;
                const unsigned __int128 t = static_cast<unsigned __int128>(chunk) * pw;
                if (static_cast<uint64_t>(t >> 64) != 0) {
                    mul_word(g, chunk);
                    chunk = pw;
                } else {
                    chunk = static_cast<uint64_t>(t);
                }
            }
        }
    }
    if (chunk != 1) mul_word(g, chunk);
    // A quotient that fails its residue stops the block here, as its check would: the block's
    // products assume every number has the size its terms give it.
    const uint64_t g_hash = nb_m61::hash_words(g.data(), g.size());
    uint64_t d[2];
    divide(RL, QR, g, g_hash, d);
    if (d[0] != 0 || d[1] != 0) fail_residue_check(nullptr, a, b, d, 2);
}
