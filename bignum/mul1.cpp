/*
 * Multiplies word arrays row by row: the 32-bit product is formed here, while the 64-bit one is
 * passed on to the kernel table of the running build.
 */
#include "bignum/mul1.h"

#include "runtime/kernel_table.h"

void Mul1_c32i(uint32_t* out, const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb) {
    if (La < Lb) {
        const uint32_t* t = A;
        A = B;
        B = t;
        const uint64_t tl = La;
        La = Lb;
        Lb = tl;
    }
    for (uint64_t j = 0; j < Lb; ++j) {
        uint64_t carry = 0;
        const uint64_t w = B[j];
        uint32_t* row = out + j;
        for (uint64_t i = 0; i < La; ++i) {
            // Row 0 must not read out, which may still hold old data.
            const uint64_t prev = j == 0 ? 0 : row[i];
            // This cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
            const uint64_t t = A[i] * w + prev + carry;
            row[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        row[La] = static_cast<uint32_t>(carry);
    }
}

void Mul1_c64i(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb) {
    nb::this_kernels().mul1_c64i(out, A, La, B, Lb);
}
