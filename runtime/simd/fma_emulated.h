#pragma once
// Fused multiply-adds lane by lane with std::fma (one rounding, as the instructions): the levels
// without FMA hardware, and the stand-in of FMA4 that lets the XOP kernels run on any processor.
// Slow; the builds that multiply with these kernels have FMA3 or FMA4.

#include <cmath>

namespace nb::NB_KERNEL_NS::simd {

namespace detail {
template <class V, class Op>
inline V lanewise3(V a, V b, V c, Op op) {
    alignas(32) double x[V::lanes], y[V::lanes], z[V::lanes];
    a.store(x), b.store(y), c.store(z);
    for (int i = 0; i < V::lanes; ++i) x[i] = op(x[i], y[i], z[i]);
    return V::load(x);
}
}  // namespace detail

template <class V>
inline V fmadd(V a, V b, V c) {
    return detail::lanewise3(a, b, c, [](double x, double y, double z) { return std::fma(x, y, z); });
}
template <class V>
inline V fmsub(V a, V b, V c) {
    return detail::lanewise3(a, b, c, [](double x, double y, double z) { return std::fma(x, y, -z); });
}
template <class V>
inline V fnmadd(V a, V b, V c) {
    return detail::lanewise3(a, b, c, [](double x, double y, double z) { return std::fma(-x, y, z); });
}

}  // namespace nb::NB_KERNEL_NS::simd
