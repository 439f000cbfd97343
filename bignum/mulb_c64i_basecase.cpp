// Column-wise (product-scanning) basecase kernels of 64-bit words: every output word is the sum of its
// column's 128-bit partial products, accumulated in 32-bit pieces so that no piece overflows, with the
// carry handed to the next column. The Karatsuba kernels use Mul1_c64i instead; these stay with the family.
#include "bignum/karatsuba.h"

namespace {

// Column accumulator: four 64-bit lanes, each summing 32-bit pieces of the partial products.
struct Column {
    uint64_t p[4] = {0, 0, 0, 0};  // weights 2^0, 2^32, 2^64, 2^96

    void add(uint64_t a, uint64_t b, unsigned times) {
        const unsigned __int128 x = static_cast<unsigned __int128>(a) * b;
        const uint64_t lo = static_cast<uint64_t>(x), hi = static_cast<uint64_t>(x >> 64);
        p[0] += (lo & 0xffffffffu) * times;
        p[1] += (lo >> 32) * times;
        p[2] += (hi & 0xffffffffu) * times;
        p[3] += (hi >> 32) * times;
    }
    // Releases the column's word; what is left moves down one word for the next column.
    uint64_t release() {
        p[1] += p[0] >> 32;
        const uint64_t low = (p[0] & 0xffffffffu) | (p[1] << 32);
        p[2] += p[1] >> 32;
        p[3] += p[2] >> 32;
        p[0] = p[2] & 0xffffffffu;
        p[1] = p[3];
        p[2] = p[3] = 0;
        return low;
    }
};

}  // namespace

void nmb_MULB_c64i_mulB(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb) {
    Column c;
    for (uint64_t k = 0; k + 1 < La + Lb; ++k) {
        const uint64_t i0 = k >= Lb ? k - Lb + 1 : 0;
        const uint64_t i1 = k < La ? k : La - 1;
        for (uint64_t i = i0; i <= i1; ++i) c.add(A[i], B[k - i], 1);
        out[k] = c.release();
    }
    out[La + Lb - 1] = c.release();
}

void nmb_MULB_c64i_elmB(uint64_t* out, const uint64_t* A, const uint64_t* B, uint64_t n) {
    nmb_MULB_c64i_mulB(out, A, n, B, n);
}

void nmb_MULB_c64i_sqrB(uint64_t* out, const uint64_t* in, uint64_t n) {
    if (n < 3) {
        nmb_MULB_c64i_elmB(out, in, in, n);
        return;
    }
    Column c;
    for (uint64_t k = 0; k + 1 < 2 * n; ++k) {
        const uint64_t i0 = k >= n ? k - n + 1 : 0;
        for (uint64_t i = i0; 2 * i < k; ++i) c.add(in[i], in[k - i], 2);
        if ((k & 1) == 0) c.add(in[k / 2], in[k / 2], 1);
        out[k] = c.release();
    }
    out[2 * n - 1] = c.release();
}
