/*
 * Gives any half type H a double-width form by running each operation once on lo and once on hi.
 * Memory operations put lo at the lower address and hi 16 bytes above it, while masks from gt_i64
 * or ge_u64 feed select half by half. Only join_lo and join_hi carry data from one half to the
 * other. The free templates pick the half's own overload by argument type, so H must supply each
 * operation that a kernel instantiates.
 */
#pragma once
// A 256-bit vector made of two 128-bit halves, for levels without the native register. Lane order and
// the meaning of every operation are those of the native type (unpacklo/unpackhi act within each half).

#include <cstdint>

namespace nb::NB_KERNEL_NS::simd {

template <class H>
struct Pair {
    static constexpr int lanes = 2 * H::lanes;
    H lo, hi;

    // With U64x2 halves the aligned forms need p on a 16-byte boundary only, whereas the native
    // AVX2 type needs 32.
    template <class P> static Pair load(const P* p) { return {H::load(p), H::load(half(p))}; }
    template <class P> static Pair loadu(const P* p) { return {H::loadu(p), H::loadu(half(p))}; }
    template <class P> void store(P* p) const { lo.store(p), hi.store(half(p)); }
    template <class P> void storeu(P* p) const { lo.storeu(p), hi.storeu(half(p)); }
    template <class P> static Pair load_stream(const P* p) { return {H::load_stream(p), H::load_stream(half(p))}; }
    template <class P> void store_stream(P* p) const { lo.store_stream(p), hi.store_stream(half(p)); }
    template <class X> static Pair set1(X x) { return {H::set1(x), H::set1(x)}; }
    static Pair zero() { return {H::zero(), H::zero()}; }
    static Pair from_i32(const void* p) {
        // The source holds 32-bit integers, so the upper half starts 4 bytes per lane further on:
        // 8 bytes for a two-lane H, not the 16 that half() adds.
        return {H::from_i32(p), H::from_i32(static_cast<const char*>(p) + 4 * H::lanes)};
    }

    friend Pair operator&(Pair a, Pair b) { return {a.lo & b.lo, a.hi & b.hi}; }
    friend Pair operator|(Pair a, Pair b) { return {a.lo | b.lo, a.hi | b.hi}; }
    friend Pair operator+(Pair a, Pair b) { return {a.lo + b.lo, a.hi + b.hi}; }
    friend Pair operator-(Pair a, Pair b) { return {a.lo - b.lo, a.hi - b.hi}; }
    friend Pair operator*(Pair a, Pair b) { return {a.lo * b.lo, a.hi * b.hi}; }
    friend Pair unpacklo(Pair a, Pair b) { return {unpacklo(a.lo, b.lo), unpacklo(a.hi, b.hi)}; }
    friend Pair unpackhi(Pair a, Pair b) { return {unpackhi(a.lo, b.lo), unpackhi(a.hi, b.hi)}; }
    // With lanes a0 a1 a2 a3 and b0 b1 b2 b3, join_lo gives a0 a1 b0 b1 and join_hi gives a2 a3 b2
    // b3.
    friend Pair join_lo(Pair a, Pair b) { return {a.lo, b.lo}; }
    friend Pair join_hi(Pair a, Pair b) { return {a.hi, b.hi}; }

private:
    // Steps in bytes through an integer, so the same code serves void and typed pointers, const or
    // not. The fixed 16 ties Pair to halves of 128 bits.
    template <class P> static P* half(P* p) { return reinterpret_cast<P*>(reinterpret_cast<std::uintptr_t>(p) + 16); }
};

template <int N, class H>
inline Pair<H> shl(Pair<H> a) {
    return {shl<N>(a.lo), shl<N>(a.hi)};
}
template <int N, class H>
inline Pair<H> shr(Pair<H> a) {
    return {shr<N>(a.lo), shr<N>(a.hi)};
}

// The integer lane operations of the halves (u64x2_sse.h), on both.
template <class H>
inline Pair<H> mul_lo32(Pair<H> a, Pair<H> b) {
    return {mul_lo32(a.lo, b.lo), mul_lo32(a.hi, b.hi)};
}
template <class H>
inline Pair<H> swap32(Pair<H> a) {
    return {swap32(a.lo), swap32(a.hi)};
}
template <class H>
inline Pair<H> gt_i64(Pair<H> a, Pair<H> b) {
    return {gt_i64(a.lo, b.lo), gt_i64(a.hi, b.hi)};
}
template <class H>
inline Pair<H> ge_u64(Pair<H> a, Pair<H> b) {
    return {ge_u64(a.lo, b.lo), ge_u64(a.hi, b.hi)};
}
template <class H>
inline Pair<H> select(Pair<H> m, Pair<H> a, Pair<H> b) {
    return {select(m.lo, a.lo, b.lo), select(m.hi, a.hi, b.hi)};
}

}  // namespace nb::NB_KERNEL_NS::simd
