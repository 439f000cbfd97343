// Inner passes of the floating-point FFT, checked against a direct DFT, a radix-2 reference of the
// block-numbered transform and the inverse-of-forward property, in both transform layouts.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>
#include <vector>

#include "fft/fft_kernel_set.h"
#include "fft/fft_passes.h"
#include "fft/fft_twiddles.h"
#include "fft/test/support/fft_lanes.h"
#include "runtime/test_support/test_build.h"

namespace {

using fft_test::ScopedLanes;

using cld = std::complex<long double>;
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// A buffer of M chunks in the current layout, addressed as four lane sequences.
class LaneBuffer {
public:
    // A chunk is 64 bytes, four complex doubles, so M chunks make 8·M doubles and the byte count
    // is a multiple of the 32-byte alignment, as aligned_alloc requires. The memory starts
    // uninitialised and has to be filled before it is read.
    LaneBuffer(uint64_t M, int lanes) : M_(M), lanes_(lanes), d_(static_cast<double*>(std::aligned_alloc(32, M * 64))) {}
    ~LaneBuffer() { std::free(d_); }
    // Allocates its own block through the other constructor and copies the 8·M doubles, so a copy
    // taken before an in-place transform keeps its values and each destructor frees different
    // memory.
    LaneBuffer(const LaneBuffer& o) : LaneBuffer(o.M_, o.lanes_) { std::copy(o.d_, o.d_ + 8 * M_, d_); }
    LaneBuffer& operator=(const LaneBuffer&) = delete;

    double* data() { return d_; }
    uint64_t size() const { return M_; }
    double& re(int lane, uint64_t c) { return d_[index(lane, c)]; }
    double& im(int lane, uint64_t c) { return d_[index(lane, c) + lanes_]; }
    cld at(int lane, uint64_t c) { return {re(lane, c), im(lane, c)}; }
    void set(int lane, uint64_t c, cld v) {
        re(lane, c) = double(v.real());
        im(lane, c) = double(v.imag());
    }
    // A sub-block of the current layout (only meaningful for four lanes or inside one half).
    double* chunk(uint64_t c) { return d_ + 2 * lanes_ * c; }

private:
    // Position of a lane's real part. With four lanes a chunk is 8 consecutive doubles: lane 2 of
    // chunk 3 is at 26, its imaginary part at 30. With two lanes, lanes 0 and 1 fill the first 4·M
    // doubles, lanes 2 and 3 the rest: for M = 8, lane 3 of chunk 2 is at 32 + 8 + 1 = 41, its
    // imaginary part at 43.
    uint64_t index(int lane, uint64_t c) const {
        if (lanes_ == 4) return 8 * c + lane;
        return (lane / 2) * 4 * M_ + 4 * c + lane % 2;
    }
    uint64_t M_;
    int lanes_;
    double* d_;
};

void fill_random(LaneBuffer& b, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int l = 0; l < 4; l++)
        for (uint64_t c = 0; c < b.size(); c++) b.set(l, c, cld(u(rng), u(rng)));
}

// Reverses the low bits of p, as many as the second argument says, and drops higher ones:
// mirror(1, 3) is 4 and mirror(6, 3) is 3.
uint64_t mirror(uint64_t p, int bits) {
    uint64_t r = 0;
    for (int b = 0; b < bits; b++) r |= ((p >> b) & 1) << (bits - 1 - b);
    return r;
}

// e^(iπ·φ(b)), φ mirroring the binary digits of b about the binary point.
cld block_root(uint64_t b) {
    long double phi = 0, bit = 0.5L;
    // Bit 0 of b weighs 1/2, bit 1 weighs 1/4 and so on: b = 1 gives i, b = 2 gives e^(iπ/4), b =
    // 3 gives e^(3iπ/4), and b = 0 skips the loop and gives 1.
    for (; b != 0; b >>= 1, bit /= 2) if (b & 1) phi += bit;
    return std::polar(1.0L, kPi * phi);
}

// The forward transform as radix-2 levels: a block of 2^s elements with block number j.
std::vector<cld> radix2_reference(std::vector<cld> x, uint64_t j) {
    const uint64_t n = x.size();
    for (uint64_t size = n, depth = 0; size >= 2; size /= 2, depth++) {
        for (uint64_t blk = 0; blk < n / size; blk++) {
            // Block b of one level splits into blocks 2b and 2b + 1 of the next, so block j has
            // become the blocks from j << depth on. The roots fit together: the root of 2b squares
            // to the root of b, that of 2b + 1 to its negative.
            const cld r = block_root((j << depth) + blk);
            for (uint64_t c = 0; c < size / 2; c++) {
                cld& u = x[blk * size + c];
                cld& v = x[blk * size + size / 2 + c];
                // t is taken before either element changes, and v is written before u because it
                // needs the old u through the reference.
                const cld t = r * v;
                v = u - t;
                u = u + t;
            }
        }
    }
    return x;
}

// A twiddle set that serves transforms of odd·2^k points.
class TwiddleSet {
public:
    TwiddleSet(int odd, int k) {
        b_.reserve(0);
        // This call has to come before total_bytes is read for the allocation; build then writes
        // the tables into that memory. The size is rounded up to a multiple of 32 for
        // aligned_alloc, so 100 bytes become 128.
        b_.raise_limits_and_size(odd, k);
        mem_ = static_cast<char*>(std::aligned_alloc(32, (b_.total_bytes + 31) & ~uint64_t(31)));
        b_.build(mem_);
    }
    ~TwiddleSet() { std::free(mem_); }
    TwiddleSet(const TwiddleSet&) = delete;
    TwiddleSet& operator=(const TwiddleSet&) = delete;
    const fft_twiddle_header_t* header() const { return reinterpret_cast<const fft_twiddle_header_t*>(mem_); }
    const double* base() const { return header()->base_table; }
    const double* odd_table(int odd) const { return header()->odd_tables[fft_odd_index(odd)]; }

private:
    FFT_TwiddleBuilder b_;
    char* mem_;
};

// Transforms in place a buffer of odd·2^s chunks. The calls for 3 and 5 take their own table
// besides the base one; an odd factor other than 1, 3 and 5 leaves the buffer as it was.
void run_forward(const TwiddleSet& tw, int odd, LaneBuffer& b, int s) {
    if (odd == 1) fft_forward_radix4(tw.base(), b.data(), s);
    if (odd == 3) fft_forward_top3(tw.base(), tw.odd_table(3), b.data(), s);
    if (odd == 5) fft_forward_top5(tw.base(), tw.odd_table(5), b.data(), s);
}

enum class Op { plain, square, product };

// Works in place on a buffer in forward output order. b2 is read for Op::product alone and must
// then hold the forward transform of the second factor, in the same layout and shape. The table
// for odd 1 takes the place that the base table has in the forward calls.
void run_inverse(const TwiddleSet& tw, int odd, LaneBuffer& b, int s, Op op, const double* b2 = nullptr) {
    const double* o1 = tw.odd_table(1);
    const double* oo = tw.odd_table(odd);
    switch (op) {
        case Op::plain:
            if (odd == 1) fft_inverse_radix4(o1, b.data(), s);
            if (odd == 3) fft_inverse_top3(o1, oo, b.data(), s);
            if (odd == 5) fft_inverse_top5(o1, oo, b.data(), s);
            break;
        case Op::square:
            if (odd == 1) fft_inverse_radix4_fsqr(o1, b.data(), s);
            if (odd == 3) fft_inverse_top3_fsqr(o1, oo, b.data(), s);
            if (odd == 5) fft_inverse_top5_fsqr(o1, oo, b.data(), s);
            break;
        case Op::product:
            if (odd == 1) fft_inverse_radix4_fmul(o1, b.data(), b2, s);
            if (odd == 3) fft_inverse_top3_fmul(o1, oo, b.data(), b2, s);
            if (odd == 5) fft_inverse_top5_fmul(o1, oo, b.data(), b2, s);
            break;
    }
}

struct Shape {
    int lanes, odd, s;
};

std::vector<Shape> shapes(int max_s) {
    std::vector<Shape> out;
    for (int lanes : {4, 2})
        for (int odd : {1, 3, 5})
            for (int s = 3; s <= max_s; s++) out.push_back({lanes, odd, s});
    return out;
}

std::string describe(const Shape& sh) {
    return "lanes " + std::to_string(sh.lanes) + " odd " + std::to_string(sh.odd) + " s " + std::to_string(sh.s);
}

// Frequency held at position p of the forward output: part j (offset 0, 1, -1 or 0, 1, 2, -2, -1) plus
// odd times the mirrored position inside the part.
int64_t frequency(int odd, int s, uint64_t pos) {
    static const int offs3[3] = {0, 1, -1};
    static const int offs5[5] = {0, 1, 2, -2, -1};
    // For odd 3 and s 3, position 10 is part 1 with p = 2 and gives 1 + 3·2 = 7; position 16 is
    // part 2 with p = 0 and gives -1, which the caller has to reduce modulo the length.
    const uint64_t part = pos >> s, p = pos & ((uint64_t(1) << s) - 1);
    const int off = odd == 1 ? 0 : odd == 3 ? offs3[part] : offs5[part];
    return off + int64_t(odd) * int64_t(mirror(p, s));
}

TEST(FftPasses, ForwardIsTheDftInItsOutputOrder) {
    std::mt19937_64 rng(101);
    for (const Shape& sh : shapes(7)) {
        ScopedLanes layout(sh.lanes);
        if (!layout.found()) continue;
        const uint64_t M = uint64_t(sh.odd) << sh.s;
        TwiddleSet tw(sh.odd, sh.s + 3);
        LaneBuffer x(M, sh.lanes);
        fill_random(x, rng);
        LaneBuffer X(x);
        run_forward(tw, sh.odd, X, sh.s);
        // The M-th roots are tabulated once with a positive exponent, the sign of this forward
        // transform. The sum below steps through them modulo M instead of calling polar for each
        // term.
        std::vector<cld> root(M);
        for (uint64_t e = 0; e < M; e++) root[e] = std::polar(1.0L, 2 * kPi * e / M);
        double worst = 0;
        for (int l = 0; l < 4; l++)
            for (uint64_t pos = 0; pos < M; pos++) {
                const int64_t f = frequency(sh.odd, sh.s, pos);
                // A C++ remainder keeps the sign of the dividend, so M is added before the second
                // reduction: f = -1 with M = 24 becomes 23.
                const uint64_t step = uint64_t((f % int64_t(M) + int64_t(M)) % int64_t(M));
                cld sum = 0;
                for (uint64_t c = 0, e = 0; c < M; c++, e = (e + step) % M) sum += x.at(l, c) * root[e];
                worst = std::max(worst, double(std::abs(sum - X.at(l, pos))));
            }
        EXPECT_LT(worst, 1e-12 * M) << describe(sh);
    }
}

TEST(FftPasses, InverseOfForwardIsLengthTimesInput) {
    std::mt19937_64 rng(202);
    for (const Shape& sh : shapes(11)) {
        ScopedLanes layout(sh.lanes);
        if (!layout.found()) continue;
        const uint64_t M = uint64_t(sh.odd) << sh.s;
        TwiddleSet tw(sh.odd, sh.s + 3);
        LaneBuffer x(M, sh.lanes);
        fill_random(x, rng);
        LaneBuffer y(x);
        run_forward(tw, sh.odd, y, sh.s);
        run_inverse(tw, sh.odd, y, sh.s, Op::plain);
        double worst = 0;
        for (int l = 0; l < 4; l++)
            for (uint64_t c = 0; c < M; c++)
                worst = std::max(worst, double(std::abs(y.at(l, c) - x.at(l, c) * (long double)M)));
        // The factor M is there because the output itself is M times the input, and s + 3 lets the
        // bound rise with the number of levels: s = 11 with odd 5 allows about 1.4e-8.
        EXPECT_LT(worst, 1e-13 * M * (sh.s + 3)) << describe(sh);
    }
}

// Point-wise product of two transforms, inverted, is M times the cyclic convolution of each lane.
TEST(FftPasses, FusedProductAndSquareGiveCyclicConvolutions) {
    std::mt19937_64 rng(303);
    for (const Shape& sh : shapes(6)) {
        ScopedLanes layout(sh.lanes);
        if (!layout.found()) continue;
        const uint64_t M = uint64_t(sh.odd) << sh.s;
        TwiddleSet tw(sh.odd, sh.s + 3);
        LaneBuffer a(M, sh.lanes), b(M, sh.lanes);
        fill_random(a, rng);
        fill_random(b, rng);
        // a and b stay untransformed for the direct convolution. A2 gives the squaring by product
        // a second operand in separate memory.
        LaneBuffer A(a), B(b), A2(a);
        run_forward(tw, sh.odd, A, sh.s);
        run_forward(tw, sh.odd, B, sh.s);
        run_forward(tw, sh.odd, A2, sh.s);
        // Both copies have to be taken before the next call overwrites A with its inverse.
        LaneBuffer Asq(A), Asq_by_mul(A);
        run_inverse(tw, sh.odd, A, sh.s, Op::product, B.data());
        run_inverse(tw, sh.odd, Asq, sh.s, Op::square);
        run_inverse(tw, sh.odd, Asq_by_mul, sh.s, Op::product, A2.data());
        double worst_mul = 0, worst_sqr = 0, worst_same = 0;
        for (int l = 0; l < 4; l++)
            for (uint64_t n = 0; n < M; n++) {
                cld conv = 0, sq = 0;
                for (uint64_t c = 0; c < M; c++) {
                    // Adding M keeps the unsigned index from going below zero: n = 1, c = 3, M = 8
                    // gives 6.
                    conv += a.at(l, c) * b.at(l, (n + M - c) % M);
                    sq += a.at(l, c) * a.at(l, (n + M - c) % M);
                }
                worst_mul = std::max(worst_mul, double(std::abs(A.at(l, n) - conv * (long double)M)));
                worst_sqr = std::max(worst_sqr, double(std::abs(Asq.at(l, n) - sq * (long double)M)));
                worst_same = std::max(worst_same, double(std::abs(Asq.at(l, n) - Asq_by_mul.at(l, n))));
            }
        // One factor M is the scale of the unnormalised inverse, the other allows for the M
        // products in a sum.
        EXPECT_LT(worst_mul, 1e-11 * M * M) << describe(sh);
        EXPECT_LT(worst_sqr, 1e-11 * M * M) << describe(sh);
        EXPECT_LT(worst_same, 1e-12 * M * M) << describe(sh);
    }
}

// The sub-block passes and leaves transform a block with any block number as the radix-2 levels with
// one root per block define it.
TEST(FftPasses, BlockFormsMatchTheRadix2Levels) {
    ScopedLanes layout(4);
    if (!layout.found()) GTEST_SKIP() << "no four-lane kernel set";
    std::mt19937_64 rng(404);
    TwiddleSet tw(1, 16);
    struct Case {
        int s;
        uint64_t j;
    } cases[] = {{3, 0}, {3, 1}, {3, 2}, {3, 7}, {3, 22}, {4, 0}, {4, 1}, {4, 6}, {4, 9}, {4, 37},
                 {5, 0}, {5, 1}, {5, 4}, {5, 11}, {6, 1}, {6, 2}, {6, 13}, {7, 3}, {8, 5}};
    for (const Case& cs : cases) {
        const uint64_t n = uint64_t(1) << cs.s;
        LaneBuffer x(n, 4);
        fill_random(x, rng);
        LaneBuffer y(x);
        // By the rule that block b splits into 2b and 2b + 1, this is the number of the first
        // four-element block inside block j: s = 5, j = 4 gives 32.
        const uint64_t index = cs.j << (cs.s - 2);
        if (cs.s == 3 || cs.s == 4) {
            const bool t3 = cs.s == 3;
            // Blocks 0 and 1 have the roots 1 and i, and their leaves take neither table nor
            // index; the other leaves get both.
            if (cs.j == 0) t3 ? fft_forward_leaf_t3(y.data()) : fft_forward_leaf_t4(y.data());
            else if (cs.j == 1) t3 ? fft_forward_leaf_q2_t3(y.data()) : fft_forward_leaf_q2_t4(y.data());
            else if (cs.j % 2 == 0) t3 ? fft_forward_leaf_q3_t3(tw.base(), y.data(), index)
                                       : fft_forward_leaf_q3_t4(tw.base(), y.data(), index);
            else t3 ? fft_forward_leaf_q4_t3(tw.base(), y.data(), index)
                    : fft_forward_leaf_q4_t4(tw.base(), y.data(), index);
        } else {
            if (cs.j == 0) fft_forward_radix4(tw.base(), y.data(), cs.s);
            else if (cs.j == 1) fft_forward_quarter2(tw.base(), y.data(), cs.s);
            else if (cs.j % 2 == 0) fft_forward_quarter3(tw.base(), y.data(), cs.s, index);
            else fft_forward_quarter4(tw.base(), y.data(), cs.s, index);
        }
        double worst = 0;
        for (int l = 0; l < 4; l++) {
            std::vector<cld> lane(n);
            for (uint64_t c = 0; c < n; c++) lane[c] = x.at(l, c);
            const std::vector<cld> ref = radix2_reference(lane, cs.j);
            for (uint64_t c = 0; c < n; c++) worst = std::max(worst, double(std::abs(ref[c] - y.at(l, c))));
        }
        EXPECT_LT(worst, 1e-13 * n) << "s " << cs.s << " block " << cs.j;
    }
}

// The inverse leaves undo the forward leaf of block 0; the fused leaves square or multiply first.
TEST(FftPasses, InverseLeavesUndoTheForwardLeaves) {
    ScopedLanes layout(4);
    if (!layout.found()) GTEST_SKIP() << "no four-lane kernel set";
    std::mt19937_64 rng(505);
    for (int s : {3, 4}) {
        const uint64_t n = uint64_t(1) << s;
        LaneBuffer x(n, 4);
        fill_random(x, rng);
        // other equals x, so the multiplying leaf has to produce the same values as the squaring
        // leaf.
        LaneBuffer y(x), sq(x), mul(x), other(x);
        // The inverse leaf runs first and takes x as if it were already in transformed order; the
        // forward leaf then has to return n times x.
        s == 3 ? fft_inverse_leaf_t3(y.data()) : fft_inverse_leaf_t4(y.data());
        s == 3 ? fft_forward_leaf_t3(y.data()) : fft_forward_leaf_t4(y.data());
        s == 3 ? fft_fsqr_leaf_t3(sq.data()) : fft_fsqr_leaf_t4(sq.data());
        s == 3 ? fft_fmul_leaf_t3(mul.data(), other.data()) : fft_fmul_leaf_t4(mul.data(), other.data());
        s == 3 ? fft_forward_leaf_t3(sq.data()) : fft_forward_leaf_t4(sq.data());
        s == 3 ? fft_forward_leaf_t3(mul.data()) : fft_forward_leaf_t4(mul.data());
        double worst = 0, worst_sq = 0, worst_mul = 0;
        for (int l = 0; l < 4; l++)
            for (uint64_t c = 0; c < n; c++) {
                worst = std::max(worst, double(std::abs(y.at(l, c) - x.at(l, c) * (long double)n)));
                const cld v = x.at(l, c);
                worst_sq = std::max(worst_sq, double(std::abs(sq.at(l, c) - v * v * (long double)n)));
                worst_mul = std::max(worst_mul, double(std::abs(mul.at(l, c) - sq.at(l, c))));
            }
        EXPECT_LT(worst, 1e-13) << "s " << s;
        EXPECT_LT(worst_sq, 1e-13) << "s " << s;
        EXPECT_LT(worst_mul, 1e-13) << "s " << s;
    }
}

TEST(FftPasses, ImpulsesTransformToRootsOfUnity) {
    for (int lanes : {4, 2}) {
        ScopedLanes layout(lanes);
        if (!layout.found()) continue;
        const int s = 6;
        const uint64_t M = uint64_t(1) << s;
        TwiddleSet tw(1, s + 3);
        LaneBuffer x(M, lanes);
        for (int l = 0; l < 4; l++)
            for (uint64_t c = 0; c < M; c++) x.set(l, c, 0);
        x.set(0, 0, 1);  // lane 0: impulse at 0; lane 1: impulse at 1; lanes 2, 3 stay zero
        x.set(1, 1, 1);
        fft_forward_radix4(tw.base(), x.data(), s);
        for (uint64_t p = 0; p < M; p++) {
            EXPECT_NEAR(double(std::abs(x.at(0, p) - cld(1))), 0.0, 1e-15) << p;
            // With s = 6, p = 1 mirrors to 32 and gives e^(iπ) = -1; p = 2 mirrors to 16 and gives
            // i. The product is a long double before the division, so nothing is truncated.
            const cld root = std::polar(1.0L, 2 * kPi * mirror(p, s) / M);
            EXPECT_NEAR(double(std::abs(x.at(1, p) - root)), 0.0, 1e-15) << p;
            // The comparison is exact: sums and products of zeros stay zero, so another value here
            // would have come from a different lane. Negative zero compares equal.
            EXPECT_EQ(x.at(2, p), cld(0)) << p;
            EXPECT_EQ(x.at(3, p), cld(0)) << p;
        }
    }
}

}  // namespace
