// Every level's vector inner passes against the scalar reference, byte for byte: whole transforms of
// every in-memory size row (forward, inverse, fused square and product), and the block forms and leaves
// with any block number. Inputs mix random values with runs of +0 and −0, as zero-padded operands give.
#include "fft/fft_kernel_set.h"
#include "fft/fft_passes.h"
#include "fft/fft_passes_scalar.h"
#include "fft/fft_size_table.h"
#include "fft/fft_twiddles.h"
#include "runtime/kernel_table.h"
#include "runtime/test_support/test_build.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each test fills a buffer with random values, copies it, runs the vector pass on one copy and the
// scalar reference on the other, and compares the bytes. SetUp fetches the kernel set and lane
// count of the level under test, and the lane count decides how the scalar side splits a buffer.
// In the whole-transform test the forward results become the input of the three inverse variants.
// The seed is fixed, and the failure text names the level, the case and the first differing
// double.
constexpr uint64_t kSeed = 20261217;
// Products of 59 … 10241 words of 64 bits go through the in-memory FFT.
constexpr uint64_t kMinBits = 59 * 64, kMaxBits = 10241 * 64;

// Owns a 64-byte-aligned array. Copying duplicates the contents, which is how the vector and
// scalar runs get identical input.
class Doubles {
public:
    // The byte count is rounded up to a multiple of 64, as aligned_alloc requires: 9 doubles are
    // 72 bytes and take 128.
    explicit Doubles(uint64_t n) : n_(n), p_(static_cast<double*>(std::aligned_alloc(64, ((n * 8 + 63) / 64) * 64))) {}
    Doubles(const Doubles& o) : Doubles(o.n_) { std::memcpy(p_, o.p_, n_ * 8); }
    Doubles& operator=(const Doubles&) = delete;
    ~Doubles() { std::free(p_); }
    double* data() { return p_; }
    const double* data() const { return p_; }
    // Bytes are compared because == would treat +0 and −0 as equal and so hide a sign difference.
    bool same_bytes(const Doubles& o) const { return n_ == o.n_ && std::memcmp(p_, o.p_, n_ * 8) == 0; }
    // Returns the element count when nothing differs. The other buffer must be at least as long,
    // since only this one's length bounds the loop.
    uint64_t first_difference(const Doubles& o) const {
        for (uint64_t i = 0; i < n_; i++)
            if (std::memcmp(p_ + i, o.p_ + i, 8) != 0) return i;
        return n_;
    }

private:
    uint64_t n_;
    double* p_;
};

// Random values in (−1, 1), with a run of +0 and one of −0 (as zero-padded operands give).
Doubles random_buffer(uint64_t n, std::mt19937_64& rng) {
    Doubles d(n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (uint64_t i = 0; i < n; i++) d.data()[i] = u(rng);
    // The two runs lie side by side and always fit: with n = 64 each has 8 values and starts
    // between 0 and 47, so the last zero is at index 62 at most. n must not be 0.
    const uint64_t run = n / 8, at = rng() % (n - 2 * run);
    for (uint64_t i = 0; i < run; i++) d.data()[at + i] = 0.0, d.data()[at + run + i] = -0.0;
    return d;
}

// Builds a twiddle set in memory it owns; the table pointers it hands out are valid only while it
// lives.
class TwiddleSet {
public:
    explicit TwiddleSet(uint64_t bits) : b_(bits) {
        // b_ is declared before mem_ and is already planned here, so total_bytes is known.
        mem_ = static_cast<char*>(std::aligned_alloc(32, (b_.total_bytes + 31) & ~uint64_t(31)));
        b_.build(mem_);
    }
    ~TwiddleSet() { std::free(mem_); }
    TwiddleSet(const TwiddleSet&) = delete;
    TwiddleSet& operator=(const TwiddleSet&) = delete;
    const double* base() const { return header()->base_table; }
    const double* odd_table(int odd) const { return header()->odd_tables[fft_odd_index(odd)]; }

private:
    const fft_twiddle_header_t* header() const { return reinterpret_cast<const fft_twiddle_header_t*>(mem_); }
    FFT_TwiddleBuilder b_;
    char* mem_;
};

// The (odd, k) of every size row the in-memory products use.
std::vector<std::pair<int, int>> in_memory_shapes() {
    // The set drops repeated shapes and orders them by odd factor, then k, which also fixes the
    // order in which the tests draw random numbers.
    std::set<std::pair<int, int>> shapes;
    for (int i = 0; i < fft_size_rows; i++) {
        const fft_size_row_t& row = fft_size_table[i];
        // A row is kept while the one before it holds fewer than kMaxBits, so the first row large
        // enough for the longest product is still included.
        if (row.capacity >= kMinBits && (i == 0 || fft_size_table[i - 1].capacity < kMaxBits))
            shapes.insert({row.odd, row.k});
    }
    return {shapes.begin(), shapes.end()};
}

// The scalar reference over a whole buffer of M chunks: once, or on both halves of the two-lane layout.
template <class F>
void scalar_whole(int lanes, double* data, const double* data2, uint64_t M, F f) {
    f(data, data2);
    // The buffer has 8·M doubles. Four lanes use it as one run; two lanes use two runs of 4·M
    // doubles, and the second operand, if present, moves along with the first.
    if (lanes == 2) f(data + 4 * M, data2 != nullptr ? data2 + 4 * M : nullptr);
}

class VectorPasses : public nb::test::LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be tested before
        // the table is used.
        if (IsSkipped()) return;
        set_ = GetParam().table().fft;
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use set_
        // without checking it.
        ASSERT_NE(set_, nullptr);
        lanes_ = set_->block_lanes;
    }
    const FftKernelSet* set_ = nullptr;
    int lanes_ = 0;
};

TEST_P(VectorPasses, EveryLevelHasItsVectorPasses) {
    EXPECT_NE(set_->forward_block, nullptr);
    EXPECT_NE(set_->forward_top, nullptr);
    EXPECT_NE(set_->inverse_block, nullptr);
    EXPECT_NE(set_->inverse_top, nullptr);
    // The set's address decides: a level that uses the AVX2 build's set must report four lanes,
    // any other level two.
    EXPECT_EQ(set_->block_lanes, GetParam().table().fft == nb::k_avx2::kernel_table().fft ? 4 : 2);
}

// Forward, then inverse plain, with the fused square and with the fused product, at every row.
TEST_P(VectorPasses, WholeTransformsOfEveryRowMatchTheScalarPasses) {
    std::mt19937_64 rng(kSeed);
    // One set sized for the longest product serves all the shapes below.
    TwiddleSet tw(kMaxBits);
    const double* odd1 = tw.odd_table(1);
    for (const auto& [odd, k] : in_memory_shapes()) {
        const int s = k - 3;
        // M counts chunks of 8 doubles: odd = 3 and k = 8 give s = 5, M = 96 and 768 doubles.
        const uint64_t M = uint64_t(odd) << s, doubles = 8 * M;
        const double* oddt = tw.odd_table(odd);
        const std::string where = std::string(GetParam().name) + " odd " + std::to_string(odd) + " k " +
                                  std::to_string(k) + " seed " + std::to_string(kSeed);
        Doubles vec = random_buffer(doubles, rng), other = random_buffer(doubles, rng);
        // The copy must be taken before the forward pass, which works in place.
        Doubles ref(vec);
        if (odd == 1) fft_forward_radix4(tw.base(), vec.data(), s);
        if (odd == 3) fft_forward_top3(tw.base(), oddt, vec.data(), s);
        if (odd == 5) fft_forward_top5(tw.base(), oddt, vec.data(), s);
        // The vector entry points take the whole buffer in either layout, while the scalar ones
        // take a single run, hence the wrapper.
        scalar_whole(lanes_, ref.data(), nullptr, M, [&](double* d, const double*) {
            if (odd == 1) fft_scalar_forward_block(lanes_, tw.base(), d, s, 0);
            else fft_scalar_forward_top(lanes_, tw.base(), oddt, d, s, odd);
        });
        // Stops at the first mismatch, since the inverse checks start from these results.
        ASSERT_TRUE(vec.same_bytes(ref)) << "forward, " << where << ", double " << vec.first_difference(ref);

        for (int op = 0; op < 3; op++) {
            // Fresh copies for each op (0 plain, 1 square, 2 product), because the inverse
            // overwrites its input.
            Doubles v(vec), r(ref);
            // The second operand is raw random data, never transformed: the fused product only
            // needs the same values on both sides.
            const double* d2 = op == 2 ? other.data() : nullptr;
            if (odd == 1) {
                if (op == 0) fft_inverse_radix4(odd1, v.data(), s);
                if (op == 1) fft_inverse_radix4_fsqr(odd1, v.data(), s);
                if (op == 2) fft_inverse_radix4_fmul(odd1, v.data(), d2, s);
            } else if (odd == 3) {
                if (op == 0) fft_inverse_top3(odd1, oddt, v.data(), s);
                if (op == 1) fft_inverse_top3_fsqr(odd1, oddt, v.data(), s);
                if (op == 2) fft_inverse_top3_fmul(odd1, oddt, v.data(), d2, s);
            } else {
                if (op == 0) fft_inverse_top5(odd1, oddt, v.data(), s);
                if (op == 1) fft_inverse_top5_fsqr(odd1, oddt, v.data(), s);
                if (op == 2) fft_inverse_top5_fmul(odd1, oddt, v.data(), d2, s);
            }
            scalar_whole(lanes_, r.data(), d2, M, [&](double* d, const double* e) {
                if (odd == 1) fft_scalar_inverse_block(lanes_, odd1, d, e, s, op);
                else fft_scalar_inverse_top(lanes_, odd1, oddt, d, e, s, odd, op);
            });
            ASSERT_TRUE(v.same_bytes(r)) << "inverse op " << op << ", " << where << ", double "
                                         << v.first_difference(r);
        }
    }
}

// Blocks with any block number (the quarter forms and the leaves), on one run of chunks.
TEST_P(VectorPasses, BlockFormsAndLeavesMatchTheScalarPasses) {
    std::mt19937_64 rng(kSeed + 1);
    TwiddleSet tw(uint64_t(1) << 20);
    // s is the base-2 logarithm of the chunks in a run, j the block number passed to the scalar
    // pass.
    struct Case {
        int s;
        uint64_t j;
    } cases[] = {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 7}, {3, 22}, {4, 0}, {4, 1}, {4, 2}, {4, 6}, {4, 9},
                 {4, 37}, {5, 0}, {5, 1}, {5, 4}, {5, 11}, {6, 1}, {6, 2}, {6, 13}, {7, 3}, {8, 5}};
    for (const Case& cs : cases) {
        // fft_forward_radix4 takes a whole buffer (both halves of the two-lane layout); the rest one run.
        const bool whole = cs.j == 0 && cs.s > 4;
        // The vector forms take a table index in place of the block number: s = 5 and j = 11 give
        // 11·8 = 88.
        const uint64_t doubles = uint64_t(whole ? 8 : 2 * lanes_) << cs.s, index = cs.j << (cs.s - 2);
        Doubles vec = random_buffer(doubles, rng);
        Doubles ref(vec);
        if (cs.s == 3 || cs.s == 4) {
            const bool t3 = cs.s == 3;
            // Blocks 0 and 1 have leaves of their own that take no table. Later blocks go by
            // parity: 6 uses the q3 leaf, 9 the q4 leaf.
            if (cs.j == 0) t3 ? fft_forward_leaf_t3(vec.data()) : fft_forward_leaf_t4(vec.data());
            else if (cs.j == 1) t3 ? fft_forward_leaf_q2_t3(vec.data()) : fft_forward_leaf_q2_t4(vec.data());
            else if (cs.j % 2 == 0) t3 ? fft_forward_leaf_q3_t3(tw.base(), vec.data(), index)
                                       : fft_forward_leaf_q3_t4(tw.base(), vec.data(), index);
            else t3 ? fft_forward_leaf_q4_t3(tw.base(), vec.data(), index)
                    : fft_forward_leaf_q4_t4(tw.base(), vec.data(), index);
        } else {
            // Larger blocks are chosen by the same rule as the leaves, with s as an extra
            // argument.
            if (cs.j == 0) fft_forward_radix4(tw.base(), vec.data(), cs.s);
            else if (cs.j == 1) fft_forward_quarter2(tw.base(), vec.data(), cs.s);
            else if (cs.j % 2 == 0) fft_forward_quarter3(tw.base(), vec.data(), cs.s, index);
            else fft_forward_quarter4(tw.base(), vec.data(), cs.s, index);
        }
        // Only the whole-buffer form on two lanes has a second half to run; it starts 4·2^s
        // doubles in, at 128 for s = 5.
        const uint64_t runs = whole && lanes_ == 2 ? 2 : 1;
        for (uint64_t r = 0; r < runs; r++)
            fft_scalar_forward_block(lanes_, tw.base(), ref.data() + (uint64_t(4) << cs.s) * r, cs.s, cs.j);
        // Does not stop the loop, so one run reports all the failing cases.
        EXPECT_TRUE(vec.same_bytes(ref)) << GetParam().name << " s " << cs.s << " block " << cs.j << ", double "
                                         << vec.first_difference(ref);
    }
    for (int s : {3, 4})
        for (int op = 0; op < 3; op++) {
            // One run only: s = 3 takes 32 doubles with two lanes and 64 with four.
            const uint64_t doubles = uint64_t(2 * lanes_) << s;
            Doubles vec = random_buffer(doubles, rng), other = random_buffer(doubles, rng);
            Doubles ref(vec);
            const bool t3 = s == 3;
            if (op == 0) t3 ? fft_inverse_leaf_t3(vec.data()) : fft_inverse_leaf_t4(vec.data());
            if (op == 1) t3 ? fft_fsqr_leaf_t3(vec.data()) : fft_fsqr_leaf_t4(vec.data());
            if (op == 2) t3 ? fft_fmul_leaf_t3(vec.data(), other.data()) : fft_fmul_leaf_t4(vec.data(), other.data());
            // The leaves receive no twiddle table, so the scalar pass gets null for it, and a
            // second operand only for the product.
            fft_scalar_inverse_block(lanes_, nullptr, ref.data(), op == 2 ? other.data() : nullptr, s, op);
            EXPECT_TRUE(vec.same_bytes(ref)) << GetParam().name << " inverse leaf s " << s << " op " << op
                                             << ", double " << vec.first_difference(ref);
        }
}

// The TEST_P bodies above run only for the parameters instantiated here.
NB_INSTANTIATE_PER_LEVEL(VectorPasses, fft);

}  // namespace
