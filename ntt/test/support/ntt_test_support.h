#pragma once
// Shared by the integer NTT tests: the kernel forms this processor runs and their scalar references,
// independent modular arithmetic (128-bit products, naive transforms and convolutions), a prime set of odd
// factor 7 made for the tests, and records and buffers built for a kernel set.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ntt/ntt64_kernel_set.h"
#include "ntt/ntt64_plan.h"
#include "runtime/kernel_table.h"

namespace ntt_test {

constexpr uint64_t kSeed = 20260311;

using u128 = unsigned __int128;
inline uint64_t mulmod(uint64_t a, uint64_t b, uint64_t p) { return uint64_t(u128(a) * b % p); }
inline uint64_t addmod(uint64_t a, uint64_t b, uint64_t p) { return uint64_t((u128(a) + b) % p); }
uint64_t powmod(uint64_t b, uint64_t e, uint64_t p);
inline uint64_t invmod(uint64_t a, uint64_t p) { return powmod(a % p, p - 2, p); }
uint64_t bitrev(uint64_t x, int bits);
// Deterministic Miller-Rabin for 64-bit n (bases 2 .. 37).
bool is_prime(uint64_t n);

// A kernel form: a native set of this processor (with the scalar form of its layout) or a scalar form.
struct Form {
    std::string name;
    const NttKernelSet* set;
    const NttKernelSet* reference;  // null: this form is a scalar form itself
};
// Every native set this processor runs (sse3, sse41, avx, xopemu for the XOP build, avx2, and xop on an
// XOP processor), then the scalar forms of the 2- and 4-lane layouts.
std::vector<Form> forms();
// The scalar form of a W-lane layout: the SSE3 set for W = 1, else a portable set (test support).
const NttKernelSet& reference_set(uint64_t lanes);

// Makes `set` the running NTT kernel set for the scope (records and plans are laid out for it).
class ScopedNtt {
public:
    explicit ScopedNtt(const NttKernelSet& set);
    ~ScopedNtt();
    ScopedNtt(const ScopedNtt&) = delete;
    ScopedNtt& operator=(const ScopedNtt&) = delete;

private:
    nb::KernelTable table_;
    const nb::KernelTable* saved_;
};

// Three primes c·2^52 + 1 with 7 | c (1197, 1323, 1827), 2^62 < p < 2^63, roots of order 7·2^52.
const ntt64_prime_set_t& test_set7();
// The sets of odd 1, 3, 5 and the test set of odd 7.
std::vector<const ntt64_prime_set_t*> all_sets();

// Aligned words (64-byte boundary), zeroed.
class Words {
public:
    explicit Words(uint64_t n);
    ~Words();
    Words(const Words&) = delete;
    Words& operator=(const Words&) = delete;
    uint64_t* data() const { return p_; }
    uint64_t size() const { return n_; }
    uint64_t& operator[](uint64_t i) const { return p_[i]; }
    std::vector<uint64_t> copy() const { return std::vector<uint64_t>(p_, p_ + n_); }

private:
    uint64_t* p_;
    uint64_t n_;
};

// A full record of prime `index` with tables for 2^row_levels rows, built for the running kernel set.
class Record {
public:
    Record(const ntt64_prime_set_t& set, uint64_t index, uint64_t row_levels);
    ntt64_prime_t* operator->() const { return rec_; }
    const ntt64_prime_t& operator*() const { return *rec_; }
    const ntt64_prime_t* get() const { return rec_; }

private:
    TableHolder holder_;
    ntt64_prime_t* rec_;
};

// x ⊛ y, cyclic, mod p.
std::vector<uint64_t> cyclic_convolution(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y, uint64_t p);
// X[k] = sum x[j]·w^(jk) mod p: all of them, or one.
std::vector<uint64_t> dft(const std::vector<uint64_t>& x, uint64_t w, uint64_t p);
uint64_t dft_at(const std::vector<uint64_t>& x, uint64_t w, uint64_t p, uint64_t k);
// (x ⊛ y)[j] alone.
uint64_t cyclic_convolution_at(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y, uint64_t p, uint64_t j);
std::vector<uint64_t> random_residues(std::mt19937_64& rng, uint64_t n, uint64_t bound);

// Where a row kernel stores X[k] of a row of `odd`·2^s points in W-point vectors (word index).
uint64_t spectrum_word(uint64_t k, uint64_t odd, uint64_t lanes);

}  // namespace ntt_test
