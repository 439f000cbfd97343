// Forward tails and square/multiply heads over 4 and 8 blocks, odd factors 1, 3, 5 and 7 (the last with the
// tests' own prime set), in every kernel form: the stored spectrum is the direct transform in bit-reversed
// block order; tail then head gives N·(x ⊛ x) or N·(x ⊛ y) against a naive convolution; the spare vectors
// and the other primes' blocks keep their words; vector forms equal the scalar form of their layout.
#include <gtest/gtest.h>

#include <string>

#include "ntt/ntt64_kernels.h"
#include "ntt/test/support/ntt_test_support.h"

namespace {

using namespace ntt_test;

// Fills every word before a run, so a word the kernels should leave alone can be told from one
// they wrote.
constexpr uint64_t kSentinel = 0x5EA1ED5EA1ED5EA1ull;
constexpr uint64_t kPrime = 1;  // the middle prime of the plan: blocks of primes 0 and 2 lie on both sides

// One prime's run over B blocks of a plan with log2(B) row levels.
struct TailRun {
    std::vector<uint64_t> x, y;                           // the points, natural order
    std::vector<uint64_t> spectrum_x;                     // the prime's blocks of the shared lines after the tail of x
    std::vector<uint64_t> square, product, product_same;  // working blocks after the heads
    // Both start true and are and-ed with each check, so one overwritten word after any of the
    // three head calls leaves the flag false.
    bool spares_kept = true, others_kept = true;
};

// Holds a plan of 2 row levels for 4 blocks or 3 for 8. The plan is laid out for the running
// kernel set, so a ScopedNtt has to be in place before the fixture is built.
class TailFixture {
public:
    TailFixture(const ntt64_prime_set_t& set, int blocks) : blocks_(blocks) {
        plan_.init(set, blocks == 4 ? 2 : 3);
        alloc_ntt64_plan(holder_, plan_);
    }
    const ntt64_prime_t& rec() const { return plan_.primes[kPrime]; }
    uint64_t points() const { return rec().block_points * blocks_; }

    // Tails read the working blocks and write the spectra; heads read the spectra and write the
    // working blocks. So one pair of spectra serves three heads in a row without loading points
    // again.
    TailRun run(std::mt19937_64& rng) {
        const uint64_t p = rec().prime, W = plan_.lanes, bp = rec().block_points;
        TailRun r;
        r.x = random_residues(rng, points(), p);
        r.y = random_residues(rng, points(), p);
        Words work(blocks_ * plan_.work_stride * W), sx(blocks_ * plan_.shared_stride * W),
            sy(blocks_ * plan_.shared_stride * W);
        for (Words* s : {&sx, &sy})
            for (uint64_t i = 0; i < s->size(); ++i) (*s)[i] = kSentinel;
        // Writes the sentinel everywhere first, then bp points per block. Blocks start
        // work_stride·W words apart, so the vectors behind the points still hold the sentinel when
        // the kernel starts.
        const auto load = [&](const std::vector<uint64_t>& v) {
            for (uint64_t i = 0; i < work.size(); ++i) work[i] = kSentinel;
            for (int b = 0; b < blocks_; ++b)
                for (uint64_t j = 0; j < bp; ++j) work[b * plan_.work_stride * W + j] = v[b * bp + j];
        };
        uint64_t* out_x = sx.data() + kPrime * plan_.shared_vectors * W;
        uint64_t* out_y = sy.data() + kPrime * plan_.shared_vectors * W;
        const auto tail = blocks_ == 4 ? ntt64_fwd_tail4 : ntt64_fwd_tail8;
        load(r.y);
        tail(&plan_, &rec(), work.data(), out_y);
        load(r.x);
        tail(&plan_, &rec(), work.data(), out_x);
        r.spectrum_x = prime_blocks(sx);
        // Collects the points of all blocks and checks the one vector (W words) that follows each
        // of them. That vector was last filled by load(r.x), so it has to survive the tail and
        // every head run so far.
        const auto results = [&] {
            std::vector<uint64_t> v;
            for (int b = 0; b < blocks_; ++b) {
                const uint64_t* at = work.data() + b * plan_.work_stride * W;
                v.insert(v.end(), at, at + bp);
                for (uint64_t l = 0; l < W; ++l) r.spares_kept &= at[bp + l] == kSentinel;
            }
            return v;
        };
        (blocks_ == 4 ? ntt64_sqr_head4 : ntt64_sqr_head8)(&plan_, &rec(), work.data(), out_x);
        r.square = results();
        const auto mul = blocks_ == 4 ? ntt64_mul_head4 : ntt64_mul_head8;
        mul(&plan_, &rec(), work.data(), out_x, out_y);
        r.product = results();
        // The same pointer for both operands: the multiply head has to accept a spectrum
        // multiplied by itself.
        mul(&plan_, &rec(), work.data(), out_x, out_x);
        r.product_same = results();
        EXPECT_EQ(prime_blocks(sx), r.spectrum_x) << "the heads leave the spectra";
        for (Words* s : {&sx, &sy})
            for (uint64_t line = 0; line < uint64_t(blocks_); ++line)
                for (uint64_t q = 0; q < plan_.count; ++q)
                    if (q != kPrime)
                        for (uint64_t j = 0; j < bp; ++j)
                            r.others_kept &=
                                (*s)[(line * plan_.shared_stride + q * plan_.shared_vectors) * W + j] == kSentinel;
        return r;
    }
    std::vector<uint64_t> prime_blocks(const Words& s) const {
        std::vector<uint64_t> v;
        const uint64_t W = plan_.lanes;
        for (int b = 0; b < blocks_; ++b) {
            const uint64_t* at = s.data() + (b * plan_.shared_stride + kPrime * plan_.shared_vectors) * W;
            v.insert(v.end(), at, at + rec().block_points);
        }
        return v;
    }

private:
    int blocks_;
    ntt64_plan_t plan_;
    TableHolder holder_;
};

TEST(NttTails, TailThenHeadIsNTimesTheCyclicConvolution) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : all_sets())
            for (int blocks : {4, 8}) {
                SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd) + " blocks " + std::to_string(blocks));
                std::mt19937_64 rng(kSeed + blocks);
                TailFixture fx(*s, blocks);
                const TailRun r = fx.run(rng);
                const ntt64_prime_t& rec = fx.rec();
                const uint64_t p = rec.prime, n = fx.points(), bp = rec.block_points;
                const int bits = blocks == 4 ? 2 : 3;
                // The root at level block_shift + bits has order odd·2^(block_shift + bits) =
                // block_points·blocks, which is the full length n.
                const std::vector<uint64_t> X = dft(r.x, rec.roots_fwd[rec.block_shift + bits].value, p);
                // Block b holds the frequencies that leave bitrev(b) modulo the block count: with
                // 8 blocks, block 1 holds 4, 12, 20 and so on. spectrum_word gives the place
                // inside the block.
                for (uint64_t b = 0; b < uint64_t(blocks); ++b)
                    for (uint64_t k = 0; k < bp; ++k)
                        ASSERT_EQ(r.spectrum_x[b * bp + spectrum_word(k, s->odd, rec.lanes)],
                                  X[bitrev(b, bits) + blocks * k])
                            << "block " << b << " k " << k;
                const std::vector<uint64_t> sq = cyclic_convolution(r.x, r.x, p), pr = cyclic_convolution(r.x, r.y, p);
                for (uint64_t j = 0; j < n; ++j) {
                    // Heads may leave either representative below 2p, hence the separate range
                    // check and the reduction before comparing. They do not divide by the length,
                    // so the expected value carries the factor n.
                    ASSERT_LT(r.square[j], 2 * p);
                    ASSERT_EQ(r.square[j] % p, mulmod(n, sq[j], p)) << j;
                    ASSERT_LT(r.product[j], 2 * p);
                    ASSERT_EQ(r.product[j] % p, mulmod(n, pr[j], p)) << j;
                }
                // Compares raw words, not residues: multiplying a spectrum by itself must even
                // pick the same representative below 2p as squaring does.
                EXPECT_EQ(r.product_same, r.square);
                EXPECT_TRUE(r.spares_kept);
                EXPECT_TRUE(r.others_kept);
            }
    }
}

// Pins the representative of zero. A last step of the form u + v and u + p - v gives 0 in the
// first half of the blocks and p in the second half when u = v = 0.
TEST(NttTails, ZeroSpectrumComesBackAsZeroThenP) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (int blocks : {4, 8}) {
            TailFixture fx(ntt64_set3, blocks);
            // Supplies the strides and the lane count, since the fixture keeps its own plan
            // private. No tables are allocated for this one, so the record comes from fx.
            ntt64_plan_t plan;
            plan.init(ntt64_set3, blocks == 4 ? 2 : 3);
            const uint64_t W = plan.lanes, bp = fx.rec().block_points, p = fx.rec().prime;
            // Words starts zeroed, so the head sees an all-zero spectrum without any tail being
            // run.
            Words work(blocks * plan.work_stride * W), shared(blocks * plan.shared_stride * W);
            (blocks == 4 ? ntt64_sqr_head4 : ntt64_sqr_head8)(&plan, &fx.rec(), work.data(),
                                                              shared.data() + kPrime * plan.shared_vectors * W);
            for (int b = 0; b < blocks; ++b)
                for (uint64_t j = 0; j < bp; ++j)
                    ASSERT_EQ(work[b * plan.work_stride * W + j], b < blocks / 2 ? 0 : p) << f.name << " " << b;
        }
    }
}

// Both sides use the same seed and primes, hence the same points, and the words are compared
// unreduced. A vector form that is right modulo p but picks another representative fails here.
TEST(NttTails, VectorFormsEqualTheScalarFormOfTheirLayout) {
    for (const Form& f : forms()) {
        if (!f.reference) continue;
        for (const ntt64_prime_set_t* s : all_sets())
            for (int blocks : {4, 8}) {
                SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd) + " blocks " + std::to_string(blocks));
                TailRun got, want;
                for (int side = 0; side < 2; ++side) {
                    // Must come before the fixture, whose plan takes its layout from the set that
                    // is running at that moment.
                    ScopedNtt ntt(side ? *f.reference : *f.set);
                    std::mt19937_64 rng(kSeed + 7);
                    TailFixture fx(*s, blocks);
                    (side ? want : got) = fx.run(rng);
                }
                EXPECT_EQ(got.spectrum_x, want.spectrum_x);
                EXPECT_EQ(got.square, want.square);
                EXPECT_EQ(got.product, want.product);
            }
    }
}

}  // namespace
