// The passes of every layout of every runnable level: the radix-4 recursions and odd passes by their
// properties (a forward cyclic 16-point leaf's output order, inverse of forward = size·input, the fused
// products = size·convolution computed directly), the top passes on pieces (round trips, the low
// forward, the ring cases), and every form equal to the portable one-lane form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "fft_table/test/forms_support.h"
#include "fft_table/tfft_dispatch.h"
#include "fft_table/tfft_size_table.h"

namespace {

using namespace tfft_test;

std::vector<cd> random_points(uint64_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<cd> v(n);
    for (auto& x : v) x = {u(rng), u(rng)};
    return v;
}

// Cyclic or negacyclic convolution, directly.
std::vector<cd> convolution(const std::vector<cd>& x, const std::vector<cd>& y, bool neg) {
    const uint64_t n = x.size();
    std::vector<cd> c(n);
    for (uint64_t s = 0; s < n; s++)
        for (uint64_t t = 0; t < n; t++) {
            const uint64_t i = s + t;
            if (i < n)
                c[i] += x[s] * y[t];
            else
                c[i - n] += (neg ? -1.0 : 1.0) * x[s] * y[t];
        }
    return c;
}

::testing::AssertionResult near(const std::vector<cd>& got, const std::vector<cd>& want, double tol) {
    double worst = 0;
    uint64_t at = 0;
    for (uint64_t i = 0; i < want.size(); i++)
        if (std::abs(got[i] - want[i]) > worst) worst = std::abs(got[i] - want[i]), at = i;
    if (worst <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "error " << worst << " at " << at << " (" << got[at] << " vs " << want[at]
                                         << ")";
}

TEST(TfftPasses, Forward16PointLeafLeavesTheRecursionOrder) {
    const int order[16] = {0, 4, 8, 12, 2, 14, 10, 6, 1, 5, 9, 13, 15, 3, 7, 11};
    for (const NamedForm& f : all_forms()) {
        LayoutSet set(40, f.form->lanes);
        std::vector<cd> x(16);
        x[1] = 1;
        Buf b(32);
        from_points(b.data(), x, f.form->lanes);
        f.form->block_forward[0](b.data(), 4, set.header());
        const std::vector<cd> X = to_points(b.data(), 16, f.form->lanes);
        for (int p = 0; p < 16; p++) {
            const cd want = std::polar(1.0, 2 * M_PI * order[p] / 16);
            EXPECT_LT(std::abs(X[p] - want), 1e-15) << f.name << " position " << p;
        }
    }
}

// Blocks of 2^r points, both kinds: inverse ∘ forward = M·x, the forward values are the DFT (as a set),
// and the fused square and product give M times the convolution of the points.
TEST(TfftPasses, RadixFourRecursionsInvertAndConvolve) {
    std::mt19937_64 rng(21);
    for (const NamedForm& f : all_forms()) {
        const int W = f.form->lanes;
        LayoutSet set(4 * 13, W);
        for (int r = 4; r <= 11; r++) {
            const uint64_t M = uint64_t(1) << r;
            for (int kind = 0; kind < 2; kind++) {
                const std::vector<cd> x = random_points(M, rng), y = random_points(M, rng);
                Buf bx(2 * M), by(2 * M);
                from_points(bx.data(), x, W);
                from_points(by.data(), y, W);
                f.form->block_forward[kind](bx.data(), r, set.header());
                f.form->block_forward[kind](by.data(), r, set.header());
                if (r <= 8) {
                    // The forward values are X_f = Σ x_j e^(2πi·j·(f or f + ½)/M), in some order.
                    std::vector<cd> dft(M);
                    for (uint64_t q = 0; q < M; q++)
                        for (uint64_t j = 0; j < M; j++)
                            dft[q] +=
                                x[j] * std::polar(1.0, 2 * M_PI * double(j) * (double(q) + 0.5 * kind) / double(M));
                    std::vector<cd> got = to_points(bx.data(), M, W);
                    auto key = [](const cd& a, const cd& b) {
                        return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag();
                    };
                    std::sort(got.begin(), got.end(), key);
                    std::sort(dft.begin(), dft.end(), key);
                    EXPECT_TRUE(near(got, dft, 1e-12 * M)) << f.name << " r " << r << " kind " << kind;
                }
                const Buf fx(bx), fy(by);
                Buf back(fx);
                f.form->block_inverse[0][kind](back.data(), nullptr, r, set.header());
                std::vector<cd> want = x;
                for (auto& v : want) v *= double(M);
                EXPECT_TRUE(near(to_points(back.data(), M, W), want, 1e-12 * M))
                    << f.name << " r " << r << " kind " << kind;
                if (r > 9) continue;
                std::vector<cd> conv = convolution(x, y, kind == 1), sq = convolution(x, x, kind == 1);
                for (auto& v : conv) v *= double(M);
                for (auto& v : sq) v *= double(M);
                Buf prod(fx), square(fx);
                f.form->block_inverse[2][kind](prod.data(), fy.data(), r, set.header());
                f.form->block_inverse[1][kind](square.data(), nullptr, r, set.header());
                EXPECT_TRUE(near(to_points(prod.data(), M, W), conv, 1e-11 * M)) << f.name << " product r " << r;
                EXPECT_TRUE(near(to_points(square.data(), M, W), sq, 1e-11 * M)) << f.name << " square r " << r;
                EXPECT_EQ(std::memcmp(fy.data(), by.data(), 16 * M), 0) << "the second block is only read";
            }
        }
    }
}

// Halves of p·M points through the odd passes: inverse ∘ forward = p·M·x; fused = p·M·convolution
// (cyclic in the first half, negacyclic in the second).
TEST(TfftPasses, OddPassesInvertAndConvolve) {
    std::mt19937_64 rng(22);
    for (const NamedForm& f : all_forms()) {
        const int W = f.form->lanes;
        LayoutSet set(4 * 12, W);
        for (int pi = 0; pi < 2; pi++) {
            const int p = pi == 0 ? 3 : 5;
            for (int r = W == 4 ? 5 : 4; r <= 8; r++) {
                const uint64_t n = uint64_t(p) << r;
                for (int kind = 0; kind < 2; kind++) {
                    const std::vector<cd> x = random_points(n, rng), y = random_points(n, rng);
                    Buf bx(2 * n), by(2 * n);
                    from_points(bx.data(), x, W);
                    from_points(by.data(), y, W);
                    f.form->odd_forward[pi][kind](bx.data(), r, set.header());
                    f.form->odd_forward[pi][kind](by.data(), r, set.header());
                    Buf back(bx);
                    f.form->odd_inverse[pi][0][kind](back.data(), nullptr, r, set.header());
                    std::vector<cd> want = x;
                    for (auto& v : want) v *= double(n);
                    EXPECT_TRUE(near(to_points(back.data(), n, W), want, 1e-12 * n))
                        << f.name << " p " << p << " r " << r;
                    if (r > 6) continue;
                    std::vector<cd> conv = convolution(x, y, kind == 1);
                    for (auto& v : conv) v *= double(n);
                    Buf prod(bx);
                    f.form->odd_inverse[pi][2][kind](prod.data(), by.data(), r, set.header());
                    EXPECT_TRUE(near(to_points(prod.data(), n, W), conv, 1e-11 * n))
                        << f.name << " p " << p << " r " << r;
                }
            }
        }
    }
}

// ---- Top passes on pieces ----

struct Size {
    int a;
    uint64_t N;
    int bits;
};
// Size parameters of every class from the smallest up, with the rows' bits.
std::vector<Size> sizes(int lanes, int a_max) {
    std::vector<Size> out;
    for (int a = 24; a <= a_max; a++) {
        if ((a & 3) == 3) continue;
        const tfft_size_t s = tfft_decode_size_param(a);
        if (s.odd != 1 && s.k < (lanes == 4 ? 7 : 6)) continue;
        out.push_back({a, s.points, tfft_max_bits(a)});
    }
    return out;
}

std::vector<uint32_t> random_pieces(uint64_t N, uint64_t used, int bits, std::mt19937_64& rng) {
    std::vector<uint32_t> p(N, 0);
    for (uint64_t i = 0; i < used; i++) p[i] = uint32_t(rng()) & ((1u << bits) - 1);
    return p;
}

// Forward then the inverse without a point-wise step returns the pieces; the low forward ignores the
// upper half and equals the full forward of the pieces with that half zero.
TEST(TfftPasses, TopPassesRoundTripAndTheLowForwardReadsHalf) {
    std::mt19937_64 rng(23);
    for (const NamedForm& f : all_forms()) {
        const int W = f.form->lanes;
        LayoutSet set(45, W);
        for (const Size& s : sizes(W, 45)) {
            const std::vector<uint32_t> pieces = random_pieces(s.N, s.N, s.bits, rng);
            Buf T(s.N);
            tfft_forward(*f.form, pieces.data(), T.data(), s.a, false, set.header());
            for (int ring = 0; ring < 2; ring++) {
                Buf T1(T);
                std::vector<uint32_t> out(s.N, 0xFFFFFFFFu);
                EXPECT_EQ(tfft_inverse(*f.form, out.data(), T1.data(), nullptr, s.a, s.bits, 0, ring, set.header()), 0);
                EXPECT_EQ(out, pieces) << f.name << " a " << s.a << " ring " << ring;
            }
            std::vector<uint32_t> low = random_pieces(s.N, s.N / 2, s.bits, rng), garbage = low;
            for (uint64_t i = s.N / 2; i < s.N; i++) garbage[i] = uint32_t(rng());
            Buf full(s.N), half(s.N);
            tfft_forward(*f.form, low.data(), full.data(), s.a, false, set.header());
            tfft_forward(*f.form, garbage.data(), half.data(), s.a, true, set.header());
            EXPECT_EQ(to_points(half.data(), s.N / 2, W), to_points(full.data(), s.N / 2, W)) << f.name << " a " << s.a;
        }
    }
}

// The pieces of a ring product: the value Σ piece_t 2^(bits·t) with the flag, modulo 2^(N·bits) + 1.
struct RingCase {
    const char* what;
    std::vector<uint32_t> a, b;  // b empty: a square
    std::vector<uint32_t> want;
    int flag;
};

std::vector<RingCase> ring_cases(uint64_t N, int bits) {
    const uint32_t max = (1u << bits) - 1;
    std::vector<uint32_t> zero(N, 0), half = zero, top = zero, one = zero, ones(N, max), half_plus = zero, four = zero;
    half[N / 2] = 1;
    top[N - 1] = 1;
    one[1] = 1;
    half_plus[N / 2] = 1;
    half_plus[0] = 1;
    four[0] = 4;
    std::vector<uint32_t> low_ones = zero;
    for (uint64_t i = 0; i < N / 2; i++) low_ones[i] = max;
    return {
        {"2^(capacity/2) squared is -1", half, {}, zero, 1},
        {"2^((N-1)bits) times 2^bits is -1", top, one, zero, 1},
        {"(2^capacity - 1)^2 = (-2)^2", ones, {}, four, 0},
        {"2^(capacity/2)·(2^(capacity/2) + 1) = 2^(capacity/2) - 1", half, half_plus, low_ones, 0},
        {"zero", zero, zero, zero, 0},
    };
}

TEST(TfftPasses, RingTopsOfTheWorkedOperands) {
    for (const NamedForm& f : all_forms()) {
        const int W = f.form->lanes;
        LayoutSet set(41, W);
        for (const Size& s : sizes(W, 41)) {
            for (const RingCase& c : ring_cases(s.N, s.bits)) {
                Buf Ta(s.N), Tb(s.N);
                tfft_forward(*f.form, c.a.data(), Ta.data(), s.a, false, set.header());
                std::vector<uint32_t> out(s.N, 0x12345u);  // whatever the buffer held before
                int flag;
                if (c.b.empty()) {
                    flag = tfft_inverse(*f.form, out.data(), Ta.data(), nullptr, s.a, s.bits, 1, true, set.header());
                } else {
                    tfft_forward(*f.form, c.b.data(), Tb.data(), s.a, false, set.header());
                    flag = tfft_inverse(*f.form, out.data(), Ta.data(), Tb.data(), s.a, s.bits, 2, true, set.header());
                }
                EXPECT_EQ(flag, c.flag) << f.name << " a " << s.a << ": " << c.what;
                EXPECT_EQ(out, c.want) << f.name << " a " << s.a << ": " << c.what;
            }
        }
    }
}

// Plain tops: operands in the low half give their exact product, also when a carry crosses a quarter
// boundary through a run of pieces 2^bits - 1; a square equals the product by a copy, which stays unread.
TEST(TfftPasses, PlainTopsCarryAcrossQuartersAndSquareEqualsProduct) {
    for (const NamedForm& f : all_forms()) {
        const int W = f.form->lanes;
        LayoutSet set(41, W);
        for (const Size& s : sizes(W, 41)) {
            const uint32_t max = (1u << s.bits) - 1;
            // (2^(h·bits) - 1)·(2^(h·bits) - 1) = 2^(2h·bits) - 2^(h·bits + 1) + 1: pieces 1, 0 … 0, max - 1,
            // max … max, with the run of max from h to 2h - 1 crossing the quarter boundary N/4.
            const uint64_t h = s.N / 2;
            std::vector<uint32_t> a(s.N, 0);
            for (uint64_t i = 0; i < h; i++) a[i] = max;
            std::vector<uint32_t> want(s.N, 0);
            want[0] = 1;
            want[h] = max - 1;
            for (uint64_t i = h + 1; i < s.N; i++) want[i] = max;
            Buf Ta(s.N);
            tfft_forward(*f.form, a.data(), Ta.data(), s.a, true, set.header());
            const Buf copy(Ta);
            Buf Tsq(Ta), Tmul(Ta);
            std::vector<uint32_t> sq(s.N), mul(s.N);
            tfft_inverse(*f.form, sq.data(), Tsq.data(), nullptr, s.a, s.bits, 1, false, set.header());
            tfft_inverse(*f.form, mul.data(), Tmul.data(), copy.data(), s.a, s.bits, 2, false, set.header());
            EXPECT_EQ(sq, want) << f.name << " a " << s.a;
            EXPECT_EQ(mul, sq) << f.name << " a " << s.a;
            EXPECT_EQ(std::memcmp(copy.data(), Ta.data(), 8 * s.N), 0);
            EXPECT_EQ(to_points(Tsq.data(), s.N / 2, W), to_points(Tmul.data(), s.N / 2, W)) << f.name << " a " << s.a;
        }
    }
}

// Every layout of every level gives the portable form's values: transforms, pieces and flags, for every
// size class and k up to 12, full-range random pieces (negative coefficients in the ring tops).
TEST(TfftPasses, EveryFormEqualsThePortableForm) {
    std::mt19937_64 rng(24);
    const TfftForm& ref = portable();
    for (int lanes : {1, 2, 4}) {
        LayoutSet set(56, lanes), set1(56, 1);
        for (const Size& s : sizes(lanes, 56)) {
            const std::vector<uint32_t> pa = random_pieces(s.N, s.N, s.bits, rng),
                                        pb = random_pieces(s.N, s.N, s.bits, rng);
            Buf Ra(s.N), Rb(s.N);
            tfft_forward(ref, pa.data(), Ra.data(), s.a, false, set1.header());
            tfft_forward(ref, pb.data(), Rb.data(), s.a, false, set1.header());
            for (const NamedForm& f : all_forms()) {
                if (f.form->lanes != lanes) continue;
                Buf Ta(s.N), Tb(s.N);
                tfft_forward(*f.form, pa.data(), Ta.data(), s.a, false, set.header());
                tfft_forward(*f.form, pb.data(), Tb.data(), s.a, false, set.header());
                ASSERT_EQ(to_points(Ta.data(), s.N / 2, lanes), to_points(Ra.data(), s.N / 2, 1))
                    << f.name << " a " << s.a;
                for (int op = 0; op < 3; op++) {
                    for (int ring = 0; ring < 2; ring++) {
                        Buf T(Ta), R(Ra);
                        std::vector<uint32_t> got(s.N), want(s.N);
                        const int gf =
                            tfft_inverse(*f.form, got.data(), T.data(), Tb.data(), s.a, s.bits, op, ring, set.header());
                        const int wf =
                            tfft_inverse(ref, want.data(), R.data(), Rb.data(), s.a, s.bits, op, ring, set1.header());
                        EXPECT_EQ(got, want) << f.name << " a " << s.a << " op " << op << " ring " << ring;
                        EXPECT_EQ(gf, wf);
                        EXPECT_EQ(to_points(T.data(), s.N / 2, lanes), to_points(R.data(), s.N / 2, 1))
                            << f.name << " a " << s.a;
                    }
                }
            }
        }
    }
}

}  // namespace
