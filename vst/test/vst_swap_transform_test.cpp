// The out-of-core VST transform: its level split and sizes, the front ends' work-buffer checks, whole
// products and ring products through its passes on the RAM swap space against independent products, and
// the swap point writer's carry handling against plain multi-word arithmetic.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "runtime/console.h"
#include "runtime/test_support/test_build.h"
#include "support/swap_fixture.h"
#include "vst/vst_swap_transform.h"
#include "vst/vst_swap_writer.h"

using namespace vst_swap_test;
using vst_test::fft_product;
using vst_test::random_words;
using vst_test::row;
using Words = std::vector<uint32_t>;

namespace {

LowLevelTables& low() {
    static LowLevelTables t;
    return t;
}

TEST(VstSwapSizing, LevelSplitOfTheLengthRows) {
    nb::test::use_fastest_build();
    EXPECT_THROW(VST_SwapTransform(row(4, 1, 9), 1 << 30, 0, 1, nullptr), nmp::InvalidTransformParametersException);
    const VST_SwapTransform smallest(row(4, 1, 10), 1 << 30, 0, 1, nullptr);
    EXPECT_EQ(smallest.block_levels, 4u);
    EXPECT_EQ(smallest.memory_levels, 2u);
    EXPECT_EQ(smallest.split_levels, 2u);
    EXPECT_EQ(smallest.pass_levels, 2u);
    // A huge minimum transfer leaves 2 when the memory levels are below 4.
    EXPECT_EQ(VST_SwapTransform(row(4, 1, 10), 1 << 30, uint64_t(1) << 40, 1, nullptr).split_levels, 2u);

    // 2^14 blocks: plenty of memory keeps m = 12; none at all brings it down to the set's level count.
    const VST_SwapTransform roomy(row(4, 1, 20), uint64_t(1) << 40, 0, 1, nullptr);
    EXPECT_EQ(roomy.memory_levels, 12u);
    EXPECT_EQ(roomy.split_levels, 6u);
    EXPECT_EQ(roomy.passes, 1u);
    EXPECT_EQ(roomy.pass_levels, 2u);
    const VST_SwapTransform tight(row(4, 1, 20), 0, 0, 1, nullptr);
    EXPECT_EQ(tight.memory_levels, tight.set->levels);
    // A minimum transfer no run of blocks reaches drives the split down to 3.
    EXPECT_EQ(VST_SwapTransform(row(4, 1, 20), uint64_t(1) << 40, uint64_t(1) << 40, 1, nullptr).split_levels, 3u);
    EXPECT_GE(tight.passes, 2u);
    // The split is m/2 beyond the set's level budget too (the first and last passes then cut their columns):
    // 2^18 blocks with ample memory, m = 16.
    const VST_SwapTransform wide(row(4, 1, 24), uint64_t(1) << 40, 0, 1, nullptr);
    EXPECT_EQ(wide.memory_levels, 16u);
    EXPECT_EQ(wide.split_levels, 8u);
    EXPECT_GT(wide.split_levels, wide.set->level_budget);
    // 2^24 blocks with m = 16: the 8 levels left to the disk go in one pass (the budget of 7 as a cap gave
    // two of 4).
    VST_SwapTransform deep(row(4, 1, 30), 0, 0, 1, nullptr);
    deep.memory_levels = 16;
    deep.choose_levels(0);
    EXPECT_EQ(deep.split_levels, 8u);
    EXPECT_EQ(deep.passes, 1u);
    EXPECT_EQ(deep.pass_levels, 8u);
    EXPECT_GT(deep.pass_levels, deep.set->level_budget);

    // One thread: no thread levels, one carry slot of k/2 + 1 words per row of the last pass.
    EXPECT_EQ(tight.thread_levels, 0u);
    EXPECT_EQ(tight.carry_bytes, (8u * (4 / 2 + 1)) << tight.pass_levels);
    const VST_SwapTransform four(row(4, 1, 20), 0, 0, 4, nullptr);
    EXPECT_EQ(four.thread_levels, 2u);
    EXPECT_EQ(four.carry_bytes, (8u * 3) << (four.pass_levels + 2));
    EXPECT_GT(four.work_bytes, tight.work_bytes);
}

TEST(VstSwapSizing, SameParamsComparesTheRow) {
    const VST_SwapTransform a(row(6, 1, 14), 0, 0, 1, nullptr), b(row(6, 1, 14), 1 << 30, 0, 4, nullptr);
    const VST_SwapTransform c(row(6, 1, 15), 0, 0, 1, nullptr), d(row(6, 3, 14), 0, 0, 1, nullptr);
    EXPECT_TRUE(a.same_params(b));
    EXPECT_FALSE(a.same_params(c));
    EXPECT_FALSE(a.same_params(d));
}

TEST(VstSwapSizing, RedundancyCheckFailsFromTheLimitOn) {
    Console::ScopedCapture quiet;
    const VST_SwapTransform t(row(5, 3, 12), 0, 0, 1, nullptr);
    const uint64_t limit = uint64_t(1) << (t.set->log2_odd + 12);
    EXPECT_NO_THROW(t.check_redundancy(limit - 1));
    try {
        t.check_redundancy(limit);
        ADD_FAILURE() << "no exception";
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_NE(quiet.out.text.find("VST Redundancy Check Failed:"), std::string::npos);
}

TEST(VstSwapSizing, MemoryQueriesCoverTheRowThatServesTheLength) {
    for (uint64_t bits : {uint64_t(1) << 22, uint64_t(1) << 26}) {
        uint64_t first = 0, second = 0, cfirst = 0, csecond = 0;
        vst_swap_transform_memory(first, second, bits, 262144, 4);
        vst_swap_crt_memory(cfirst, csecond, bits, 262144, 4);
        vst_length_t len;
        vst_find_length(len, bits);
        const VST_SwapTransform t(len, 0, 262144, 4, nullptr);
        EXPECT_GE(first, 2 * t.operand_bytes);
        EXPECT_GE(second, t.work_bytes);
        const VST_SwapTransform h(vst_half_length(len), 0, 262144, 4, nullptr);
        EXPECT_GE(cfirst, uint64_t(h.bits / 8 + 2 * h.operand_bytes));
        EXPECT_GE(csecond, h.work_bytes);
        // The half-length transforms need less than the full ones.
        EXPECT_LT(cfirst, first);
    }
}

// ---- Whole products through the passes ----

struct Shape {
    int64_t k, odd, L;
    uint64_t threads;
};
std::ostream& operator<<(std::ostream& o, const Shape& s) {
    return o << s.k << "/" << s.odd << "/" << s.L << " on " << s.threads << " threads";
}

class VstSwapPasses : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override { nb::test::use_fastest_build(); }
    VST_SwapTransform make(uint64_t limit) const {
        const Shape s = GetParam();
        return VST_SwapTransform(row(s.k, s.odd, s.L), limit, 0, s.threads, &low().tables);
    }
};

// The ring and window forms share the passes; a few rows suffice for them.
class VstSwapFewPasses : public VstSwapPasses {};

TEST_P(VstSwapPasses, ProductsEqualTheFftProductWithTheLeastAndAmpleBuffers) {
    VST_SwapTransform least = make(0), ample = make(uint64_t(1) << 32);
    // The least buffer takes middle passes at these lengths; the ample one none.
    EXPECT_GE(least.passes, 2u) << "shape does not reach the middle passes";
    const uint64_t cap = least.bits / 32;
    std::mt19937_64 rng(uint64_t(GetParam().k * 10 + GetParam().odd));
    const Words a = random_words(rng, cap / 2 - 7), b = random_words(rng, cap / 2 + 5);
    const Words want = fft_product(a, b), want_sq = fft_product(a, a);
    for (VST_SwapTransform* t : {&least, &ample}) {
        EXPECT_EQ(through_passes(*t, a, b, Form::kWindow, 0, want.size(), t->work_bytes).words, want);
        EXPECT_EQ(through_passes(*t, a, {}, Form::kWindow, 0, want_sq.size(), t->work_bytes).words, want_sq);
    }
}

TEST_P(VstSwapFewPasses, RingProductsEqualTheReducedProducts) {
    VST_SwapTransform t = make(0);
    const uint64_t m = t.bits / 32;
    std::mt19937_64 rng(uint64_t(GetParam().L));
    const Words a = random_words(rng, m), b = random_words(rng, m - 3);
    const Words full = fft_product(a, b);
    EXPECT_EQ(through_passes(t, a, b, Form::kCyclic, 0, m, t.work_bytes).words, vst_test::reduce_cyclic(full, m));
    uint32_t top = 0;
    const Words neg = vst_test::reduce_negacyclic(full, m, top);
    const PassRun r = through_passes(t, a, b, Form::kNegacyclic, 0, m, t.work_bytes);
    EXPECT_EQ(r.words, neg);
    EXPECT_EQ(r.wrap, top);
}

TEST_P(VstSwapFewPasses, WindowsHoldTheirWordsLessUnitsAtTheLowest) {
    VST_SwapTransform t = make(0);
    const uint64_t cap = t.bits / 32;
    std::mt19937_64 rng(7);
    const Words a = random_words(rng, cap / 2), b = random_words(rng, cap / 2 - 1);
    const Words full = fft_product(a, b);
    const uint64_t n = full.size();
    for (auto [s, e] : {std::pair{n - 20, n}, std::pair{n / 3, n / 2 + 1}, std::pair{uint64_t(0), n / 4}}) {
        const Words w = through_passes(t, a, b, Form::kWindow, s, e, t.work_bytes).words;
        __int128 diff = 0, scale = 1;
        bool far = false;
        for (uint64_t i = s; i < e; i++) {
            const int64_t d = int64_t(w[i - s]) - int64_t(full[i]);
            if (i - s < 3) diff += d * scale, scale <<= 32;
            else if (d != 0) far = true;
        }
        EXPECT_FALSE(far) << "[" << s << ", " << e << ")";
        EXPECT_LE(diff < 0 ? -diff : diff, 2) << "[" << s << ", " << e << ")";
        if (s == 0) {
            EXPECT_EQ(diff, 0);
        }
    }
}

// Rows of 2^10 to 2^12 blocks: with the few levels of these tables the least buffer needs middle passes.
INSTANTIATE_TEST_SUITE_P(Rows, VstSwapPasses,
                         ::testing::Values(Shape{4, 1, 16, 1}, Shape{5, 3, 15, 3}, Shape{8, 1, 16, 4},
                                           Shape{6, 5, 15, 2}, Shape{9, 1, 17, 8}, Shape{7, 7, 15, 2}));
INSTANTIATE_TEST_SUITE_P(Rows, VstSwapFewPasses,
                         ::testing::Values(Shape{4, 1, 16, 1}, Shape{5, 3, 15, 3}, Shape{8, 1, 16, 4}));

TEST(VstSwapRing, NegacyclicResidueTwoToTheBitsIsTheWrapValue) {
    nb::test::use_fastest_build();
    Console::ScopedCapture quiet;
    VST_SwapTransform t(row(6, 1, 14), 0, 0, 2, &low().tables);
    const uint64_t m = t.bits / 32;
    // (2^N - 1)(2^(N-1) + 1) = -2 · 1/2 = -1 = 2^N modulo 2^N + 1.
    Words a(m, 0xffffffffu), b(m, 0);
    b[0] = 1;
    b[m - 1] = 0x80000000u;
    const PassRun r = through_passes(t, a, b, Form::kNegacyclic, 0, m, t.work_bytes);
    EXPECT_EQ(r.wrap, 1u);
    EXPECT_EQ(r.words, Words(m, 0));
}

TEST(VstSwapRing, CyclicWrapCarryLeavingTheTopComesBackAtWordZero) {
    nb::test::use_fastest_build();
    VST_SwapTransform t(row(5, 3, 15), 0, 0, 4, &low().tables);
    const uint64_t m = t.bits / 32;
    // (2^N - 2)^2 = 1 modulo 2^N - 1: the wrapped carry turns all-ones words into zeros and leaves again.
    Words a(m, 0xffffffffu);
    a[0] = 0xfffffffeu;
    Words one(m, 0);
    one[0] = 1;
    EXPECT_EQ(through_passes(t, a, {}, Form::kCyclic, 0, m, t.work_bytes).words, one);
    EXPECT_EQ(through_passes(t, a, a, Form::kCyclic, 0, m, t.work_bytes).words, one);
}

TEST(VstSwapRing, ForwardAndForwardCyclicWriteTheSameTransform) {
    nb::test::use_fastest_build();
    VST_SwapTransform t(row(5, 1, 15), 0, 0, 3, &low().tables);
    std::mt19937_64 rng(2);
    const Words a = random_words(rng, t.bits / 64);
    RamSwapDescriptor d;
    Buffer buffer(t.work_bytes);
    auto A = store_words(d, a, L"a");
    auto T1 = d.create_file(t.operand_bytes, L"T1");
    auto T2 = d.create_file(t.operand_bytes, L"T2");
    t.forward_c32i(T1.get(), 0, A.get(), 0, a.size(), buffer.data(), t.work_bytes, nullptr);
    t.forward_cyclic_c32i(T2.get(), 0, A.get(), 0, a.size(), buffer.data(), t.work_bytes, nullptr);
    EXPECT_EQ(*d.store.at(L"T1"), *d.store.at(L"T2"));
}

TEST(VstSwapFrontEnds, ThirtyTwoBytesBelowTheMinimumRaiseBeforeAnyIo) {
    nb::test::use_fastest_build();
    Console::ScopedCapture quiet;
    VST_SwapTransform t(row(8, 1, 16), 0, 0, 2, &low().tables);
    CountingSwap d;
    auto A = store_words(d, Words(100, 1), L"a");
    auto T = d.create_file(t.operand_bytes, L"T");
    auto out = d.create_file(4 * (t.bits / 32), L"out");
    Buffer buffer(t.work_bytes);
    void* b = buffer.data();
    const uint64_t n = t.bits / 32;
    struct Case {
        const char* what;
        uint64_t least;
        std::function<void(uint64_t)> run;
    };
    const Case cases[] = {
        {"forward", t.forward_min_bytes(),
         [&](uint64_t bytes) { t.forward_c32i(T.get(), 0, A.get(), 0, 100, b, bytes, nullptr); }},
        {"negacyclic forward", t.forward_min_bytes(),
         [&](uint64_t bytes) { t.forward_negacyclic_c64i(T.get(), 0, A.get(), 0, 50, b, bytes, nullptr); }},
        {"point-wise square", t.pointwise_min_bytes(),
         [&](uint64_t bytes) { t.pointwise_sqr(T.get(), 0, T.get(), 0, b, bytes, nullptr); }},
        {"point-wise product", t.pointwise_min_bytes(),
         [&](uint64_t bytes) { t.pointwise_mul(T.get(), 0, T.get(), 0, b, bytes, nullptr); }},
        {"inverse", t.inverse_min_bytes(),
         [&](uint64_t bytes) { t.inverse_c32i(T.get(), 0, out.get(), 0, 0, n, b, bytes, nullptr); }},
        {"cyclic inverse", t.inverse_min_bytes(),
         [&](uint64_t bytes) { t.inverse_cyclic_c64i(T.get(), 0, out.get(), 0, b, bytes, nullptr); }},
    };
    for (const Case& c : cases) {
        d.seen = 0;
        try {
            c.run(c.least - 32);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const nm_exception& e) {
            EXPECT_EQ(e.code, int32_t(0x10000000)) << c.what;
        }
        EXPECT_EQ(d.seen, 0) << c.what << " moved data first";
    }
}

// ---- The swap point writer's carries, against adding each carry word by word into a plain vector ----

struct WriterFixture : ::testing::Test {
    const VST_PrimeSet* set = nullptr;
    alignas(VST_SwapPointWriter) unsigned char storage[sizeof(VST_SwapPointWriter)];
    VST_SwapPointWriter* w = nullptr;
    std::vector<int64_t> slots;
    RamSwapDescriptor d;
    Buffer buffer{1 << 12};

    // Prime count 4 (carries of 3 words), 2^shift slots.
    void make(uint64_t shift) {
        set = &low().tables.vst_sets[vst_primeset_slot(4, 1)];
        w = vst_make_swap_writer(set, storage, shift, 10);
        slots.assign(3u << shift, 0);
        w->bind_carries(shift, slots.data());
    }
    // words[pos ...] += sum of carry[m] · 2^(48m) (signed), only words in [s, e) changed; returns what
    // leaves e.
    static int64_t add_reference(Words& x, uint64_t s, uint64_t e, uint64_t pos, const int64_t* carry) {
        int64_t out = 0;
        for (uint64_t m = 0; m < 3; m++) {
            __int128 c = static_cast<__int128>(carry[m]) << ((48 * m) % 32);
            for (uint64_t i = pos + 48 * m / 32; c != 0; i++) {
                if (i >= e) {
                    out += int64_t(c);
                    break;
                }
                c += (i >= s ? x[i - s] : 0);
                if (i >= s) x[i - s] = uint32_t(c);
                c >>= 32;
            }
        }
        return out;
    }
};

TEST_F(WriterFixture, MergeOfNoThreadLevelsLeavesTheSlots) {
    make(3);
    for (uint64_t i = 0; i < slots.size(); i++) slots[i] = int64_t(i * 977 + 5);
    const std::vector<int64_t> before = slots;
    w->merge_groups(0);
    EXPECT_EQ(slots, before);
}

TEST_F(WriterFixture, GroupCarriesAreAddedAtTheNextGroupAndRippleToTheWindowEnd) {
    make(2);  // 4 groups of 2^h blocks
    const uint64_t wpb = w->point.slots.words_per_block, h = 1, gw = wpb << h, len = 4 * gw;
    Words x(len, 0xffffffffu);  // every carry ripples
    std::mt19937_64 rng(9);
    for (uint64_t i = 0; i < len; i += 3) x[i] = uint32_t(rng());
    for (uint64_t i = 0; i < slots.size(); i++) slots[i] = int64_t(rng() % (uint64_t(1) << 47)) - (int64_t(1) << 46);
    auto f = store_words(d, x, L"r");
    Words want = x;
    for (uint64_t i = 0; i + 1 < 4; i++) add_reference(want, 0, len, (i + 1) * gw, &slots[3 * i]);
    w->merge_groups_swap(f.get(), 0, 0, len, 2, h, buffer.data(), 1024);
    EXPECT_EQ(load_words<uint32_t>(f.get(), len), want);

    // A window that starts inside group 1: words below it are not stored; the rest equal the same sums.
    const uint64_t s = gw + 7;
    Words part(x.begin() + s, x.end()), want_part(want.begin() + s, want.end());
    auto g = store_words(d, part, L"p");
    w->merge_groups_swap(g.get(), 0, s, len, 2, h, buffer.data(), 1024);
    EXPECT_EQ(load_words<uint32_t>(g.get(), part.size()), want_part);
}

TEST_F(WriterFixture, ACarryRipplingThroughOnesLeavesTheWindowEnd) {
    make(1);  // 2 groups
    const uint64_t wpb = w->point.slots.words_per_block, gw = wpb, len = 2 * gw;
    Words x(len, 0xffffffffu);
    auto f = store_words(d, x, L"r");
    slots[0] = 1;  // group 0's carry: +1 at the start of group 1
    EXPECT_EQ(w->merge_groups_swap(f.get(), 0, 0, len, 1, 0, buffer.data(), 1024), 1);
    std::fill(x.begin() + gw, x.end(), 0u);  // group 1 wraps to zero, group 0 is untouched
    EXPECT_EQ(load_words<uint32_t>(f.get(), len), x);
}

TEST_F(WriterFixture, OneGroupAddsNothingOrWrapsItsCarryToWordZero) {
    make(0);
    const uint64_t len = w->point.slots.words_per_block;
    Words x(len, 7);
    auto f = store_words(d, x, L"r");
    slots[0] = 5;
    EXPECT_EQ(w->merge_groups_swap(f.get(), 0, 0, len, 0, 0, buffer.data(), 1024), 1);
    EXPECT_EQ(load_words<uint32_t>(f.get(), len), x);
    w->finish_cyclic_swap(f.get(), 0, len, 0, 0, buffer.data(), 1024);
    x[0] += 5;
    EXPECT_EQ(load_words<uint32_t>(f.get(), len), x);
}

TEST_F(WriterFixture, NegacyclicTopCarryOfMinusOneOverOnesLeavesZeroAndWraps) {
    Console::ScopedCapture quiet;
    make(0);
    const uint64_t len = w->point.slots.words_per_block;
    auto f = store_words(d, Words(len, 0xffffffffu), L"r");
    slots[0] = 0;
    // 2^(32·len) = -1: a carry of 2^(32·len) that leaves the top is taken back as +1 at word 0, which over
    // all-ones words leaves the top again: the value is 2^(32·len) itself.
    EXPECT_EQ(vst_fix_wraparound_swap(f.get(), 0, len, -1, buffer.data(), 1024), 1);
    EXPECT_EQ(load_words<uint32_t>(f.get(), len), Words(len, 0));
    EXPECT_NE(quiet.out.text.find("Wrap-Around Carryout"), std::string::npos);
    EXPECT_NE(quiet.out.text.find("-1"), std::string::npos);
}

}  // namespace
