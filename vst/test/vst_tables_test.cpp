// The computation's table buffer: planned size equals what the build writes, and the shared tables serve
// both the exact-length FFT ring products that the HNT's elements need and VST products.
#include <gtest/gtest.h>

#include "fft/fft_transform.h"
#include "support/vst_fixture.h"
#include "hnt/hnt_sizes.h"

using namespace vst_test;

namespace {

TEST(VstTables, BufferServesTheLargestHntElementAndVstProducts) {
    std::mt19937_64 rng(41);
    for (uint64_t bits : {uint64_t(655424), uint64_t(1) << 24}) {
        const uint64_t bytes = twiddle_tables_bytes(bits);
        Buffer buffer(bytes);
        TwiddleTables tables{};
        char* end = build_twiddle_tables(tables, static_cast<char*>(buffer.data()), bits);
        EXPECT_EQ(uint64_t(end - static_cast<char*>(buffer.data())), bytes) << bits;
        ASSERT_NE(tables.vst_sets, nullptr);

        // The largest ring element: a product modulo 2^E + 1 through the exact-length FFT.
        const uint64_t E = hnt_max_element_bits(bits), n = E / 32;
        FFT_Transform f;
        f.init_exact(E);
        f.tables = &tables;
        Buffer scratch(f.scratch_bytes + 2 * f.operand_bytes);
        const auto x = random_words(rng, n), y = random_words(rng, n);
        uint32_t top = 0;
        const auto want = reduce_negacyclic(schoolbook(x, y), n, top);
        auto got = x;
        EXPECT_EQ(f.mul_ring(got.data(), y.data(), n, scratch.data()), top) << "element of " << E << " bits";
        EXPECT_EQ(got, want) << "element of " << E << " bits";

        // The smallest VST row runs on the same buffer.
        VST_Transform v(row(4, 1, 10), 2, &tables);
        Buffer vs(2 * v.operand_bytes + v.scratch_bytes);
        const auto a = random_words(rng, 1000), b = random_words(rng, 1200);
        std::vector<uint32_t> out(a.size() + b.size());
        v.mul(out.data(), a.data(), a.size(), b.data(), b.size(), vs.data());
        EXPECT_EQ(out, schoolbook(a, b)) << bits;
    }
}

}  // namespace
