// The outer FFT passes checked by their properties: forward then inverse returns the pieces; with an
// independent length-K DFT of the four lanes in between they multiply modulo 2^N + 1 (compared with a
// schoolbook product reduced by a small big-number reference); the carry joining and wrap on
// constructed carries give the residue of the value they stand for.
#include "fft/fft_kernel_set.h"
#include "fft/fft_outer_passes.h"
#include "fft/fft_pieces.h"
#include "fft/fft_twiddles.h"
#include "runtime/test_support/console_text.h"
#include "runtime/console.h"
#include "runtime/kernel_table.h"
#include "runtime/test_support/test_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace {

// Fixed seed, so a failing run can be repeated. The other randomized tests add 1 and 2 to it and
// so draw their own sequences.
constexpr uint64_t kSeed = 61216;
constexpr double kPi = 3.14159265358979323846;

// --- Unsigned big numbers, 32-bit digits, least significant first --------------------------------------

using Big = std::vector<uint64_t>;  // each element holds one 32-bit digit

// Drops high zero digits, so zero is the empty vector and a value has one representation. cmp and
// the vector comparisons in the tests depend on that.
void trim(Big& x) {
    while (!x.empty() && x.back() == 0) x.pop_back();
}
// Compares lengths before digits, which is right only for trimmed operands: a high zero digit
// would make a number look larger.
int cmp(const Big& a, const Big& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}
Big add(const Big& a, const Big& b) {
    // The extra digit takes the final carry. trim removes it again when it stays zero.
    Big r(std::max(a.size(), b.size()) + 1, 0);
    uint64_t c = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        c += (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
        r[i] = c & 0xFFFFFFFF, c >>= 32;
    }
    trim(r);
    return r;
}
Big sub(const Big& a, const Big& b) {  // a >= b
    Big r(a.size(), 0);
    int64_t c = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        c += int64_t(a[i]) - int64_t(i < b.size() ? b[i] : 0);
        // A negative c keeps its low 32 bits as the digit and passes a borrow of one upward. For 0
        // - 1 in a digit, c = -1 stores 0xFFFFFFFF and the next digit starts from -1.
        r[i] = uint64_t(c) & 0xFFFFFFFF, c = c < 0 ? -1 : 0;
    }
    trim(r);
    return r;
}
Big mul(const Big& a, const Big& b) {
    Big r(a.size() + b.size() + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t c = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            // This sum cannot overflow: with digits and carry at most 2^32 - 1, the largest value
            // is (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1.
            c += r[i + j] + a[i] * b[j];
            r[i + j] = c & 0xFFFFFFFF, c >>= 32;
        }
        // Earlier rows have not reached digit i + b.size(), so it is still zero and the remaining
        // carry is stored in one step.
        for (size_t t = i + b.size(); c; ++t) c += r[t], r[t] = c & 0xFFFFFFFF, c >>= 32;
    }
    trim(r);
    return r;
}
// e must not be negative. The top digit is nonzero by construction, so no trim is needed; pow2(40)
// gives the digits {0, 256}.
Big pow2(int64_t e) {
    Big r(e / 32 + 1, 0);
    r[e / 32] = uint64_t(1) << (e % 32);
    return r;
}
Big small(uint64_t v) {
    Big r = {v & 0xFFFFFFFF, v >> 32};
    trim(r);
    return r;
}
// Bits [from, from + count) of x.
Big bits(const Big& x, int64_t from, int64_t count) {
    Big r((count + 31) / 32 + 1, 0);
    for (int64_t t = 0; t < count; ++t) {
        const int64_t s = from + t;
        // Positions beyond the last digit of x read as zero, so the requested range may reach past
        // the number's end.
        if (size_t(s / 32) < x.size() && (x[s / 32] >> (s % 32) & 1)) r[t / 32] |= uint64_t(1) << (t % 32);
    }
    trim(r);
    return r;
}
// x mod 2^N + 1 for x < (2^N + 1)^2.
Big mod_fermat(const Big& x, int64_t N) {
    const Big F = add(pow2(N), small(1));
    // 2^N is -1 modulo F, so x = hi * 2^N + lo is congruent to lo - hi. With N = 4 and F = 17, x =
    // 35 splits into lo = 3 and hi = 2, giving 1.
    const Big lo = bits(x, 0, N), hi = bits(x, N, 2 * N + 2);
    // Digits are unsigned, so F is added before subtracting when lo is smaller. With N = 4, x = 50
    // has lo = 2 and hi = 3, giving 2 + 17 - 3 = 16.
    Big r = cmp(lo, hi) >= 0 ? sub(lo, hi) : sub(add(lo, F), hi);
    while (cmp(r, F) >= 0) r = sub(r, F);
    return r;
}
// The number whose piece i (number order) is values[i].
Big from_pieces(const std::vector<uint32_t>& values, int w) {
    Big r = {};
    // Horner's scheme from the top piece down: {3, 1} with w = 4 gives 1 * 16 + 3 = 19. A piece of
    // 2^w or more is not rejected but carries into the next one, so callers check the range
    // separately.
    for (size_t i = values.size(); i-- > 0;) r = add(mul(r, pow2(w)), small(values[i]));
    return r;
}

// --- Piece arrays and the test's own twiddles and middle transform --------------------------------------

struct Shape {
    // A number has odd * 2^k pieces of w bits, N bits in total. The transform array holds four
    // lanes of K complex values, which is 8K doubles, one per piece. For odd = 3, k = 6, w = 13
    // there are 192 pieces, K = 24 and N = 2496.
    int odd, k, w;
    int64_t points() const { return int64_t(odd) << k; }
    int64_t K() const { return points() / 8; }
    int64_t N() const { return points() * w; }
};

std::string describe(const Shape& s) {
    return "odd=" + std::to_string(s.odd) + " k=" + std::to_string(s.k) + " w=" + std::to_string(s.w);
}

template <class T>
struct Aligned {
    // Owns the storage that p points into. The elements start as zero, which ZerosStayZero uses as
    // its input.
    std::vector<T> raw;
    T* p;
    explicit Aligned(size_t n) : raw(n + 64 / sizeof(T), T(0)) {
        // Rounds up to a 32-byte boundary. This skips at most 31 bytes, which the 64 spare bytes
        // cover, so n elements still fit behind p.
        p = reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(raw.data()) + 31) & ~uintptr_t(31));
    }
};

// Piece array from pieces in number order, and back.
void to_array(const std::vector<uint32_t>& number, uint32_t* arr) {
    const int64_t points = int64_t(number.size());
    // Uses the same index mapping as from_array, so the two undo each other and the tests need not
    // know the storage order.
    for (int64_t i = 0; i < points; ++i) arr[fft_pieces::number_index(i, points)] = number[i];
}
std::vector<uint32_t> from_array(const uint32_t* arr, int64_t points) {
    std::vector<uint32_t> number(points);
    for (int64_t i = 0; i < points; ++i) number[i] = arr[fft_pieces::number_index(i, points)];
    return number;
}

// Level table k + 1 laid out for `lanes` consecutive n per group, cos/sin of π·f·n/points.
struct TestBlock {
    fft_radix_block_t block{};
    Aligned<double> table;
    // K values of n take 8 * K doubles. The extra 8 * lanes leave room for a last group that is
    // only partly filled, as with K = 2 and four lanes.
    TestBlock(const Shape& s, int lanes, double scale) : table((s.K() + lanes) * 8) {
        // The factors f in the order in which their cos/sin rows are stored within a group.
        const int f_of[4] = {1, 9, 5, 13};
        for (int64_t n = 0; n < s.K(); ++n) {
            // A group has eight rows of `lanes` doubles, cos and sin alternating, with n % lanes
            // as the column. For four lanes and n = 5, g is at offset 33; factor 9 then has its
            // cos at 41 and its sin at 45.
            double* g = table.p + (n / lanes) * 8 * lanes + n % lanes;
            for (int f = 0; f < 4; ++f) {
                const double theta = kPi * f_of[f] * double(n) / double(s.points());
                g[2 * f * lanes] = std::cos(theta);
                g[2 * f * lanes + lanes] = std::sin(theta);
            }
        }
        // The block only points into this object's table, so the TestBlock must outlive the calls
        // that use it. The table is filed under k + 1, but the scale under k.
        block.level_tables[s.k + 1] = table.p;
        block.scale[s.k] = scale;
        block.odd = s.odd;
        block.top_level = s.k;
    }
};

using Cx = std::complex<double>;

// Lane s (Y0, Y2, Y1, Y3 for s = 0..3) of the transform array as K complex values.
std::vector<Cx> get_lane(const double* T, const Shape& s, int lanes, int lane) {
    std::vector<Cx> y(s.K());
    for (int64_t n = 0; n < s.K(); ++n) {
        if (lanes == 4) {
            // With four lanes, each n takes eight doubles: four real parts, then four imaginary
            // parts.
            y[n] = {T[8 * n + lane], T[8 * n + 4 + lane]};
        } else {
            // With two lanes per vector, the array splits into halves of 4 * K doubles, for lanes
            // 0 and 1 and for lanes 2 and 3. With K = 8, lane 3 at n = 1 has its real part at
            // T[37] and its imaginary part at T[39].
            const double* b = T + 4 * s.K() * (lane / 2) + 4 * n;
            y[n] = {b[lane % 2], b[2 + lane % 2]};
        }
    }
    return y;
}
// Exact mirror of get_lane; the two layouts must change together. Setting lanes 0 to 3 fills all 8
// * K doubles.
void set_lane(double* T, const Shape& s, int lanes, int lane, const std::vector<Cx>& y) {
    for (int64_t n = 0; n < s.K(); ++n) {
        if (lanes == 4) {
            T[8 * n + lane] = y[n].real(), T[8 * n + 4 + lane] = y[n].imag();
        } else {
            double* b = T + 4 * s.K() * (lane / 2) + 4 * n;
            b[lane % 2] = y[n].real(), b[2 + lane % 2] = y[n].imag();
        }
    }
}
std::vector<Cx> dft(const std::vector<Cx>& y, int sign) {
    const size_t K = y.size();
    std::vector<Cx> r(K);
    for (size_t m = 0; m < K; ++m) {
        Cx acc = 0;
        // Direct sum with K * K terms, independent of the code under test. Reducing n * m modulo K
        // keeps the angle below one turn and so preserves precision. There is no division by K, so
        // a +1 transform followed by a -1 transform multiplies by K.
        for (size_t n = 0; n < K; ++n) acc += y[n] * std::polar(1.0, sign * 2 * kPi * double((n * m) % K) / double(K));
        r[m] = acc;
    }
    return r;
}

// Runs the passes of the kernel level given as the test parameter. evaluate and interpolate are
// the two halves of a multiplication: evaluate both factors, multiply the lane values point by
// point, then interpolate the product.
class OuterPasses : public nb::test::LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        // A skip raised in the base SetUp returns only from that function, so it must be checked
        // here before the level's table is read.
        if (IsSkipped()) return;
        lanes = GetParam().table().fft->block_lanes;
    }

    std::vector<uint32_t> random_number(std::mt19937_64& rng, const Shape& s) {
        std::vector<uint32_t> v(s.points());
        // The mask keeps each piece in 0 to 2^w - 1. The shift needs w below 32.
        for (auto& x : v) x = uint32_t(rng()) & ((uint32_t(1) << s.w) - 1);
        return v;
    }
    // Forward pass then the test's DFT of each lane.
    std::vector<std::vector<Cx>> evaluate(const Shape& s, const TestBlock& tb, const std::vector<uint32_t>& number) {
        Aligned<uint32_t> arr(s.points());
        Aligned<double> T(s.points());
        to_array(number, arr.p);
        nma_FFTv3_irt_forward(tb.block, T.p, arr.p, s.odd, s.k);
        std::vector<std::vector<Cx>> lanes_out;
        for (int l = 0; l < 4; ++l) lanes_out.push_back(dft(get_lane(T.p, s, lanes, l), +1));
        return lanes_out;
    }
    // Inverse DFT of each lane then the inverse pass; returns the pieces in number order and the flag.
    std::vector<uint32_t> interpolate(const Shape& s, const TestBlock& tb, const std::vector<std::vector<Cx>>& v,
                                      uint32_t& flag) {
        Aligned<double> T(s.points());
        for (int l = 0; l < 4; ++l) set_lane(T.p, s, lanes, l, dft(v[l], -1));
        Aligned<uint32_t> arr(s.points());
        flag = nma_FFTv3_irt_inverse(tb.block, T.p, arr.p, s.odd, s.k, s.w);
        return from_array(arr.p, s.points());
    }
    // With odd = 1 these give K = 4 for four lanes and K = 2 for two, so the smallest tested shape
    // fills exactly one vector group.
    int min_k() const { return lanes == 4 ? 5 : 4; }
    int lanes = 0;
};

TEST_P(OuterPasses, InverseOfForwardReturnsThePieces) {
    std::mt19937_64 rng(kSeed);
    for (int odd : {1, 3, 5, 7}) {
        for (int k = min_k(); k <= 7; ++k) {
            for (int w : {9, 16, 21}) {
                const Shape s{odd, k, w};
                SCOPED_TRACE(describe(s) + " seed=" + std::to_string(kSeed));
                const TestBlock tb(s, lanes, 0.25);  // the two passes alone scale by 4
                const auto number = random_number(rng, s);
                Aligned<uint32_t> arr(s.points()), back(s.points());
                Aligned<double> T(s.points());
                to_array(number, arr.p);
                nma_FFTv3_irt_forward(tb.block, T.p, arr.p, s.odd, s.k);
                EXPECT_EQ(nma_FFTv3_irt_inverse(tb.block, T.p, back.p, s.odd, s.k, s.w), 0u);
                // Compares in storage order, so an error in the number_index mapping cannot hide a
                // difference between the two arrays.
                EXPECT_EQ(std::vector<uint32_t>(back.p, back.p + s.points()),
                          std::vector<uint32_t>(arr.p, arr.p + s.points()));
            }
        }
    }
}

TEST_P(OuterPasses, ZerosStayZero) {
    const Shape s{3, 6, 13};
    const TestBlock tb(s, lanes, 1.0 / double(s.points() / 2));
    Aligned<uint32_t> arr(s.points());
    Aligned<double> T(s.points());
    // Nonzero filler, so an element that the forward pass fails to write shows up as 1.0. arr is
    // still zero from its construction.
    for (int64_t i = 0; i < s.points(); ++i) T.p[i] = 1.0;
    nma_FFTv3_irt_forward(tb.block, T.p, arr.p, s.odd, s.k);
    for (int64_t i = 0; i < s.points(); ++i) ASSERT_EQ(T.p[i], 0.0) << i;
    // Overwrites the zero input with nonzero filler, so the check below proves that the inverse
    // wrote the zeros itself.
    for (int64_t i = 0; i < s.points(); ++i) arr.p[i] = 0xFFFF;
    EXPECT_EQ(nma_FFTv3_irt_inverse(tb.block, T.p, arr.p, s.odd, s.k, s.w), 0u);
    for (int64_t i = 0; i < s.points(); ++i) ASSERT_EQ(arr.p[i], 0u) << i;
}

// With a DFT of the lanes in between, the passes multiply modulo 2^N + 1.
TEST_P(OuterPasses, ProductsAreResiduesModuloTwoToTheNPlusOne) {
    std::mt19937_64 rng(kSeed + 1);
    for (int odd : {1, 3, 5}) {
        for (int k = min_k(); k <= 6; ++k) {
            for (int w : {10, 15}) {
                const Shape s{odd, k, w};
                SCOPED_TRACE(describe(s) + " seed=" + std::to_string(kSeed + 1));
                // points / 2 is 4 * K: the factor 4 comes from the two passes and K from the
                // unnormalized DFT pair. For 32 points, K = 4 and the scale is 1/16.
                const TestBlock tb(s, lanes, 1.0 / double(s.points() / 2));
                const auto a = random_number(rng, s), b = random_number(rng, s);
                auto va = evaluate(s, tb, a);
                const auto vb = evaluate(s, tb, b);
                for (int l = 0; l < 4; ++l)
                    for (int64_t m = 0; m < s.K(); ++m) va[l][m] *= vb[l][m];
                uint32_t flag = 2;
                const auto c = interpolate(s, tb, va, flag);
                // Needed besides the value check, because from_pieces absorbs oversized pieces:
                // with w = 10, {1024, 0} and {0, 1} stand for the same number.
                for (uint32_t p : c) ASSERT_LT(p, uint32_t(1) << w);
                // Pieces in range reach only 2^N - 1, so the remaining residue 2^N is expressed by
                // the flag, which adds 2^N here.
                const Big got = add(from_pieces(c, w), flag ? pow2(s.N()) : Big{});
                EXPECT_EQ(got, mod_fermat(mul(from_pieces(a, w), from_pieces(b, w)), s.N()));
            }
        }
    }
}

// (2^(N/2))^2 = 2^N = -1: the borrow runs out of the top, the wrap brings every piece to zero, flag 1.
TEST_P(OuterPasses, SquareOfTwoToTheHalfCapacityIsTwoToTheN) {
    for (int odd : {1, 3}) {
        const Shape s{odd, min_k() + 1, 12};
        SCOPED_TRACE(describe(s));
        const TestBlock tb(s, lanes, 1.0 / double(s.points() / 2));
        std::vector<uint32_t> x(s.points(), 0);
        // The middle piece has weight 2^(w * points / 2) = 2^(N/2). For 64 points and w = 12, x is
        // 2^384 and its square is 2^768 = 2^N.
        x[s.points() / 2] = 1;  // B piece 0
        auto v = evaluate(s, tb, x);
        for (auto& lane : v)
            for (auto& z : lane) z *= z;
        // Starts at a value that cannot satisfy the check for 1 by itself.
        uint32_t flag = 2;
        const auto c = interpolate(s, tb, v, flag);
        EXPECT_EQ(flag, 1u);
        EXPECT_EQ(c, std::vector<uint32_t>(s.points(), 0));
    }
}

TEST_P(OuterPasses, TooFewLevelsEndThroughTheFatalPath) {
    // This style reruns the test binary for the child process instead of continuing in a plain
    // fork, which matters if threads are already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One level below the smallest shape that the other tests use.
    const Shape s{1, min_k() - 1, 12};
    const TestBlock tb(s, lanes, 1.0);
    Aligned<uint32_t> arr(s.points());
    Aligned<double> T(s.points());
    EXPECT_EXIT(nma_FFTv3_irt_forward(tb.block, T.p, arr.p, s.odd, s.k), ::testing::ExitedWithCode(1), "");
    if (lanes == 2) {
        EXPECT_EXIT(nma_FFTv3_irt_inverse(tb.block, T.p, arr.p, s.odd, s.k, s.w), ::testing::ExitedWithCode(1), "");
    }
}

// The sub-module lines name the instruction forms of the build's layout.
TEST_P(OuterPasses, InfoLinesNameTheBuildsForms) {
    const bool four = lanes == 4;
    // The capture must begin before the two print calls. Their order matters too, since the
    // comparison covers the whole text.
    Console::ScopedCapture cap;
    print_info_FFTv3_irt_forward();
    print_info_FFTv3_irt_inverse();
    EXPECT_EQ(nb::test::without_escapes(cap.text()),
              std::string("    nma_FFTv3_irt_forward       ") + (four ? "f64v2_FMA3" : "f64v1_FMA4") + "\n" +
                  "    nma_FFTv3_irt_inverse       " + (four ? "f64v2_AVX2" : "f64v1_FMA4") + "\n");
}

NB_INSTANTIATE_PER_LEVEL(OuterPasses, fft);

// --- Joining the carry lanes ------------------------------------------------------------------------------

struct JoinRow {
    const char* name;
    int fill;                  // 0: zeros, 1: all pieces 2^w - 1, 2: random
    int64_t piece0;            // piece 0 of the number when >= 0
    // carries[l] is the signed carry out of lane l's top piece, with weight 2^(w * K * (l + 1)).
    // Entry 7 therefore has weight 2^N, which counts as -1.
    int64_t carries[8];
    int64_t top_piece;         // the number's top piece when >= 0
};

// The value the pieces and carries stand for, modulo 2^N + 1.
Big joined_value(const std::vector<uint32_t>& number, int w, const int64_t carries[8]) {
    const int64_t points = int64_t(number.size()), K = points / 8, N = points * w;
    const Big F = add(pow2(N), small(1));
    // Big has no sign, so positive and negative carries are summed separately and subtracted only
    // after both are reduced.
    Big pos = from_pieces(number, w), neg = {};
    for (int l = 0; l < 8; ++l) {
        // For 128 points and w = 9, K is 16: lane 0's carry weighs 2^144 and lane 7's weighs
        // 2^1152 = 2^N.
        const Big term = mul(small(uint64_t(std::llabs(carries[l]))), pow2(w * K * (l + 1)));
        if (carries[l] > 0) pos = add(pos, term);
        if (carries[l] < 0) neg = add(neg, term);
    }
    pos = mod_fermat(pos, N), neg = mod_fermat(neg, N);
    // Adding F first keeps the subtraction from going below zero. The result lies in 0 to 2^N, and
    // 2^N itself matches a set flag with zero pieces.
    return cmp(pos, neg) >= 0 ? sub(pos, neg) : sub(add(pos, F), neg);
}

TEST(JoinCarries, ResidueOfPiecesAndCarries) {
    // For the borrow through zeros, -2^(wK) becomes 2^N + 1 - 2^(wK): piece 0 is 1, the rest of
    // lane 0 is zero and lanes 1 to 7 are all ones. For all ones plus a carry from lane 6, the
    // result is 2^(7wK) - 2: piece 0 is 2^w - 2, the other pieces of lanes 0 to 6 are all ones and
    // the top lane is zero.
    const JoinRow rows[] = {
        {"no carries", 2, -1, {0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"exactly 2^N: zeros and a carry out of the top", 0, -1, {0, 0, 0, 0, 0, 0, 0, 1}, -1},
        {"2^N + 1 gives the pieces of 0", 0, 1, {0, 0, 0, 0, 0, 0, 0, 1}, -1},
        {"top lane's carry enters A piece 0 negated", 2, 5, {0, 0, 0, 0, 0, 0, 0, 1}, -1},
        {"negative top carry adds at the bottom", 2, -1, {0, 0, 0, 0, 0, 0, 0, -1}, -1},
        {"carry out of A's top enters B piece 0", 1, -1, {0, 0, 0, 1, 0, 0, 0, 0}, -1},
        {"all ones plus one runs out of the top", 1, -1, {0, 0, 0, 0, 0, 0, 1, 0}, -1},
        {"borrow through zeros out of the top", 0, -1, {-1, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"every lane carries", 2, -1, {1, -1, 2, -2, 1, 0, -1, 1}, -1},
        {"mixed carries at the top", 1, -1, {-1, 1, -1, 1, -1, 1, -1, -1}, 0},
    };
    std::mt19937_64 rng(kSeed + 2);
    for (const JoinRow& r : rows) {
        for (int w : {9, 14, 21}) {
            const int64_t points = 128;
            std::vector<uint32_t> number(points);
            for (auto& p : number)
                p = r.fill == 0 ? 0 : r.fill == 1 ? (uint32_t(1) << w) - 1 : uint32_t(rng()) & ((uint32_t(1) << w) - 1);
            if (r.piece0 >= 0) number[0] = uint32_t(r.piece0);
            if (r.top_piece >= 0) number[points - 1] = uint32_t(r.top_piece);
            std::vector<uint32_t> arr(points);
            to_array(number, arr.data());
            // Rewrites arr in place, so the expected value below is computed from number, which
            // still holds the input pieces.
            const uint32_t flag = fft_join_carries(arr.data(), points, w, r.carries);
            const auto got_pieces = from_array(arr.data(), points);
            for (uint32_t p : got_pieces) ASSERT_LT(p, uint32_t(1) << w) << r.name;
            // A set flag means exactly 2^N, the largest residue, so no piece may be nonzero beside
            // it.
            if (flag) {
                EXPECT_EQ(got_pieces, std::vector<uint32_t>(points, 0)) << r.name;
            }
            const Big got = add(from_pieces(got_pieces, w), flag ? pow2(points * w) : Big{});
            EXPECT_EQ(got, joined_value(number, w, r.carries)) << r.name << " w=" << w;
        }
    }
}

TEST(JoinCarries, ExactlyTwoToTheNSetsTheFlag) {
    std::vector<uint32_t> arr(64, 0);
    const int64_t carries[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(fft_join_carries(arr.data(), 64, 16, carries), 1u);
    EXPECT_EQ(arr, std::vector<uint32_t>(64, 0));
    // The first call left the pieces at zero, so this is now the only one set. The same top carry
    // counts as -1 and cancels it, which must clear the flag.
    arr[0] = 1;  // 2^N + 1 = 0
    EXPECT_EQ(fft_join_carries(arr.data(), 64, 16, carries), 0u);
    EXPECT_EQ(arr, std::vector<uint32_t>(64, 0));
}

}  // namespace
