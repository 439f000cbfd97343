#pragma once
// The lane types of the integer NTT kernels (kernels/*.cpp and the tests' reference; compiled inside
// nb::NB_KERNEL_NS). A kernel is written once over a lane type V of W points:
//   Lanes<V>: W, load / store (aligned), load_nt / store_nt (non-temporal where the level has them), set1;
//             V has + and - (wrapping), and for W = 2 and 4 unpacklo / unpackhi (lanes 0 or 1 of each
//             128-bit half of both operands, interleaved) and for W = 4 join_lo / join_hi (the low or high
//             halves of both operands).
//   Mod<V>:   the constants of the lanes' primes (every lane may have its own), with
//             reduce(v)            v - p when v >= p, for v < 2p;
//             mul_lazy(a, w, wq)   the Shoup product a·w - floor(a·wq/2^64)·p, in [0, 2p) for any a, when
//                                  wq = floor(w·2^64/p); mul_lazy_sw also takes w and wq with their 32-bit
//                                  halves exchanged (tables store them so);
//             quotient(y)          floor(y·2^64/p) for y < p, from the reciprocal;
//             p                    the primes.
// V = uint64_t (ntt_lanes_scalar.h) is the scalar form of the SSE3 and SSE4.1 builds; ntt_lanes_native.h
// gives the vector forms of the AVX, XOP and AVX2 builds, which build every 64 x 64-bit product from
// 32 x 32-bit ones and so rely on p = 1 mod 2^32.

#include <cstdint>

#include "ntt/ntt64_prime.h"

namespace nb::NB_KERNEL_NS::nttk {

template <class V>
struct Lanes;
template <class V>
struct Mod;

template <class V>
inline V mul(const Mod<V>& m, V a, V w, V wq) {
    return m.reduce(m.mul_lazy(a, w, wq));
}
template <class V>
inline V add_mod(const Mod<V>& m, V a, V b) {
    return m.reduce(a + b);
}

// Forward pair step on reduced a, b: a + b and (a - b)·w, both reduced.
template <class V>
inline void fwd_pair(const Mod<V>& m, V& a, V& b, V w, V wq) {
    const V s = m.reduce(a + b);
    b = mul(m, a + m.p - b, w, wq);
    a = s;
}
// The same with twiddle 1.
template <class V>
inline void fwd_pair1(const Mod<V>& m, V& a, V& b) {
    const V s = m.reduce(a + b);
    b = m.reduce(a + m.p - b);
    a = s;
}
// Inverse pair step on lazy a, b (below 2p): u + v and u - v + p with u = a and v = b·w reduced; the
// results stay lazy ([0, 2p - 2] and [1, 2p - 1]).
template <class V>
inline void inv_pair(const Mod<V>& m, V& a, V& b, V w, V wq) {
    const V u = m.reduce(a), v = mul(m, b, w, wq);
    a = u + v;
    b = u + m.p - v;
}
template <class V>
inline void inv_pair1(const Mod<V>& m, V& a, V& b) {
    const V u = m.reduce(a), v = m.reduce(b);
    a = u + v;
    b = u + m.p - v;
}

// Vector v of a data array of W-point vectors.
template <class V>
inline uint64_t* vec(uint64_t* base, uint64_t v) {
    return base + v * Lanes<V>::W;
}
template <class V>
inline const uint64_t* vec(const uint64_t* base, uint64_t v) {
    return base + v * Lanes<V>::W;
}

// The twiddles of W consecutive entries of a per-word table, starting at entry e (a multiple of W).
template <class V>
inline void load_entries(const uint64_t* table, uint64_t e, V& w, V& wq) {
    w = Lanes<V>::load(table + 2 * e);
    wq = Lanes<V>::load(table + 2 * e + Lanes<V>::W);
}
// A (value, quotient) pair in every lane.
template <class V>
inline void load_pair(const uint64_t* pair, V& w, V& wq) {
    w = Lanes<V>::set1(pair[0]);
    wq = Lanes<V>::set1(pair[1]);
}
// The first W lanes of a record's vector entry.
template <class V>
inline void load_quad(const ntt64_quad_t& q, V& w, V& wq) {
    w = Lanes<V>::load(q.value);
    wq = Lanes<V>::load(q.quot);
}

}  // namespace nb::NB_KERNEL_NS::nttk
