// Row kernels of odd factors 1, 3, 5, 7 in every kernel form: the forward kernel stores the direct
// transform of the row in the documented spectrum order; square and multiply give block_points times the
// naive cyclic square or product; each vector form equals the scalar form of its layout word for word.
#include <gtest/gtest.h>

#include <string>

#include "ntt/test/support/ntt_test_support.h"

namespace {

using namespace ntt_test;

// The first stored points of each layout (positions 0, 1, 2, ...), as the row kernels' order lists them.
struct OrderRow {
    uint64_t odd, lanes;
    // The index into this list is the stored position and the entry is the transform index found
    // there.
    std::vector<uint64_t> first;
};
const OrderRow kOrders[] = {
    {1, 1, {0, 8, 4, 12, 2, 10, 6, 14, 1}},
    {1, 2, {0, 8, 16, 24, 4, 12, 20, 28, 2}},
    {1, 4, {0, 16, 8, 24, 32, 48, 40, 56, 4, 20}},
    {3, 1, {0, 8, 16, 4, 12, 20, 2, 10, 18, 6, 14, 22, 1}},
    {3, 2, {0, 8, 24, 32, 16, 4, 40, 28, 12, 20, 36, 44, 2}},
    {3, 4, {0, 24, 8, 32, 48, 72, 56, 80, 16, 40, 4, 28, 64, 88, 52, 76}},
    {5, 1, {0, 8, 16, 24, 32, 4, 12, 20, 28, 36, 2}},
    {5, 2, {0, 8, 40, 48, 16, 24, 56, 64, 32, 4, 72, 44, 12}},
    {5, 4, {0, 40, 8, 48, 80, 120, 88, 128, 16, 56, 24, 64, 96, 136, 104, 144, 32, 72, 4, 44}},
    {7, 1, {0, 8, 16, 24, 32, 40, 48, 4, 12}},
    {7, 2, {0, 8, 56, 64, 16, 24, 72, 80, 32, 40, 88, 96, 48, 4, 104, 60}},
    {7, 4, {0, 56, 8, 64, 112, 168, 120, 176, 16, 72, 24, 80}},
};

TEST(NttRows, SpectrumOrderRuleGivesTheListedFirstPoints) {
    for (const OrderRow& r : kOrders) {
        // The base-2 logarithm of the lane count plus 4 for odd 1 or 3 otherwise, so a row has 16
        // points for odd 1 in one lane and 160 for odd 5 in four.
        const uint64_t shift = (r.lanes == 4 ? 2 : r.lanes == 2 ? 1 : 0) + (r.odd == 1 ? 4 : 3);
        std::vector<uint64_t> seen(r.odd << shift, 0);
        for (uint64_t k = 0; k < seen.size(); ++k) ++seen[spectrum_word(k, r.odd, r.lanes)];
        for (uint64_t n : seen) EXPECT_EQ(n, 1u) << r.odd << " W=" << r.lanes;  // a permutation
        // spectrum_word goes the other way from the lists, from transform index to position: for
        // odd 5 in four lanes position 1 lists 40, so index 40 must give 1.
        for (uint64_t q = 0; q < r.first.size(); ++q)
            EXPECT_EQ(spectrum_word(r.first[q], r.odd, r.lanes), q) << r.odd << " W=" << r.lanes << " X" << r.first[q];
    }
}

struct Row {
    std::vector<uint64_t> x, y;  // two rows of points in [0, p)
};

// The row kernels of one form and one prime: forward, square, multiply, with their results.
struct RowRun {
    std::vector<uint64_t> spec_x, spec_y, square, product;
};
// Expects both rows to have block_points entries. The kernels are reached through the record, so
// the kernel set in force when the record was made decides which form runs.
RowRun run_row(const ntt64_prime_t& rec, const Row& in) {
    const uint64_t n = rec.block_points;
    Words a(n), b(n), out(n), work(n);
    for (uint64_t i = 0; i < n; ++i) a[i] = in.x[i], b[i] = in.y[i];
    RowRun r;
    rec.kernel_a(&rec, a.data(), a.data());  // in place
    for (uint64_t i = 0; i < n; ++i) work[i] = in.y[i];
    // The second row is transformed into a separate buffer, so one run covers the forward kernel
    // both in place and out of place.
    rec.kernel_a(&rec, work.data(), b.data());
    // The spectra are copied before the square and multiply kernels run, which lets the last check
    // see whether either one wrote to its operand.
    r.spec_x = a.copy();
    r.spec_y = b.copy();
    rec.kernel_b(&rec, out.data(), a.data());
    // out is reused for the product, so the square has to be copied first.
    r.square = out.copy();
    rec.kernel_c(&rec, out.data(), a.data(), b.data());
    r.product = out.copy();
    EXPECT_EQ(a.copy(), r.spec_x) << "the square and multiply kernels leave their operands";
    return r;
}

TEST(NttRows, ForwardIsTheDirectTransformAndSquareMultiplyTheCyclicConvolution) {
    std::mt19937_64 rng(kSeed);
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : all_sets())
            for (uint64_t i : {0, 2}) {
                Record rec(*s, i, 0);
                const uint64_t p = rec->prime, n = rec->block_points;
                SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd) + " p " + std::to_string(p));
                const Row in{random_residues(rng, n, p), random_residues(rng, n, p)};
                const RowRun r = run_row(*rec, in);
                // The root at the block shift has order odd·2^shift = n, the length of the row, as
                // the direct transform needs.
                const std::vector<uint64_t> X = dft(in.x, rec->roots_fwd[rec->block_shift].value, p);
                for (uint64_t k = 0; k < n; ++k)
                    ASSERT_EQ(r.spec_x[spectrum_word(k, s->odd, rec->lanes)], X[k]) << "X" << k;
                const std::vector<uint64_t> sq = cyclic_convolution(in.x, in.x, p);
                const std::vector<uint64_t> pr = cyclic_convolution(in.x, in.y, p);
                for (uint64_t j = 0; j < n; ++j) {
                    // Square and product come back in [0, 2p), so a residue can appear as r or r +
                    // p and is reduced before comparing. The spectrum above is compared as it
                    // stands and must already lie in [0, p).
                    ASSERT_LT(r.square[j], 2 * p);
                    ASSERT_LT(r.product[j], 2 * p);
                    // The kernels do not divide by the length, so each point carries a factor n.
                    ASSERT_EQ(r.square[j] % p, mulmod(n, sq[j], p)) << j;
                    ASSERT_EQ(r.product[j] % p, mulmod(n, pr[j], p)) << j;
                }
            }
    }
}

TEST(NttRows, OperandAliasingAndSquareAsProductGiveTheSameWords) {
    std::mt19937_64 rng(kSeed + 1);
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : all_sets()) {
            Record rec(*s, 1, 0);
            const uint64_t n = rec->block_points;
            SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd));
            const std::vector<uint64_t> x = random_residues(rng, n, rec->prime);
            Words a(n), spec(n), sq(n), sq2(n), pr(n);
            for (uint64_t i = 0; i < n; ++i) a[i] = x[i];
            rec->kernel_a(rec.get(), a.data(), spec.data());
            rec->kernel_b(rec.get(), sq.data(), spec.data());
            rec->kernel_c(rec.get(), pr.data(), spec.data(), spec.data());
            // The words must be equal and not only congruent: both kernels have to choose the same
            // one of r and r + p.
            EXPECT_EQ(pr.copy(), sq.copy());
            // The in-place square overwrites its operand, and spec is still needed below, so it
            // works on a copy.
            for (uint64_t i = 0; i < n; ++i) sq2[i] = spec[i];
            rec->kernel_b(rec.get(), sq2.data(), sq2.data());
            EXPECT_EQ(sq2.copy(), sq.copy());
            for (uint64_t i = 0; i < n; ++i) pr[i] = spec[i];
            // The output lies over the first operand while the second stays a separate buffer.
            rec->kernel_c(rec.get(), pr.data(), pr.data(), spec.data());
            EXPECT_EQ(pr.copy(), sq.copy());
        }
    }
}

// Rows whose results are known exactly: a unit impulse, zeros, -1 everywhere.
TEST(NttRows, KnownRowsGiveTheirExactResidues) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : all_sets()) {
            Record rec(*s, 0, 0);
            const uint64_t p = rec->prime, n = rec->block_points;
            SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd));
            Words a(n), out(n);
            // Only one word is set, so the impulse depends on the buffer starting out as zeros.
            a[0] = 1;
            rec->kernel_a(rec.get(), a.data(), a.data());
            for (uint64_t k = 0; k < n; ++k) ASSERT_EQ(a[k], 1u);
            rec->kernel_b(rec.get(), out.data(), a.data());
            EXPECT_EQ(out[0], n);
            // The square of the impulse is n at point 0 and zero elsewhere, and in the range [0,
            // 2p) a zero is either 0 or p.
            for (uint64_t j = 1; j < n; ++j) ASSERT_TRUE(out[j] == 0 || out[j] == p) << j;
            // Zeros come back as 0 in the first half and p in the second (the last level's u - v + p).
            for (uint64_t j = 0; j < n; ++j) a[j] = 0;
            rec->kernel_a(rec.get(), a.data(), a.data());
            rec->kernel_b(rec.get(), out.data(), a.data());
            for (uint64_t j = 0; j < n; ++j) ASSERT_EQ(out[j], j < n / 2 ? 0 : p) << j;
            for (uint64_t j = 0; j < n; ++j) a[j] = p - 1;
            rec->kernel_a(rec.get(), a.data(), a.data());
            // Point 0 sums n times -1, giving p - n; for the other points the powers of the root
            // add up to zero.
            EXPECT_EQ(a[0], p - n);
            for (uint64_t k = 1; k < n; ++k) ASSERT_EQ(a[k], 0u) << k;
            rec->kernel_b(rec.get(), out.data(), a.data());
            // Each point of the cyclic square sums n products (-1)·(-1) = n, and the missing
            // division by the length makes it n^2: 25600 for 160 points.
            for (uint64_t j = 0; j < n; ++j) ASSERT_TRUE(out[j] == n * n || out[j] == n * n + p) << j;
        }
    }
}

TEST(NttRows, VectorFormsEqualTheScalarFormOfTheirLayout) {
    for (const Form& f : forms()) {
        // A form without a reference has nothing to be compared with here.
        if (!f.reference) continue;
        for (const ntt64_prime_set_t* s : all_sets()) {
            SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd));
            RowRun got, want;
            for (int side = 0; side < 2; ++side) {
                // Seeding inside the loop makes both sides draw the same rows; a generator shared
                // by the two would give them different ones.
                std::mt19937_64 rng(kSeed + 2);  // the same rows for both
                ScopedNtt ntt(side ? *f.reference : *f.set);
                Record rec(*s, 2, 0);
                const Row in{random_residues(rng, rec->block_points, rec->prime),
                             random_residues(rng, rec->block_points, rec->prime)};
                (side ? want : got) = run_row(*rec, in);
            }
            // Raw words are compared without reduction, so the vector form must also agree on
            // where a result is left as r + p.
            EXPECT_EQ(got.spec_x, want.spec_x);
            EXPECT_EQ(got.spec_y, want.spec_y);
            EXPECT_EQ(got.square, want.square);
            EXPECT_EQ(got.product, want.product);
        }
    }
}

}  // namespace
