#pragma once
// One radix-10^19 word to its 19 decimal digits, two words per step in double lanes, shared by the
// reverse and forward unpackers (per-level code: include only from kernels/*.cpp). No division: each
// word splits into q (10 digits) and a low part (9 digits) through a rounded double estimate corrected
// once, and each part yields its digits from exact quotients by powers of ten.
#include <cstdint>
#include <utility>

#include "runtime/simd/simd.h"

namespace nb::NB_KERNEL_NS::cvn {

using simd::F64x2;
using simd::U64x2;

constexpr uint64_t kPow10_9 = 1000000000ull;
// 10^-j, j = 0 .. 10.
constexpr double kInvPow10[11] = {1, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10};

// The D digits of x (an integer below 10^D, at most 10 digits) into bytes At .. At + D - 1 of acc, most
// significant first. Each x / 10^j is floor((x + 1/2) * 10^-j): the true value sits at least 1/2 * 10^-j
// from an integer, far beyond the rounding error (below 2^-50 * 10^(10-j)), so every quotient is exact
// and the digits are independent of each other (no chain from one digit to the next).
template <int D, int At>
inline void put_digits(U64x2& acc, F64x2 x) {
    const F64x2 xh = x + F64x2::set1(0.5);
    F64x2 t[D + 1];
    t[0] = x;
    for (int j = 1; j < D; j++) t[j] = simd::floor(xh * F64x2::set1(kInvPow10[j]));
    t[D] = F64x2::zero();
    [&]<int... I>(std::integer_sequence<int, I...>) {
        ((acc = acc | simd::shl<8 * (At + I)>(simd::to_u52(t[D - 1 - I] - t[D - I] * F64x2::set1(10.0)))), ...);
    }(std::make_integer_sequence<int, D>());
}

struct Digits19 {
    U64x2 first8, mid8, last8;  // digits 0..7, 8..15 and 11..18, one byte each, first digit lowest
};

inline Digits19 split_word(U64x2 w) {
    // q estimate = w / 10^9 - 1 rounded, from the top 52 bits; never above the true quotient.
    const F64x2 est = simd::from_u52(simd::shr<12>(w)) * F64x2::set1(4.096e-6) - F64x2::set1(1.0);
    U64x2 q = simd::to_u52(simd::round_nearest(simd::max(est, F64x2::zero())));
    const U64x2 p9 = U64x2::set1(kPow10_9);
    const U64x2 qp = simd::mul_lo32(q, p9) + simd::shl<32>(simd::mul_lo32(simd::shr<32>(q), p9));
    U64x2 low = w - qp;  // below 2*10^9
    const U64x2 carry = simd::shr<32>(low + U64x2::set1((uint64_t(1) << 32) - kPow10_9));  // low >= 10^9
    low = low - ((U64x2::zero() - carry) & p9);
    q = q + carry;

    const F64x2 hi = simd::from_u52(q), lo = simd::from_u52(low);
    // Digits 0..9 from q, 10..18 from the low part; 8..15 are split as 2 + 6 between them.
    const F64x2 lo_top6 = simd::floor((lo + F64x2::set1(0.5)) * F64x2::set1(1e-3));
    const F64x2 hi_top8 = simd::floor((hi + F64x2::set1(0.5)) * F64x2::set1(1e-2));
    Digits19 d{U64x2::zero(), U64x2::zero(), U64x2::zero()};
    U64x2 tail = U64x2::zero();
    put_digits<8, 0>(d.first8, hi_top8);
    put_digits<2, 0>(d.mid8, hi - hi_top8 * F64x2::set1(100.0));
    put_digits<6, 2>(d.mid8, lo_top6);
    put_digits<3, 0>(tail, lo - lo_top6 * F64x2::set1(1000.0));
    d.last8 = simd::shr<24>(d.mid8) | simd::shl<40>(tail);
    return d;
}

// The digits as characters "0".."9" (no byte carries: every digit is below 0xD0).
inline Digits19 as_chars(const Digits19& d) {
    const U64x2 z = U64x2::set1(0x3030303030303030ull);
    return {d.first8 + z, d.mid8 + z, d.last8 + z};
}

inline void store_lo(char* out, const Digits19& d) {
    simd::store_lo64(out, d.first8);
    simd::store_lo64(out + 8, d.mid8);
    simd::store_lo64(out + 11, d.last8);
}

inline void store_hi(char* out, const Digits19& d) {
    simd::store_hi64(out, d.first8);
    simd::store_hi64(out + 8, d.mid8);
    simd::store_hi64(out + 11, d.last8);
}

// Where floor takes several instructions the double-lane split is slower than integer division by
// constants; those levels unpack one word at a time in general registers.
constexpr bool kVectorSplit = simd::kNativeRound;

// The 19 digits of one word (1 + 9 + 9 by division by 10^9), plus `base` in every byte.
inline void word_digits(char* out, uint64_t w, char base) {
    const uint64_t low = w % kPow10_9, rest = w / kPow10_9;
    out[0] = char(rest / kPow10_9 + uint64_t(uint8_t(base)));
    uint32_t mid = uint32_t(rest % kPow10_9), lo = uint32_t(low);
    for (int i = 9; i >= 1; i--, mid /= 10, lo /= 10) {
        out[i] = char(mid % 10 + uint8_t(base));
        out[i + 9] = char(lo % 10 + uint8_t(base));
    }
}

}  // namespace nb::NB_KERNEL_NS::cvn
