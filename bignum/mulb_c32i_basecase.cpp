// Basecase kernels of 32-bit words: every 32 x 32 product plus carry is formed in a 64-bit accumulator.
#include "bignum/karatsuba.h"

void nmb_MULB_c32i_mulW(const uint32_t* in, uint64_t n, uint32_t w, uint32_t* out) {
    uint64_t carry = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t t = static_cast<uint64_t>(in[i]) * w + carry;
        out[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    out[n] = static_cast<uint32_t>(carry);
}

namespace {
// out[0, n) += in x w; the carry word goes to out[n] (not yet written).
void row_add(uint32_t* out, const uint32_t* in, uint64_t n, uint32_t w) {
    uint64_t carry = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t t = static_cast<uint64_t>(in[i]) * w + out[i] + carry;
        out[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    out[n] = static_cast<uint32_t>(carry);
}
}  // namespace

void nmb_MULB_c32i_mulB(const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb, uint32_t* out) {
    if (La < Lb) {
        const uint32_t* t = A;
        A = B;
        B = t;
        const uint64_t tl = La;
        La = Lb;
        Lb = tl;
    }
    nmb_MULB_c32i_mulW(A, La, B[0], out);
    for (uint64_t j = 1; j < Lb; ++j) row_add(out + j, A, La, B[j]);
}

void nmb_MULB_c32i_elmB(const uint32_t* A, const uint32_t* B, uint64_t n, uint32_t* out) {
    nmb_MULB_c32i_mulW(A, n, B[0], out);
    for (uint64_t j = 1; j < n; ++j) row_add(out + j, A, n, B[j]);
}

// Cross products once, then one pass doubles them and adds the squares of the words.
void nmb_MULB_c32i_sqrB(const uint32_t* in, uint64_t n, uint32_t* out) {
    if (n == 1) {
        const uint64_t s = static_cast<uint64_t>(in[0]) * in[0];
        out[0] = static_cast<uint32_t>(s);
        out[1] = static_cast<uint32_t>(s >> 32);
        return;
    }
    out[0] = 0;
    nmb_MULB_c32i_mulW(in + 1, n - 1, in[0], out + 1);  // row 0: out[1, n]
    for (uint64_t i = 1; i + 1 < n; ++i) row_add(out + 2 * i + 1, in + i + 1, n - i - 1, in[i]);
    out[2 * n - 1] = 0;
    uint64_t carry = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t s = static_cast<uint64_t>(in[i]) * in[i];
        const uint64_t t0 = 2 * static_cast<uint64_t>(out[2 * i]) + static_cast<uint32_t>(s) + carry;
        out[2 * i] = static_cast<uint32_t>(t0);
        const uint64_t t1 = 2 * static_cast<uint64_t>(out[2 * i + 1]) + (s >> 32) + (t0 >> 32);
        out[2 * i + 1] = static_cast<uint32_t>(t1);
        carry = t1 >> 32;
    }
}
