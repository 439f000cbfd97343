#pragma once
// The scalar lane type of the integer NTT kernels: one point in a 64-bit word, full 64 x 64 -> 128-bit
// products with the correction word neg_p (any p below 2^63), the signed test v - p >= 0.

#include "ntt/kernels/ntt_lanes.h"

namespace nb::NB_KERNEL_NS::nttk {

template <>
struct Lanes<uint64_t> {
    static constexpr int W = 1;
    static uint64_t load(const uint64_t* p) { return *p; }
    static uint64_t load_nt(const uint64_t* p) { return *p; }
    static void store(uint64_t* p, uint64_t v) { *p = v; }
    static void store_nt(uint64_t* p, uint64_t v) { *p = v; }
    static uint64_t set1(uint64_t x) { return x; }
};

template <>
struct Mod<uint64_t> {
    uint64_t p, neg_p, recip_lo, recip_hi;

    explicit Mod(const ntt64_lanes_t& k, int lane = 0)
        : p(k.p[lane]), neg_p(k.neg_p[lane]), recip_lo(k.recip_lo[lane]), recip_hi(k.recip_hi[lane]) {}

    uint64_t reduce(uint64_t v) const {
        const uint64_t t = v - p;
        return int64_t(t) >= 0 ? t : v;
    }
    uint64_t mul_lazy(uint64_t a, uint64_t w, uint64_t wq) const {
        const uint64_t q = uint64_t((unsigned __int128)a * wq >> 64);
        return a * w + q * neg_p;
    }
    uint64_t mul_lazy_sw(uint64_t a, uint64_t w, uint64_t, uint64_t wq, uint64_t) const { return mul_lazy(a, w, wq); }
    // The estimate is exact or one less; its remainder -q0·p mod 2^64, below 2p, tells which.
    uint64_t quotient(uint64_t y) const {
        const uint64_t q0 = uint64_t((unsigned __int128)y * recip_lo >> 64) + y * recip_hi;
        return q0 * neg_p >= p ? q0 + 1 : q0;
    }
};

}  // namespace nb::NB_KERNEL_NS::nttk
