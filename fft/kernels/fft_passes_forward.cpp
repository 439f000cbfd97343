// Forward radix-4 passes of one level, depth first (fft/fft_passes.cpp has the diagram). Block j of 2^s
// chunks: one radix-4 step with ζ = T[j], ζ² and i·ζ broadcast (block 0: plain butterflies), then its
// quarters as blocks 4j … 4j+3; the last three or four levels in one leaf that keeps its 8 or 16 chunks
// in registers.
#include "fft/kernels/fft_passes_vec.h"

namespace nb::NB_KERNEL_NS::fft_vec {
namespace {

// Roots of one radix-4 step of block j.
struct Step {
    Root z, z2, iz;
    Step(const double* base, uint64_t j) : z(base_root(base, j)), z2(base_root_sq(base, j)), iz(root_times_i(z)) {}
};

inline void radix4(C& a0, C& a1, C& a2, C& a3, const Step& r) {
    bfly(a0, a2, r.z2), bfly(a1, a3, r.z2);
    bfly(a0, a1, r.z), bfly(a2, a3, r.iz);
}
inline void radix4_plain(C& a0, C& a1, C& a2, C& a3) {
    bfly_plain(a0, a2), bfly_plain(a1, a3);
    bfly_plain(a0, a1), bfly_plain_i(a2, a3);
}

// One radix-4 step over quarters of q chunks.
void step(const double* base, double* data, uint64_t q, uint64_t j) {
    double* x0 = data;
    double* x1 = x0 + kChunk * q;
    double* x2 = x1 + kChunk * q;
    double* x3 = x2 + kChunk * q;
    if (j == 0) {
        for (uint64_t c = 0; c < q * kChunk; c += kChunk) {
            C a0 = load(x0 + c), a1 = load(x1 + c), a2 = load(x2 + c), a3 = load(x3 + c);
            radix4_plain(a0, a1, a2, a3);
            store(x0 + c, a0), store(x1 + c, a1), store(x2 + c, a2), store(x3 + c, a3);
        }
        return;
    }
    const Step r(base, j);
    for (uint64_t c = 0; c < q * kChunk; c += kChunk) {
        C a0 = load(x0 + c), a1 = load(x1 + c), a2 = load(x2 + c), a3 = load(x3 + c);
        radix4(a0, a1, a2, a3, r);
        store(x0 + c, a0), store(x1 + c, a1), store(x2 + c, a2), store(x3 + c, a3);
    }
}

// 4 chunks of block b: one radix-4 step with quarters of one chunk.
inline void step4(const double* base, C* a, uint64_t b) {
    if (b == 0) radix4_plain(a[0], a[1], a[2], a[3]);
    else radix4(a[0], a[1], a[2], a[3], Step(base, b));
}

// Radix-2 level on chunks u, v of block b: root 1, i, else T[b/2] or i·T[(b−1)/2].
inline void pair(const double* base, C& u, C& v, uint64_t b) {
    if (b == 0) bfly_plain(u, v);
    else if (b == 1) bfly_plain_i(u, v);
    else bfly(u, v, base_root_sq(base, b));
}

void leaf3(const double* base, double* data, uint64_t j) {
    C a[8];
    for (int c = 0; c < 8; c++) a[c] = load(data + kChunk * c);
    if (j == 0) {
        for (int c = 0; c < 2; c++) radix4_plain(a[c], a[c + 2], a[c + 4], a[c + 6]);
    } else {
        const Step r(base, j);
        for (int c = 0; c < 2; c++) radix4(a[c], a[c + 2], a[c + 4], a[c + 6], r);
    }
    for (int q = 0; q < 4; q++) pair(base, a[2 * q], a[2 * q + 1], 4 * j + q);
    for (int c = 0; c < 8; c++) store(data + kChunk * c, a[c]);
}

void leaf4(const double* base, double* data, uint64_t j) {
    C a[16];
    for (int c = 0; c < 16; c++) a[c] = load(data + kChunk * c);
    if (j == 0) {
        for (int c = 0; c < 4; c++) radix4_plain(a[c], a[c + 4], a[c + 8], a[c + 12]);
    } else {
        const Step r(base, j);
        for (int c = 0; c < 4; c++) radix4(a[c], a[c + 4], a[c + 8], a[c + 12], r);
    }
    for (int q = 0; q < 4; q++) step4(base, a + 4 * q, 4 * j + q);
    for (int c = 0; c < 16; c++) store(data + kChunk * c, a[c]);
}

}  // namespace

void forward_block(const double* base, double* data, int s, uint64_t j) {
    if (s == 3) return leaf3(base, data, j);
    if (s == 4) return leaf4(base, data, j);
    const uint64_t q = uint64_t(1) << (s - 2);
    step(base, data, q, j);
    for (uint64_t i = 0; i < 4; i++) forward_block(base, data + kChunk * q * i, s - 2, 4 * j + i);
}

}  // namespace nb::NB_KERNEL_NS::fft_vec
