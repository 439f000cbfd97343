#pragma once
// The lane types of this level (kernels/*.cpp only): four lanes where 256-bit integer vectors are native
// (AVX2), two where 64-bit lanes can be compared in one instruction (AVX: signed, SSE4.2; XOP: unsigned,
// also at the XOP stand-in), else the scalar form. Products are built from 32 x 32-bit ones:
//   hi(a·b)        from the four partial products of the 32-bit halves, carries gathered in 32-bit pieces;
//   lo(a·w) - q·p  = lo(a)lo(w) + ((lo(a)hi(w) + hi(a)lo(w) - lo(q)hi(p)) mod 2^32)·2^32 - q, because
//                  q·p = q + lo(q)hi(p)·2^32 mod 2^64 when the low 32 bits of p are 1.

#include <type_traits>

#include "ntt/kernels/ntt_lanes_scalar.h"
#include "runtime/simd/simd.h"

namespace nb::NB_KERNEL_NS::nttk {

template <class U>
struct VectorLanes {
    static constexpr int W = U::lanes;
    static U load(const uint64_t* p) { return U::load(p); }
    static U load_nt(const uint64_t* p) { return U::load_stream(p); }
    static void store(uint64_t* p, U v) { v.store(p); }
    static void store_nt(uint64_t* p, U v) { v.store_stream(p); }
    static U set1(uint64_t x) { return U::set1(x); }
};
template <>
struct Lanes<simd::U64x2> : VectorLanes<simd::U64x2> {};
template <>
struct Lanes<simd::U64x4> : VectorLanes<simd::U64x4> {};

template <class U>
struct VectorMod {
    U p, neg_p_hi, recip_lo, recip_lo_swapped, recip_hi, low32, ones;

    explicit VectorMod(const ntt64_lanes_t& k)
        : p(U::load(k.p)),
          neg_p_hi(U::load(k.neg_p_hi)),
          recip_lo(U::load(k.recip_lo)),
          recip_lo_swapped(U::load(k.recip_lo_swapped)),
          recip_hi(U::load(k.recip_hi)),
          low32(U::set1(0xFFFFFFFFu)),
          ones(U::set1(~uint64_t(0))) {}

    // All bits set where v >= p (v below 2p): XOP compares unsigned, the others test v - p > -1.
    U at_least_p(U v) const {
        if constexpr (simd::kUnsignedCmp64) return simd::ge_u64(v, p);
        else return simd::gt_i64(v - p, ones);
    }
    U reduce(U v) const {
        if constexpr (simd::kUnsignedCmp64) return simd::select(simd::ge_u64(v, p), v - p, v);
        else {
            const U t = v - p;
            return simd::select(simd::gt_i64(t, ones), t, v);
        }
    }
    // High 64 bits of a·b, given both with their halves exchanged too.
    U mul_hi(U a, U a_sw, U b, U b_sw) const {
        const U ll = simd::mul_lo32(a, b), lh = simd::mul_lo32(a, b_sw);
        const U hl = simd::mul_lo32(a_sw, b), hh = simd::mul_lo32(a_sw, b_sw);
        const U mid = simd::shr<32>(ll) + (lh & low32) + (hl & low32);
        return hh + simd::shr<32>(lh) + simd::shr<32>(hl) + simd::shr<32>(mid);
    }
    U mul_lazy_sw(U a, U w, U w_sw, U wq, U wq_sw) const {
        const U a_sw = simd::swap32(a);
        const U q = mul_hi(a, a_sw, wq, wq_sw);
        const U mid = simd::mul_lo32(a, w_sw) + simd::mul_lo32(a_sw, w) + simd::mul_lo32(q, neg_p_hi);
        return simd::mul_lo32(a, w) + simd::shl<32>(mid) - q;
    }
    U mul_lazy(U a, U w, U wq) const { return mul_lazy_sw(a, w, simd::swap32(w), wq, simd::swap32(wq)); }
    U quotient(U y) const {
        const U y_sw = simd::swap32(y);
        // recip_hi is 2 or 3: y·recip_hi needs two partial products.
        const U q0 = mul_hi(y, y_sw, recip_lo, recip_lo_swapped) + simd::mul_lo32(y, recip_hi) +
                     simd::shl<32>(simd::mul_lo32(y_sw, recip_hi));
        const U rem = simd::shl<32>(simd::mul_lo32(q0, neg_p_hi)) - q0;  // -q0·p mod 2^64
        return q0 - at_least_p(rem);                                     // the mask is -1 where one more
    }
};
template <>
struct Mod<simd::U64x2> : VectorMod<simd::U64x2> {
    using VectorMod::VectorMod;
};
template <>
struct Mod<simd::U64x4> : VectorMod<simd::U64x4> {
    using VectorMod::VectorMod;
};

using NativeLane =
    std::conditional_t<simd::kNativeInt256, simd::U64x4,
                       std::conditional_t<simd::kSignedCmp64 || simd::kUnsignedCmp64, simd::U64x2, uint64_t>>;

}  // namespace nb::NB_KERNEL_NS::nttk
