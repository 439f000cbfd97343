#pragma once
// Fused multiply-adds of paired vectors: each half by its own level's form.

namespace nb::NB_KERNEL_NS::simd {

template <class H>
inline Pair<H> fmadd(Pair<H> a, Pair<H> b, Pair<H> c) {
    return {fmadd(a.lo, b.lo, c.lo), fmadd(a.hi, b.hi, c.hi)};
}
template <class H>
inline Pair<H> fmsub(Pair<H> a, Pair<H> b, Pair<H> c) {
    return {fmsub(a.lo, b.lo, c.lo), fmsub(a.hi, b.hi, c.hi)};
}
template <class H>
inline Pair<H> fnmadd(Pair<H> a, Pair<H> b, Pair<H> c) {
    return {fnmadd(a.lo, b.lo, c.lo), fnmadd(a.hi, b.hi, c.hi)};
}

}  // namespace nb::NB_KERNEL_NS::simd
