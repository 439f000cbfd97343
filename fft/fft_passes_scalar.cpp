// Scalar reference of the inner passes, lane by lane. Every butterfly is written with the same fused
// operations, in the same order, as the vector passes, so the two agree to the last bit:
//   twiddled:  s = u + w·x as two fused multiply-adds per part, d = 2·u − s by one fused multiply-subtract;
//   untwiddled (root 1, ±i): plain additions and subtractions.

#include "fft/fft_passes_scalar.h"

#include <cmath>

#include "fft/fft_pass_constants.h"

namespace {

using namespace fft_pass_constants;

struct cx {
    double re, im;
};

inline double fmadd(double a, double b, double c) { return std::fma(a, b, c); }
inline double fmsub(double a, double b, double c) { return std::fma(a, b, -c); }
inline double fnmadd(double a, double b, double c) { return std::fma(-a, b, c); }

inline cx times_i(cx a) { return {-a.im, a.re}; }
inline cx conj(cx a) { return {a.re, -a.im}; }
inline cx entry(const double* table, uint64_t e) { return {table[2 * e], table[2 * e + 1]}; }

// u, x <- u + w·x, u − w·x
inline void bfly(cx& u, cx& x, cx w) {
    const cx s = {fmadd(x.re, w.re, fnmadd(x.im, w.im, u.re)), fmadd(x.re, w.im, fmadd(x.im, w.re, u.im))};
    x = {fmsub(2.0, u.re, s.re), fmsub(2.0, u.im, s.im)};
    u = s;
}
inline void bfly_plain(cx& u, cx& x) {
    const cx s = {u.re + x.re, u.im + x.im};
    x = {u.re - x.re, u.im - x.im};
    u = s;
}
// u, x <- u + i·x, u − i·x
inline void bfly_plain_i(cx& u, cx& x) {
    const cx s = {u.re - x.im, u.im + x.re};
    x = {u.re + x.im, u.im - x.re};
    u = s;
}
// u, x <- u − i·x, u + i·x
inline void bfly_plain_mi(cx& u, cx& x) {
    const cx s = {u.re + x.im, u.im - x.re};
    x = {u.re - x.im, u.im + x.re};
    u = s;
}
inline cx mul(cx a, cx w) { return {fmsub(a.re, w.re, a.im * w.im), fmadd(a.re, w.im, a.im * w.re)}; }
inline cx square(cx a) {
    const double t = a.re * a.im;
    return {fmsub(a.re, a.re, a.im * a.im), t + t};
}

// A chunk of W lanes: W real parts, then W imaginary parts.
template <int W>
inline cx get(const double* chunk, int lane) { return {chunk[lane], chunk[lane + W]}; }
template <int W>
inline void put(double* chunk, int lane, cx v) {
    chunk[lane] = v.re;
    chunk[lane + W] = v.im;
}

cx base_root(const double* base, uint64_t j) {
    return j < 8 ? cx{kBase[j][0], kBase[j][1]} : entry(base, j);
}
// ζ² of block j, which is also the radix-2 root of block j one level up.
cx base_root_sq(const double* base, uint64_t j) {
    return (j & 1) == 0 ? base_root(base, j >> 1) : times_i(base_root(base, j >> 1));
}
// Root idx of an odd-table level whose first quadrant starts at entry start (start entries long).
cx odd_root(const double* table, uint64_t start, uint64_t idx) {
    return idx < start ? entry(table, start + idx) : times_i(entry(table, start + (idx - start)));
}

// ---- Forward ----

// One radix-4 step over quarters of q chunks: block 0 plain, any other block with ζ, ζ², i·ζ.
template <int W>
void forward_step(const double* base, double* data, uint64_t q, uint64_t j) {
    const cx z = base_root(base, j), z2 = base_root_sq(base, j), iz = times_i(z);
    for (uint64_t c = 0; c < q; c++) {
        double* x[4];
        for (int p = 0; p < 4; p++) x[p] = data + (2 * W) * (c + p * q);
        for (int l = 0; l < W; l++) {
            cx a[4];
            for (int p = 0; p < 4; p++) a[p] = get<W>(x[p], l);
            if (j == 0) {
                bfly_plain(a[0], a[2]), bfly_plain(a[1], a[3]);
                bfly_plain(a[0], a[1]), bfly_plain_i(a[2], a[3]);
            } else {
                bfly(a[0], a[2], z2), bfly(a[1], a[3], z2);
                bfly(a[0], a[1], z), bfly(a[2], a[3], iz);
            }
            for (int p = 0; p < 4; p++) put<W>(x[p], l, a[p]);
        }
    }
}

// One radix-2 level on a pair of chunks of block b (root 1, i, or from the table).
template <int W>
void forward_pair(const double* base, double* data, uint64_t b) {
    const cx r = base_root_sq(base, b);
    for (int l = 0; l < W; l++) {
        cx u = get<W>(data, l), v = get<W>(data + 2 * W, l);
        if (b == 0) bfly_plain(u, v);
        else if (b == 1) bfly_plain_i(u, v);
        else bfly(u, v, r);
        put<W>(data, l, u);
        put<W>(data + 2 * W, l, v);
    }
}

template <int W>
void forward_block(const double* base, double* data, int s, uint64_t j) {
    const uint64_t q = uint64_t(1) << (s - 2);
    forward_step<W>(base, data, q, j);
    for (uint64_t i = 0; i < 4; i++) {
        double* sub = data + (2 * W) * q * i;
        if (s == 3) forward_pair<W>(base, sub, 4 * j + i);
        else if (s == 4) forward_step<W>(base, sub, 1, 4 * j + i);
        else forward_block<W>(base, sub, s - 2, 4 * j + i);
    }
}

// ---- Inverse ----

// One inverse radix-4 position with w1, w2 (m > 0), or plain (m = 0 of a leaf).
inline void inverse_bfly(cx a[4], cx w1, cx w2) {
    const cx w1c = conj(w1), w2c = conj(w2), w3 = {-w1.im, -w1.re};  // w3 = −i·w̄1
    bfly(a[0], a[1], w2c), bfly(a[2], a[3], w2c);
    bfly(a[0], a[2], w1c), bfly(a[1], a[3], w3);
}
inline void inverse_bfly_plain(cx a[4]) {
    bfly_plain(a[0], a[1]), bfly_plain(a[2], a[3]);
    bfly_plain(a[0], a[2]), bfly_plain_mi(a[1], a[3]);
}

// Inverse radix-4 step over quarters of q chunks; table: roots from the odd-1 table, else the constant
// roots of order 4·q <= 16 with position 0 plain.
template <int W>
void inverse_step(const double* odd1, double* data, uint64_t q, bool table) {
    for (uint64_t m = 0; m < q; m++) {
        cx w1{}, w2{};
        if (table) {
            w1 = entry(odd1, q + m);
            w2 = odd_root(odd1, q >> 1, m);
        } else {
            const uint64_t stride = 4 / q;
            w1 = {kRoot16[m * stride][0], kRoot16[m * stride][1]};
            w2 = {kRoot16[2 * m * stride][0], kRoot16[2 * m * stride][1]};
        }
        double* x[4];
        for (int p = 0; p < 4; p++) x[p] = data + (2 * W) * (m + p * q);
        for (int l = 0; l < W; l++) {
            cx a[4];
            for (int p = 0; p < 4; p++) a[p] = get<W>(x[p], l);
            if (!table && m == 0) inverse_bfly_plain(a);
            else inverse_bfly(a, w1, w2);
            for (int p = 0; p < 4; p++) put<W>(x[p], l, a[p]);
        }
    }
}

template <int W>
void pointwise(double* data, const double* data2, int chunks, int op) {
    for (int c = 0; c < chunks; c++)
        for (int l = 0; l < W; l++) {
            double* x = data + (2 * W) * c;
            if (op == 1) put<W>(x, l, square(get<W>(x, l)));
            if (op == 2) put<W>(x, l, mul(get<W>(x, l), get<W>(data2 + (2 * W) * c, l)));
        }
}

template <int W>
void inverse_leaf(double* data, const double* data2, int s, int op) {
    pointwise<W>(data, data2, 1 << s, op);
    if (s == 3) {
        for (int p = 0; p < 4; p++)
            for (int l = 0; l < W; l++) {
                double* u = data + (2 * W) * 2 * p;
                cx a = get<W>(u, l), b = get<W>(u + 2 * W, l);
                bfly_plain(a, b);
                put<W>(u, l, a);
                put<W>(u + 2 * W, l, b);
            }
        inverse_step<W>(nullptr, data, 2, false);
    } else {
        for (int p = 0; p < 4; p++) inverse_step<W>(nullptr, data + (2 * W) * 4 * p, 1, false);
        inverse_step<W>(nullptr, data, 4, false);
    }
}

template <int W>
void inverse_block(const double* odd1, double* data, const double* data2, int s, int op) {
    if (s <= 4) return inverse_leaf<W>(data, data2, s, op);
    const uint64_t q = uint64_t(1) << (s - 2);
    for (uint64_t i = 0; i < 4; i++)
        inverse_block<W>(odd1, data + (2 * W) * q * i, data2 ? data2 + (2 * W) * q * i : nullptr, s - 2, op);
    inverse_step<W>(odd1, data, q, true);
}

// ---- Radix-3 and radix-5 steps ----

// Y0 = a0 + a1 + a2, Y1 = a0 + ω·a1 + ω²·a2, Y2 = a0 + ω²·a1 + ω·a2 (ω = e^(2πi/3)); inverse: ω conjugated.
inline void dft3(cx a[3], bool inverse) {
    const cx s = {a[1].re + a[2].re, a[1].im + a[2].im}, d = {a[1].re - a[2].re, a[1].im - a[2].im};
    const cx mid = {fmadd(s.re, kMinusHalf, a[0].re), fmadd(s.im, kMinusHalf, a[0].im)};
    const cx r = {d.re * kSqrt3Half, d.im * kSqrt3Half};
    a[0] = {a[0].re + s.re, a[0].im + s.im};
    const cx plus = {mid.re - r.im, mid.im + r.re}, minus = {mid.re + r.im, mid.im - r.re};
    a[1] = inverse ? minus : plus;
    a[2] = inverse ? plus : minus;
}

// Yj = Σ_l a_l·e^(±2πi·j·l/5).
inline void dft5(cx a[5], bool inverse) {
    const cx s1 = {a[1].re + a[4].re, a[1].im + a[4].im}, d1 = {a[1].re - a[4].re, a[1].im - a[4].im};
    const cx s2 = {a[2].re + a[3].re, a[2].im + a[3].im}, d2 = {a[2].re - a[3].re, a[2].im - a[3].im};
    const cx a1 = {fmadd(s2.re, kCos4Pi5, fmadd(s1.re, kCos2Pi5, a[0].re)),
                   fmadd(s2.im, kCos4Pi5, fmadd(s1.im, kCos2Pi5, a[0].im))};
    const cx a2 = {fmadd(s2.re, kCos2Pi5, fmadd(s1.re, kCos4Pi5, a[0].re)),
                   fmadd(s2.im, kCos2Pi5, fmadd(s1.im, kCos4Pi5, a[0].im))};
    const cx b1 = {fmadd(d2.re, kSin4Pi5, d1.re * kSin2Pi5), fmadd(d2.im, kSin4Pi5, d1.im * kSin2Pi5)};
    const cx b2 = {fmsub(d1.re, kSin4Pi5, d2.re * kSin2Pi5), fmsub(d1.im, kSin4Pi5, d2.im * kSin2Pi5)};
    a[0] = {a[0].re + s1.re + s2.re, a[0].im + s1.im + s2.im};
    const cx p1 = {a1.re - b1.im, a1.im + b1.re}, m1 = {a1.re + b1.im, a1.im - b1.re};
    const cx p2 = {a2.re - b2.im, a2.im + b2.re}, m2 = {a2.re + b2.im, a2.im - b2.re};
    a[1] = inverse ? m1 : p1;
    a[4] = inverse ? p1 : m1;
    a[2] = inverse ? m2 : p2;
    a[3] = inverse ? p2 : m2;
}

// Twists of part p at position c: w^c, w^(-c) (odd 3); w^c, w^(2c), w^(-2c), w^(-c) (odd 5).
void top_twists(const double* odd_table, int s, int odd, uint64_t c, cx tw[5]) {
    const cx w = odd_root(odd_table, uint64_t(odd) << (s - 2), c);
    tw[0] = {1.0, 0.0};
    if (odd == 3) {
        tw[1] = w, tw[2] = conj(w);
        return;
    }
    const cx w2 = odd_root(odd_table, uint64_t(odd) << (s - 3), c);
    tw[1] = w, tw[2] = w2, tw[3] = conj(w2), tw[4] = conj(w);
}

template <int W>
void top_step(const double* odd_table, double* data, int s, int odd, bool inverse) {
    const uint64_t M = uint64_t(1) << s;
    for (uint64_t c = 0; c < M; c++) {
        cx tw[5];
        top_twists(odd_table, s, odd, c, tw);
        for (int l = 0; l < W; l++) {
            cx a[5];
            for (int p = 0; p < odd; p++) a[p] = get<W>(data + (2 * W) * (p * M + c), l);
            if (inverse)
                for (int p = 1; p < odd; p++) a[p] = mul(a[p], conj(tw[p]));
            odd == 3 ? dft3(a, inverse) : dft5(a, inverse);
            if (!inverse)
                for (int p = 1; p < odd; p++) a[p] = mul(a[p], tw[p]);
            for (int p = 0; p < odd; p++) put<W>(data + (2 * W) * (p * M + c), l, a[p]);
        }
    }
}

template <int W>
void forward_top(const double* base, const double* odd_table, double* data, int s, int odd) {
    top_step<W>(odd_table, data, s, odd, false);
    for (int p = 0; p < odd; p++) forward_block<W>(base, data + (uint64_t(2 * W) << s) * p, s, 0);
}

template <int W>
void inverse_top(const double* odd1, const double* odd_table, double* data, const double* data2, int s, int odd,
                 int op) {
    const uint64_t part = uint64_t(2 * W) << s;
    for (int p = 0; p < odd; p++) inverse_block<W>(odd1, data + part * p, data2 ? data2 + part * p : nullptr, s, op);
    top_step<W>(odd_table, data, s, odd, true);
}

}  // namespace

void fft_scalar_forward_block(int lanes, const double* base, double* data, int s, uint64_t j) {
    lanes == 2 ? forward_block<2>(base, data, s, j) : forward_block<4>(base, data, s, j);
}

void fft_scalar_forward_top(int lanes, const double* base, const double* odd_table, double* data, int s,
                            int odd) {
    lanes == 2 ? forward_top<2>(base, odd_table, data, s, odd) : forward_top<4>(base, odd_table, data, s, odd);
}

void fft_scalar_inverse_block(int lanes, const double* odd1, double* data, const double* data2, int s, int op) {
    lanes == 2 ? inverse_block<2>(odd1, data, data2, s, op) : inverse_block<4>(odd1, data, data2, s, op);
}

void fft_scalar_inverse_top(int lanes, const double* odd1, const double* odd_table, double* data,
                            const double* data2, int s, int odd, int op) {
    lanes == 2 ? inverse_top<2>(odd1, odd_table, data, data2, s, odd, op)
               : inverse_top<4>(odd1, odd_table, data, data2, s, odd, op);
}
