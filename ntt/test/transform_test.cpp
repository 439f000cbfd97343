// Whole transforms of one prime made of the kernels (load step, radix-8/4 steps, tails, heads, inverse
// steps, store step): N·(x ⊛ x) and N·(x ⊛ y) against a naive convolution for every odd factor and row
// counts whose steps mix radix 8 and 4, on one and on several threads, other primes' blocks untouched;
// vector forms equal to the scalar form of their layout.
#include "ntt/ntt64_transform.h"

#include <gtest/gtest.h>

#include <string>

#include "ntt/test/support/ntt_test_support.h"

namespace {

using namespace ntt_test;

struct Operands {
    ntt64_plan_t plan;
    TableHolder holder;
    Words work, x, y;                           // x, y: shared arrays of the plan, every prime's blocks filled
    std::vector<std::vector<uint64_t>> xs, ys;  // per prime, natural order

    Operands(const ntt64_prime_set_t& set, uint64_t rows, std::mt19937_64& rng)
        : plan(init(set, rows)),
          work(ntt64_work_words(plan)),
          x(ntt64_shared_words(plan)),
          y(ntt64_shared_words(plan)) {
        alloc_ntt64_plan(holder, plan);
        const uint64_t n = points();
        for (uint64_t k = 0; k < plan.count; ++k) {
            xs.push_back(random_residues(rng, n, plan.primes[k].prime));
            ys.push_back(random_residues(rng, n, plan.primes[k].prime));
            for (uint64_t i = 0; i < n; ++i) x[at(k, i)] = xs[k][i], y[at(k, i)] = ys[k][i];
        }
    }
    static ntt64_plan_t init(const ntt64_prime_set_t& set, uint64_t rows) {
        ntt64_plan_t p;
        p.init(set, rows);
        return p;
    }
    uint64_t points() const { return plan.block_points << plan.row_levels; }
    // Word of point i of prime k in a shared array.
    uint64_t at(uint64_t k, uint64_t i) const {
        const uint64_t bp = plan.block_points;
        return (i / bp * plan.shared_stride + k * plan.shared_vectors) * plan.lanes + i % bp;
    }
};

// Checks N·(a ⊛ b) of prime k in a shared array: every point below 2p, all residues for short transforms,
// a sample for long ones (the reference is quadratic).
void expect_convolution(const Operands& op, const Words& out, uint64_t k, const std::vector<uint64_t>& a,
                        const std::vector<uint64_t>& b, std::mt19937_64& rng) {
    const uint64_t p = op.plan.primes[k].prime, n = op.points();
    for (uint64_t i = 0; i < n; ++i) ASSERT_LT(out[op.at(k, i)], 2 * p) << i;
    if (n <= 1024) {
        const std::vector<uint64_t> z = cyclic_convolution(a, b, p);
        for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(out[op.at(k, i)] % p, mulmod(n, z[i], p)) << i;
    } else {
        for (uint64_t i : {uint64_t(0), uint64_t(1), n / 2, n - 1, rng() % n, rng() % n, rng() % n, rng() % n})
            ASSERT_EQ(out[op.at(k, i)] % p, mulmod(n, cyclic_convolution_at(a, b, p, i), p)) << i;
    }
}

TEST(NttTransform, SquareAndProductOfWholeTransforms) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : all_sets())
            // Steps above the tails: none (2, 3 rows), radix 4 (4, 5), radix 8 twice (8), radix 8, 8 and 4 (10).
            for (uint64_t rows : {2, 3, 4, 5, 8, 10}) {
                const bool scalar_of_layout = f.name.rfind("ref", 0) == 0;  // slow portable lanes: short ones
                if ((rows == 10 && s->odd != 1) || (rows >= 8 && scalar_of_layout)) continue;
                const uint64_t threads = rows % 2 ? 1 : 3;
                SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd) + " rows 2^" + std::to_string(rows));
                std::mt19937_64 rng(kSeed + rows);
                Operands op(*s, rows, rng);
                const uint64_t k = rows % 3;  // one prime of the plan; the others must keep their words
                const ntt64_prime_t& rec = op.plan.primes[k];
                const std::vector<uint64_t> x_before = op.x.copy();
                ntt64_forward(op.plan, rec, k, op.work.data(), op.x.data(), threads);
                ntt64_forward(op.plan, rec, k, op.work.data(), op.y.data(), threads);
                Words sq(op.x.size());
                for (uint64_t i = 0; i < sq.size(); ++i) sq[i] = op.x[i];
                ntt64_square_back(op.plan, rec, k, op.work.data(), sq.data(), threads);
                ntt64_multiply_back(op.plan, rec, k, op.work.data(), op.x.data(), op.y.data(), threads);
                expect_convolution(op, sq, k, op.xs[k], op.xs[k], rng);
                expect_convolution(op, op.x, k, op.xs[k], op.ys[k], rng);
                for (uint64_t q = 0; q < op.plan.count; ++q) {
                    if (q == k) continue;
                    for (uint64_t i = 0; i < op.points(); ++i) ASSERT_EQ(op.x[op.at(q, i)], x_before[op.at(q, i)]);
                }
            }
    }
}

TEST(NttTransform, ThreadsChangeNoWord) {
    for (const Form& f : forms()) {
        if (f.name.rfind("ref", 0) == 0) continue;
        ScopedNtt ntt(*f.set);
        std::vector<uint64_t> out[2];
        for (int t = 0; t < 2; ++t) {
            std::mt19937_64 rng(kSeed);
            Operands op(ntt64_set5, 9, rng);
            ntt64_forward(op.plan, op.plan.primes[1], 1, op.work.data(), op.x.data(), t ? 8 : 1);
            ntt64_square_back(op.plan, op.plan.primes[1], 1, op.work.data(), op.x.data(), t ? 8 : 1);
            out[t] = op.x.copy();
        }
        EXPECT_EQ(out[0], out[1]) << f.name;
    }
}

TEST(NttTransform, VectorFormsEqualTheScalarFormOfTheirLayout) {
    for (const Form& f : forms()) {
        if (!f.reference) continue;
        for (const ntt64_prime_set_t* s : all_sets()) {
            std::vector<uint64_t> spectra[2], squares[2];
            for (int side = 0; side < 2; ++side) {
                ScopedNtt ntt(side ? *f.reference : *f.set);
                std::mt19937_64 rng(kSeed + 9);
                Operands op(*s, 6, rng);
                ntt64_forward(op.plan, op.plan.primes[2], 2, op.work.data(), op.x.data(), 2);
                spectra[side] = op.x.copy();
                ntt64_square_back(op.plan, op.plan.primes[2], 2, op.work.data(), op.x.data(), 2);
                squares[side] = op.x.copy();
            }
            EXPECT_EQ(spectra[0], spectra[1]) << f.name << " odd " << int(s->odd);
            EXPECT_EQ(squares[0], squares[1]) << f.name << " odd " << int(s->odd);
        }
    }
}

}  // namespace
