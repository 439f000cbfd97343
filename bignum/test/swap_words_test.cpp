// Carry ripple, fill and negation of 32-bit words in swap files, against the same arithmetic done on a
// plain vector; small buffers so the chunks and their doubling are crossed.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bignum/swap_words.h"
#include "storage/test/support/ram_swap.h"

namespace {

std::unique_ptr<SwapFile> file_of(RamSwapDescriptor& d, const std::vector<uint32_t>& w) {
    auto f = d.create_file(4 * w.size(), L"w");
    f->write(0, 4 * w.size(), w.data());
    return f;
}

std::vector<uint32_t> words_of(SwapFile* f, uint64_t n) {
    std::vector<uint32_t> w(n);
    f->read(0, 4 * n, w.data());
    return w;
}

// x + carry at word `at` over [at, at + count): the carry leaving the top.
int32_t ripple(std::vector<uint32_t>& x, uint64_t at, uint64_t count, int32_t carry) {
    int64_t c = carry;
    for (uint64_t i = at; i < at + count; i++) {
        c += x[i];
        x[i] = uint32_t(c);
        c >>= 32;
    }
    return int32_t(c);
}

TEST(SwapWords, CarriesRippleThroughRunsOfOnesAndZeros) {
    struct Case {
        uint32_t fill;
        uint64_t run, at, count;
        int32_t carry;
    };
    // A run of all-ones (or zeros for a borrow) longer than several doubling chunks, stopping inside or
    // leaving the top.
    const Case cases[] = {{0xffffffffu, 700, 3, 800, 1}, {0xffffffffu, 900, 0, 900, 1},    {0, 500, 10, 600, -1},
                          {0, 1000, 0, 1000, -1},        {0x12345678u, 50, 7, 100, 5},     {0xffffffffu, 300, 0, 0, 1},
                          {0xffffffffu, 300, 100, 150, -7}};
    for (const Case& c : cases) {
        std::vector<uint32_t> x(1024, 0x5a5a5a5au);
        std::fill(x.begin() + c.at, x.begin() + std::min<uint64_t>(c.at + c.run, x.size()), c.fill);
        RamSwapDescriptor d;
        auto f = file_of(d, x);
        std::vector<uint32_t> buffer(256);
        const int32_t got = nmd_propagate_carry_u32(f.get(), 4 * c.at, c.count, buffer.data(), buffer.size(), c.carry);
        const int32_t want = ripple(x, c.at, c.count, c.carry);
        EXPECT_EQ(got, want) << c.run << " at " << c.at;
        EXPECT_EQ(words_of(f.get(), x.size()), x) << c.run << " at " << c.at;
    }
}

TEST(SwapWords, ACarryThatStopsEarlyTouchesOnlyTheFirstChunk) {
    std::vector<uint32_t> x(100000, 7);
    RamSwapDescriptor d;
    auto f = file_of(d, x);
    d.requests = 0;
    std::vector<uint32_t> buffer(4096);
    EXPECT_EQ(nmd_propagate_carry_u32(f.get(), 0, x.size(), buffer.data(), buffer.size(), 3), 0);
    EXPECT_EQ(d.requests, 2u);
    x[0] = 10;
    EXPECT_EQ(words_of(f.get(), x.size()), x);
}

TEST(SwapWords, FillSetsExactlyTheRange) {
    std::vector<uint32_t> x(3000, 1);
    RamSwapDescriptor d;
    auto f = file_of(d, x);
    std::vector<uint32_t> buffer(100);
    nmd_fill_u32(f.get(), 4 * 17, 2500, 0xabcdef01u, buffer.data(), buffer.size());
    std::fill(x.begin() + 17, x.begin() + 2517, 0xabcdef01u);
    EXPECT_EQ(words_of(f.get(), x.size()), x);
}

TEST(SwapWords, NegationModuloTwoToTheNPlusOne) {
    // -x mod 2^(32m) + 1: (2^(32m) + 1 - x) for x != 0; x = 1 gives 2^(32m) itself (zero words, flag 1).
    std::mt19937_64 rng(3);
    const uint64_t m = 700;
    struct Case {
        std::vector<uint32_t> x;
        const char* what;
    };
    std::vector<uint32_t> random(650);
    for (auto& w : random) w = uint32_t(rng());
    const Case cases[] = {{{}, "zero"}, {{1}, "one"}, {{2}, "two"}, {random, "random, shorter than m"}};
    for (const Case& c : cases) {
        RamSwapDescriptor d;
        auto in = file_of(d, c.x.empty() ? std::vector<uint32_t>{0} : c.x);
        auto out = d.create_file(4 * m, L"neg");
        std::vector<uint32_t> buffer(64);
        const uint32_t flag = nmd_store_negated_u32(out.get(), 0, m, in.get(), 0, c.x.size(), buffer.data(), 64);
        // Reference: R + 1 - x as m + 1 words.
        std::vector<uint32_t> want(m + 1, 0);
        want[0] = 1;
        want[m] = 1;
        int64_t b = 0;
        for (uint64_t i = 0; i <= m; i++) {
            b += int64_t(want[i]) - (i < c.x.size() ? c.x[i] : 0);
            want[i] = uint32_t(b);
            b >>= 32;
        }
        if (c.x.empty()) want.assign(m + 1, 0);  // -0 = 0
        EXPECT_EQ(flag, want[m]) << c.what;
        want.resize(m);
        EXPECT_EQ(words_of(out.get(), m), want) << c.what;
    }
}

}  // namespace
