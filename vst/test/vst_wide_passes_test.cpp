// Passes wider than their work areas: input and output passes beyond the prime set's level budget (a column
// cut into sub-columns whose twiddle indices step by 2^(A−b), range rows advanced between them, and groups
// of one index with rewound rows), and column passes beyond the set's level count (the same cut, nested).
// Products, squares and the cyclic and negacyclic ring products through them, in memory and on the RAM
// swap space, on one and several threads, against the floating-point FFT product and its reductions. The
// tables have few levels (a level budget of 3), so that lengths a test affords reach these forms; the
// in-memory transform is given input levels beyond the budget, the out-of-core one a memory limit or a
// split that makes its first pass or a middle pass wider than the tables hold.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "runtime/test_support/test_build.h"
#include "support/swap_fixture.h"
#include "vst/vst_swap_transform.h"

using namespace vst_swap_test;
using vst_test::fft_product;
using vst_test::random_words;
using vst_test::reduce_cyclic;
using vst_test::reduce_negacyclic;
using vst_test::row;
using vst_test::ShallowTables;
using Words = std::vector<uint32_t>;

namespace {

// ---- In memory: input levels beyond the budget ----

struct MemoryCase {
    int k, odd;
    uint64_t levels;  // of the tables: level budget levels - ceil(log2 k)
    int64_t L;
    uint64_t input_levels;
    uint64_t threads;
};

std::string name_of(const MemoryCase& c) {
    return "k" + std::to_string(c.k) + "_odd" + std::to_string(c.odd) + "_L" + std::to_string(c.L) + "_B" +
           std::to_string(c.input_levels) + "_t" + std::to_string(c.threads);
}

class VstWideInputPasses : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(VstWideInputPasses, ProductsSquaresAndRingProductsEqualTheFftProduct) {
    nb::test::use_fastest_build();
    const MemoryCase c = GetParam();
    const ShallowTables tables(c.k, c.odd, c.levels);
    VST_Transform t(row(c.k, c.odd, c.L), c.threads, &tables.tables);
    ASSERT_GT(c.input_levels, t.set->level_budget) << "the input pass would fit its work area";
    t.set_input_levels(c.input_levels);
    std::mt19937_64 rng(uint64_t(c.L * 31 + c.input_levels));
    const uint64_t m = t.capacity_bits / 32;
    Buffer scratch(2 * t.operand_bytes + t.scratch_bytes);
    char* s = static_cast<char*>(scratch.data());
    void *T1 = s, *T2 = s + t.operand_bytes, *work = s + 2 * t.operand_bytes;

    const Words a = random_words(rng, m / 2 - 5), b = random_words(rng, m / 2 + 3);
    Words out(a.size() + b.size());
    t.mul(out.data(), a.data(), a.size(), b.data(), b.size(), s);
    EXPECT_EQ(out, fft_product(a, b)) << "product";
    Words sq(2 * a.size());
    t.sqr(sq.data(), a.data(), a.size(), s);
    EXPECT_EQ(sq, fft_product(a, a)) << "square";

    const Words x = random_words(rng, m), y = random_words(rng, m - 2);
    const Words full = fft_product(x, y), full_sq = fft_product(x, x);
    Words r(m);
    t.forward_cyclic(T1, x.data(), x.size(), work);
    t.forward_cyclic(T2, y.data(), y.size(), work);
    t.inverse_fmul_cyclic(T1, T2, r.data(), work);
    EXPECT_EQ(r, reduce_cyclic(full, m)) << "cyclic product";
    uint32_t top = 0;
    t.forward_negacyclic(T1, x.data(), x.size(), work);
    t.forward_negacyclic(T2, y.data(), y.size(), work);
    const uint32_t wrap = t.inverse_fmul_negacyclic(T1, T2, r.data(), work);
    EXPECT_EQ(r, reduce_negacyclic(full, m, top)) << "negacyclic product";
    EXPECT_EQ(wrap, top);
    t.forward_negacyclic(T1, x.data(), x.size(), work);
    const uint32_t wrap_sq = t.inverse_fsqr_negacyclic(T1, r.data(), work);
    EXPECT_EQ(r, reduce_negacyclic(full_sq, m, top)) << "negacyclic square";
    EXPECT_EQ(wrap_sq, top);
}

// Tables of 5 levels (budget 3) for k = 4, of 6 (budget 3) for k = 5 and 7. B = 8 of A = 10: sub-columns of
// 3 levels, groups of 5 in one column pass each; B = 10 of A = 12: groups of 7 levels, themselves cut into
// 5 and 2 (a column pass beyond the level count inside the input pass).
INSTANTIATE_TEST_SUITE_P(Memory, VstWideInputPasses,
                         ::testing::Values(MemoryCase{4, 1, 5, 16, 8, 1}, MemoryCase{4, 1, 5, 16, 8, 3},
                                           MemoryCase{4, 1, 5, 18, 10, 1}, MemoryCase{4, 1, 5, 18, 10, 4},
                                           MemoryCase{5, 3, 6, 15, 8, 2}, MemoryCase{7, 7, 6, 14, 7, 3}),
                         [](const auto& info) { return name_of(info.param); });

// ---- Out of core: first and last passes beyond the budget, middle passes beyond the level count ----

LowLevelTables& low() {
    static LowLevelTables t;
    return t;
}

// Every form of product through the transform's passes, against the FFT product and its reductions.
void expect_products(VST_SwapTransform& t, uint64_t bytes, uint64_t seed) {
    std::mt19937_64 rng(seed);
    const uint64_t m = t.bits / 32;
    const Words a = random_words(rng, m / 2 - 9), b = random_words(rng, m / 2 + 4);
    const Words ab = fft_product(a, b), aa = fft_product(a, a);
    EXPECT_EQ(through_passes(t, a, b, Form::kWindow, 0, ab.size(), bytes).words, ab) << "product";
    EXPECT_EQ(through_passes(t, a, {}, Form::kWindow, 0, aa.size(), bytes).words, aa) << "square";
    const Words x = random_words(rng, m), y = random_words(rng, m - 5);
    const Words full = fft_product(x, y), full_sq = fft_product(y, y);
    EXPECT_EQ(through_passes(t, x, y, Form::kCyclic, 0, m, bytes).words, reduce_cyclic(full, m)) << "cyclic product";
    EXPECT_EQ(through_passes(t, y, {}, Form::kCyclic, 0, m, bytes).words, reduce_cyclic(full_sq, m))
        << "cyclic square";
    uint32_t top = 0;
    const Words neg = reduce_negacyclic(full, m, top);
    const PassRun r = through_passes(t, x, y, Form::kNegacyclic, 0, m, bytes);
    EXPECT_EQ(r.words, neg) << "negacyclic product";
    EXPECT_EQ(r.wrap, top);
    const Words neg_sq = reduce_negacyclic(full_sq, m, top);
    const PassRun q = through_passes(t, y, {}, Form::kNegacyclic, 0, m, bytes);
    EXPECT_EQ(q.words, neg_sq) << "negacyclic square";
    EXPECT_EQ(q.wrap, top);
}

struct SwapCase {
    int64_t k, odd, L;
    uint64_t threads;
};

std::string name_of(const SwapCase& c) {
    return "k" + std::to_string(c.k) + "_odd" + std::to_string(c.odd) + "_L" + std::to_string(c.L) + "_t" +
           std::to_string(c.threads);
}

class VstWideSwapPasses : public ::testing::TestWithParam<SwapCase> {
protected:
    void SetUp() override { nb::test::use_fastest_build(); }
};

// A memory limit that stops the point-wise levels at m = O - 4: the level split gives one disk pass of
// 4 levels (m/2 >= 4), beyond the tables' level budget of 3. Before, the split was capped at the budget
// and the same limit gave two passes of 2 levels.
TEST_P(VstWideSwapPasses, FirstAndLastPassBeyondTheBudgetFromAMemoryLimit) {
    const SwapCase c = GetParam();
    const vst_length_t len = row(c.k, c.odd, c.L);
    VST_SwapTransform probe(len, 0, 0, c.threads, &low().tables);
    probe.memory_levels = probe.block_levels - 4;
    probe.choose_levels(0);
    VST_SwapTransform t(len, probe.work_bytes, 0, c.threads, &low().tables);
    ASSERT_EQ(t.memory_levels, t.block_levels - 4);
    EXPECT_EQ(t.passes, 1u);
    EXPECT_EQ(t.pass_levels, 4u);
    ASSERT_GT(t.pass_levels, t.set->level_budget);
    EXPECT_EQ(t.split_levels, t.memory_levels / 2);
    expect_products(t, t.work_bytes, uint64_t(c.L * 7 + c.threads));
}

// A split that the level choice gives only at sizes beyond a test (point-wise levels far above the tables'
// level count): a middle pass of one level more than the tables hold over 2 point-wise levels, after a
// first pass of the rest (4 levels for k = 4: beyond the budget too).
TEST_P(VstWideSwapPasses, MiddlePassBeyondTheLevelCount) {
    const SwapCase c = GetParam();
    VST_SwapTransform t(row(c.k, c.odd, c.L), 0, 0, c.threads, &low().tables);
    ASSERT_EQ(t.block_levels, 12u) << "shape";
    t.memory_levels = 2;
    t.split_levels = t.set->levels + 1;
    t.passes = 2;
    t.pass_levels = t.block_levels - t.memory_levels - t.split_levels;
    t.thread_levels = 0;
    t.compute_sizes();
    ASSERT_GT(t.split_levels, t.set->levels);
    // The streaming area of 2^(m+2) blocks is less than two chunks of the wider passes.
    expect_products(t, t.work_bytes + (t.set->packed_block_bytes << 10), uint64_t(c.L * 11 + c.threads));
}

// 2^12 blocks: 2^18 points of 72 bits for k = 4 (odd 1), 3·2^17 of 96 bits for k = 5 (odd 3).
INSTANTIATE_TEST_SUITE_P(Swap, VstWideSwapPasses,
                         ::testing::Values(SwapCase{4, 1, 18, 1}, SwapCase{4, 1, 18, 4}, SwapCase{5, 3, 17, 3}),
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
