// The vector layer's meaning, lane by lane, on the forms that compile at the x86-64 baseline: the
// 128-bit types, the 256-bit pair made of two halves (the lane order every 256-bit kernel relies on) and
// the per-lane fused multiply-add of the levels without FMA hardware. The native 256-bit and FMA forms
// are exercised through the FFT kernels, whose every tier must equal the scalar one.
#define NB_KERNEL_NS k_simd_test
#define NB_LEVEL_SSE3 1
#include "runtime/simd/simd.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

using namespace nb::k_simd_test::simd;

template <class V>
std::array<uint64_t, V::lanes> lanes_of(V v) {
    alignas(32) std::array<uint64_t, V::lanes> out;
    v.store(out.data());
    return out;
}
template <class V>
V from(std::array<uint64_t, V::lanes> x) {
    return V::loadu(x.data());
}

TEST(SimdLayer, IntegerLanesAndShifts) {
    const U64x4 a = from<U64x4>({0x8000000000000001, 0xFF, 0x123456789ABCDEF0, ~uint64_t(0)});
    using L = std::array<uint64_t, 4>;
    EXPECT_EQ(lanes_of(shl<1>(a)), (L{0x2, 0x1FE, 0x2468ACF13579BDE0, ~uint64_t(1)}));
    EXPECT_EQ(lanes_of(shr<63>(a)), (L{1, 0, 0, 1}));
    EXPECT_EQ(lanes_of(shr<0>(a)), lanes_of(a));
    EXPECT_EQ(lanes_of(a & U64x4::set1(0xF0)), (L{0, 0xF0, 0xF0, 0xF0}));
    EXPECT_EQ(lanes_of(U64x4::zero() | U64x4::set1(7)), (L{7, 7, 7, 7}));
    EXPECT_EQ(lanes_of(a + U64x4::set1(1)), (L{0x8000000000000002, 0x100, 0x123456789ABCDEF1, 0}));
    EXPECT_EQ(lanes_of(U64x4::zero() - U64x4::set1(1)), (L{~uint64_t(0), ~uint64_t(0), ~uint64_t(0), ~uint64_t(0)}));
}

// unpacklo/unpackhi act within each 128-bit half; join_lo/join_hi take whole halves.
TEST(SimdLayer, InterleavesAndHalvesKeepTheNativeLaneOrder) {
    using L = std::array<uint64_t, 4>;
    const U64x4 a = from<U64x4>({10, 11, 12, 13}), b = from<U64x4>({20, 21, 22, 23});
    EXPECT_EQ(lanes_of(unpacklo(a, b)), (L{10, 20, 12, 22}));
    EXPECT_EQ(lanes_of(unpackhi(a, b)), (L{11, 21, 13, 23}));
    EXPECT_EQ(lanes_of(join_lo(a, b)), (L{10, 11, 20, 21}));
    EXPECT_EQ(lanes_of(join_hi(a, b)), (L{12, 13, 22, 23}));
    const U64x2 c = from<U64x2>({1, 2}), d = from<U64x2>({3, 4});
    EXPECT_EQ(lanes_of(unpacklo(c, d)), (std::array<uint64_t, 2>{1, 3}));
    EXPECT_EQ(lanes_of(unpackhi(c, d)), (std::array<uint64_t, 2>{2, 4}));
}

TEST(SimdLayer, UnalignedLoadsAndStoresTouchOnlyTheirBytes) {
    alignas(32) uint32_t buf[16];
    for (uint32_t i = 0; i < 16; ++i) buf[i] = i;
    const U64x4 v = U64x4::loadu(buf + 1);  // words 1..8 as four 64-bit lanes
    const auto l = lanes_of(v);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l[i], (uint64_t(2 * i + 2) << 32) | uint64_t(2 * i + 1)) << i;
    uint32_t out[12];
    for (auto& x : out) x = 0xAAAAAAAA;
    v.storeu(out + 2);
    EXPECT_EQ(out[1], 0xAAAAAAAAu);
    EXPECT_EQ(out[10], 0xAAAAAAAAu);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[2 + i], uint32_t(i + 1));
}

TEST(SimdLayer, DoublesArithmeticAndConversion) {
    alignas(32) double x[4];
    const int32_t ints[4] = {-2147483647 - 1, -1, 0, 2147483647};
    F64x4::from_i32(ints).store(x);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i], double(ints[i])) << i;
    F64x2::from_i32(ints + 2).store(x);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 2147483647.0);
    (F64x4::set1(3.0) * F64x4::set1(0.5) - F64x4::set1(1.0) + F64x4::set1(0.25)).store(x);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i], 0.75);
    alignas(32) const double a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    join_hi(unpacklo(F64x4::load(a), F64x4::load(b)), F64x4::zero()).store(x);
    EXPECT_EQ(x[0], 3.0);
    EXPECT_EQ(x[1], 7.0);
    EXPECT_EQ(x[2], 0.0);
}

// One rounding: the fused forms equal std::fma, and differ from a separate multiply and add where the
// product's low bits matter.
TEST(SimdLayer, FusedMultiplyAddRoundsOnce) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    alignas(32) double a[4], b[4], c[4], r[4];
    for (int trial = 0; trial < 100; ++trial) {
        for (int i = 0; i < 4; ++i) a[i] = u(rng), b[i] = u(rng), c[i] = u(rng);
        const F64x4 va = F64x4::load(a), vb = F64x4::load(b), vc = F64x4::load(c);
        fmadd(va, vb, vc).store(r);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(r[i], std::fma(a[i], b[i], c[i])) << "seed 7 trial " << trial;
        fmsub(va, vb, vc).store(r);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(r[i], std::fma(a[i], b[i], -c[i]));
        fnmadd(va, vb, vc).store(r);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(r[i], std::fma(-a[i], b[i], c[i]));
    }
    // (1 + 2^-30)^2 - (1 + 2^-29): the exact answer 2^-60 is lost by a separate multiply.
    const double e = 1.0 + std::ldexp(1.0, -30);
    fmsub(F64x2::set1(e), F64x2::set1(e), F64x2::set1(1.0 + std::ldexp(1.0, -29))).store(r);
    EXPECT_EQ(r[0], std::ldexp(1.0, -60));
    // Rounding trick of the inverse FFT pass: the low bits of v + 1.5·2^52 are 2^51 + round(v).
    fmadd(F64x2::set1(2.5), F64x2::set1(1.0), F64x2::set1(6755399441055744.0)).store(r);
    uint64_t bits;
    std::memcpy(&bits, &r[0], 8);
    EXPECT_EQ(bits & ((uint64_t(1) << 52) - 1), (uint64_t(1) << 51) + 2);  // ties to even
}

// Byte lanes wrap per byte; ge_u compares unsigned, so bytes above 0x7F are large, not negative.
TEST(SimdLayer, ByteLanesWrapAndCompareUnsigned) {
    alignas(16) uint8_t a[16], b[16], r[16];
    std::mt19937_64 rng(8);
    for (int trial = 0; trial < 200; ++trial) {
        for (int i = 0; i < 16; ++i) a[i] = uint8_t(rng()), b[i] = uint8_t(rng());
        if (trial == 0) a[0] = 0xFF, b[0] = 0x01, a[1] = 0x80, b[1] = 0x7F, a[2] = b[2] = 0x42;
        const U8x16 va = U8x16::load(a), vb = U8x16::load(b);
        (va + vb).store(r);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(r[i], uint8_t(a[i] + b[i])) << "seed 8 trial " << trial;
        (va - vb).store(r);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(r[i], uint8_t(a[i] - b[i]));
        ge_u(va, vb).store(r);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(r[i], a[i] >= b[i] ? 0xFF : 0x00) << int(a[i]) << " " << int(b[i]);
        (va & vb).store(r);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(r[i], a[i] & b[i]);
        (va | vb).store(r);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(r[i], a[i] | b[i]);
    }
    U8x16 mixed = unpacklo8(U8x16::from_u64(0x0706050403020100ull), U8x16::from_u64(0x1716151413121110ull));
    mixed.store(r);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[i], (i % 2 ? 0x10 : 0x00) + i / 2) << i;
    EXPECT_FALSE(any(U8x16::set1(0x7F)));
    for (int i = 0; i < 16; ++i) {
        std::memset(a, 0, 16);
        a[i] = 0x80;
        EXPECT_TRUE(any(U8x16::load(a))) << i;
    }
}

// floor and round_nearest exactly on both sides of integers and halves; exact 52-bit conversions.
TEST(SimdLayer, RoundingAndExactIntegerViews) {
    alignas(16) double r[2];
    struct Case { double x, floor, nearest; };
    const double below1 = std::nextafter(1.0, 0.0);
    const Case cases[] = {
        {0.0, 0.0, 0.0},        {below1, 0.0, 1.0},       {1.0, 1.0, 1.0},          {2.5, 2.0, 2.0},
        {3.5, 3.0, 4.0},        {9.999999, 9.0, 10.0},    {1e-14, 0.0, 0.0},        {-0.25, -1.0, -0.0},
        {-1.5, -2.0, -2.0},     {-2.0, -2.0, -2.0},       {4503599627370495.0 / 2, 2251799813685247.0, 2251799813685248.0},
        {1234567890.4999999, 1234567890.0, 1234567890.0},
    };
    for (const Case& c : cases) {
        floor(F64x2::set1(c.x)).store(r);
        EXPECT_EQ(r[0], c.floor) << c.x;
        EXPECT_EQ(r[1], c.floor) << c.x;
        round_nearest(F64x2::set1(c.x)).store(r);
        EXPECT_EQ(r[0], c.nearest) << c.x;
    }
    max(F64x2::set1(-3.0), F64x2::zero()).store(r);
    EXPECT_EQ(r[0], 0.0);
    const uint64_t top = (uint64_t(1) << 52) - 1;
    const U64x2 ints = from<U64x2>({top, 12345});
    from_u52(ints).store(r);
    EXPECT_EQ(r[0], double(top));
    EXPECT_EQ(r[1], 12345.0);
    EXPECT_EQ(lanes_of(to_u52(from_u52(ints))), lanes_of(ints));
    EXPECT_EQ(lanes_of(as_u64(as_f64(ints))), lanes_of(ints));
}

TEST(SimdLayer, FullProductsOfLow32BitsAndLaneStores) {
    const U64x2 a = from<U64x2>({0xFFFFFFFF00000003ull, 0x12345678FFFFFFFFull});
    const U64x2 b = from<U64x2>({0xAAAAAAAA00000005ull, 0x00000001FFFFFFFFull});
    using L = std::array<uint64_t, 2>;
    EXPECT_EQ(lanes_of(mul_lo32(a, b)), (L{15, 0xFFFFFFFFull * 0xFFFFFFFFull}));
    uint64_t out[3] = {7, 7, 7};
    store_lo64(reinterpret_cast<char*>(out) + 8, a);
    EXPECT_EQ(out[0], 7u);
    EXPECT_EQ(out[1], 0xFFFFFFFF00000003ull);
    EXPECT_EQ(out[2], 7u);
    store_hi64(out, a);
    EXPECT_EQ(out[0], 0x12345678FFFFFFFFull);
    EXPECT_EQ(out[1], 0xFFFFFFFF00000003ull);
}

// The lane masks, selection and half exchange of the integer NTT's products, on both widths (the 256-bit
// one is the pair here): signed and unsigned compares differ exactly where the top bit is set.
TEST(SimdLayer, LaneMasksSelectAndHalfExchange) {
    using L = std::array<uint64_t, 4>;
    const uint64_t top = uint64_t(1) << 63, all = ~uint64_t(0);
    const U64x4 a = from<U64x4>({5, top, 7, 0x123456789ABCDEF0ull});
    const U64x4 b = from<U64x4>({5, 1, 8, 0x123456789ABCDEF1ull});
    EXPECT_EQ(lanes_of(gt_i64(a, b)), (L{0, 0, 0, 0}));  // 2^63 is negative as a signed lane
    EXPECT_EQ(lanes_of(gt_i64(b, a)), (L{0, all, all, all}));
    EXPECT_EQ(lanes_of(ge_u64(a, b)), (L{all, all, 0, 0}));
    EXPECT_EQ(lanes_of(ge_u64(b, a)), (L{all, 0, all, all}));
    EXPECT_EQ(lanes_of(select(ge_u64(a, b), a, b)), (L{5, top, 8, 0x123456789ABCDEF1ull}));
    EXPECT_EQ(lanes_of(swap32(a)), (L{uint64_t(5) << 32, 1u << 31, uint64_t(7) << 32, 0x9ABCDEF012345678ull}));
    EXPECT_EQ(lanes_of(mul_lo32(swap32(a), b)), (L{0, uint64_t(1) << 31, 0, 0x12345678ull * 0x9ABCDEF1ull}));
    alignas(32) uint64_t buf[4] = {};
    a.store_stream(buf);
    EXPECT_EQ(lanes_of(U64x4::load_stream(buf)), lanes_of(a));
    EXPECT_EQ(lanes_of(gt_i64(from<U64x2>({0, all}), from<U64x2>({all, 0}))), (std::array<uint64_t, 2>{all, 0}));
}

}  // namespace
