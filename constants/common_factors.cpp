#include "constants/common_factors.h"

#include <algorithm>
#include <cstring>

#include "constants/modular_check.h"
#include "runtime/exception.h"
#include "runtime/hash.h"

namespace {

// d^-1 mod 2^64 for odd d: Newton steps from d, which is right to 3 bits.
uint64_t inverse_word(uint64_t d) {
    uint64_t inv = d;
    for (int i = 0; i < 5; ++i) inv *= 2 - d * inv;
    return inv;
}

// g = g * m, a carry word appended when it is not 0.
void mul_word(std::vector<uint64_t>& g, uint64_t m) {
    uint64_t carry = 0;
    for (uint64_t& w : g) {
        const unsigned __int128 t = static_cast<unsigned __int128>(w) * m + carry;
        w = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
    if (carry != 0) g.push_back(carry);
}

thread_local std::vector<uint64_t> tl_g;

// x = x / g, the quotient's residue taken from its words. Returns how far that residue times g's is
// from x's as its operands derived it: not 0 when a word was damaged or g did not divide x.
uint64_t divide(ExactFloatR& x, const std::vector<uint64_t>& g, uint64_t g_hash) {
    const uint64_t expected = x.hash;
    if (x.L < g.size()) return 1;  // too short to be a multiple
    const bool exact = divide_exact_odd(x.T, x.L, g.data(), g.size());
    x.L = nb_words::strip_top_zeros(x.T, x.L - g.size() + 1);
    x.rehash();
    const uint64_t d = m61_sub(expected, m61_mul(x.hash, g_hash));
    return d != 0 || exact ? d : 1;
}

}  // namespace

bool divide_exact_odd(uint64_t* x, uint64_t n, const uint64_t* g, uint64_t m) {
    const uint64_t inv = inverse_word(g[0]);
    for (uint64_t i = 0; i + m <= n; ++i) {
        const uint64_t q = x[i] * inv;
        uint64_t borrow = 0;
        for (uint64_t j = 0; j < m; ++j) {
            const unsigned __int128 t = static_cast<unsigned __int128>(q) * g[j] + borrow;
            const uint64_t lo = static_cast<uint64_t>(t), xj = x[i + j];
            x[i + j] = xj - lo;
            borrow = static_cast<uint64_t>(t >> 64) + (xj < lo);
        }
        for (uint64_t k = i + m; borrow != 0 && k < n; ++k) {
            const uint64_t xk = x[k];
            x[k] = xk - borrow;
            borrow = xk < borrow;
        }
        if (borrow != 0) return false;
        x[i] = q;  // the row left 0 there
    }
    for (uint64_t k = n - m + 1; k < n; ++k)
        if (x[k] != 0) return false;
    return true;
}

CommonFactors::CommonFactors(std::initializer_list<TermFactor> factors, uint64_t prime_bound, uint64_t subtree_terms)
    : terms(factors), subtree(subtree_terms) {
    if (prime_bound > 1024 || subtree_terms > kMaxSubtree || subtree_terms < 2)
        throw nmp::UnsupportedValueException("Common factor bounds out of range.", "CommonFactors::CommonFactors()");
    for (uint64_t p = 3; p < prime_bound; p += 2) {
        bool is_prime = true;
        for (uint64_t d = 3; d * d <= p; d += 2) is_prime = is_prime && p % d != 0;
        if (!is_prime) continue;
        inverses[count] = inverse_word(p);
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
    std::vector<Hit> raw;
    for (const Progression& pr : f.progressions) {
        const uint64_t p = f.primes[pr.prime], inv = f.inverses[pr.prime], limit = UINT64_MAX / p;
        const TermFactor& t = f.terms[pr.factor];
        for (uint64_t k = first + (pr.residue + p - first % p) % p; k <= b; k += p) {
            // x is a multiple of p here; x * p^-1 mod 2^64 is x / p exactly while p divides x, and
            // above (2^64 - 1) / p once it does not.
            uint64_t x = static_cast<uint64_t>(static_cast<int64_t>(t.alpha * k) + t.beta) * inv;
            uint16_t v = 1;
            for (; (x *= inv) <= limit; ++v) {
            }
            raw.push_back({static_cast<uint16_t>(k - first), static_cast<uint16_t>(pr.prime),
                           static_cast<uint16_t>(v * t.mult), static_cast<uint16_t>(t.in_q)});
        }
    }
    // Counting sort by term, so that a leaf's factors are one slice.
    start.assign(n + 1, 0);
    for (const Hit& h : raw) ++start[h.term + 1];
    for (uint64_t i = 0; i < n; ++i) start[i + 1] += start[i];
    hits.resize(raw.size());
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (const Hit& h : raw) hits[next[h.term]++] = h;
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
    uint16_t e[kMaxPrimes];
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
    for (int i = 0; i < count; ++i) {
        if (e[i] == 0) continue;
        const uint64_t p = primes[i], room = UINT64_MAX / p;
        for (uint16_t k = e[i]; k != 0; --k) {
            if (chunk > room) {
                mul_word(g, chunk);
                chunk = 1;
            }
            chunk *= p;
        }
    }
    if (chunk != 1) mul_word(g, chunk);
    // A quotient that fails its residue stops the block here, as its check would: the block's
    // products assume every number has the size its terms give it.
    const uint64_t g_hash = nb_m61::hash_words(g.data(), g.size());
    const uint64_t d[2] = {divide(RL, g, g_hash), divide(QR, g, g_hash)};
    if (d[0] != 0 || d[1] != 0) fail_residue_check(nullptr, a, b, d, 2);
}
