// Ring products of the VST engine (modulo 2^N - 1 and 2^N + 1) and the full product that CRT_mulp forms
// from them, against schoolbook products reduced by plain word arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

#include "support/vst_fixture.h"

using namespace vst_test;

namespace {

using Words = std::vector<uint32_t>;

// 2^N - 2: minus one modulo 2^N - 1, so its square is 1 there, and the cyclic sum of the square's
// convolution leaves all ones below a carry: the wrapped carry must run out of the top a second time.
Words minus_one_cyclic(uint64_t m) {
    Words w(m, 0xffffffffu);
    w[0] = 0xfffffffeu;
    return w;
}

struct Ring {
    int64_t k, odd, L;
    uint64_t threads;
};
std::ostream& operator<<(std::ostream& o, const Ring& r) {
    return o << r.k << "/" << r.odd << "/" << r.L << " on " << r.threads << " threads";
}

class VstRing : public ::testing::TestWithParam<Ring> {
protected:
    void SetUp() override {
        const Ring r = GetParam();
        t = std::make_unique<VST_Transform>(row(r.k, r.odd, r.L), r.threads, &tables_for(int(r.k), int(r.odd)));
        m = t->capacity_bits / 32;
        scratch = std::make_unique<Buffer>(2 * t->operand_bytes + t->scratch_bytes);
    }
    void* T1() { return scratch->data(); }
    void* T2() { return static_cast<char*>(scratch->data()) + t->operand_bytes; }
    void* work() { return static_cast<char*>(scratch->data()) + 2 * t->operand_bytes; }

    Words cyclic(const Words& a, const Words& b) {
        Words out(m, 0x5a5a5a5a);
        t->forward_cyclic(T1(), a.data(), a.size(), work());
        t->forward_cyclic(T2(), b.data(), b.size(), work());
        t->inverse_fmul_cyclic(T1(), T2(), out.data(), work());
        return out;
    }
    Words cyclic_square(const Words& a) {
        Words out(m, 0x5a5a5a5a);
        t->forward_cyclic(T1(), a.data(), a.size(), work());
        t->inverse_fsqr_cyclic(T1(), out.data(), work());
        return out;
    }
    Words negacyclic(const Words& a, const Words& b, uint32_t& wrap) {
        Words out(m, 0x5a5a5a5a);
        t->forward_negacyclic(T1(), a.data(), a.size(), work());
        t->forward_negacyclic(T2(), b.data(), b.size(), work());
        wrap = t->inverse_fmul_negacyclic(T1(), T2(), out.data(), work());
        return out;
    }

    std::unique_ptr<VST_Transform> t;
    std::unique_ptr<Buffer> scratch;
    uint64_t m = 0;
};

TEST_P(VstRing, RandomCyclicAndNegacyclicProducts) {
    std::mt19937_64 rng(uint64_t(GetParam().k * 10 + GetParam().odd));
    const Words a = random_words(rng, m), b = random_words(rng, m - 7);
    const Words full = schoolbook(a, b);
    EXPECT_EQ(cyclic(a, b), reduce_cyclic(full, m));
    uint32_t wrap = 9, top = 0;
    const Words want = reduce_negacyclic(full, m, top);
    EXPECT_EQ(negacyclic(a, b, wrap), want);
    EXPECT_EQ(wrap, top);
}

TEST_P(VstRing, CyclicWrapCarryLeavingTheTopIsAddedBackAtWordZero) {
    // (2^N - 2)^2 = 1 modulo 2^N - 1; the first wrap turns all-ones words into zeros with a carry out.
    const Words a = minus_one_cyclic(m);
    Words one(m, 0);
    one[0] = 1;
    EXPECT_EQ(cyclic_square(a), one);
    EXPECT_EQ(cyclic(a, a), one);
    // The same residue reached from the other side: (2^N - 2)·1 has no carry and stays 2^N - 2.
    EXPECT_EQ(cyclic(a, one), a);
}

TEST_P(VstRing, NegacyclicValueTwoToTheNIsReportedByTheWrapFlag) {
    // 2^(N/2)·2^(N/2) = 2^N = −1 modulo 2^N + 1: zero words and the flag.
    Words half(m / 2 + 1, 0);
    half[m / 2] = 1;
    uint32_t wrap = 0;
    EXPECT_EQ(negacyclic(half, half, wrap), Words(m, 0));
    EXPECT_EQ(wrap, 1u);
    // 2^(N/2)·(2^(N/2) + 1) = 2^N + 2^(N/2) = 2^(N/2) − 1: a borrow through the low half, no flag.
    Words half1 = half;
    half1[0] = 1;
    Words want(m, 0);
    for (uint64_t i = 0; i < m / 2; i++) want[i] = 0xffffffffu;
    EXPECT_EQ(negacyclic(half, half1, wrap), want);
    EXPECT_EQ(wrap, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, VstRing,
                         ::testing::Values(Ring{4, 1, 10, 1}, Ring{5, 3, 9, 2}, Ring{6, 1, 11, 3}, Ring{7, 5, 9, 4},
                                           Ring{8, 7, 9, 2}, Ring{9, 3, 10, 8}));

// ---- CRT_mulp ----

struct CrtFixture : ::testing::Test {
    std::unique_ptr<VST_Transform> t;
    std::unique_ptr<Buffer> scratch;
    uint64_t m = 0;
    void make(int64_t k, int64_t odd, int64_t L, uint64_t threads) {
        t = std::make_unique<VST_Transform>(row(k, odd, L), threads, &tables_for(int(k), int(odd)));
        m = t->capacity_bits / 32;
        scratch = std::make_unique<Buffer>(t->operand_bytes * 5 / 2 + t->scratch_bytes);
    }
    Words window(const Words& a, const Words& b, uint64_t start, uint64_t end) {
        Words out(end - start + 2, 0x77777777);  // two guard words above the window
        t->CRT_mulp(out.data(), start, end, a.data(), a.size(), b.data(), b.size(), scratch->data());
        EXPECT_EQ(out[end - start], 0x77777777u) << "written above the window";
        EXPECT_EQ(out[end - start + 1], 0x77777777u) << "written above the window";
        out.resize(end - start);
        return out;
    }
};

TEST_F(CrtFixture, EndAroundCarryWhenTheProductFillsBothHalves) {
    make(4, 1, 10, 2);
    // (2^N − 2)^2 fills 2m words; its cyclic half is the case whose wrap carry runs out twice.
    const Words a = minus_one_cyclic(m);
    const Words full = schoolbook(a, a);
    EXPECT_EQ(window(a, a, 0, 2 * m), full);
    Words all_ones(m, 0xffffffffu);
    EXPECT_EQ(window(all_ones, all_ones, 0, 2 * m), schoolbook(all_ones, all_ones));
    // A window from word 0 gets the same low words as the whole product.
    const Words low = window(a, a, 0, m + 5);
    EXPECT_TRUE(std::equal(low.begin(), low.end(), full.begin()));
}

TEST_F(CrtFixture, WindowsGetExactlyTheirWordsOfTheProduct) {
    make(6, 3, 9, 4);
    std::mt19937_64 rng(17);
    const Words a = random_words(rng, m - 3), b = random_words(rng, m + 3);
    const Words full = schoolbook(a, b);
    const uint64_t n = full.size();
    for (auto [s, e] : {std::pair{uint64_t(0), n}, std::pair{uint64_t(0), m}, std::pair{uint64_t(1), m + 1},
                        std::pair{m - 2, m + 2}, std::pair{m, n}, std::pair{m + 9, n - 4}, std::pair{n - 1, n},
                        std::pair{uint64_t(5), uint64_t(5)}}) {
        const Words w = window(a, b, s, e);
        EXPECT_TRUE(std::equal(w.begin(), w.end(), full.begin() + s)) << "window [" << s << ", " << e << ")";
    }
}

TEST_F(CrtFixture, ZeroOperandAndSixtyFourBitWords) {
    make(5, 1, 10, 1);
    std::mt19937_64 rng(23);
    const Words zero(m / 2, 0), b = random_words(rng, m);
    EXPECT_EQ(window(zero, b, 0, zero.size() + b.size()), Words(zero.size() + b.size(), 0));
    // The 64-bit form on the same bytes gives the same bytes.
    const Words a = random_words(rng, m - 2);  // even counts: whole 64-bit words
    std::vector<uint64_t> a64(a.size() / 2), b64(b.size() / 2), out64((a.size() + b.size()) / 2);
    std::memcpy(a64.data(), a.data(), a.size() * 4);
    std::memcpy(b64.data(), b.data(), b.size() * 4);
    t->CRT_mulp(out64.data(), 0, out64.size(), a64.data(), a64.size(), b64.data(), b64.size(), scratch->data());
    Words out32(out64.size() * 2);
    std::memcpy(out32.data(), out64.data(), out32.size() * 4);
    EXPECT_EQ(out32, schoolbook(a, b));
}

}  // namespace
