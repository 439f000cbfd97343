// Schoolbook product of 64-bit words, compiled once per instruction-set level (NB_KERNEL_NS).
// The AVX2 level forms each 64 x 64 -> 128-bit product with BMI2 MULX (no flags touched, so the carry
// chain of the row is not disturbed); the other levels use the compiler's 128-bit product.
#include <cstdint>

#if defined(NB_LEVEL_AVX2)
#include <immintrin.h>
#endif

namespace nb::NB_KERNEL_NS {

namespace {

inline uint64_t umul(uint64_t a, uint64_t b, uint64_t& hi) {
#if defined(NB_LEVEL_AVX2)
    unsigned long long h;
    const uint64_t lo = _mulx_u64(a, b, &h);
    hi = h;
    return lo;
#else
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    hi = static_cast<uint64_t>(p >> 64);
    return static_cast<uint64_t>(p);
#endif
}

// out[0, n] = A x w (the carry word stored at out[n]).
inline void row_set(uint64_t* out, const uint64_t* A, uint64_t n, uint64_t w) {
    uint64_t carry = 0;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t hi;
        const uint64_t lo = umul(A[i], w, hi);
        const uint64_t s = lo + carry;
        carry = hi + (s < lo);
        out[i] = s;
    }
    out[n] = carry;
}

// out[0, n) += A x w; the carry word is stored at out[n] (not yet written by earlier rows).
inline void row_add(uint64_t* out, const uint64_t* A, uint64_t n, uint64_t w) {
    uint64_t carry = 0;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t hi;
        const uint64_t lo = umul(A[i], w, hi);
        uint64_t s = lo + carry;
        hi += (s < lo);
        const uint64_t t = s + out[i];
        hi += (t < s);
        out[i] = t;
        carry = hi;
    }
    out[n] = carry;
}

}  // namespace

// out[0, La+Lb) = A x B; lengths at least 1.
void mul1_c64i(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb) {
    if (La < Lb) {
        const uint64_t* t = A;
        A = B;
        B = t;
        const uint64_t tl = La;
        La = Lb;
        Lb = tl;
    }
    row_set(out, A, La, B[0]);
    for (uint64_t j = 1; j < Lb; ++j) row_add(out + j, A, La, B[j]);
}

}  // namespace nb::NB_KERNEL_NS
