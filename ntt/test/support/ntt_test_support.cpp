// The test support and the scalar form of the 2- and 4-lane layouts: every kernel over the portable lane
// type, built at the baseline in a kernel namespace of its own.
#define NB_KERNEL_NS k_nttref

#include "ntt/test/support/ntt_test_support.h"

#include <cstdlib>
#include <cstring>

#include "ntt/kernels/ntt_kernel_set_of.h"
#include "ntt/test/support/ntt_lanes_ref.h"
#include "runtime/test_support/test_build.h"

namespace ntt_test {

// Both layouts are built once, on the first call, and live until the program ends, so callers may
// keep their addresses. A lane count other than 2 or 4 yields the portable one-lane set.
const NttKernelSet& reference_set(uint64_t lanes) {
    using namespace nb::k_nttref::nttk;
    static const NttKernelSet two = kernel_set_of<Ref<2>>();
    static const NttKernelSet four = kernel_set_of<Ref<4>>();
    if (lanes == 4) return four;
    if (lanes == 2) return two;
    return *nb::k_sse3::kernel_table().ntt;
}

// Binary powering from the lowest bit of e: for 3^5 mod 7, r becomes 3, b runs through 2 and 4,
// and r ends as 3 * 4 mod 7 = 5. Starting from 1 % p gives 0 for p = 1.
uint64_t powmod(uint64_t b, uint64_t e, uint64_t p) {
    uint64_t r = 1 % p;
    for (b %= p; e; e >>= 1, b = mulmod(b, b, p))
        if (e & 1) r = mulmod(r, b, p);
    return r;
}

// Bits of x at or above `bits` are dropped. With 3 bits, 3 (011) becomes 6 (110); applying it
// twice restores any x below 2^bits.
uint64_t bitrev(uint64_t x, int bits) {
    uint64_t r = 0;
    for (int i = 0; i < bits; ++i) r |= (x >> i & 1) << (bits - 1 - i);
    return r;
}

// Miller-Rabin with the first twelve primes as bases, which is known to be exact for all 64-bit n.
// The test for n < 2 also keeps the halving loop finite, since d would be 0 for n = 1.
bool is_prime(uint64_t n) {
    if (n < 2) return false;
    const uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    for (uint64_t q : bases)
        if (n % q == 0) return n == q;
    uint64_t d = n - 1;
    int s = 0;
    while (d % 2 == 0) d /= 2, ++s;
    for (uint64_t a : bases) {
        uint64_t x = powmod(a, d, n);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        // For n = 41, d = 5 and s = 3; base 2 gives x = 32, and one squaring gives 1024 mod 41 =
        // 40 = n - 1, so this base does not prove n composite.
        for (int i = 1; i < s && composite; ++i) {
            x = mulmod(x, x, n);
            if (x == n - 1) composite = false;
        }
        if (composite) return false;
    }
    return true;
}

std::vector<Form> forms() {
    std::vector<Form> out;
    for (const nb::KernelTable* t : nb::test::runnable_tables(nb::test::levels_with(&nb::KernelTable::ntt))) {
        const NttKernelSet* set = t->ntt;
        const bool portable = t == &nb::k_sse3::kernel_table();  // the scalar form of one lane itself
        out.push_back({t->level, set, portable ? nullptr : &reference_set(set->lanes)});
    }
    // The reference layouts run as forms too, so the direct-transform tests check them
    // independently of any vector set.
    out.push_back({"ref2", &reference_set(2), nullptr});
    out.push_back({"ref4", &reference_set(4), nullptr});
    return out;
}

// Replaces only the ntt entry of the current table. The set is held by address and must outlive
// this object; nested instances must end in reverse order to restore the right table.
ScopedNtt::ScopedNtt(const NttKernelSet& set) : table_(nb::this_kernels()), saved_(&nb::this_kernels()) {
    table_.ntt = &set;
    nb::test::set_kernels(table_);
}
ScopedNtt::~ScopedNtt() { nb::test::set_kernels(*saved_); }

// 1197, 1323 and 1827 are 7 times 171, 189 and 261, so 7 * 2^52 divides each p - 1. All are below
// 2^11, so p < 2^63 and 2p fits in a word.
const ntt64_prime_set_t& test_set7() {
    static const uint64_t primes[3] = {1197 * (uint64_t(1) << 52) + 1, 1323 * (uint64_t(1) << 52) + 1,
                                       1827 * (uint64_t(1) << 52) + 1};
    static const uint64_t roots[3] = {0x0dbf5f44297ce14d, 0x2cd87951a68c86d2, 0x2a1058ab57b20202};
    static const uint64_t inv[3] = {invmod(14, primes[0]), invmod(14, primes[1]), invmod(14, primes[2])};
    static const ntt64_prime_set_t set = {3, 7, 52, primes, roots, inv, nullptr, nullptr, 0.0};
    return set;
}

std::vector<const ntt64_prime_set_t*> all_sets() { return {&ntt64_set1, &ntt64_set3, &ntt64_set5, &test_set7()}; }

// aligned_alloc wants a multiple of the alignment, hence the rounding; the extra 64 bytes keep the
// size nonzero for n = 0.
Words::Words(uint64_t n) : p_(static_cast<uint64_t*>(std::aligned_alloc(64, (n * 8 + 63) / 64 * 64 + 64))), n_(n) {
    std::memset(p_, 0, n * 8);
}
Words::~Words() { std::free(p_); }

Record::Record(const ntt64_prime_set_t& set, uint64_t index, uint64_t row_levels) {
    alloc_ntt64_prime_with_kernels(holder_, set, index, row_levels);
    rec_ = static_cast<ntt64_prime_t*>(holder_.block);
}

std::vector<uint64_t> cyclic_convolution(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y, uint64_t p) {
    const uint64_t n = x.size();
    std::vector<uint64_t> z(n, 0);
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = 0; j < n; ++j) {
            // i + j is at most 2n - 2, so one subtraction wraps it.
            const uint64_t k = i + j < n ? i + j : i + j - n;
            z[k] = addmod(z[k], mulmod(x[i], y[j], p), p);
        }
    return z;
}

std::vector<uint64_t> dft(const std::vector<uint64_t>& x, uint64_t w, uint64_t p) {
    const uint64_t n = x.size();
    std::vector<uint64_t> pw(n);
    pw[0] = 1;
    for (uint64_t i = 1; i < n; ++i) pw[i] = mulmod(pw[i - 1], w, p);
    std::vector<uint64_t> out(n, 0);
    for (uint64_t k = 0; k < n; ++k)
        for (uint64_t j = 0; j < n; ++j) out[k] = addmod(out[k], mulmod(x[j], pw[j * k % n], p), p);
    return out;
}

// Linear in the length, and needs no table of powers: t runs through w^(k * j).
uint64_t dft_at(const std::vector<uint64_t>& x, uint64_t w, uint64_t p, uint64_t k) {
    const uint64_t step = powmod(w, k, p);
    uint64_t sum = 0, t = 1;
    for (uint64_t j = 0; j < x.size(); ++j, t = mulmod(t, step, p)) sum = addmod(sum, mulmod(x[j], t, p), p);
    return sum;
}

uint64_t cyclic_convolution_at(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y, uint64_t p, uint64_t j) {
    const uint64_t n = x.size();
    uint64_t sum = 0;
    // Adding n before subtracting i avoids unsigned wraparound: n = 8, j = 2, i = 5 gives index 5.
    for (uint64_t i = 0; i < n; ++i) sum = addmod(sum, mulmod(x[i], y[(j + n - i) % n], p), p);
    return sum;
}

std::vector<uint64_t> random_residues(std::mt19937_64& rng, uint64_t n, uint64_t bound) {
    std::vector<uint64_t> v(n);
    for (auto& x : v) x = rng() % bound;
    return v;
}

uint64_t spectrum_word(uint64_t k, uint64_t odd, uint64_t lanes) {
    const uint64_t vectors = odd == 1 ? 16 : 8 * odd;
    const uint64_t c = k % vectors, t = k / vectors;
    // For odd = 3, c = 10 gives 3 * bitrev(2, 3) + 1 = 7.
    const uint64_t u = odd == 1 ? bitrev(c, 4) : odd * bitrev(c % 8, 3) + c / 8;
    if (lanes == 1) return u;
    const uint64_t m = u / 2, h = u % 2;
    // For k = 24, odd = 1 and 4 lanes, c = 8 and t = 1, so u = 1, m = 0, h = 1 and the word is 0 +
    // 1 + 2 = 3.
    return (2 * m + 2 * t / lanes) * lanes + t % (lanes / 2) + h * lanes / 2;
}

}  // namespace ntt_test
