#pragma once
// Complex vectors and butterflies of the inner passes (fft/fft_passes.cpp has the diagram). A chunk is
// one complex vector: V = F64x4 in the four-lane layout (AVX2 build), V = F64x2 in the two-lane one.
// Every operation matches fft/fft_passes_scalar.cpp lane by lane, fused operations included, so both
// give the same bytes.

#include <cstdint>
#include <type_traits>

#include "fft/fft_pass_constants.h"
#include "runtime/simd/simd.h"

namespace nb::NB_KERNEL_NS::fft_vec {

using namespace simd;
using V = std::conditional_t<kNativeInt256, F64x4, F64x2>;
constexpr int W = V::lanes;
constexpr uint64_t kChunk = 2 * W;  // doubles per chunk

struct C {
    V re, im;
};
// A root broadcast to every lane.
struct Root {
    V re, im;
};

inline C load(const double* p) { return {V::load(p), V::load(p + W)}; }
inline void store(double* p, const C& c) { c.re.store(p), c.im.store(p + W); }
inline Root root(double re, double im) { return {V::set1(re), V::set1(im)}; }
inline Root root(const double* table, uint64_t e) { return root(table[2 * e], table[2 * e + 1]); }
// Negation as a product by −1, so a zero keeps the sign the scalar reference gives it.
inline V neg(V a) { return a * V::set1(-1.0); }
inline Root root_conj(Root r) { return {r.re, neg(r.im)}; }
inline Root root_times_i(Root r) { return {neg(r.im), r.re}; }

// u, x <- u + w·x, 2·u − (u + w·x)
inline void bfly(C& u, C& x, const Root& w) {
    const C s = {fmadd(x.re, w.re, fnmadd(x.im, w.im, u.re)), fmadd(x.re, w.im, fmadd(x.im, w.re, u.im))};
    const V two = V::set1(2.0);
    x = {fmsub(two, u.re, s.re), fmsub(two, u.im, s.im)};
    u = s;
}
inline void bfly_plain(C& u, C& x) {
    const C s = {u.re + x.re, u.im + x.im};
    x = {u.re - x.re, u.im - x.im};
    u = s;
}
// u, x <- u + i·x, u − i·x
inline void bfly_plain_i(C& u, C& x) {
    const C s = {u.re - x.im, u.im + x.re};
    x = {u.re + x.im, u.im - x.re};
    u = s;
}
// u, x <- u − i·x, u + i·x
inline void bfly_plain_mi(C& u, C& x) {
    const C s = {u.re + x.im, u.im - x.re};
    x = {u.re - x.im, u.im + x.re};
    u = s;
}
inline C mul(const C& a, const Root& w) { return {fmsub(a.re, w.re, a.im * w.im), fmadd(a.re, w.im, a.im * w.re)}; }
inline C mul(const C& a, const C& b) { return {fmsub(a.re, b.re, a.im * b.im), fmadd(a.re, b.im, a.im * b.re)}; }
inline C square(const C& a) {
    const V t = a.re * a.im;
    return {fmsub(a.re, a.re, a.im * a.im), t + t};
}

// T[j] of the base table; blocks below 8 from constants.
inline Root base_root(const double* base, uint64_t j) {
    using namespace fft_pass_constants;
    return j < 8 ? root(kBase[j][0], kBase[j][1]) : root(base, j);
}
// ζ² of block j: T[j/2] or i·T[(j−1)/2].
inline Root base_root_sq(const double* base, uint64_t j) {
    const Root r = base_root(base, j >> 1);
    return (j & 1) == 0 ? r : root_times_i(r);
}
// Root idx of an odd-table level whose first quadrant starts at entry start (start entries long).
inline Root odd_root(const double* table, uint64_t start, uint64_t idx) {
    return idx < start ? root(table, start + idx) : root_times_i(root(table, start + (idx - start)));
}

// The passes of this level (fft/kernels/fft_passes_{forward,inverse,top}.cpp), on one run of chunks.
void forward_block(const double* base, double* data, int s, uint64_t j);
void inverse_block(const double* odd1, double* data, const double* data2, int s, int op);

}  // namespace nb::NB_KERNEL_NS::fft_vec
