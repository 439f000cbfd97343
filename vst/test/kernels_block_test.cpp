// Block kernels of every level this processor runs, against an exact DFT in 64-bit integers.
#include "vst/kernels/vst_kernel_reference.h"
#include "vst/kernels/vst_kernel_set.h"
#include "runtime/kernel_table.h"
#include "support/kernel_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using vst_ref::Buffer;
using vst_ref::RefPrime;

using namespace vst_kernel_test;

namespace {

// Sums the definition directly, n² modular products with no fast-transform structure, so it shares
// no ordering or reduction logic with the kernels under test. Results come in natural order, X[k]
// at index k; `root` has to have order n for this to be the length-n DFT.
std::vector<uint64_t> dft(const RefPrime& P, const double* x, uint64_t n, uint64_t root) {
    std::vector<uint64_t> X(n);
    for (uint64_t k = 0; k < n; ++k) {
        uint64_t acc = 0, w = vst_ref::powmod(root, k, P.p()), wk = 1;
        // `wk` runs through w^j. It starts at 1 for j = 0 and is multiplied by w after each term,
        // so term j uses root^(j·k).
        for (uint64_t j = 0; j < n; ++j, wk = vst_ref::mulmod(wk, w, P.p()))
            acc = (acc + vst_ref::mulmod(P.u(x[j]), wk, P.p())) % P.p();
        X[k] = acc;
    }
    return X;
}

// Schoolbook product modulo z^n - 1: indices wrap, so with n = 4 the term a[3]·b[2] lands in c[1].
std::vector<uint64_t> cyclic_product(const RefPrime& P, const double* a, const double* b, uint64_t n) {
    std::vector<uint64_t> c(n, 0);
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = 0; j < n; ++j)
            c[(i + j) % n] = (c[(i + j) % n] + vst_ref::mulmod(P.u(a[i]), P.u(b[j]), P.p())) % P.p();
    return c;
}

// The parameters are an index into kLevels and the odd factor of the prime. The kernel arrays are
// indexed by odd / 2, which maps 1, 3, 5, 7 to 0, 1, 2, 3.
class BlockKernels : public ::testing::TestWithParam<std::tuple<int, uint64_t>> {
protected:
    void SetUp() override {
        const Level& lv = kLevels[std::get<0>(GetParam())];
        // Skipping in SetUp keeps the test body from running, so `ks` is never dereferenced while
        // it is still null.
        if (!lv.runs()) GTEST_SKIP() << lv.name << " does not run here";
        ks = lv.table().vst;
        odd = std::get<1>(GetParam());
        idx = odd / 2;
    }
    const VstKernelSet* ks = nullptr;
    uint64_t odd = 1, idx = 0;
};

TEST_P(BlockKernels, ForwardIsTheDftInTheDocumentedOrder) {
    // Two different primes are tried for each odd factor.
    for (int variant = 0; variant < 2; ++variant) {
        RefPrime P(odd, variant);
        const auto* c = P.ctx();
        const uint64_t B = 4 * c->block_vectors;
        std::mt19937_64 rng(17 + variant);
        // One vector beyond the block carries sentinels that expose a write past element B - 1.
        // The transform works in place, so the input is saved in `in` for the reference.
        Buffer blk(B + 4), in(B);
        vst_ref::fill_random(blk.data(), B, P.p(), rng);
        blk[B] = blk[B + 1] = 1234.0;  // padding vector
        std::memcpy(in.data(), blk.data(), B * 8);
        ks->block_fwd[idx](c, blk.data());
        auto X = dft(P, in.data(), B, P.root_odd2(c->block_shift));
        for (uint64_t t = 0; t < B; ++t) {
            // The kernel leaves its output in its own order: position t holds the frequency
            // fwd_index gives. Residues are compared, since the doubles are not fully reduced; the
            // next check bounds their size instead.
            ASSERT_EQ(P.u(blk[t]), X[fwd_index(t, odd, c->block_shift)]) << "odd " << odd << " element " << t;
            ASSERT_LT(std::fabs(blk[t]), 6.8 * double(P.p())) << "element " << t;
        }
        EXPECT_EQ(blk[B], 1234.0);
        EXPECT_EQ(blk[B + 1], 1234.0);
    }
}

// Neither direction divides by the length, so forward, pointwise product and inverse together
// leave a factor B on the convolution.
TEST_P(BlockKernels, SquareAndProductGiveBTimesTheCyclicConvolution) {
    RefPrime P(odd);
    const auto* c = P.ctx();
    const uint64_t B = 4 * c->block_vectors;
    std::mt19937_64 rng(5 + odd);
    Buffer a(B + 4), b(B + 4), a0(B), b0(B);
    vst_ref::fill_random(a.data(), B, P.p(), rng);
    vst_ref::fill_random(b.data(), B, P.p(), rng);
    std::memcpy(a0.data(), a.data(), B * 8);
    std::memcpy(b0.data(), b.data(), B * 8);
    // Set before the copy into `sq`, which takes B + 4 doubles, so this one sentinel guards both
    // the square and the product.
    a[B] = -7.0;

    Buffer sq(B + 4);
    std::memcpy(sq.data(), a.data(), (B + 4) * 8);
    ks->block_fwd[idx](c, sq.data());
    ks->block_sqr_inv[idx](c, sq.data());
    auto s = cyclic_product(P, a0.data(), a0.data(), B);
    for (uint64_t t = 0; t < B; ++t) {
        ASSERT_EQ(P.u(sq[t]), vst_ref::mulmod(s[t], B, P.p())) << "square, element " << t;
        ASSERT_LT(std::fabs(sq[t]), 2.2 * double(P.p()));
    }
    EXPECT_EQ(sq[B], -7.0);

    ks->block_fwd[idx](c, a.data());
    ks->block_fwd[idx](c, b.data());
    // The product kernel overwrites its first block with the result but must leave the second,
    // already transformed one as it was. This snapshot is therefore taken after the forward
    // transform of b.
    Buffer bt(B);
    std::memcpy(bt.data(), b.data(), B * 8);
    ks->block_mul_inv[idx](c, a.data(), b.data());
    auto m = cyclic_product(P, a0.data(), b0.data(), B);
    for (uint64_t t = 0; t < B; ++t)
        ASSERT_EQ(P.u(a[t]), vst_ref::mulmod(m[t], B, P.p())) << "product, element " << t;
    EXPECT_EQ(std::memcmp(bt.data(), b.data(), B * 8), 0) << "second block changed";
    EXPECT_EQ(a[B], -7.0);
}

// An impulse at 0 transforms to 1 at every frequency, so this check does not depend on the output
// order.
TEST_P(BlockKernels, UnitImpulseAndAllOnes) {
    RefPrime P(odd);
    const auto* c = P.ctx();
    const uint64_t B = 4 * c->block_vectors;
    Buffer blk(B);
    for (uint64_t t = 0; t < B; ++t) blk[t] = t == 0;
    ks->block_fwd[idx](c, blk.data());
    for (uint64_t t = 0; t < B; ++t) ASSERT_EQ(P.u(blk[t]), 1u) << t;
    ks->block_sqr_inv[idx](c, blk.data());  // the square of the impulse is the impulse, times B
    for (uint64_t t = 0; t < B; ++t) ASSERT_EQ(P.u(blk[t]), t == 0 ? B : 0) << t;
}

INSTANTIATE_TEST_SUITE_P(AllLevels, BlockKernels,
                         ::testing::Combine(::testing::Range(0, int(kLevels.size())), ::testing::Values(1u, 3u, 5u, 7u)),
                         [](const auto& info) {
                             // gtest accepts only letters, digits and underscores here, so a
                             // level's name must keep to them.
                             return std::string(kLevels[std::get<0>(info.param)].name) + "_odd" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Every level gives the same bits as the first one (the layer's fused multiply-add rounds once).
TEST(BlockKernelLevels, AllLevelsAgreeBitForBit) {
    for (uint64_t odd : {1, 3, 5, 7}) {
        RefPrime P(odd);
        const auto* c = P.ctx();
        const uint64_t B = 4 * c->block_vectors;
        std::mt19937_64 rng(99);
        Buffer x(B), y(B);
        // The inputs are drawn once, outside the level loop, so each level starts from identical
        // bits.
        vst_ref::fill_random(x.data(), B, P.p(), rng);
        vst_ref::fill_random(y.data(), B, P.p(), rng);
        std::vector<double> first;
        for (const Level& lv : kLevels) {
            if (!lv.runs()) continue;
            const VstKernelSet* ks = lv.table().vst;
            Buffer a(B), b(B);
            std::memcpy(a.data(), x.data(), B * 8);
            std::memcpy(b.data(), y.data(), B * 8);
            ks->block_fwd[odd / 2](c, a.data());
            ks->block_fwd[odd / 2](c, b.data());
            // The transform is recorded before block_mul_inv overwrites `a`. `out` then holds 2B
            // doubles, first the transform and then the product, and a mismatch in either stage
            // shows.
            std::vector<double> out(a.data(), a.data() + B);
            ks->block_mul_inv[odd / 2](c, a.data(), b.data());
            out.insert(out.end(), a.data(), a.data() + B);
            // The first level that runs becomes the baseline. memcmp is stricter than comparing
            // residues: two doubles that differ by p, or 0.0 against -0.0, count as different.
            if (first.empty()) first = out;
            else EXPECT_EQ(std::memcmp(first.data(), out.data(), out.size() * 8), 0) << lv.name << " odd " << odd;
        }
    }
}

}  // namespace
