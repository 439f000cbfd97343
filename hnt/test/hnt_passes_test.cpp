// Operand gather, output steps and seams, and the fused first and last passes: gathering while
// transforming equals gathering first; forward then inverse with no point-wise step returns the
// operand's own words; the edges of windows and seams.
#include <gtest/gtest.h>

#include <random>

#include "hnt/hnt_gather.h"
#include "hnt/hnt_levels.h"
#include "hnt/hnt_output.h"
#include "hnt/hnt_sizes.h"
#include "hnt/test/support/ring_ref.h"

namespace {

using hnt_test::Elem;

std::vector<uint32_t> random_words(std::mt19937_64& rng, uint64_t n) {
    std::vector<uint32_t> w(n);
    for (auto& x : w) x = uint32_t(rng());
    return w;
}

TEST(HntGather, ElementsOfAnOperand) {
    const uint64_t n = 8, b = 3, stride = 11, count = 6;
    const std::vector<uint32_t> src = {1, 2, 3, 4, 5, 6, 7};  // the last element holds one word
    std::vector<uint32_t> dst(stride * count, 0xcccccccc);
    hnt_gather_elements(dst.data(), n, stride, count, src.data(), src.size(), b);
    for (uint64_t i = 0; i < count; ++i) {
        for (uint64_t j = 0; j <= n; ++j) {
            const uint64_t w = i * b + j;
            const uint32_t want = j < b && w < src.size() ? src[w] : 0;
            EXPECT_EQ(dst[i * stride + j], want) << "element " << i << " word " << j;
        }
        // Gaps of elements that hold data are not written; from the first empty element on all is zero.
        for (uint64_t j = n + 1; j < stride; ++j) EXPECT_EQ(dst[i * stride + j], i < 3 ? 0xccccccccu : 0u);
    }
    // An empty operand zeroes everything, gaps included.
    std::vector<uint32_t> all(stride * count, 0xcccccccc);
    hnt_gather_elements(all.data(), n, stride, count, src.data(), 0, b);
    EXPECT_EQ(all, std::vector<uint32_t>(stride * count, 0));
    // Shorter than one element: element 0 holds it.
    const hnt_input_t in{src.data(), 2, b, 3, n};
    Elem e(n + 1, 7);
    hnt_gather_element(in, e.data(), 0);
    EXPECT_EQ(e, (Elem{1, 2, 0, 0, 0, 0, 0, 0, 0}));
    hnt_gather_element(in, e.data(), 1);
    EXPECT_EQ(e, Elem(n + 1, 0));
}

TEST(HntGather, SeamsJoinOnlyInsideTheWindow) {
    // Four blocks of two elements (k = 3, a = 2); d = 3 words per element, n = 8: carried parts of 5 words.
    const uint64_t n = 8, d = 3, e = 9;
    std::vector<uint32_t> elems(8 * e, 0);
    for (uint64_t j = 0; j < 8; ++j)
        for (uint64_t i = 0; i < n - d; ++i) elems[j * e + i] = uint32_t(100 * j + i + 1);
    struct Case {
        uint64_t S, E;
        uint32_t a;
    } cases[] = {{0, 24, 2}, {0, 24, 0}, {7, 20, 2}, {0, 5, 2}, {13, 24, 2}};
    for (const Case& c : cases) {
        std::vector<uint32_t> out(c.E - c.S + 1, 0xffffffff);
        out.back() = 0x5a5a5a5a;
        const hnt_output_t o{out.data(), c.E, c.S, d, 3, n, e};
        hnt_join_seams(o, elems.data(), c.a);
        // Expected: ones everywhere plus each seam's words that lie in the window, with carries.
        std::vector<uint64_t> want(c.E - c.S, 0xffffffff);
        if (c.a != 0) {
            for (uint64_t j = 1; j < 4; ++j) {
                const uint64_t pos = j * 2 * d;
                for (uint64_t i = 0; i < n - d; ++i)
                    if (pos + i >= c.S && pos + i < c.E) want[pos + i - c.S] += elems[(2 * j - 1) * e + i];
            }
        }
        uint64_t carry = 0;
        for (uint64_t i = 0; i < want.size(); ++i) {
            const uint64_t v = want[i] + carry;
            EXPECT_EQ(out[i], uint32_t(v)) << "window [" << c.S << ", " << c.E << ") a " << c.a << " word " << i;
            carry = v >> 32;
        }
        EXPECT_EQ(out.back(), 0x5a5a5a5au) << "nothing beyond the window end";
    }
}

TEST(HntPasses, GatheringWhileTransformingIsGatheringFirst) {
    std::mt19937_64 rng(21);
    for (auto [n, k] : {std::pair<uint64_t, uint32_t>{4, 3}, {12, 5}, {16, 4}, {8, 9}, {20, 7}, {24, 10}}) {
        const uint64_t b = n / 2 - 1, count = uint64_t(1) << k, s = n + 1;
        const std::vector<uint32_t> op = random_words(rng, b * count - rng() % b - 1);
        const hnt_input_t in{op.data(), op.size(), b, k, n};
        std::vector<uint32_t> fused(s * count, 0x77777777), plain(s * count);
        std::vector<uint32_t> scratch(2 * n + 2);
        hnt_forward_gathered(in, fused.data(), n, s, k, scratch.data());
        hnt_gather_elements(plain.data(), n, s, count, op.data(), op.size(), b);
        hnt_dif(plain.data(), n, s, k, scratch.data());
        EXPECT_EQ(fused, plain) << "n " << n << " k " << k;
    }
}

TEST(HntPasses, ForwardThenInverseReturnsTheOperand) {
    std::mt19937_64 rng(22);
    for (auto [n, k] : {std::pair<uint64_t, uint32_t>{4, 1}, {4, 2}, {8, 3}, {16, 4}, {12, 4}, {12, 6}, {8, 9}, {20, 8},
                        {64, 11}}) {
        const uint64_t b = n / 2 - 1, count = uint64_t(1) << k, s = n + 1;
        const std::vector<uint32_t> op = random_words(rng, b * count - rng() % b);
        const hnt_input_t in{op.data(), op.size(), b, k, n};
        std::vector<uint32_t> T(s * count), scratch(2 * n + 2);
        for (uint64_t start : {uint64_t(0), uint64_t(op.size() / 3)}) {
            hnt_forward_gathered(in, T.data(), n, s, k, scratch.data());
            std::vector<uint32_t> out(op.size() - start + 1, 0x42424242);
            const hnt_output_t o{out.data(), op.size(), start, b, k, n, s};
            EXPECT_EQ(hnt_inverse_output(o, T.data(), n, s, k, scratch.data()), 0u);
            // No coefficient overlaps another here, so even a window that starts inside is exact.
            EXPECT_TRUE(std::equal(op.begin() + start, op.end(), out.begin())) << "n " << n << " k " << k << " from " << start;
            EXPECT_EQ(out.back(), 0x42424242u);
        }
    }
}

TEST(HntPasses, OutputStepEdges) {
    // n = 8, k = 1, d = 3: coefficient c at word i·3; the element holds c·2^k (the unscaled inverse).
    const uint64_t n = 8, d = 3;
    const hnt_test::Ring r{n};
    auto element = [&](std::vector<uint32_t> c) {
        c.resize(n, 0);
        c.push_back(0);
        return r.mul(c, r.pow2(1));
    };
    Elem u(n + 1);
    {  // An empty window writes nothing.
        std::vector<uint32_t> out(2, 0x11111111);
        const hnt_output_t o{out.data(), 3, 3, d, 1, n, n + 1};
        Elem x = element({1, 2, 3});
        EXPECT_EQ(hnt_out_element(o, x.data(), 1, 0, u.data()), 0u);
        EXPECT_EQ(out[0], 0x11111111u);
    }
    {  // A window ending inside the element's words: written up to the end only, its carry dropped.
        std::vector<uint32_t> out(3, 0x11111111);
        const hnt_output_t o{out.data(), 2, 0, d, 1, n, n + 1};
        Elem x = element({0xffffffff, 0xffffffff, 7});
        EXPECT_EQ(hnt_out_element(o, x.data(), 0, 0, u.data()), 0u);
        EXPECT_EQ(out[0], 0xffffffffu);
        EXPECT_EQ(out[1], 0xffffffffu);
        EXPECT_EQ(out[2], 0x11111111u);
    }
    {  // A coefficient of 2^(32(n-1)) or more does not fit: nothing written.
        std::vector<uint32_t> out(8, 0x11111111);
        const hnt_output_t o{out.data(), 8, 0, d, 1, n, n + 1};
        std::vector<uint32_t> c(n, 0);
        c[n - 1] = 1;
        Elem x = element(c);
        EXPECT_EQ(hnt_out_element(o, x.data(), 0, 0, u.data()), 1u);
        EXPECT_EQ(out[0], 0x11111111u);
        Elem minus1 = r.neg(r.pow2(0));  // 2^R itself, in the overflow word
        EXPECT_EQ(hnt_out_element(o, minus1.data(), 0, 0, u.data()), 1u);
    }
}

}  // namespace
