// The out-of-core HNT transform on the RAM swap space: products and squares with the least and an ample work
// buffer against the in-memory HNT transform of the same shape and the Karatsuba product, windows that start
// inside a row seam's overlap or end on a seam, the front ends' buffer checks before any I/O.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "hnt/hnt_swap_transform.h"
#include "hnt/test/support/hnt_fixture.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"
#include "storage/test/support/ram_swap.h"

namespace {

using namespace hnt_test;

class HntSwap : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nb::test::use_fastest_build();
        register_fft_engines();
        register_hnt_engines();
    }
};

std::unique_ptr<SwapFile> stored(RamSwapDescriptor& d, const Words32& w, const wchar_t* name) {
    auto f = d.create_file(4 * w.size(), name);
    if (!w.empty()) f->write(0, 4 * w.size(), w.data());
    return f;
}

// Words [start, end) of a·b (b empty: a square) through the swap transform with `bytes` of work buffer.
Words32 swap_product(HNT_SwapTransform& t, const Words32& a, const Words32& b, uint64_t start, uint64_t end,
                     uint64_t bytes) {
    RamSwapDescriptor d;
    nb::test::AlignedBuffer buffer(bytes);
    auto A = stored(d, a, L"a");
    auto Ta = d.create_file(t.operand_bytes, L"Ta");
    t.forward_c32i(Ta.get(), 0, A.get(), 0, a.size(), buffer.p, bytes, nullptr);
    if (b.empty()) {
        t.pointwise_sqr(Ta.get(), 0, Ta.get(), 0, buffer.p, bytes, nullptr);
    } else {
        auto B = stored(d, b, L"b");
        auto Tb = d.create_file(t.operand_bytes, L"Tb");
        t.forward_c32i(Tb.get(), 0, B.get(), 0, b.size(), buffer.p, bytes, nullptr);
        t.pointwise_mul(Ta.get(), 0, Tb.get(), 0, buffer.p, bytes, nullptr);
    }
    auto out = d.create_file(4 * (end - start), L"out");
    t.inverse_c32i(Ta.get(), 0, out.get(), 0, start, end, buffer.p, bytes, nullptr);
    Words32 w(end - start);
    out->read(0, 4 * w.size(), w.data());
    return w;
}

Words32 in_memory(const HNT_SwapTransform& t, const TwiddleTables* tables, const Words32& a, const Words32& b,
                  uint64_t start, uint64_t end) {
    Words32 w = hnt_product(t.sizes.params, 2, tables, a, b.empty() ? nullptr : &b, start, end);
    w.pop_back();  // the guard word
    return w;
}

struct Length {
    uint64_t bits;
    uint64_t threads;
};

// x mod 2^61 - 1, x read as little-endian 32-bit words.
uint64_t residue(const Words32& x) {
    unsigned __int128 h = 0;
    const uint64_t p = (uint64_t(1) << 61) - 1;
    for (uint64_t i = x.size(); i-- > 0;) h = ((h << 32) + x[i]) % p;
    return uint64_t(h);
}

TEST_F(HntSwap, ProductsEqualTheInMemoryTransformWithTheLeastAndAnAmpleBuffer) {
    std::mt19937_64 rng(11);
    // 2^4 elements (the least), 2^6 with four levels in memory, and 2^9 whose four outer levels take two
    // passes with the least buffer.
    for (const Length& len : {Length{1 << 16, 1}, Length{3 << 18, 2}, Length{1 << 22, 8}, Length{1 << 25, 4}}) {
        SCOPED_TRACE("bits " + std::to_string(len.bits));
        HntTables tables(len.bits);
        HNT_SwapTransform least(len.bits, 0, 262144, len.threads, &tables.tables);
        HNT_SwapTransform ample(len.bits, uint64_t(1) << 32, 262144, len.threads, &tables.tables);
        if (len.bits == (1 << 25)) {
            EXPECT_GE(least.sizes.passes, 2u);
        }
        const uint64_t words = least.sizes.params.capacity_bits / 32, b = least.sizes.params.input_words;
        // Lengths that are not multiples of the element's b words: the missing words read as zero.
        const Words32 x = random_words(rng, words / 2 - b / 2 - 1, false), y = random_words(rng, words / 3 + 5, false);
        const uint64_t full = x.size() + y.size();
        const Words32 want = in_memory(least, &tables.tables, x, y, 0, full);
        const Words32 want_sq = in_memory(least, &tables.tables, x, x, 0, 2 * x.size());
        // The in-memory transform itself against independent values: Karatsuba where it is quick, residues.
        if (len.bits <= (1 << 22)) {
            ASSERT_EQ(want, reference_product(x, y));
        }
        const uint64_t p = (uint64_t(1) << 61) - 1;
        ASSERT_EQ(residue(want), uint64_t((unsigned __int128)residue(x) * residue(y) % p));
        for (HNT_SwapTransform* t : {&least, &ample}) {
            EXPECT_EQ(swap_product(*t, x, y, 0, full, t->work_bytes), want);
            EXPECT_EQ(swap_product(*t, x, {}, 0, want_sq.size(), t->work_bytes), want_sq);
        }
    }
}

TEST_F(HntSwap, WindowsAtRowSeamsEqualTheInMemoryWindows) {
    std::mt19937_64 rng(12);
    HntTables tables(1 << 20);
    HNT_SwapTransform t(1 << 20, 0, 262144, 4, &tables.tables);
    const HNTParams& p = t.sizes.params;
    const uint64_t words = p.capacity_bits / 32, b = p.input_words, n = p.n;
    const uint64_t row = b << (p.k - t.sizes.pass_levels);  // product words of one row of the last pass
    const Words32 x = random_words(rng, words / 2, false), y = random_words(rng, words / 2 - 7, false);
    const uint64_t full = x.size() + y.size();
    struct Window {
        uint64_t start, end;
        const char* what;
    };
    for (const Window& w : {Window{row + (n - b) / 2, full, "starts inside seam 1's overlap"},
                            Window{5, 2 * row, "ends on seam 2"}, Window{row, 3 * row + 1, "starts on seam 1"},
                            Window{0, full, "whole"}}) {
        EXPECT_EQ(swap_product(t, x, y, w.start, w.end, t.work_bytes), in_memory(t, &tables.tables, x, y, w.start, w.end))
            << w.what;
    }
}

TEST_F(HntSwap, ThirtyTwoBytesBelowAFrontEndsMinimumRaiseBeforeAnyIo) {
    Console::ScopedCapture quiet;
    HntTables tables(1 << 18);
    HNT_SwapTransform t(1 << 18, 0, 262144, 2, &tables.tables);
    RamSwapDescriptor d;
    auto A = stored(d, Words32(100, 1), L"a");
    auto T = d.create_file(t.operand_bytes, L"T");
    auto out = d.create_file(4 * 200, L"out");
    nb::test::AlignedBuffer buffer(t.work_bytes);
    struct Case {
        const char* what;
        uint64_t least;
        std::function<void(uint64_t)> run;
    };
    const Case cases[] = {
        {"forward", t.forward_min_bytes(),
         [&](uint64_t bytes) { t.forward_c32i(T.get(), 0, A.get(), 0, 100, buffer.p, bytes, nullptr); }},
        {"point-wise square", t.pointwise_min_bytes(),
         [&](uint64_t bytes) { t.pointwise_sqr(T.get(), 0, T.get(), 0, buffer.p, bytes, nullptr); }},
        {"point-wise product", t.pointwise_min_bytes(),
         [&](uint64_t bytes) { t.pointwise_mul(T.get(), 0, T.get(), 0, buffer.p, bytes, nullptr); }},
        {"inverse", t.inverse_min_bytes(),
         [&](uint64_t bytes) { t.inverse_c64i(T.get(), 0, out.get(), 0, 0, 100, buffer.p, bytes, nullptr); }},
    };
    for (const Case& c : cases) {
        d.requests = 0;
        try {
            c.run(c.least - 32);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const nm_exception& e) {
            EXPECT_EQ(e.code, int32_t(0x10000000)) << c.what;
        }
        EXPECT_EQ(d.requests, 0u) << c.what << " moved data first";
    }
}

TEST_F(HntSwap, SameParamsComparesTheShape) {
    HNT_SwapTransform a(1 << 18, 0, 0, 1, nullptr), b(1 << 18, uint64_t(1) << 30, 0, 4, nullptr);
    HNT_SwapTransform c(1 << 20, 0, 0, 1, nullptr);
    EXPECT_TRUE(a.same_params(b));
    EXPECT_FALSE(a.same_params(c));
}

}  // namespace
