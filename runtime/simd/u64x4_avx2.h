/*
 * Wraps the AVX2 integer instructions in the same interface that Pair<U64x2> offers at the other
 * levels, so a kernel template can take either as its U64x4. Compares return lanes of all ones or
 * all zeros, and select consumes those masks. Except for the join functions, nothing here moves
 * data between the two 128-bit halves.
 */
#pragma once
// Four 64-bit integer lanes in one AVX2 register.

#include <immintrin.h>
#include <cstdint>

namespace nb::NB_KERNEL_NS::simd {

constexpr bool kNativeInt256 = true;

struct U64x4 {
    static constexpr int lanes = 4;
    __m256i v;

    // The aligned and the streaming forms need p on a 32-byte boundary and fault otherwise; loadu
    // and storeu take any address.
    static U64x4 load(const void* p) { return {_mm256_load_si256(static_cast<const __m256i*>(p))}; }
    static U64x4 loadu(const void* p) { return {_mm256_lddqu_si256(static_cast<const __m256i*>(p))}; }
    void store(void* p) const { _mm256_store_si256(static_cast<__m256i*>(p), v); }
    void storeu(void* p) const { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    // Non-temporal stores are weakly ordered: a store fence is needed before another thread may
    // rely on seeing this data.
    void store_stream(void* p) const { _mm256_stream_si256(static_cast<__m256i*>(p), v); }
    static U64x4 load_stream(const void* p) {
        return {_mm256_stream_load_si256(static_cast<__m256i*>(const_cast<void*>(p)))};
    }
    static U64x4 set1(uint64_t x) { return {_mm256_set1_epi64x(int64_t(x))}; }
    static U64x4 zero() { return {_mm256_setzero_si256()}; }

    friend U64x4 operator&(U64x4 a, U64x4 b) { return {_mm256_and_si256(a.v, b.v)}; }
    friend U64x4 operator|(U64x4 a, U64x4 b) { return {_mm256_or_si256(a.v, b.v)}; }
    friend U64x4 operator+(U64x4 a, U64x4 b) { return {_mm256_add_epi64(a.v, b.v)}; }
    friend U64x4 operator-(U64x4 a, U64x4 b) { return {_mm256_sub_epi64(a.v, b.v)}; }
    friend U64x4 unpacklo(U64x4 a, U64x4 b) { return {_mm256_unpacklo_epi64(a.v, b.v)}; }
    friend U64x4 unpackhi(U64x4 a, U64x4 b) { return {_mm256_unpackhi_epi64(a.v, b.v)}; }
    // Each hex digit of the control picks one half: 0 and 1 are a's low and high, 2 and 3 are b's.
    // So 0x20 yields a0 a1 b0 b1 and 0x31 yields a2 a3 b2 b3.
    friend U64x4 join_lo(U64x4 a, U64x4 b) { return {_mm256_permute2x128_si256(a.v, b.v, 0x20)}; }
    friend U64x4 join_hi(U64x4 a, U64x4 b) { return {_mm256_permute2x128_si256(a.v, b.v, 0x31)}; }
};

template <int N>
inline U64x4 shl(U64x4 a) {
    static_assert(N >= 0 && N < 64);
    if constexpr (N == 0) return a;
    else return {_mm256_slli_epi64(a.v, N)};
}
template <int N>
inline U64x4 shr(U64x4 a) {
    static_assert(N >= 0 && N < 64);
    if constexpr (N == 0) return a;
    else return {_mm256_srli_epi64(a.v, N)};
}

// The 128-bit type's lane operations (u64x2_sse.h), on four lanes.
inline U64x4 mul_lo32(U64x4 a, U64x4 b) { return {_mm256_mul_epu32(a.v, b.v)}; }
// 0xB1 orders the 32-bit elements of each 128-bit half as 1, 0, 3, 2.
inline U64x4 swap32(U64x4 a) { return {_mm256_shuffle_epi32(a.v, 0xB1)}; }
inline U64x4 gt_i64(U64x4 a, U64x4 b) { return {_mm256_cmpgt_epi64(a.v, b.v)}; }
inline U64x4 ge_u64(U64x4 a, U64x4 b) {
    // AVX2 compares 64-bit lanes as signed only. Flipping the top bit maps unsigned order onto
    // signed order: 0 becomes the smallest signed value and 2^64 - 1 the largest. The test made is
    // b > a, and inverting it gives a >= b, so equal lanes come out set.
    const __m256i sign = _mm256_set1_epi64x(int64_t(uint64_t(1) << 63));
    const __m256i lt = _mm256_cmpgt_epi64(_mm256_xor_si256(b.v, sign), _mm256_xor_si256(a.v, sign));
    return {_mm256_xor_si256(lt, _mm256_set1_epi64x(-1))};
}
// The blend takes its second operand where the mask is set, hence b before a. It decides byte by
// byte on the top bit, so m must be a whole-lane mask.
inline U64x4 select(U64x4 m, U64x4 a, U64x4 b) { return {_mm256_blendv_epi8(b.v, a.v, m.v)}; }

}  // namespace nb::NB_KERNEL_NS::simd
