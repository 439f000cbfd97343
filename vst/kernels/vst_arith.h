#pragma once
// Residue arithmetic of the VST leaves over the vector layer (kernels/*.cpp only: compiled per level).
// A residue is an integer held in a double, modulo a prime p < 2^48.
//   modmul(a, b): congruent to a*b, |result| < 1.5p + 2^46, for |a*b| < 2^51*p.
//   reduce(x):    balanced (|result| <= p/2) for |x| < 2^51*p.
// Packed form: u = x + 2^47 in 48 bits; four residue vectors in three 64-bit-lane vectors, the fourth
// vector's 16-bit pieces in the top bits of the three words.

#include "runtime/simd/simd.h"
#include "vst/kernels/vst_kernel_set.h"

#include <bit>
#include <cstdint>

namespace nb::NB_KERNEL_NS::vstk {

using V = simd::F64x4;
using W = simd::U64x4;

inline constexpr double kRound = 6755399441055744.0;              // 1.5*2^52
inline constexpr double kBias = 4503599627370496.0 + 140737488355328.0;  // 2^52 + 2^47
inline constexpr uint64_t kExp52 = 0x4330000000000000ull;         // bits of 2^52
inline constexpr uint64_t kMask48 = 0xffffffffffffull;

struct Prime {
    V p, ninv;
    explicit Prime(vst_pk c) : p(V::load(c->p4)), ninv(V::load(c->neg_inv_p4)) {}
};

inline V modmul(const Prime& m, V a, V b) {
    const V k = V::set1(kRound);
    V hi = a * b;
    V lo = simd::fmsub(a, b, hi);
    V q = simd::fmadd(hi, m.ninv, k) - k;
    return lo + simd::fmadd(q, m.p, hi);
}

inline V reduce(const Prime& m, V x) {
    const V k = V::set1(kRound);
    V q = simd::fmadd(x, m.ninv, k) - k;
    return simd::fmadd(q, m.p, x);
}

inline W as_bits(V x) {
    alignas(32) double t[4];
    x.store(t);
    return W::load(t);
}
inline V as_double(W x) {
    alignas(32) uint64_t t[4];
    x.store(t);
    return V::load(reinterpret_cast<const double*>(t));
}

// Four residue vectors from three packed vectors.
inline void unpack4(const uint64_t* src, double* dst) {
    const W mask = W::set1(kMask48), e = W::set1(kExp52);
    const V bias = V::set1(kBias);
    W a = W::load(src), b = W::load(src + 4), c = W::load(src + 8);
    W top = simd::shr<48>(a) | simd::shl<16>(simd::shr<48>(b)) | simd::shl<32>(simd::shr<48>(c));
    (as_double((a & mask) | e) - bias).store(dst);
    (as_double((b & mask) | e) - bias).store(dst + 4);
    (as_double((c & mask) | e) - bias).store(dst + 8);
    (as_double((top & mask) | e) - bias).store(dst + 12);
}

// Three packed vectors from four residue vectors (reduced here, whatever their magnitude).
inline void pack4(const Prime& m, const double* src, uint64_t* dst) {
    const W mask = W::set1(kMask48);
    const V bias = V::set1(kBias);
    W u0 = as_bits(reduce(m, V::load(src)) + bias) & mask;
    W u1 = as_bits(reduce(m, V::load(src + 4)) + bias) & mask;
    W u2 = as_bits(reduce(m, V::load(src + 8)) + bias) & mask;
    W u3 = as_bits(reduce(m, V::load(src + 12)) + bias) & mask;
    (u0 | simd::shl<48>(u3)).store(dst);
    (u1 | simd::shl<48>(simd::shr<16>(u3))).store(dst + 4);
    (u2 | simd::shl<48>(simd::shr<32>(u3))).store(dst + 8);
}

// A block of nv residue vectors (nv a multiple of 4) from and to its packed form.
inline void unpack_block(const uint64_t* src, double* dst, uint64_t nv) {
    for (uint64_t i = 0; i < nv; i += 4) unpack4(src + 3 * i, dst + 4 * i);
}
inline void pack_block(const Prime& m, const double* src, uint64_t* dst, uint64_t nv) {
    for (uint64_t i = 0; i < nv; i += 4) pack4(m, src + 4 * i, dst + 3 * i);
}

// Vector i of a block.
inline double* vec(double* b, uint64_t i) { return b + 4 * i; }
inline const double* vec(const double* b, uint64_t i) { return b + 4 * i; }

}  // namespace nb::NB_KERNEL_NS::vstk
