// Products through the vectorised leaves of every level this processor runs, against the scalar path
// and a schoolbook product: both paths must give the same words, for every odd factor, squares and
// products, one and several threads, and rows long enough to be split into column passes.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/test_support/test_build.h"
#include "support/kernel_fixture.h"
#include "support/vst_fixture.h"
#include "vst/vst_passes.h"

using namespace vst_test;
using namespace vst_kernel_test;

namespace {

struct Products {
    std::vector<uint32_t> mul, sqr;
};

Products run(const TwiddleTables& tables, const vst_length_t& len, uint64_t threads, const std::vector<uint32_t>& a,
             const std::vector<uint32_t>& b) {
    VST_Transform t(len, threads, &tables);
    Buffer scratch(2 * t.operand_bytes + t.scratch_bytes + 64);
    Products p{std::vector<uint32_t>(a.size() + b.size()), std::vector<uint32_t>(2 * a.size())};
    t.mul(p.mul.data(), a.data(), a.size(), b.data(), b.size(), scratch.data());
    t.sqr(p.sqr.data(), a.data(), a.size(), scratch.data());
    return p;
}

struct Case {
    int k, odd, L;
    uint64_t threads;
};

void check_every_level(const TwiddleTables& tables, const Case& c) {
    std::mt19937_64 rng(uint64_t(c.k * 1000 + c.odd * 10 + c.L));
    const vst_length_t len = row(c.k, c.odd, c.L);
    const uint64_t words = VST_Transform(len, 1, &tables).capacity_bits / 32;
    const auto a = random_words(rng, words / 2 - 1), b = random_words(rng, words / 2 + 1);
    Products scalar;
    {
        LevelScope scope(nullptr);
        scalar = run(tables, len, c.threads, a, b);
    }
    // Long operands are checked against the floating-point FFT, short ones against schoolbook.
    const bool long_ops = words > 8000;
    ASSERT_EQ(scalar.mul, long_ops ? fft_product(a, b) : schoolbook(a, b)) << "scalar, k " << c.k << " odd " << c.odd;
    ASSERT_EQ(scalar.sqr, long_ops ? fft_product(a, a) : schoolbook(a, a)) << "scalar, k " << c.k << " odd " << c.odd;
    for (const Level& level : kLevels) {
        if (!level.runs()) continue;
        LevelScope scope(&level);
        const Products v = run(tables, len, c.threads, a, b);
        EXPECT_EQ(v.mul, scalar.mul) << level.name << " product, k " << c.k << " odd " << c.odd << " L " << c.L;
        EXPECT_EQ(v.sqr, scalar.sqr) << level.name << " square, k " << c.k << " odd " << c.odd << " L " << c.L;
    }
}

class VstLeavesWiring : public ::testing::TestWithParam<Case> {};

TEST_P(VstLeavesWiring, EveryLevelGivesTheScalarWords) {
    const Case c = GetParam();
    check_every_level(tables_for(c.k, c.odd), c);
}

INSTANTIATE_TEST_SUITE_P(Classes, VstLeavesWiring,
                         ::testing::Values(Case{4, 1, 10, 1}, Case{5, 3, 9, 2}, Case{6, 5, 9, 3}, Case{9, 7, 9, 1},
                                           Case{7, 1, 11, 4}, Case{8, 3, 10, 8}));

TEST(VstLeavesWiringSplitRows, ColumnPassesAndSubRowsGiveTheScalarWords) {
    // Five levels per row pass: rows of this length are split into column passes and sub-rows.
    for (const Case c : {Case{4, 3, 14, 8}}) {
        ShallowTables shallow(c.k, c.odd, 5);
        const VST_Transform t(row(c.k, c.odd, c.L), c.threads, &shallow.tables);
        ASSERT_GT(t.outer_levels - t.input_levels, 5u) << "k " << c.k << " odd " << c.odd;
        check_every_level(shallow.tables, c);
    }
}

}  // namespace

namespace {

// Row passes alone, for every row length the set's tables reach: the packed result holds balanced
// residues, whose packed form is unique, so both paths must give the same bits.
struct RowCase {
    int k, odd;
};

class VstLeavesRows : public ::testing::TestWithParam<RowCase> {};

std::vector<uint64_t> random_row(const VST_PrimeSet* set, uint64_t a, std::mt19937_64& rng) {
    const uint64_t blocks = (uint64_t(1) << a) * set->count, pv = set->packed_vectors * 4;
    std::vector<uint64_t> row(blocks * pv);
    Buffer vals(set->block_points * 8);
    double* v = static_cast<double*>(vals.data());
    for (uint64_t b = 0; b < blocks; b++) {
        const vst_prime_t* ctx = &set->primes[b % set->count];
        const int64_t h = int64_t(ctx->p) / 2;
        for (uint64_t t = 0; t < set->block_points; t++) v[t] = double(int64_t(rng() % uint64_t(2 * h + 1)) - h);
        vst_pack(ctx, row.data() + b * pv, v, set->block_vectors);
    }
    return row;
}

std::vector<uint64_t> rows_result(const VST_PrimeSet* set, const Level* level, uint64_t a, std::vector<uint64_t> row,
                                  const std::vector<uint64_t>* other) {
    LevelScope scope(level);
    Buffer work(set->row_work_vectors * 32 + 64), tw(set->row_count * 128 + 64);
    double* w = static_cast<double*>(work.data());
    double* t = static_cast<double*>(tw.data());
    // The passes take 32-byte aligned rows, as the transform's buffers are.
    Buffer x(row.size() * 8), y(row.size() * 8);
    uint64_t* px = static_cast<uint64_t*>(x.data());
    uint64_t* py = static_cast<uint64_t*>(y.data());
    std::copy(row.begin(), row.end(), px);
    if (other) std::copy(other->begin(), other->end(), py);
    if (other) vst_mul_inv_rows(set, a, w, px, py, t);
    else vst_fwd_rows(set, a, w, px, t);
    std::copy(px, px + row.size(), row.begin());
    return row;
}

TEST_P(VstLeavesRows, RowPassesOfEveryLengthGiveTheScalarBits) {
    const RowCase c = GetParam();
    const VST_PrimeSet* set = &tables_for(c.k, c.odd).vst_sets[vst_primeset_slot(c.k, c.odd)];
    ASSERT_GE(set->levels, 5u) << "tables too shallow to reach the longer row runs";
    std::mt19937_64 rng(uint64_t(c.k * 10 + c.odd));
    for (uint64_t a = 1; a <= 6 && a <= set->levels; a++) {
        const auto x = random_row(set, a, rng), y = random_row(set, a, rng);
        const auto fwd = rows_result(set, nullptr, a, x, nullptr);
        const auto inv = rows_result(set, nullptr, a, x, &y);
        ASSERT_NE(fwd, x) << "a " << a;
        for (const Level& level : kLevels) {
            if (!level.runs()) continue;
            EXPECT_EQ(rows_result(set, &level, a, x, nullptr), fwd) << level.name << " forward, a " << a;
            EXPECT_EQ(rows_result(set, &level, a, x, &y), inv) << level.name << " inverse, a " << a;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, VstLeavesRows,
                         ::testing::Values(RowCase{4, 1}, RowCase{5, 3}, RowCase{6, 5}, RowCase{4, 7}));

}  // namespace
