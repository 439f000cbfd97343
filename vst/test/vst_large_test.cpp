// Longer VST products: rows split into column passes and sub-rows (reached at test lengths through
// tables built with fewer levels), several thread counts, against the floating-point FFT product; above
// the FFT's reach against the residue modulo 2^61 - 1 (product of the operands' residues).
//
// NB_TEST_EFFORT=2 also runs a product above the FFT's largest length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "runtime/hash.h"
#include "runtime/test_support/test_build.h"

#include "support/vst_fixture.h"

using namespace vst_test;

namespace {

using Words = std::vector<uint32_t>;

struct Deep {
    int k, odd;
    uint64_t levels;  // level count the tables are built with
    int64_t L;
    uint64_t threads;
};
std::ostream& operator<<(std::ostream& o, const Deep& d) {
    return o << d.k << "/" << d.odd << "/" << d.L << " levels " << d.levels << " on " << d.threads << " threads";
}

class VstDeepRows : public ::testing::TestWithParam<Deep> {};

TEST_P(VstDeepRows, ProductSquareAndWindowEqualTheFftProduct) {
    const Deep d = GetParam();
    const ShallowTables tables(d.k, d.odd, d.levels);
    VST_Transform t(row(d.k, d.odd, d.L), d.threads, &tables.tables);
    // The rows must be longer than the level count, or this would not reach the column passes.
    ASSERT_GT(t.outer_levels - t.input_levels, d.levels);
    std::mt19937_64 rng(uint64_t(d.L * 131 + d.threads));
    const uint64_t words = t.capacity_bits / 32;
    const Words a = random_words(rng, words / 2 + 11), b = random_words(rng, words / 2 - 11);
    Buffer scratch(2 * t.operand_bytes + t.scratch_bytes);
    Words out(a.size() + b.size());
    t.mul(out.data(), a.data(), a.size(), b.data(), b.size(), scratch.data());
    EXPECT_EQ(out, fft_product(a, b));
    Words sq(2 * b.size());
    t.sqr(sq.data(), b.data(), b.size(), scratch.data());
    EXPECT_EQ(sq, fft_product(b, b));
    // A window above the lowest words is exact.
    const uint64_t s = words / 3, e = words - 5;
    Words w(e - s);
    t.mul_window(w.data(), s, e, a.data(), a.size(), b.data(), b.size(), scratch.data());
    EXPECT_TRUE(std::equal(w.begin() + 1, w.end(), out.begin() + s + 1));
}

INSTANTIATE_TEST_SUITE_P(ColumnPasses, VstDeepRows,
                         ::testing::Values(Deep{4, 1, 5, 15, 1}, Deep{4, 1, 5, 15, 3}, Deep{4, 3, 5, 14, 8},
                                           Deep{5, 1, 6, 16, 2}, Deep{4, 7, 5, 14, 5}));

struct Plain {
    int64_t k, odd, L;
    uint64_t threads;
};
std::ostream& operator<<(std::ostream& o, const Plain& p) {
    return o << p.k << "/" << p.odd << "/" << p.L << " on " << p.threads << " threads";
}

class VstLonger : public ::testing::TestWithParam<Plain> {};

TEST_P(VstLonger, ProductEqualsTheFftProductAndItsResidue) {
    const Plain p = GetParam();
    VST_Transform t(row(p.k, p.odd, p.L), p.threads, &tables_for(int(p.k), int(p.odd)));
    std::mt19937_64 rng(uint64_t(p.k * 1000 + p.L));
    const uint64_t words = t.capacity_bits / 32;
    const Words a = random_words(rng, words - words / 3), b = random_words(rng, words / 3);
    Buffer scratch(2 * t.operand_bytes + t.scratch_bytes);
    Words out(a.size() + b.size());
    t.mul(out.data(), a.data(), a.size(), b.data(), b.size(), scratch.data());
    EXPECT_EQ(m61_of(out.data(), out.size()), m61_mul(m61_of(a.data(), a.size()), m61_of(b.data(), b.size())));
    EXPECT_EQ(out, fft_product(a, b));
}

INSTANTIATE_TEST_SUITE_P(InputPassOfSeveralLevels, VstLonger,
                         ::testing::Values(Plain{6, 1, 13, 4}, Plain{8, 3, 12, 3}, Plain{9, 5, 12, 6},
                                           Plain{7, 7, 11, 2}));

TEST(VstBeyondTheFft, ResidueOfTheProductIsTheProductOfTheResidues) {
    if (nb::test::effort() < 2) GTEST_SKIP() << "NB_TEST_EFFORT=2 runs a product of 2^22 words";
    // 4M words of product: above the FFT's largest length of 100663296 bits.
    const uint64_t n = uint64_t(1) << 21;
    vst_length_t len;
    vst_find_length(len, 2 * n * 32);
    ASSERT_GT(uint64_t(len.bits), uint64_t(100663296));
    VST_Transform t(len, 8, &tables_for(int(len.k), int(len.odd)));
    std::mt19937_64 rng(99);
    const Words a = random_words(rng, n), b = random_words(rng, n);
    Buffer scratch(t.operand_bytes * 5 / 2 + t.scratch_bytes);
    Words out(2 * n);
    t.mul(out.data(), a.data(), n, b.data(), n, scratch.data());
    const uint64_t ha = m61_of(a.data(), n), hb = m61_of(b.data(), n);
    EXPECT_EQ(m61_of(out.data(), out.size()), m61_mul(ha, hb));
    t.CRT_mulp(out.data(), 0, 2 * n, a.data(), n, b.data(), n, scratch.data());
    EXPECT_EQ(m61_of(out.data(), out.size()), m61_mul(ha, hb));
}

}  // namespace
