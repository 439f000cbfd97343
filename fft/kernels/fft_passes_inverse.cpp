// Inverse radix-4 passes of one level (fft/fft_passes.cpp has the diagram): the quarters first, then two
// radix-2 levels at once with w1 = e^(2πi·m/2^s) and w2 = w1² streamed from the odd-1 table. The leaves
// keep their 8 or 16 chunks in registers: point-wise square or product, then the first three or four
// levels with constant roots (position 0 plain).
#include "fft/kernels/fft_passes_vec.h"

namespace nb::NB_KERNEL_NS::fft_vec {
namespace {

using namespace fft_pass_constants;

// Conjugated roots of one inverse position: w̄2, w̄1 and −i·w̄1.
struct InvRoots {
    Root w2c, w1c, w3;
    InvRoots(Root w1, Root w2) : w2c(root_conj(w2)), w1c(root_conj(w1)), w3{neg(w1.im), neg(w1.re)} {}
};

inline void radix4(C& a0, C& a1, C& a2, C& a3, const InvRoots& r) {
    bfly(a0, a1, r.w2c), bfly(a2, a3, r.w2c);
    bfly(a0, a2, r.w1c), bfly(a1, a3, r.w3);
}
inline void radix4_plain(C& a0, C& a1, C& a2, C& a3) {
    bfly_plain(a0, a1), bfly_plain(a2, a3);
    bfly_plain(a0, a2), bfly_plain_mi(a1, a3);
}

// The constant roots of position m of a step over quarters of q <= 4 chunks.
inline InvRoots const_roots(uint64_t q, uint64_t m) {
    const uint64_t stride = 4 / q;
    return InvRoots(root(kRoot16[m * stride][0], kRoot16[m * stride][1]),
                    root(kRoot16[2 * m * stride][0], kRoot16[2 * m * stride][1]));
}

void table_step(const double* odd1, double* data, uint64_t q) {
    double* x0 = data;
    double* x1 = x0 + kChunk * q;
    double* x2 = x1 + kChunk * q;
    double* x3 = x2 + kChunk * q;
    const uint64_t half = q >> 1;
    for (uint64_t m = 0; m < q; m++) {
        const InvRoots r(root(odd1, q + m), odd_root(odd1, half, m));
        const uint64_t c = kChunk * m;
        C a0 = load(x0 + c), a1 = load(x1 + c), a2 = load(x2 + c), a3 = load(x3 + c);
        radix4(a0, a1, a2, a3, r);
        store(x0 + c, a0), store(x1 + c, a1), store(x2 + c, a2), store(x3 + c, a3);
    }
}

template <int N>
inline void pointwise(C* a, const double* data2, int op) {
    if (op == 1)
        for (int c = 0; c < N; c++) a[c] = square(a[c]);
    if (op == 2)
        for (int c = 0; c < N; c++) a[c] = mul(a[c], load(data2 + kChunk * c));
}

void leaf3(double* data, const double* data2, int op) {
    C a[8];
    for (int c = 0; c < 8; c++) a[c] = load(data + kChunk * c);
    pointwise<8>(a, data2, op);
    for (int p = 0; p < 4; p++) bfly_plain(a[2 * p], a[2 * p + 1]);
    radix4_plain(a[0], a[2], a[4], a[6]);
    radix4(a[1], a[3], a[5], a[7], const_roots(2, 1));
    for (int c = 0; c < 8; c++) store(data + kChunk * c, a[c]);
}

void leaf4(double* data, const double* data2, int op) {
    C a[16];
    for (int c = 0; c < 16; c++) a[c] = load(data + kChunk * c);
    pointwise<16>(a, data2, op);
    for (int p = 0; p < 4; p++) radix4_plain(a[4 * p], a[4 * p + 1], a[4 * p + 2], a[4 * p + 3]);
    radix4_plain(a[0], a[4], a[8], a[12]);
    for (int m = 1; m < 4; m++) radix4(a[m], a[m + 4], a[m + 8], a[m + 12], const_roots(4, m));
    for (int c = 0; c < 16; c++) store(data + kChunk * c, a[c]);
}

}  // namespace

void inverse_block(const double* odd1, double* data, const double* data2, int s, int op) {
    if (s == 3) return leaf3(data, data2, op);
    if (s == 4) return leaf4(data, data2, op);
    const uint64_t q = uint64_t(1) << (s - 2);
    for (uint64_t i = 0; i < 4; i++)
        inverse_block(odd1, data + kChunk * q * i, data2 != nullptr ? data2 + kChunk * q * i : nullptr, s - 2, op);
    table_step(odd1, data, q);
}

}  // namespace nb::NB_KERNEL_NS::fft_vec
