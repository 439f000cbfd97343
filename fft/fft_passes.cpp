// Inner passes of the floating-point FFT: radix-4 passes depth first, radix-3/5 steps on top, leaves of
// 8 or 16 chunks at the bottom, point-wise square or product fused into the inverse leaves.
//
// Forward (decimation in frequency), a block of 2^s chunks with block number j, ζ = T[j]:
//   quarters X0 X1 X2 X3:  U0,V0 = X0 ± ζ²·X2   U1,V1 = X1 ± ζ²·X3
//                          X0,X1 = U0 ± ζ·U1    X2,X3 = V0 ± i·ζ·V1
//   then the quarters as blocks 4j … 4j+3 of level s-2, down to a leaf at level 3 or 4.
// Inverse (decimation in time, natural-order twiddles), after the quarters at level s-2:
//   w1 = e^(2πi·m/2^s), w2 = w1²:  Z01,D01 = X0 ± w̄2·X1   Z23,D23 = X2 ± w̄2·X3
//                                  X0,X2 = Z01 ± w̄1·Z23   X1,X3 = D01 ∓ i·w̄1·D23
// Every formula runs on the four lanes of a chunk independently; input and output stay in place, the
// forward output in bit-reversed order, which the inverse takes as it is.

#include "fft/fft_passes.h"

#include <type_traits>

#include "fft/fft_kernel_set.h"
#include "fft/fft_outer_passes.h"
#include "runtime/kernel_table.h"

namespace {

constexpr double kSqrtHalf = 0.70710678118654752440084436210485;
constexpr double kCosPi8 = 0.92387953251128675612818318939679;
constexpr double kSinPi8 = 0.38268343236508977172845998403040;
constexpr double kCosPi16 = 0.98078528040323044912618223613424;
constexpr double kSinPi16 = 0.19509032201612826784828486847702;
constexpr double kCos3Pi16 = 0.83146961230254523707878837761791;
constexpr double kSin3Pi16 = 0.55557023301960222474283081394853;
constexpr double kSqrt3Half = 0.86602540378443864676372317075294;
constexpr double kCos2Pi5 = 0.30901699437494742410229341718282;
constexpr double kSin2Pi5 = 0.95105651629515357211643933337938;
constexpr double kCos4Pi5 = -0.80901699437494742410229341718282;
constexpr double kSin4Pi5 = 0.58778525229247312916870595463907;


struct cx {
    double re, im;
};
inline cx operator+(cx a, cx b) { return {a.re + b.re, a.im + b.im}; }
inline cx operator-(cx a, cx b) { return {a.re - b.re, a.im - b.im}; }
inline cx operator*(cx a, cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline cx scaled(cx a, double f) { return {a.re * f, a.im * f}; }
inline cx times_i(cx a) { return {-a.im, a.re}; }
inline cx conj(cx a) { return {a.re, -a.im}; }

// A chunk of W lanes: W real parts, then W imaginary parts (W = 4, or 2 in the 128-bit layout).
template <int W>
inline cx get(const double* chunk, int lane) { return {chunk[lane], chunk[lane + W]}; }
template <int W>
inline void put(double* chunk, int lane, cx v) {
    chunk[lane] = v.re;
    chunk[lane + W] = v.im;
}
inline cx entry(const double* table, uint64_t e) { return {table[2 * e], table[2 * e + 1]}; }

// Base table entries 0 … 7, T[j] = e^(i·(π/2)·φ(j)): the leaves of blocks 0 and 1 need no table.
constexpr cx kBase[8] = {{1.0, 0.0},          {kSqrtHalf, kSqrtHalf}, {kCosPi8, kSinPi8},
                         {kSinPi8, kCosPi8},  {kCosPi16, kSinPi16},   {kSin3Pi16, kCos3Pi16},
                         {kCos3Pi16, kSin3Pi16}, {kSinPi16, kCosPi16}};
// e^(2πi·n/16) for n < 8: the twiddles of the inverse leaves.
constexpr cx kRoot16[8] = {{1.0, 0.0},   {kCosPi8, kSinPi8},  {kSqrtHalf, kSqrtHalf}, {kSinPi8, kCosPi8},
                           {0.0, 1.0},   {-kSinPi8, kCosPi8}, {-kSqrtHalf, kSqrtHalf}, {-kCosPi8, kSinPi8}};

inline cx base_root(const double* base, uint64_t j) { return j < 8 ? kBase[j] : entry(base, j); }
// ζ² of block j, which is also the radix-2 root r_j of block j one level up.
inline cx base_root_sq(const double* base, uint64_t j) {
    return (j & 1) == 0 ? base_root(base, j >> 1) : times_i(base_root(base, j >> 1));
}

// Root idx of one level of an odd table whose first quadrant starts at entry start and has start
// entries; idx < 2·start, the second quadrant rotated by i.
inline cx odd_root(const double* table, uint64_t start, uint64_t idx) {
    return idx < start ? entry(table, start + idx) : times_i(entry(table, start + (idx - start)));
}

// ---- Forward ----

template <int W>
void forward_step(double* data, uint64_t q, cx z, cx z2) {
    for (uint64_t c = 0; c < q; c++) {
        double* x0 = data + (2 * W) * c;
        double* x1 = x0 + (2 * W) * q;
        double* x2 = x1 + (2 * W) * q;
        double* x3 = x2 + (2 * W) * q;
        for (int l = 0; l < W; l++) {
            const cx a0 = get<W>(x0, l), a1 = get<W>(x1, l);
            const cx t2 = z2 * get<W>(x2, l), t3 = z2 * get<W>(x3, l);
            const cx u0 = a0 + t2, v0 = a0 - t2, u1 = a1 + t3, v1 = a1 - t3;
            const cx zu = z * u1, izv = times_i(z * v1);
            put<W>(x0, l, u0 + zu);
            put<W>(x1, l, u0 - zu);
            put<W>(x2, l, v0 + izv);
            put<W>(x3, l, v0 - izv);
        }
    }
}

template <int W>
void radix2_step(double* data, uint64_t q, cx r) {
    for (uint64_t c = 0; c < q; c++) {
        double* u = data + (2 * W) * c;
        double* v = u + (2 * W) * q;
        for (int l = 0; l < W; l++) {
            const cx a = get<W>(u, l), b = r * get<W>(v, l);
            put<W>(u, l, a + b);
            put<W>(v, l, a - b);
        }
    }
}

template <int W>
void forward_leaf3(const double* base, double* data, uint64_t j) {
    forward_step<W>(data, 2, base_root(base, j), base_root_sq(base, j));
    for (uint64_t q = 0; q < 4; q++) radix2_step<W>(data + 2 * (2 * W) * q, 1, base_root_sq(base, 4 * j + q));
}

template <int W>
void forward_leaf4(const double* base, double* data, uint64_t j) {
    forward_step<W>(data, 4, base_root(base, j), base_root_sq(base, j));
    for (uint64_t q = 0; q < 4; q++) {
        const uint64_t b = 4 * j + q;
        forward_step<W>(data + 4 * (2 * W) * q, 1, base_root(base, b), base_root_sq(base, b));
    }
}

template <int W>
void forward_block(const double* base, double* data, int s, uint64_t j) {
    if (s == 3) return forward_leaf3<W>(base, data, j);
    if (s == 4) return forward_leaf4<W>(base, data, j);
    const uint64_t q = uint64_t(1) << (s - 2);
    forward_step<W>(data, q, base_root(base, j), base_root_sq(base, j));
    for (uint64_t i = 0; i < 4; i++) forward_block<W>(base, data + (2 * W) * q * i, s - 2, 4 * j + i);
}

// ---- Inverse ----

template <int W, class Twiddles>
void inverse_step(double* data, uint64_t q, Twiddles twiddles) {
    for (uint64_t m = 0; m < q; m++) {
        cx w1, w2;
        twiddles(m, w1, w2);
        w1 = conj(w1);
        w2 = conj(w2);
        double* x0 = data + (2 * W) * m;
        double* x1 = x0 + (2 * W) * q;
        double* x2 = x1 + (2 * W) * q;
        double* x3 = x2 + (2 * W) * q;
        for (int l = 0; l < W; l++) {
            const cx a0 = get<W>(x0, l), a2 = get<W>(x2, l);
            const cx t1 = w2 * get<W>(x1, l), t3 = w2 * get<W>(x3, l);
            const cx z01 = a0 + t1, d01 = a0 - t1, z23 = a2 + t3, d23 = a2 - t3;
            const cx wz = w1 * z23, iwd = times_i(w1 * d23);
            put<W>(x0, l, z01 + wz);
            put<W>(x2, l, z01 - wz);
            put<W>(x1, l, d01 - iwd);
            put<W>(x3, l, d01 + iwd);
        }
    }
}

// Two inverse levels of a block of 2^s chunks, s = 2 … 4, from constants.
template <int W>
void inverse_step_const(double* data, int s) {
    const uint64_t stride = uint64_t(16) >> s;
    inverse_step<W>(data, uint64_t(1) << (s - 2), [stride](uint64_t m, cx& w1, cx& w2) {
        w1 = kRoot16[m * stride];
        w2 = kRoot16[2 * m * stride];
    });
}

template <int W>
void inverse_step_table(const double* odd1, double* data, int s) {
    const uint64_t q = uint64_t(1) << (s - 2);
    const uint64_t half = q >> 1;
    inverse_step<W>(data, q, [odd1, q, half](uint64_t m, cx& w1, cx& w2) {
        w1 = entry(odd1, q + m);
        w2 = odd_root(odd1, half, m);
    });
}

template <int W>
void inverse_leaf3(double* data) {
    for (int p = 0; p < 4; p++) radix2_step<W>(data + 2 * (2 * W) * p, 1, cx{1.0, 0.0});
    inverse_step_const<W>(data, 3);
}

template <int W>
void inverse_leaf4(double* data) {
    for (int q = 0; q < 4; q++) inverse_step_const<W>(data + 4 * (2 * W) * q, 2);
    inverse_step_const<W>(data, 4);
}

template <int W>
void square_chunks(double* data, int chunks) {
    for (int c = 0; c < chunks; c++)
        for (int l = 0; l < W; l++) {
            const cx a = get<W>(data + (2 * W) * c, l);
            put<W>(data + (2 * W) * c, l, cx{a.re * a.re - a.im * a.im, 2.0 * a.re * a.im});
        }
}

template <int W>
void multiply_chunks(double* data, const double* data2, int chunks) {
    for (int c = 0; c < chunks; c++)
        for (int l = 0; l < W; l++) put<W>(data + (2 * W) * c, l, get<W>(data + (2 * W) * c, l) * get<W>(data2 + (2 * W) * c, l));
}

enum class Pointwise { none, square, product };

template <int W>
void inverse_leaf(double* data, const double* data2, int s, Pointwise op) {
    const int chunks = 1 << s;
    if (op == Pointwise::square) square_chunks<W>(data, chunks);
    if (op == Pointwise::product) multiply_chunks<W>(data, data2, chunks);
    if (s == 3) inverse_leaf3<W>(data);
    else inverse_leaf4<W>(data);
}

template <int W>
void inverse_block(const double* odd1, double* data, const double* data2, int s, Pointwise op) {
    if (s <= 4) return inverse_leaf<W>(data, data2, s, op);
    const uint64_t q = uint64_t(1) << (s - 2);
    for (uint64_t i = 0; i < 4; i++)
        inverse_block<W>(odd1, data + (2 * W) * q * i, data2 ? data2 + (2 * W) * q * i : nullptr, s - 2, op);
    inverse_step_table<W>(odd1, data, s);
}

// ---- Radix-3 and radix-5 steps ----

// ω = e^(2πi/3); dir = +1 forward (Σ x·ω^(jl)), -1 inverse (Σ x·ω^(-jl)).
inline void dft3(cx& a0, cx& a1, cx& a2, double dir) {
    const cx s = a1 + a2, d = a1 - a2;
    const cx mid = a0 - scaled(s, 0.5), rot = times_i(scaled(d, dir * kSqrt3Half));
    a0 = a0 + s;
    a1 = mid + rot;
    a2 = mid - rot;
}

inline void dft5(cx& x0, cx& x1, cx& x2, cx& x3, cx& x4, double dir) {
    const cx s1 = x1 + x4, d1 = x1 - x4, s2 = x2 + x3, d2 = x2 - x3;
    const cx a1 = x0 + scaled(s1, kCos2Pi5) + scaled(s2, kCos4Pi5);
    const cx a2 = x0 + scaled(s1, kCos4Pi5) + scaled(s2, kCos2Pi5);
    const cx b1 = times_i(scaled(scaled(d1, kSin2Pi5) + scaled(d2, kSin4Pi5), dir));
    const cx b2 = times_i(scaled(scaled(d1, kSin4Pi5) - scaled(d2, kSin2Pi5), dir));
    x0 = x0 + s1 + s2;
    x1 = a1 + b1;
    x4 = a1 - b1;
    x2 = a2 + b2;
    x3 = a2 - b2;
}

// w^c of the top step, w = e^(2πi/(3·2^s)), from level s of the odd-3 table.
inline cx top3_root(const double* odd3, int s, uint64_t c) { return odd_root(odd3, uint64_t(3) << (s - 2), c); }

template <int W>
void forward_top3_step(const double* odd3, double* data, int s) {
    const uint64_t M = uint64_t(1) << s;
    for (uint64_t c = 0; c < M; c++) {
        const cx w = top3_root(odd3, s, c);
        double* x[3] = {data + (2 * W) * c, data + (2 * W) * (M + c), data + (2 * W) * (2 * M + c)};
        for (int l = 0; l < W; l++) {
            cx a0 = get<W>(x[0], l), a1 = get<W>(x[1], l), a2 = get<W>(x[2], l);
            dft3(a0, a1, a2, 1.0);
            put<W>(x[0], l, a0);
            put<W>(x[1], l, a1 * w);
            put<W>(x[2], l, a2 * conj(w));
        }
    }
}

template <int W>
void inverse_top3_step(const double* odd3, double* data, int s) {
    const uint64_t M = uint64_t(1) << s;
    for (uint64_t c = 0; c < M; c++) {
        const cx w = top3_root(odd3, s, c);
        double* x[3] = {data + (2 * W) * c, data + (2 * W) * (M + c), data + (2 * W) * (2 * M + c)};
        for (int l = 0; l < W; l++) {
            cx a0 = get<W>(x[0], l), a1 = get<W>(x[1], l) * conj(w), a2 = get<W>(x[2], l) * w;
            dft3(a0, a1, a2, -1.0);
            put<W>(x[0], l, a0);
            put<W>(x[1], l, a1);
            put<W>(x[2], l, a2);
        }
    }
}

// w^c and w^(2c) of the top step, w = e^(2πi/(5·2^s)), from levels s and s-1 of the odd-5 table.
inline void top5_roots(const double* odd5, int s, uint64_t c, cx& w, cx& w2) {
    w = odd_root(odd5, uint64_t(5) << (s - 2), c);
    w2 = odd_root(odd5, uint64_t(5) << (s - 3), c);
}

template <int W>
void forward_top5_step(const double* odd5, double* data, int s) {
    const uint64_t M = uint64_t(1) << s;
    for (uint64_t c = 0; c < M; c++) {
        cx w, w2;
        top5_roots(odd5, s, c, w, w2);
        double* x[5];
        for (int p = 0; p < 5; p++) x[p] = data + (2 * W) * (p * M + c);
        for (int l = 0; l < W; l++) {
            cx a0 = get<W>(x[0], l), a1 = get<W>(x[1], l), a2 = get<W>(x[2], l), a3 = get<W>(x[3], l), a4 = get<W>(x[4], l);
            dft5(a0, a1, a2, a3, a4, 1.0);
            put<W>(x[0], l, a0);
            put<W>(x[1], l, a1 * w);
            put<W>(x[2], l, a2 * w2);
            put<W>(x[3], l, a3 * conj(w2));
            put<W>(x[4], l, a4 * conj(w));
        }
    }
}

template <int W>
void inverse_top5_step(const double* odd5, double* data, int s) {
    const uint64_t M = uint64_t(1) << s;
    for (uint64_t c = 0; c < M; c++) {
        cx w, w2;
        top5_roots(odd5, s, c, w, w2);
        double* x[5];
        for (int p = 0; p < 5; p++) x[p] = data + (2 * W) * (p * M + c);
        for (int l = 0; l < W; l++) {
            cx a0 = get<W>(x[0], l), a1 = get<W>(x[1], l) * conj(w), a2 = get<W>(x[2], l) * conj(w2);
            cx a3 = get<W>(x[3], l) * w2, a4 = get<W>(x[4], l) * w;
            dft5(a0, a1, a2, a3, a4, -1.0);
            put<W>(x[0], l, a0);
            put<W>(x[1], l, a1);
            put<W>(x[2], l, a2);
            put<W>(x[3], l, a3);
            put<W>(x[4], l, a4);
        }
    }
}

// The radix-4 inverse on each of the odd parts, data2 advancing with data.
template <int W>
void inverse_parts(const double* odd1, double* data, const double* data2, int s, int parts, Pointwise op) {
    const uint64_t part = uint64_t((2 * W)) << s;
    for (int p = 0; p < parts; p++) inverse_block<W>(odd1, data + part * p, data2 ? data2 + part * p : nullptr, s, op);
}

template <int W>
void forward_parts(const double* base, double* data, int s, int parts) {
    for (int p = 0; p < parts; p++) forward_block<W>(base, data + (uint64_t((2 * W)) << s) * p, s, 0);
}

template <int W>
using Lanes = std::integral_constant<int, W>;

int block_lanes() {
    const FftKernelSet* set = nb::this_kernels().fft;
    return set != nullptr ? set->block_lanes : 4;
}

// Runs f on a whole transform buffer of M chunks: once with four lanes, or on each of the two halves of
// the two-lane layout (same tables, data2 advancing with data).
template <class F>
void whole_buffer(double* data, const double* data2, uint64_t M, F f) {
    if (block_lanes() == 2) {
        const uint64_t half = M * 4;
        f(Lanes<2>{}, data, data2);
        f(Lanes<2>{}, data + half, data2 != nullptr ? data2 + half : nullptr);
    } else {
        f(Lanes<4>{}, data, data2);
    }
}

// Runs f with the lane count of the current layout, for a part of a buffer.
template <class F>
void one_run(F f) {
    if (block_lanes() == 2) f(Lanes<2>{});
    else f(Lanes<4>{});
}

}  // namespace

// ---- Entry points ----

void fft_forward_odd1(const fft_twiddle_header_t* header, const fft_radix_block_t* block, double* T,
                      const uint32_t* pieces, int k) {
    nma_FFTv3_irt_forward(*block, T, pieces, 1, k);
    fft_forward_radix4(header->base_table, T, k - 3);
}

void fft_forward_odd3(const fft_twiddle_header_t* header, const fft_radix_block_t* block, double* T,
                      const uint32_t* pieces, int k) {
    nma_FFTv3_irt_forward(*block, T, pieces, 3, k);
    fft_forward_top3(header->base_table, header->odd_tables[fft_odd_index(3)], T, k - 3);
}

void fft_forward_odd5(const fft_twiddle_header_t* header, const fft_radix_block_t* block, double* T,
                      const uint32_t* pieces, int k) {
    nma_FFTv3_irt_forward(*block, T, pieces, 5, k);
    fft_forward_top5(header->base_table, header->odd_tables[fft_odd_index(5)], T, k - 3);
}

void fft_forward_radix4(const double* base, double* data, int s) {
    whole_buffer(data, nullptr, uint64_t(1) << s, [&](auto lanes, double* d, const double*) {
        forward_block<decltype(lanes)::value>(base, d, s, 0);
    });
}

void fft_forward_top3(const double* base, const double* odd3, double* data, int s) {
    whole_buffer(data, nullptr, uint64_t(3) << s, [&](auto lanes, double* d, const double*) {
        constexpr int W = decltype(lanes)::value;
        forward_top3_step<W>(odd3, d, s);
        forward_parts<W>(base, d, s, 3);
    });
}

void fft_forward_top5(const double* base, const double* odd5, double* data, int s) {
    whole_buffer(data, nullptr, uint64_t(5) << s, [&](auto lanes, double* d, const double*) {
        constexpr int W = decltype(lanes)::value;
        forward_top5_step<W>(odd5, d, s);
        forward_parts<W>(base, d, s, 5);
    });
}

namespace {

void inverse_whole(const double* odd1, double* data, const double* data2, int s, Pointwise op) {
    whole_buffer(data, data2, uint64_t(1) << s, [&](auto lanes, double* d, const double* d2) {
        inverse_block<decltype(lanes)::value>(odd1, d, d2, s, op);
    });
}

void inverse_top3_whole(const double* odd1, const double* odd3, double* data, const double* data2, int s,
                        Pointwise op) {
    whole_buffer(data, data2, uint64_t(3) << s, [&](auto lanes, double* d, const double* d2) {
        constexpr int W = decltype(lanes)::value;
        inverse_parts<W>(odd1, d, d2, s, 3, op);
        inverse_top3_step<W>(odd3, d, s);
    });
}

void inverse_top5_whole(const double* odd1, const double* odd5, double* data, const double* data2, int s,
                        Pointwise op) {
    whole_buffer(data, data2, uint64_t(5) << s, [&](auto lanes, double* d, const double* d2) {
        constexpr int W = decltype(lanes)::value;
        inverse_parts<W>(odd1, d, d2, s, 5, op);
        inverse_top5_step<W>(odd5, d, s);
    });
}

void forward_run(const double* base, double* data, int s, uint64_t j) {
    one_run([&](auto lanes) { forward_block<decltype(lanes)::value>(base, data, s, j); });
}

void inverse_leaf_run(double* data, const double* data2, int s, Pointwise op) {
    one_run([&](auto lanes) { inverse_leaf<decltype(lanes)::value>(data, data2, s, op); });
}

}  // namespace

void fft_inverse_radix4(const double* odd1, double* data, int s) {
    inverse_whole(odd1, data, nullptr, s, Pointwise::none);
}
void fft_inverse_radix4_fsqr(const double* odd1, double* data, int s) {
    inverse_whole(odd1, data, nullptr, s, Pointwise::square);
}
void fft_inverse_radix4_fmul(const double* odd1, double* data, const double* data2, int s) {
    inverse_whole(odd1, data, data2, s, Pointwise::product);
}

void fft_inverse_top3(const double* odd1, const double* odd3, double* data, int s) {
    inverse_top3_whole(odd1, odd3, data, nullptr, s, Pointwise::none);
}
void fft_inverse_top3_fsqr(const double* odd1, const double* odd3, double* data, int s) {
    inverse_top3_whole(odd1, odd3, data, nullptr, s, Pointwise::square);
}
void fft_inverse_top3_fmul(const double* odd1, const double* odd3, double* data, const double* data2, int s) {
    inverse_top3_whole(odd1, odd3, data, data2, s, Pointwise::product);
}

void fft_inverse_top5(const double* odd1, const double* odd5, double* data, int s) {
    inverse_top5_whole(odd1, odd5, data, nullptr, s, Pointwise::none);
}
void fft_inverse_top5_fsqr(const double* odd1, const double* odd5, double* data, int s) {
    inverse_top5_whole(odd1, odd5, data, nullptr, s, Pointwise::square);
}
void fft_inverse_top5_fmul(const double* odd1, const double* odd5, double* data, const double* data2, int s) {
    inverse_top5_whole(odd1, odd5, data, data2, s, Pointwise::product);
}

// Sub-blocks and leaves work on one run of chunks of the current layout.
void fft_forward_quarter2(const double* base, double* data, int s) { forward_run(base, data, s, 1); }
void fft_forward_quarter3(const double* base, double* data, int s, uint64_t index) {
    forward_run(base, data, s, index >> (s - 2));
}
void fft_forward_quarter4(const double* base, double* data, int s, uint64_t index) {
    forward_run(base, data, s, index >> (s - 2));
}
void fft_forward_leaf_t3(double* data) { forward_run(nullptr, data, 3, 0); }
void fft_forward_leaf_t4(double* data) { forward_run(nullptr, data, 4, 0); }
void fft_forward_leaf_q2_t3(double* data) { forward_run(nullptr, data, 3, 1); }
void fft_forward_leaf_q2_t4(double* data) { forward_run(nullptr, data, 4, 1); }
void fft_forward_leaf_q3_t3(const double* base, double* data, uint64_t index) { forward_run(base, data, 3, index >> 1); }
void fft_forward_leaf_q3_t4(const double* base, double* data, uint64_t index) { forward_run(base, data, 4, index >> 2); }
void fft_forward_leaf_q4_t3(const double* base, double* data, uint64_t index) { forward_run(base, data, 3, index >> 1); }
void fft_forward_leaf_q4_t4(const double* base, double* data, uint64_t index) { forward_run(base, data, 4, index >> 2); }
void fft_inverse_leaf_t3(double* data) { inverse_leaf_run(data, nullptr, 3, Pointwise::none); }
void fft_inverse_leaf_t4(double* data) { inverse_leaf_run(data, nullptr, 4, Pointwise::none); }
void fft_fsqr_leaf_t3(double* data) { inverse_leaf_run(data, nullptr, 3, Pointwise::square); }
void fft_fsqr_leaf_t4(double* data) { inverse_leaf_run(data, nullptr, 4, Pointwise::square); }
void fft_fmul_leaf_t3(double* data, const double* data2) { inverse_leaf_run(data, data2, 3, Pointwise::product); }
void fft_fmul_leaf_t4(double* data, const double* data2) { inverse_leaf_run(data, data2, 4, Pointwise::product); }
