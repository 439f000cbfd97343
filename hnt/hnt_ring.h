#pragma once
// Arithmetic in the ring of integers modulo 2^R + 1, R = 32n (n a multiple of 4, at least 4).
//
// Element: n + 1 32-bit words, least significant first; words 0..n-1 are the low part L, word n the
// overflow word t; the value is L + t·2^R. Normal form: t = 0, or t = 1 with L = 0 (the element 2^R,
// that is -1). Every primitive takes normalised inputs and leaves normalised outputs.
//
// Twiddles are powers of two (psi = 2^(3R/4) - 2^(R/4) is a square root of 2, so odd powers of psi are
// sums of two powers of two): multiplying by one rotates words and bits, the part that passes 2^R
// coming back negated. No big product is formed anywhere here.
//
// Exponent arguments: s, s1, s3, w count whole words (2^(32 s)), b, b1, b3, u count bits. Outputs marked
// "in place" overwrite an input; every other output must be an element distinct from the inputs.

#include <cstdint>

// x <- x + y, y <- x - y (both in place).
void hnt_add_sub(uint32_t* x, uint32_t* y, uint64_t n);
// x <- x + y (in place), z <- x - y.
void hnt_add_sub_to(uint32_t* x, const uint32_t* y, uint64_t n, uint32_t* z);

// Forward butterflies: x <- x + y (in place) or u <- x + y, and z <- (x - y)·2^e.
void hnt_dif2_word(uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s, uint32_t* z);
void hnt_dif2_word_to(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s, uint32_t* u, uint32_t* z);
void hnt_dif2_bit(uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b, uint32_t* z);

// Inverse butterflies, v = y·2^-e: x <- x + v (in place) or u <- x + v, and z <- x - v.
void hnt_dit2_word(uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s, uint32_t* z);
void hnt_dit2_word_to(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s, uint32_t* u, uint32_t* z);
void hnt_dit2_bit(uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b, uint32_t* z);

// Fused forward pair: u <- (x + y)·2^e1, z <- (x - y)·2^e3. The _hi forms take e3 in [R, 2R).
void hnt_dif2_both_word(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s1, uint64_t s3, uint32_t* u,
                        uint32_t* z);
void hnt_dif2_both_word_hi(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s1, uint64_t s3, uint32_t* u,
                           uint32_t* z);
void hnt_dif2_both_bit(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b1, uint64_t b3, uint32_t* u,
                       uint32_t* z);
void hnt_dif2_both_bit_hi(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b1, uint64_t b3, uint32_t* u,
                          uint32_t* z);

// Fused inverse pair, a = x·2^-e1, c = y·2^-e3: u <- a + c, z <- a - c. The _hi forms take e3 in [R, 2R).
void hnt_dit2_both_word(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s1, uint64_t s3, uint32_t* u,
                        uint32_t* z);
void hnt_dit2_both_word_hi(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t s1, uint64_t s3, uint32_t* u,
                           uint32_t* z);
void hnt_dit2_both_bit(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b1, uint64_t b3, uint32_t* u,
                       uint32_t* z);
void hnt_dit2_both_bit_hi(const uint32_t* x, const uint32_t* y, uint64_t n, uint64_t b1, uint64_t b3, uint32_t* u,
                          uint32_t* z);

// z <- x·2^(32w) (w = 0 copies all n + 1 words), z <- -x·2^(32w), and the bit forms.
void hnt_mul_pow2_word(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z);
void hnt_mul_negpow2_word(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z);
void hnt_mul_pow2_bit(const uint32_t* x, uint64_t n, uint64_t b, uint32_t* z);
void hnt_mul_negpow2_bit(const uint32_t* x, uint64_t n, uint64_t b, uint32_t* z);

// Odd powers of psi by quarter, a = 32w (word forms, w < n/2) or u (bit forms, u < 16n):
//   q0: x·(2^(a+R/2) - 2^a)   q1: -x·(2^a + 2^(a+R/2))   q2: x·(2^a - 2^(a+R/2))   q3: x·(2^a + 2^(a+R/2))
void hnt_mul_psi_word_q0(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z);
void hnt_mul_psi_word_q1(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z);
void hnt_mul_psi_word_q2(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z);
void hnt_mul_psi_word_q3(const uint32_t* x, uint64_t n, uint64_t w, uint32_t* z);
void hnt_mul_psi_bit_q0(const uint32_t* x, uint64_t n, uint64_t u, uint32_t* z);
void hnt_mul_psi_bit_q1(const uint32_t* x, uint64_t n, uint64_t u, uint32_t* z);
void hnt_mul_psi_bit_q2(const uint32_t* x, uint64_t n, uint64_t u, uint32_t* z);
void hnt_mul_psi_bit_q3(const uint32_t* x, uint64_t n, uint64_t u, uint32_t* z);

// Half-bit powers: z <- x·2^(e/2) = x·psi^e and z <- x·psi^-e (e = 0 copies), e in [0, 4R).
void hnt_mul_psi(const uint32_t* x, uint64_t n, uint64_t e, uint32_t* z);
void hnt_mul_psi_inv(const uint32_t* x, uint64_t n, uint64_t e, uint32_t* z);

// The engine under the named primitives; bit exponents are taken modulo 2R (2^R = -1).
namespace hnt_ring {
// z <- x·2^ex + y·2^ey (y may be null: z <- x·2^ex); z distinct from x and y.
void lin(uint32_t* z, const uint32_t* x, uint64_t ex, const uint32_t* y, uint64_t ey, uint64_t n);
// Plain sum and difference to any two of x, y or other elements: s <- x + y, d <- x - y. s and d may
// be x or y (in place), as long as they differ.
void sum_diff(const uint32_t* x, const uint32_t* y, uint32_t* s, uint32_t* d, uint64_t n);
// a = x·2^-ex, c = y·2^-ey: s <- a + c, d <- a - c, one pass. s may be x when ex = 0 (in place); y is
// never written; d is a distinct element.
void dit(const uint32_t* x, uint64_t ex, const uint32_t* y, uint64_t ey, uint32_t* s, uint32_t* d, uint64_t n);
// x <- x + y (in place).
void add(uint32_t* x, const uint32_t* y, uint64_t n);
// Value L + c·2^R with the signed excess c small (|c| < 2^31): reduced to normal form.
void normalize(uint32_t* z, uint64_t n, int64_t c);
}  // namespace hnt_ring
