// The radix-3 and radix-5 steps on top of the radix-4 passes, and this level's entry points of the inner
// passes (FftKernelSet). Forward: odd-point DFT of the parts at every position c, then the twists w^(±c),
// w^(±2c); inverse: the conjugate twists, then the inverse odd-point DFT.
#include "fft/kernels/fft_bitpack.h"
#include "fft/kernels/fft_passes_vec.h"

namespace nb::NB_KERNEL_NS {
namespace fft_vec {
namespace {

using namespace fft_pass_constants;

inline C add(const C& a, const C& b) { return {a.re + b.re, a.im + b.im}; }
inline C sub(const C& a, const C& b) { return {a.re - b.re, a.im - b.im}; }
inline C plus_i(const C& a, const C& b) { return {a.re - b.im, a.im + b.re}; }   // a + i·b
inline C minus_i(const C& a, const C& b) { return {a.re + b.im, a.im - b.re}; }  // a − i·b

// Outputs 1 and 2 are mid ± i·r, where mid takes the sum of the two inputs and r their difference,
// so the inverse is the same arithmetic with the two outputs swapped. Inputs 1, 1, 1 give s = 2, d
// = 0, mid = 0 and outputs 3, 0, 0: nothing is divided by 3.
inline void dft3(C a[3], bool inverse) {
    const C s = add(a[1], a[2]), d = sub(a[1], a[2]);
    const V half = V::set1(kMinusHalf), k = V::set1(kSqrt3Half);
    const C mid = {fmadd(s.re, half, a[0].re), fmadd(s.im, half, a[0].im)};
    const C r = {d.re * k, d.im * k};
    // a[0] is overwritten only now because mid needed its old value.
    a[0] = add(a[0], s);
    const C p = plus_i(mid, r), m = minus_i(mid, r);
    a[1] = inverse ? m : p;
    a[2] = inverse ? p : m;
}

// Inputs pair up as (1, 4) and (2, 3); sums meet cosines, differences meet sines.
inline void dft5(C a[5], bool inverse) {
    const C s1 = add(a[1], a[4]), d1 = sub(a[1], a[4]), s2 = add(a[2], a[3]), d2 = sub(a[2], a[3]);
    const V c1 = V::set1(kCos2Pi5), c2 = V::set1(kCos4Pi5), n1 = V::set1(kSin2Pi5), n2 = V::set1(kSin4Pi5);
    const C a1 = {fmadd(s2.re, c2, fmadd(s1.re, c1, a[0].re)), fmadd(s2.im, c2, fmadd(s1.im, c1, a[0].im))};
    // Output 2 doubles the angles: the second pair lands on 8π/5, whose cosine is that of 2π/5 and
    // whose sine is its negative. Hence c1 and c2 trade places here and b2 subtracts.
    const C a2 = {fmadd(s2.re, c1, fmadd(s1.re, c2, a[0].re)), fmadd(s2.im, c1, fmadd(s1.im, c2, a[0].im))};
    const C b1 = {fmadd(d2.re, n2, d1.re * n1), fmadd(d2.im, n2, d1.im * n1)};
    const C b2 = {fmsub(d1.re, n2, d2.re * n1), fmsub(d1.im, n2, d2.im * n1)};
    a[0] = add(add(a[0], s1), s2);
    const C p1 = plus_i(a1, b1), m1 = minus_i(a1, b1), p2 = plus_i(a2, b2), m2 = minus_i(a2, b2);
    a[1] = inverse ? m1 : p1;
    a[4] = inverse ? p1 : m1;
    a[2] = inverse ? m2 : p2;
    a[3] = inverse ? p2 : m2;
}

template <int Odd>
void top_step(const double* odd_table, double* data, int s, bool inverse) {
    const uint64_t M = uint64_t(1) << s;
    // Length of the first quadrant of each root level. With s = 5 and Odd = 3, start1 = 24 while c
    // runs to 31, so c = 30 reads entry 24 + 6 and odd_root multiplies it by i. The shift by s − 3
    // needs s >= 3.
    const uint64_t start1 = uint64_t(Odd) << (s - 2), start2 = uint64_t(Odd) << (s - 3);
    for (uint64_t c = 0; c < M; c++) {
        Root tw[Odd];
        const Root w = odd_root(odd_table, start1, c);
        if constexpr (Odd == 3) {
            // Output 2 of three is frequency −1, so its twist is the conjugate and needs no second
            // table read.
            tw[1] = w, tw[2] = root_conj(w);
        } else {
            const Root w2 = odd_root(odd_table, start2, c);
            tw[1] = w, tw[2] = w2, tw[3] = root_conj(w2), tw[4] = root_conj(w);
        }
        C a[Odd];
        for (int p = 0; p < Odd; p++) a[p] = load(data + kChunk * (p * M + c));
        // The twists are undone before the DFT, mirroring the forward order; tw[0] is never set,
        // so both loops start at 1.
        if (inverse)
            for (int p = 1; p < Odd; p++) a[p] = mul(a[p], root_conj(tw[p]));
        if constexpr (Odd == 3) dft3(a, inverse);
        else dft5(a, inverse);
        if (!inverse)
            for (int p = 1; p < Odd; p++) a[p] = mul(a[p], tw[p]);
        for (int p = 0; p < Odd; p++) store(data + kChunk * (p * M + c), a[p]);
    }
}

}  // namespace
}  // namespace fft_vec

void fft_pass_forward_block(const double* base, double* data, int s, uint64_t j) {
    fft_vec::forward_block(base, data, s, j);
}

// The top step must come first: it leaves odd independent parts of 2^s chunks, each then run as
// block 0. Any odd other than 3 is taken as 5.
void fft_pass_forward_top(const double* base, const double* odd_table, double* data, int s, int odd) {
    odd == 3 ? fft_vec::top_step<3>(odd_table, data, s, false) : fft_vec::top_step<5>(odd_table, data, s, false);
    for (int p = 0; p < odd; p++) fft_vec::forward_block(base, data + (fft_vec::kChunk << s) * p, s, 0);
}

// op 1 squares and op 2 multiplies by data2 in the leaves; any other value leaves the points as
// they are. Only op 2 reads data2, so it may be null otherwise.
void fft_pass_inverse_block(const double* odd1, double* data, const double* data2, int s, int op) {
    fft_vec::inverse_block(odd1, data, data2, s, op);
}

void fft_pass_inverse_top(const double* odd1, const double* odd_table, double* data, const double* data2, int s,
                          int odd, int op) {
    const uint64_t part = fft_vec::kChunk << s;
    for (int p = 0; p < odd; p++)
        fft_vec::inverse_block(odd1, data + part * p, data2 != nullptr ? data2 + part * p : nullptr, s, op);
    // Runs last, on points the leaves have already multiplied.
    odd == 3 ? fft_vec::top_step<3>(odd_table, data, s, true) : fft_vec::top_step<5>(odd_table, data, s, true);
}

}  // namespace nb::NB_KERNEL_NS
