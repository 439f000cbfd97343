/*
 * Defines the constant data of three prime sets, for odd factors 5, 3 and 1, and prints which NTT
 * module is in use. The CRT modulus and basis of each set are computed at compile time from its
 * primes, while roots and inverses are literals. Primes, roots and inverses are parallel arrays:
 * index i must mean the same prime in all three.
 */
#include "ntt/ntt64_prime_sets.h"

#include "runtime/build_values.h"
#include "runtime/console.h"

namespace {

using u128 = unsigned __int128;

constexpr uint64_t pow_mod(uint64_t b, uint64_t e, uint64_t p) {
    uint64_t r = 1;
    for (; e; e >>= 1, b = uint64_t(u128(b) * b % p))
        if (e & 1) r = uint64_t(u128(r) * b % p);
    return r;
}

// Three-prime sets: P = p0·p1·p2 and the CRT basis e_i = (P/p_i)·((P/p_i)^-1 mod p_i), which is below P,
// worked out here once from the primes so the tables cannot drift from them.
struct Crt3 {
    uint64_t modulus[4];
    // Three words per basis element, low word first; element i starts at 3·i.
    uint64_t basis[9];
};

// a (two words) times b (one word) into three words.
constexpr void mul_2x1(const uint64_t a[2], uint64_t b, uint64_t out[3]) {
    const u128 lo = u128(a[0]) * b;
    // Cannot overflow: (2^64 - 1)^2 plus a carry below 2^64 is less than 2^128.
    const u128 hi = u128(a[1]) * b + uint64_t(lo >> 64);
    out[0] = uint64_t(lo), out[1] = uint64_t(hi), out[2] = uint64_t(hi >> 64);
}

constexpr Crt3 crt3(const uint64_t (&p)[3]) {
    Crt3 c{};
    const u128 p01 = u128(p[0]) * p[1];
    const uint64_t m01[2] = {uint64_t(p01), uint64_t(p01 >> 64)};
    mul_2x1(m01, p[2], c.modulus);
    c.modulus[3] = 0;
    for (int i = 0; i < 3; ++i) {
        const uint64_t a = p[(i + 1) % 3], b = p[(i + 2) % 3];
        const u128 m = u128(a) * b;
        const uint64_t mw[2] = {uint64_t(m), uint64_t(m >> 64)};
        // Fermat inverse, valid because p[i] is prime and doesn't divide the other two.
        const uint64_t inv = pow_mod(uint64_t(m % p[i]), p[i] - 2, p[i]);
        // inv is below p[i], so the product stays below P and fits three words.
        mul_2x1(mw, inv, c.basis + 3 * i);
    }
    return c;
}

constexpr uint64_t kPrimes5[3] = {0x7e40000000000001, 0x78a0000000000001, 0x47e0000000000001};
constexpr uint64_t kRoots5[3] = {0x5504fe87b8453792, 0x18074827f75dc716, 0x418eeab9adeb394a};
// Inverses of 2·odd: 10 · 0x71a0000000000001 = 9 · p0 + 1. Changing a prime means changing its
// root and inverse as well.
constexpr uint64_t kInv5[3] = {0x71a0000000000001, 0x6c90000000000001, 0x40b0000000000001};
constexpr Crt3 kCrt5 = crt3(kPrimes5);

constexpr uint64_t kPrimes3[3] = {0x7740000000000001, 0x6b40000000000001, 0x5700000000000001};
constexpr uint64_t kRoots3[3] = {0x368186077cfc0dc3, 0x1e26741d492d58fa, 0x43624dbf4255a510};
constexpr uint64_t kInv3[3] = {0x6360000000000001, 0x5960000000000001, 0x4880000000000001};
constexpr Crt3 kCrt3 = crt3(kPrimes3);

// 0x5700000000000001 is also in the set for odd 3, but with another root, since here the order
// must be 2^55 instead of 3·2^54.
constexpr uint64_t kPrimes1[3] = {0x6280000000000001, 0x5700000000000001, 0x4180000000000001};
constexpr uint64_t kRoots1[3] = {0x400936478e0202b4, 0x097da51bb8c67829, 0x0141727b75b35c50};
constexpr uint64_t kInv1[3] = {0x3140000000000001, 0x2b80000000000001, 0x20c0000000000001};
constexpr Crt3 kCrt1 = crt3(kPrimes1);

struct ModuleTag {
    nb::BuildId build;
    const char* tag;
    char color;
};
constexpr ModuleTag kTags[] = {
    {nb::BuildId::AVX2, "i64v2_AVX2", 'P'}, {nb::BuildId::XOP, "i64v1_XOP", 'P'},
    {nb::BuildId::AVX, "i64v1_SSE42", 'T'}, {nb::BuildId::SSE41, "i64v0_x64", 'G'},
    {nb::BuildId::SSE3, "i64v0_x64", 'G'},
};

}  // namespace

constinit const ntt64_prime_set_t ntt64_set5 = {
    3, 5, 53, kPrimes5, kRoots5, kInv5, kCrt5.basis, kCrt5.modulus, 15.327570596356775};
constinit const ntt64_prime_set_t ntt64_set3 = {
    3, 3, 54, kPrimes3, kRoots3, kInv3, kCrt3.basis, kCrt3.modulus, 15.078042209683936};
// max_k is bounded by the primes: p0 - 1 = 197·2^55, so no root of order 2^56 exists.
constinit const ntt64_prime_set_t ntt64_set1 = {
    3, 1, 55, kPrimes1, kRoots1, kInv1, kCrt1.basis, kCrt1.modulus, 29.88980714044884};

void print_info_NTT() {
    // The first tag is the fallback when no entry matches the running build.
    const ModuleTag* t = &kTags[0];
    for (const ModuleTag& m : kTags)
        if (m.build == nb::this_build_id()) t = &m;
    Console::println_label_value("NTT", t->tag, t->color);
}
