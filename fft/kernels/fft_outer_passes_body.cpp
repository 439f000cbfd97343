// Vector bodies of the first forward and last inverse FFT passes (fft/fft_outer_passes.h holds the
// diagram). One body for both layouts: V = F64x4 gives the four-lane blocks of the AVX2 build, V = F64x2
// the two-lane half blocks of the XOP build. Every vector holds L consecutive n of one quantity.
#include "fft/kernels/fft_bitpack.h"
#include "fft/fft_pieces.h"
#include "runtime/simd/simd.h"

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace nb::NB_KERNEL_NS {
namespace {
using namespace simd;
using V = std::conditional_t<kNativeInt256, F64x4, F64x2>;
constexpr int L = V::lanes;

constexpr double kSqrtHalf = 0.70710678118654752440;
constexpr double kCos8 = 0.92387953251128675613;  // cos(π/8)
constexpr double kSin8 = 0.38268343236508977173;  // sin(π/8)
constexpr double kRoundMagic = 6755399441055744.0;  // 1.5·2^52
constexpr uint64_t kMask52 = (uint64_t(1) << 52) - 1;

struct Cx {
    V re, im;
};

inline Cx mul(Cx a, V c, V s) { return {fmsub(a.re, c, a.im * s), fmadd(a.re, s, a.im * c)}; }
inline Cx mul_conj(Cx a, V c, V s) { return {fmadd(a.re, c, a.im * s), fmsub(a.im, c, a.re * s)}; }
// 2·a - s: the difference of a butterfly from its sum s.
inline Cx twice_minus(Cx a, Cx s) {
    const V two = V::set1(2.0);
    return {fmsub(two, a.re, s.re), fmsub(two, a.im, s.im)};
}
// a + c·b and a - c·b with c = e^(iπ/4).
inline void add_c(Cx a, Cx b, Cx& sum, Cx& diff) {
    const V r2 = V::set1(kSqrtHalf);
    sum = {fmadd(b.re - b.im, r2, a.re), fmadd(b.re + b.im, r2, a.im)};
    diff = twice_minus(a, sum);
}
// a·e^(-iπ/4)
inline Cx mul_c_conj(Cx a) {
    const V r2 = V::set1(kSqrtHalf);
    return {(a.re + a.im) * r2, (a.im - a.re) * r2};
}

// Twiddles t_f(n ... n+L-1) for f = 1, 9, 5, 13: group of the level table, cosines then sines.
struct Twiddles {
    V c[4], s[4];
    Twiddles(const double* table, int64_t n) {
        const double* g = table + (n / L) * 8 * L;
        for (int f = 0; f < 4; ++f) c[f] = V::load(g + 2 * f * L), s[f] = V::load(g + 2 * f * L + L);
    }
};

// z(j ... j+L-1) from the piece array (j even): A pieces real, B pieces imaginary.
// (Templates so that the branch of the other layout is discarded.)
template <class Vec = V>
inline Cx load_z(const uint32_t* pieces, int64_t j) {
    const uint32_t* p = pieces + fft_pieces::a_index(j);
    if constexpr (Vec::lanes == 4) {
        const Vec lo = Vec::from_i32(p), hi = Vec::from_i32(p + 4);  // (A j, A j+1, B j, B j+1), then j+2, j+3
        return {join_lo(lo, hi), join_hi(lo, hi)};
    } else {
        return {V::from_i32(p), V::from_i32(p + 2)};
    }
}

// a, b, c, d over n ... n+3 -> rows n ... n+3 of (a, b, c, d), in place.
template <class T>
inline void transpose4(T& a, T& b, T& c, T& d) {
    const T t0 = unpacklo(a, b), t1 = unpackhi(a, b), t2 = unpacklo(c, d), t3 = unpackhi(c, d);
    a = join_lo(t0, t2), b = join_lo(t1, t3), c = join_hi(t0, t2), d = join_hi(t1, t3);
}

// Lanes s = 0..3 hold Y0, Y2, Y1, Y3.
template <class Vec = V>
inline void store_blocks(double* T, int64_t K, int64_t n, Cx y[4]) {
    if constexpr (Vec::lanes == 4) {
        transpose4(y[0].re, y[1].re, y[2].re, y[3].re);
        transpose4(y[0].im, y[1].im, y[2].im, y[3].im);
        for (int t = 0; t < 4; ++t) y[t].re.store(T + 8 * (n + t)), y[t].im.store(T + 8 * (n + t) + 4);
    } else {
        for (int h = 0; h < 2; ++h) {  // half 0: Y0, Y2; half 1: Y1, Y3
            double* b = T + 4 * K * h + 4 * n;
            const Cx& u = y[2 * h];
            const Cx& v = y[2 * h + 1];
            unpacklo(u.re, v.re).store(b), unpacklo(u.im, v.im).store(b + 2);
            unpackhi(u.re, v.re).store(b + 4), unpackhi(u.im, v.im).store(b + 6);
        }
    }
}

template <class Vec = V>
inline void load_blocks(const double* T, int64_t K, int64_t n, Cx s[4]) {
    if constexpr (Vec::lanes == 4) {
        for (int t = 0; t < 4; ++t) s[t] = {V::load(T + 8 * (n + t)), V::load(T + 8 * (n + t) + 4)};
        transpose4(s[0].re, s[1].re, s[2].re, s[3].re);
        transpose4(s[0].im, s[1].im, s[2].im, s[3].im);
    } else {
        for (int h = 0; h < 2; ++h) {
            const double* b = T + 4 * K * h + 4 * n;
            const V r0 = V::load(b), i0 = V::load(b + 2), r1 = V::load(b + 4), i1 = V::load(b + 6);
            s[2 * h] = {unpacklo(r0, r1), unpacklo(i0, i1)};
            s[2 * h + 1] = {unpackhi(r0, r1), unpackhi(i0, i1)};
        }
    }
}

void forward_step(const double* table, double* T, const uint32_t* pieces, int64_t K, int64_t n) {
    const Cx z0 = load_z(pieces, n), z1 = load_z(pieces, K + n);
    const Cx z2 = load_z(pieces, 2 * K + n), z3 = load_z(pieces, 3 * K + n);
    Cx g0, g1, h0, h1;
    add_c(z0, z2, g0, g1);
    add_c(z1, z3, h0, h1);
    const V c8 = V::set1(kCos8), s8 = V::set1(kSin8);
    const Cx dh0 = mul(h0, c8, s8);
    const V t = fmadd(h1.re, s8, h1.im * c8);  // i·d·h1 = (-t, h1.re·c8 - h1.im·s8)
    const Cx y0 = {g0.re + dh0.re, g0.im + dh0.im};
    const Cx y1 = {g1.re - t, g1.im + fmsub(h1.re, c8, h1.im * s8)};
    Cx y[4] = {y0, twice_minus(g0, y0), y1, twice_minus(g1, y1)};  // Y0, Y2, Y1, Y3
    const Twiddles w(table, n);
    for (int f = 0; f < 4; ++f) y[f] = mul(y[f], w.c[f], w.s[f]);
    store_blocks(T, K, n, y);
}

// Rounded values of the eight carry lanes at n ... n+L-1, position-major: r[t] holds A quarters 0..3, then
// B quarters 0..3, of position n+t (the bits of R in the low 52 bits of each double).
void inverse_step(const double* table, double scale, const double* T, int64_t K, int64_t n, double r[L][8]) {
    Cx s[4];
    load_blocks(T, K, n, s);
    const Twiddles w(table, n);
    for (int f = 0; f < 4; ++f) s[f] = mul_conj(s[f], w.c[f], w.s[f]);
    const Cx p0 = {s[0].re + s[1].re, s[0].im + s[1].im}, d0 = twice_minus(s[0], p0);
    const Cx p1 = {s[2].re + s[3].re, s[2].im + s[3].im}, d1 = twice_minus(s[2], p1);
    const V c8 = V::set1(kCos8), s8 = V::set1(kSin8);
    const Cx e1 = mul_conj(d0, c8, s8);                                                   // D0·e^(-iπ/8)
    const Cx e2 = {fmsub(d1.im, c8, d1.re * s8), V::zero() - fmadd(d1.re, c8, d1.im * s8)};  // D1·e^(-i5π/8)
    const Cx o1 = {e1.re + e2.re, e1.im + e2.im};
    const Cx o[4] = {{p0.re + p1.re, p0.im + p1.im}, o1, mul_c_conj({p0.re - p1.re, p0.im - p1.im}),
                     mul_c_conj(twice_minus(e1, o1))};
    const V sc = V::set1(scale), magic = V::set1(kRoundMagic);
    V re[4], im[4];
    for (int q = 0; q < 4; ++q) re[q] = fmadd(o[q].re, sc, magic), im[q] = fmadd(o[q].im, sc, magic);
    if constexpr (L == 4) {
        transpose4(re[0], re[1], re[2], re[3]);
        transpose4(im[0], im[1], im[2], im[3]);
        for (int t = 0; t < 4; ++t) re[t].store(r[t]), im[t].store(r[t] + 4);
    } else {
        for (int h = 0; h < 2; ++h) {  // quarters 2h, 2h+1
            unpacklo(re[2 * h], re[2 * h + 1]).store(r[0] + 2 * h), unpackhi(re[2 * h], re[2 * h + 1]).store(r[1] + 2 * h);
            unpacklo(im[2 * h], im[2 * h + 1]).store(r[0] + 4 + 2 * h), unpackhi(im[2 * h], im[2 * h + 1]).store(r[1] + 4 + 2 * h);
        }
    }
}

// The eight carry lanes in two vectors (A quarters, B quarters), carried over the positions in order:
// S = R + carry, piece = S mod 2^w, carry = (S >> w) − (2^51 >> w), all modulo 2^64.
template <int Wb>
void inverse_body_w(const double* level_table, double scale, const double* transform, uint32_t* pieces, int64_t K,
                    int64_t carries[8]) {
    const U64x4 mask52 = U64x4::set1(kMask52), piece_mask = U64x4::set1((uint64_t(1) << Wb) - 1);
    const U64x4 bias = U64x4::set1(uint64_t(1) << (51 - Wb));
    U64x4 carry[2] = {U64x4::zero(), U64x4::zero()};
    alignas(32) double r[L][8];
    alignas(32) uint64_t out[L][8];
    for (int64_t n = 0; n < K; n += L) {
        inverse_step(level_table, scale, transform, K, n, r);
        for (int t = 0; t < L; ++t)
            for (int h = 0; h < 2; ++h) {
                const U64x4 S = (U64x4::load(r[t] + 4 * h) & mask52) + carry[h];
                (S & piece_mask).store(out[t] + 4 * h);
                carry[h] = shr<Wb>(S) - bias;
            }
        for (int t = 0; t < L; ++t)
            for (int q = 0; q < 4; ++q) {
                const int64_t j = q * K + n + t;
                pieces[fft_pieces::a_index(j)] = uint32_t(out[t][q]);
                pieces[fft_pieces::b_index(j)] = uint32_t(out[t][4 + q]);
            }
    }
    alignas(32) uint64_t last[8];
    carry[0].store(last), carry[1].store(last + 4);
    for (int l = 0; l < 8; ++l) carries[l] = int64_t(last[l]);
}

using InverseBody = void (*)(const double*, double, const double*, uint32_t*, int64_t, int64_t[8]);

template <int... I>
constexpr auto inverse_bodies(std::integer_sequence<int, I...>) {
    return std::array<InverseBody, sizeof...(I)>{inverse_body_w<fft_pieces::kMinBits + I>...};
}
}  // namespace

void fft_irt_forward_body(const double* level_table, double* transform, const uint32_t* pieces, int odd, int k) {
    const int64_t K = (int64_t(odd) << k) / 8;
    for (int64_t n = 0; n < K; n += L) forward_step(level_table, transform, pieces, K, n);
}

void fft_irt_inverse_body(const double* level_table, double scale, const double* transform, uint32_t* pieces,
                          int odd, int k, int w, int64_t carries[8]) {
    static constexpr auto bodies =
        inverse_bodies(std::make_integer_sequence<int, fft_pieces::kMaxBits - fft_pieces::kMinBits + 1>());
    const int64_t K = (int64_t(odd) << k) / 8;
    bodies[w - fft_pieces::kMinBits](level_table, scale, transform, pieces, K, carries);
}

}  // namespace nb::NB_KERNEL_NS
