#pragma once
// Top passes of a transform of N = p·2^k pieces (p = 1, 3, 5; k >= 6), and the level's TfftForm.
//
//   forward:  z_t = (piece t + i·piece (t + N/2))·T_t, T_t = e^(iπt/N) (level k + 1 of the odd factor),
//             then one radix-2 step: first half (N/4 points) cyclic, second half negacyclic; each half
//             through the radix-4 recursion (p = 1) or the odd pass (p = 3, 5).
//   inverse:  the halves back (the point-wise step fused in their leaves), then the last radix-2 step,
//             the unweighting by conj(T), the scale 2/N, rounding by the 2^52 addition (plain) or the
//             1.5·2^52 addition (ring: values biased by 2^51, signed), and four carry chains, one per
//             quarter of the pieces, joined Q0 → Q1 → Q2 → Q3. The ring form wraps the top carry
//             negated (2^(N·bits) ≡ −1) and returns the wrap flag.
//
// Pieces: quarter q = pieces [qN/4, (q+1)N/4); Re y_j → Q0, Re y_(j+N/4) → Q1, Im y_j → Q2, Im y_(j+N/4) → Q3.

#include <cstring>

#include "fft_table/kernels/tfft_odd.h"
#include "fft_table/tfft_kernel_set.h"
#include "fft_table/tfft_pieces.h"

namespace nb::NB_KERNEL_NS::tfft {

template <class V, bool Low>
void first_stage(const uint32_t* pieces, double* T, uint64_t N, const double* table) {
    const uint64_t N4 = N / 4;
    for (uint64_t j = 0; j < N4; j += V::lanes) {
        const Cx<V> w0 = ld<V>(table, j), w1 = ld<V>(table, j + N4);
        const V p0 = V::from_i32(pieces + j), p1 = V::from_i32(pieces + j + N4);
        Cx<V> z0, z1;
        if constexpr (Low) {
            z0 = scale(w0, p0), z1 = scale(w1, p1);
        } else {
            z0 = cmul(Cx<V>{p0, V::from_i32(pieces + j + 2 * N4)}, w0);
            z1 = cmul(Cx<V>{p1, V::from_i32(pieces + j + 3 * N4)}, w1);
        }
        st<V>(T, j, z0 + z1);
        st<V>(T, N4 + j, z0 - z1);
    }
}

inline uint64_t bits_of(double x) {
    uint64_t u;
    std::memcpy(&u, &x, 8);
    return u;
}

// Adds a signed carry into pieces [p, end) from p upward, stopping as soon as it is absorbed.
inline int64_t ripple(uint32_t* p, uint32_t* end, int64_t c, int bits, uint32_t mask) {
    for (; c != 0 && p < end; p++) {
        const int64_t t = int64_t(int32_t(*p)) + c;
        *p = uint32_t(t) & mask;
        c = t >> bits;
    }
    return c;
}

template <class V, bool Ring>
int final_stage(uint32_t* pieces, double* T, uint64_t N, const double* table, int bits) {
    constexpr int S = 4;  // pieces of each quarter per step
    const uint64_t N4 = N / 4;
    const V s = V::set1(2.0 / double(N));
    const V magic = V::set1(Ring ? 6755399441055744.0 : 4503599627370496.0);
    // The sum lies in [2^52, 2^53): its bits are the exponent field 0x433 over the rounded value, so
    // subtracting the exponent field takes the low 52 bits.
    constexpr uint64_t exponent = uint64_t(0x433) << 52;
    const uint64_t start = Ring ? uint64_t(1) << 51 : 0, bias = start >> bits, drop = exponent + bias;
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    uint64_t state[4] = {start, start, start, start};
    alignas(64) double y[4][S];
    for (uint64_t j = 0; j < N4; j += S) {
        for (int v = 0; v < S / V::lanes; v++) {
            const uint64_t jj = j + uint64_t(v) * V::lanes;
            const Cx<V> A = ld<V>(T, jj), B = ld<V>(T, N4 + jj);
            const Cx<V> y0 = scale(cmulc(A + B, ld<V>(table, jj)), s);
            const Cx<V> y1 = scale(cmulc(A - B, ld<V>(table, jj + N4)), s);
            (y0.re + magic).store(y[0] + v * V::lanes);
            (y1.re + magic).store(y[1] + v * V::lanes);
            (y0.im + magic).store(y[2] + v * V::lanes);
            (y1.im + magic).store(y[3] + v * V::lanes);
        }
        for (int q = 0; q < 4; q++) {
            uint32_t* out = pieces + q * N4 + j;
            uint64_t st = state[q];
            for (int l = 0; l < S; l++) {
                st = bits_of(y[q][l]) + (st >> bits) - drop;
                out[l] = uint32_t(st & mask);
            }
            state[q] = st;
        }
    }
    int64_t carry[4];
    for (int q = 0; q < 4; q++) carry[q] = int64_t(state[q] >> bits) - int64_t(bias);
    int64_t c = carry[0];
    for (int q = 1; q < 4; q++) c = ripple(pieces + q * N4, pieces + (q + 1) * N4, c, bits, uint32_t(mask)) + carry[q];
    if constexpr (!Ring) {
        return 0;
    } else {
        c = ripple(pieces, pieces + N, -c, bits, uint32_t(mask));
        return c != 0 ? tfft_carry_wrap(pieces, pieces + N, c, bits, uint32_t(mask)) : 0;
    }
}

// ---- Tops ----

template <class V, int Pf, bool Low>
void forward_top(const uint32_t* pieces, double* T, int k, const tfft_twiddle_header_t* h) {
    const uint64_t N = uint64_t(Pf) << k;
    const Tables t1 = odd_tables(h, 1), t = odd_tables(h, Pf);
    first_stage<V, Low>(pieces, T, N, t.level(k + 1));
    if constexpr (Pf == 1) {
        rec_fwd<V, false>(T, k - 2, t1);
        rec_fwd<V, true>(T + N / 2, k - 2, t1);
    } else {
        odd_fwd<V, Pf, false>(T, k - 2, t1, t);
        odd_fwd<V, Pf, true>(T + N / 2, k - 2, t1, t);
    }
}

template <class V, int Pf, Op P, bool Ring>
int inverse_top(uint32_t* pieces, double* T, const double* T2, int k, int bits, const tfft_twiddle_header_t* h) {
    const uint64_t N = uint64_t(Pf) << k;
    const Tables t1 = odd_tables(h, 1), t = odd_tables(h, Pf);
    const double* T2b = P == Op::product ? T2 + N / 2 : nullptr;
    if constexpr (Pf == 1) {
        rec_inv<V, false, P>(T, T2, k - 2, t1);
        rec_inv<V, true, P>(T + N / 2, T2b, k - 2, t1);
    } else {
        odd_inv<V, Pf, false, P>(T, T2, k - 2, t1, t);
        odd_inv<V, Pf, true, P>(T + N / 2, T2b, k - 2, t1, t);
    }
    return final_stage<V, Ring>(pieces, T, N, t.level(k + 1), bits);
}

// ---- Entry points for the tests: blocks and halves ----

template <class V, bool Neg>
void block_forward(double* block, int r, const tfft_twiddle_header_t* h) {
    rec_fwd<V, Neg>(block, r, odd_tables(h, 1));
}
template <class V, bool Neg, Op P>
void block_inverse(double* block, const double* block2, int r, const tfft_twiddle_header_t* h) {
    rec_inv<V, Neg, P>(block, block2, r, odd_tables(h, 1));
}
template <class V, int Pf, bool Neg>
void half_forward(double* half, int r, const tfft_twiddle_header_t* h) {
    odd_fwd<V, Pf, Neg>(half, r, odd_tables(h, 1), odd_tables(h, Pf));
}
template <class V, int Pf, bool Neg, Op P>
void half_inverse(double* half, const double* half2, int r, const tfft_twiddle_header_t* h) {
    odd_inv<V, Pf, Neg, P>(half, half2, r, odd_tables(h, 1), odd_tables(h, Pf));
}

template <class V, int Pf>
constexpr void fill_inverse(TfftForm& f, int i) {
    f.inverse[i][0][0] = &inverse_top<V, Pf, Op::none, false>;
    f.inverse[i][0][1] = &inverse_top<V, Pf, Op::none, true>;
    f.inverse[i][1][0] = &inverse_top<V, Pf, Op::square, false>;
    f.inverse[i][1][1] = &inverse_top<V, Pf, Op::square, true>;
    f.inverse[i][2][0] = &inverse_top<V, Pf, Op::product, false>;
    f.inverse[i][2][1] = &inverse_top<V, Pf, Op::product, true>;
}

template <class V, int Pf>
constexpr void fill_half(TfftForm& f, int i) {
    f.odd_forward[i][0] = &half_forward<V, Pf, false>;
    f.odd_forward[i][1] = &half_forward<V, Pf, true>;
    f.odd_inverse[i][0][0] = &half_inverse<V, Pf, false, Op::none>;
    f.odd_inverse[i][0][1] = &half_inverse<V, Pf, true, Op::none>;
    f.odd_inverse[i][1][0] = &half_inverse<V, Pf, false, Op::square>;
    f.odd_inverse[i][1][1] = &half_inverse<V, Pf, true, Op::square>;
    f.odd_inverse[i][2][0] = &half_inverse<V, Pf, false, Op::product>;
    f.odd_inverse[i][2][1] = &half_inverse<V, Pf, true, Op::product>;
}

template <class V>
constexpr TfftForm make_form() {
    TfftForm f{};
    f.lanes = V::lanes;
    f.forward[0] = &forward_top<V, 1, false>;
    f.forward[1] = &forward_top<V, 3, false>;
    f.forward[2] = &forward_top<V, 5, false>;
    f.forward_low[0] = &forward_top<V, 1, true>;
    f.forward_low[1] = &forward_top<V, 3, true>;
    f.forward_low[2] = &forward_top<V, 5, true>;
    fill_inverse<V, 1>(f, 0);
    fill_inverse<V, 3>(f, 1);
    fill_inverse<V, 5>(f, 2);
    f.block_forward[0] = &block_forward<V, false>;
    f.block_forward[1] = &block_forward<V, true>;
    f.block_inverse[0][0] = &block_inverse<V, false, Op::none>;
    f.block_inverse[0][1] = &block_inverse<V, true, Op::none>;
    f.block_inverse[1][0] = &block_inverse<V, false, Op::square>;
    f.block_inverse[1][1] = &block_inverse<V, true, Op::square>;
    f.block_inverse[2][0] = &block_inverse<V, false, Op::product>;
    f.block_inverse[2][1] = &block_inverse<V, true, Op::product>;
    fill_half<V, 3>(f, 0);
    fill_half<V, 5>(f, 1);
    return f;
}

}  // namespace nb::NB_KERNEL_NS::tfft
