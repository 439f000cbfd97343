#pragma once
// Complex vectors of the table-FFT passes over the vector layer, for any lane count W (1, 2 or 4).
//
// Layout of a transform buffer or twiddle table: blocks of W complex values, W real parts then W
// imaginary parts; value p (a multiple of W) starts at double 2p. With W = 1 this is the interleaved
// (re, im) layout of the portable form.
//
// No fused multiply-add anywhere: every product and sum is rounded on its own, so all W give the same
// values (up to the sign of zeros).

#include <cstdint>
#include <cstring>

#include "fft_table/tfft_twiddles.h"
#include "runtime/simd/simd.h"

// The leaves are long straight-line code; their small helpers must still dissolve into them.
#define TFFT_INLINE [[gnu::always_inline]] inline

namespace nb::NB_KERNEL_NS::tfft {

using simd::F64x2;
using simd::F64x4;

// One double: the lane type of the portable form.
struct F64x1 {
    static constexpr int lanes = 1;
    double v;

    static F64x1 load(const double* p) { return {*p}; }
    void store(double* p) const { *p = v; }
    static F64x1 set1(double x) { return {x}; }
    static F64x1 zero() { return {0.0}; }
    static F64x1 from_i32(const void* p) {
        int32_t x;
        std::memcpy(&x, p, 4);
        return {double(x)};
    }
    friend F64x1 operator+(F64x1 a, F64x1 b) { return {a.v + b.v}; }
    friend F64x1 operator-(F64x1 a, F64x1 b) { return {a.v - b.v}; }
    friend F64x1 operator*(F64x1 a, F64x1 b) { return {a.v * b.v}; }
};

template <class V>
struct Cx {
    V re, im;
};

template <class V> TFFT_INLINE Cx<V> operator+(Cx<V> a, Cx<V> b) { return {a.re + b.re, a.im + b.im}; }
template <class V> TFFT_INLINE Cx<V> operator-(Cx<V> a, Cx<V> b) { return {a.re - b.re, a.im - b.im}; }
template <class V> TFFT_INLINE V neg(V a) { return V::zero() - a; }
template <class V> TFFT_INLINE Cx<V> neg(Cx<V> a) { return {neg(a.re), neg(a.im)}; }
// a·w and a·conj(w)
template <class V> TFFT_INLINE Cx<V> cmul(Cx<V> a, Cx<V> w) {
    return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}
template <class V> TFFT_INLINE Cx<V> cmulc(Cx<V> a, Cx<V> w) {
    return {a.re * w.re + a.im * w.im, a.im * w.re - a.re * w.im};
}
// a + i·b, a − i·b, i·a, −i·a
template <class V> TFFT_INLINE Cx<V> add_i(Cx<V> a, Cx<V> b) { return {a.re - b.im, a.im + b.re}; }
template <class V> TFFT_INLINE Cx<V> sub_i(Cx<V> a, Cx<V> b) { return {a.re + b.im, a.im - b.re}; }
template <class V> TFFT_INLINE Cx<V> mul_i(Cx<V> a) { return {neg(a.im), a.re}; }
template <class V> TFFT_INLINE Cx<V> mul_negi(Cx<V> a) { return {a.im, neg(a.re)}; }
// Real factor.
template <class V> TFFT_INLINE Cx<V> scale(Cx<V> a, V s) { return {a.re * s, a.im * s}; }
template <class V> TFFT_INLINE Cx<V> splat(double re, double im) { return {V::set1(re), V::set1(im)}; }

// Value p (a multiple of W) of a buffer or table in the layout above.
template <class V> TFFT_INLINE Cx<V> ld(const double* buf, uint64_t p) {
    return {V::load(buf + 2 * p), V::load(buf + 2 * p + V::lanes)};
}
template <class V> TFFT_INLINE void st(double* buf, uint64_t p, Cx<V> a) {
    a.re.store(buf + 2 * p);
    a.im.store(buf + 2 * p + V::lanes);
}

// Point-wise steps: every point on its own; p = re·im is rounded once, then doubled exactly.
template <class V> TFFT_INLINE Cx<V> square(Cx<V> a) {
    const V p = a.re * a.im;
    return {a.re * a.re - a.im * a.im, p + p};
}
template <class V> TFFT_INLINE Cx<V> product(Cx<V> a, Cx<V> b) {
    return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}

// The twiddle tables of one odd factor: level l at tables[l + 1], the butterfly constants at the data start.
struct Tables {
    const double* const* t;
    const double* level(int l) const { return t[l + 1]; }
    template <class V> V constant(int q) const { return V::load(t[0] + q * V::lanes); }
};
inline Tables odd_tables(const tfft_twiddle_header_t* h, int odd) { return {h->odd[tfft_odd_index(odd)].tables}; }

// cos(π/4) as the tables hold it: entry 2 of level 4.
template <class V> TFFT_INLINE double sqrt_half(const Tables& t1) { return t1.level(4)[tfft_entry_index(2, V::lanes)]; }

// ---- Lane transposes of the 4-point finishes: four vectors of W groups of four points ----
// gather: t[q] holds position q of every group (lane g = group g of the batch); scatter undoes it.

TFFT_INLINE void transpose4(F64x4& a, F64x4& b, F64x4& c, F64x4& d) {
    const F64x4 t0 = unpacklo(a, b), t1 = unpackhi(a, b), t2 = unpacklo(c, d), t3 = unpackhi(c, d);
    a = join_lo(t0, t2);
    b = join_lo(t1, t3);
    c = join_hi(t0, t2);
    d = join_hi(t1, t3);
}

template <class V> TFFT_INLINE void gather_lanes(V& v0, V& v1, V& v2, V& v3) {
    if constexpr (V::lanes == 2) {
        // groups: v0 v1 | v2 v3
        const V t0 = unpacklo(v0, v2), t1 = unpackhi(v0, v2), t2 = unpacklo(v1, v3), t3 = unpackhi(v1, v3);
        v0 = t0, v1 = t1, v2 = t2, v3 = t3;
    } else if constexpr (V::lanes == 4) {
        transpose4(v0, v1, v2, v3);
    }
}
template <class V> TFFT_INLINE void scatter_lanes(V& v0, V& v1, V& v2, V& v3) {
    if constexpr (V::lanes == 2) {
        const V g0 = unpacklo(v0, v1), g1 = unpacklo(v2, v3), g2 = unpackhi(v0, v1), g3 = unpackhi(v2, v3);
        v0 = g0, v1 = g1, v2 = g2, v3 = g3;
    } else if constexpr (V::lanes == 4) {
        transpose4(v0, v1, v2, v3);
    }
}
template <class V> TFFT_INLINE void gather_lanes(Cx<V>& a, Cx<V>& b, Cx<V>& c, Cx<V>& d) {
    gather_lanes(a.re, b.re, c.re, d.re);
    gather_lanes(a.im, b.im, c.im, d.im);
}
template <class V> TFFT_INLINE void scatter_lanes(Cx<V>& a, Cx<V>& b, Cx<V>& c, Cx<V>& d) {
    scatter_lanes(a.re, b.re, c.re, d.re);
    scatter_lanes(a.im, b.im, c.im, d.im);
}

// A complex constant per lane: lane l takes (re1, im1) when bit l of the mask is set, else (re0, im0).
// Each part is 0, ±1 or ±h (h = cos π/4 from the tables), formed exactly as A + B·h from two constant
// vectors: no lane is written one by one.
template <class V, unsigned Mask, int Re0, int Im0, int Re1, int Im1>  // parts in units: 2 = +h, -2 = -h
TFFT_INLINE Cx<V> per_lane(double h) {
    struct Parts {
        alignas(64) double a[V::lanes], b[V::lanes];
        constexpr Parts(int u0, int u1) : a(), b() {
            for (int l = 0; l < V::lanes; l++) {
                const int u = (Mask >> l) & 1 ? u1 : u0;
                a[l] = (u == 1 || u == -1) ? u : 0;
                b[l] = u == 2 ? 1 : u == -2 ? -1 : 0;
            }
        }
    };
    static constexpr Parts re(Re0, Re1), im(Im0, Im1);
    const V hv = V::set1(h);
    return {V::load(re.a) + V::load(re.b) * hv, V::load(im.a) + V::load(im.b) * hv};
}

}  // namespace nb::NB_KERNEL_NS::tfft
