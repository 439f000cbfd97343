#pragma once
// The prime sets of the integer NTT and its line of the "Modules Library" screen.
//
// Every prime p = c·2^k + 1 (c odd) lies in 2^62 < p < 2^63, so 2p fits in a word, and has its low 32
// bits equal to 1, which the lane-wise products of the vector builds rely on.

#include <cstdint>

// One prime set, read-only and the same in every build.
struct ntt64_prime_set_t {
    uint8_t count;  // primes in the set
    uint8_t odd;    // odd factor of the lengths it serves: odd·2^k for k <= max_k
    uint8_t max_k;
    const uint64_t* primes;       // count primes
    const uint64_t* roots;        // per prime, a primitive root of unity of order odd·2^max_k
    const uint64_t* inv_two_odd;  // per prime, (2·odd)^-1 mod p
    const uint64_t* crt_basis;    // row i (count words, low first): 1 mod prime i, 0 mod the others, < P
    const uint64_t* modulus;      // P, the product of the primes (count words, low first), then a zero word
    double set_constant;          // kept with the set; no operation of the module reads it
};

extern const ntt64_prime_set_t ntt64_set5;  // lengths 5·2^k, k <= 53
extern const ntt64_prime_set_t ntt64_set3;  // lengths 3·2^k, k <= 54
extern const ntt64_prime_set_t ntt64_set1;  // lengths 2^k, k <= 55

// The module line: "NTT" and the build's kernel-set tag in the build's colour.
void print_info_NTT();
