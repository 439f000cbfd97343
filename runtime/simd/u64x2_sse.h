#pragma once
// Two 64-bit integer lanes in one SSE2 register (VEX-encoded when the level has AVX).

#include <emmintrin.h>
#include <cstdint>

#if !defined(NB_LEVEL_SSE3)
#include <smmintrin.h>
#endif
#if !defined(NB_LEVEL_SSE3) && !defined(NB_LEVEL_SSE41)
#include <nmmintrin.h>
#endif
#if defined(NB_LEVEL_XOP)
#include <x86intrin.h>
#endif

namespace nb::NB_KERNEL_NS::simd {

struct U64x2 {
    static constexpr int lanes = 2;
    __m128i v;

    static U64x2 load(const void* p) { return {_mm_load_si128(static_cast<const __m128i*>(p))}; }
    static U64x2 loadu(const void* p) { return {_mm_loadu_si128(static_cast<const __m128i*>(p))}; }
    void store(void* p) const { _mm_store_si128(static_cast<__m128i*>(p), v); }
    void storeu(void* p) const { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    // Non-temporal store, and load where the level has one (SSE4.1); else an ordinary aligned load.
    void store_stream(void* p) const { _mm_stream_si128(static_cast<__m128i*>(p), v); }
#if defined(NB_LEVEL_SSE3)
    static U64x2 load_stream(const void* p) { return load(p); }
#else
    static U64x2 load_stream(const void* p) {
        return {_mm_stream_load_si128(static_cast<__m128i*>(const_cast<void*>(p)))};
    }
#endif
    static U64x2 set1(uint64_t x) { return {_mm_set1_epi64x(int64_t(x))}; }
    static U64x2 zero() { return {_mm_setzero_si128()}; }

    friend U64x2 operator&(U64x2 a, U64x2 b) { return {_mm_and_si128(a.v, b.v)}; }
    friend U64x2 operator|(U64x2 a, U64x2 b) { return {_mm_or_si128(a.v, b.v)}; }
    friend U64x2 operator+(U64x2 a, U64x2 b) { return {_mm_add_epi64(a.v, b.v)}; }
    friend U64x2 operator-(U64x2 a, U64x2 b) { return {_mm_sub_epi64(a.v, b.v)}; }
    friend U64x2 unpacklo(U64x2 a, U64x2 b) { return {_mm_unpacklo_epi64(a.v, b.v)}; }
    friend U64x2 unpackhi(U64x2 a, U64x2 b) { return {_mm_unpackhi_epi64(a.v, b.v)}; }
};

template <int N>
inline U64x2 shl(U64x2 a) {
    static_assert(N >= 0 && N < 64);
    if constexpr (N == 0) return a;
    else return {_mm_slli_epi64(a.v, N)};
}
template <int N>
inline U64x2 shr(U64x2 a) {
    static_assert(N >= 0 && N < 64);
    if constexpr (N == 0) return a;
    else return {_mm_srli_epi64(a.v, N)};
}

// 32-bit halves of every lane exchanged (the high half of a lane reaches mul_lo32 this way).
inline U64x2 swap32(U64x2 a) { return {_mm_shuffle_epi32(a.v, 0xB1)}; }

// Lane masks, all bits set where true: gt_i64 compares as signed, ge_u64 as unsigned 64-bit values.
// kSignedCmp64: gt_i64 is one instruction (SSE4.2). kUnsignedCmp64: ge_u64 is one instruction (XOP),
// or its portable stand-in at the xopemu level, so kernels pick the XOP build's test there too.
// select(m, a, b): a in the lanes where m is set, else b.
#if defined(NB_LEVEL_SSE3) || defined(NB_LEVEL_SSE41)
constexpr bool kSignedCmp64 = false;
inline U64x2 gt_i64(U64x2 a, U64x2 b) {
    alignas(16) int64_t x[2], y[2];
    a.store(x), b.store(y);
    return {_mm_set_epi64x(x[1] > y[1] ? -1 : 0, x[0] > y[0] ? -1 : 0)};
}
#else
constexpr bool kSignedCmp64 = true;
inline U64x2 gt_i64(U64x2 a, U64x2 b) { return {_mm_cmpgt_epi64(a.v, b.v)}; }
#endif

#if defined(NB_LEVEL_XOP)
constexpr bool kUnsignedCmp64 = true;
inline U64x2 ge_u64(U64x2 a, U64x2 b) { return {_mm_comge_epu64(a.v, b.v)}; }
inline U64x2 select(U64x2 m, U64x2 a, U64x2 b) { return {_mm_cmov_si128(a.v, b.v, m.v)}; }
#elif defined(NB_LEVEL_XOP_EMU)
constexpr bool kUnsignedCmp64 = true;
inline U64x2 ge_u64(U64x2 a, U64x2 b) {
    alignas(16) uint64_t x[2], y[2];
    a.store(x), b.store(y);
    return {_mm_set_epi64x(x[1] >= y[1] ? -1 : 0, x[0] >= y[0] ? -1 : 0)};
}
inline U64x2 select(U64x2 m, U64x2 a, U64x2 b) {
    return {_mm_or_si128(_mm_and_si128(m.v, a.v), _mm_andnot_si128(m.v, b.v))};
}
#else
constexpr bool kUnsignedCmp64 = false;
inline U64x2 ge_u64(U64x2 a, U64x2 b) {
    const U64x2 sign = U64x2::set1(uint64_t(1) << 63);
    const U64x2 lt = gt_i64({_mm_xor_si128(b.v, sign.v)}, {_mm_xor_si128(a.v, sign.v)});
    return {_mm_xor_si128(lt.v, _mm_set1_epi64x(-1))};
}
#if defined(NB_LEVEL_SSE3)
inline U64x2 select(U64x2 m, U64x2 a, U64x2 b) {
    return {_mm_or_si128(_mm_and_si128(m.v, a.v), _mm_andnot_si128(m.v, b.v))};
}
#else
inline U64x2 select(U64x2 m, U64x2 a, U64x2 b) { return {_mm_blendv_epi8(b.v, a.v, m.v)}; }
#endif
#endif

}  // namespace nb::NB_KERNEL_NS::simd
