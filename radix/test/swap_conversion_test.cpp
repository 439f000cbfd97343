// The swap-mode conversion and its verification against the in-memory conversion and schoolbook digits,
// with working memory that sends the upper levels to swap and with memory for every level; the plan's
// sizes against what a conversion really takes; the carry repair in the output file; the files left.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "radix/cbr_convert.h"
#include "radix/cbr_convert_swap.h"
#include "radix/cbr_plan_swap.h"
#include "radix/cbr_verify.h"
#include "radix/cbr_verify_swap.h"
#include "radix/test/support/swap_fixture.h"
#include "runtime/console.h"
#include "runtime/hash.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"

using namespace swap_radix_test;

namespace {

// Working memory that keeps only four levels in memory: what the plan asks for with nothing to spare.
uint64_t least_convert_memory(uint64_t n, uint64_t min_io, uint64_t threads) {
    uint64_t memory = 0, swap = 0;
    CBR_convert_bytes_S(kR, n, 0, min_io, threads, &memory, &swap);
    return memory;
}

struct Levels {
    int mem, total;
};
Levels levels_of(uint64_t n, uint64_t memory, uint64_t min_io, uint64_t threads) {
    auto plan = std::make_unique<CBRv2_swap_ap_t>();
    const uint64_t fixed = cbr_swap_fixed_bytes();
    CBR_plan_init_S(plan.get(), nullptr, kR, n, memory > fixed ? memory - fixed : 0, min_io, threads);
    return {plan->mem_levels, plan->total_levels};
}

// The in-memory conversion of the same words.
std::vector<uint64_t> in_memory(const std::vector<uint64_t>& x, uint64_t n, uint64_t threads, uint64_t* next) {
    std::vector<uint64_t> in(x), out(n);
    nb::test::AlignedBuffer ws(CBR_convert_bytes_B(kR, n, threads));
    EXPECT_EQ(CBR_convert_B(tables().get(), kR, out.data() + n, n, next, in.data() + in.size(), in.size(), ws.p,
                            threads, nullptr),
              0);
    return out;
}

struct Case {
    uint64_t n;         // radix words
    uint64_t words;     // fraction words of x
    uint64_t threads;
    bool least_memory;  // four levels in memory, or all of them
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.n << " radix words of " << c.words << " words, " << c.threads << " threads, "
        << (c.least_memory ? "least" : "ample") << " memory";
}

class SwapConversion : public ::testing::TestWithParam<Case> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
    void SetUp() override { tables(); }  // registers the engines the sizes ask
};

TEST_P(SwapConversion, EqualsInMemoryAndSchoolbookDigits) {
    const Case c = GetParam();
    RamSwapDescriptor d;
    d.set_minIO(4096);
    const uint64_t memory =
        c.least_memory ? least_convert_memory(c.n, 4096, c.threads) : cbr_swap_fixed_bytes() + (uint64_t(64) << 20);
    const Levels lv = levels_of(c.n, memory, 4096, c.threads);
    if (c.least_memory && lv.total > 4) {
        EXPECT_LT(lv.mem, lv.total) << "the upper levels must run on swap";
    }
    if (!c.least_memory) {
        EXPECT_EQ(lv.mem, lv.total);
    }
    const std::vector<uint64_t> w = random_words(c.words, c.n * 31 + c.words);
    SwapFloat x = store_fraction(d, w, 3);
    std::unique_ptr<SwapFile> out = d.create_file(8 * c.n + 16, L"nbr_out.sf");
    nb::test::AlignedBuffer mem(memory);
    uint64_t memory_need = 0, swap_need = 0;
    CBR_convert_bytes_S(kR, c.n, memory, 4096, c.threads, &memory_need, &swap_need);
    EXPECT_LE(memory_need, memory);
    d.peak_bytes = d.bytes_in_use;
    const uint64_t before = d.bytes_in_use;
    uint64_t next = 0, next_ref = 0;
    ASSERT_EQ(CBR_convert_S(&d, tables().get(), kR, out.get(), 8 * c.n + 8, c.n, &next, x.swap_file,
                            8 * c.words, c.words, mem.p, memory, c.threads, nullptr),
              0);
    EXPECT_LE(d.peak_bytes - before, swap_need) << "more swap space than the plan reported";
    const std::vector<uint64_t> got = read_words(out.get(), 8, c.n);
    EXPECT_EQ(got, in_memory(w, c.n, c.threads, &next_ref));
    EXPECT_EQ(next, next_ref);
    if (c.n <= 3000) {
        EXPECT_EQ(got, schoolbook_radix(w, c.n));
    }
    // The words around the output were not touched.
    EXPECT_EQ(read_words(out.get(), 0, 1)[0], 0xA5A5A5A5A5A5A5A5ull);
    EXPECT_EQ(read_words(out.get(), 8 * c.n + 8, 1)[0], 0xA5A5A5A5A5A5A5A5ull);
    // Only x and the output file are left.
    EXPECT_EQ(d.store.size(), 2u);
    EXPECT_EQ(d.files.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SwapConversion,
    ::testing::Values(Case{1, 3, 1, true}, Case{15, 1, 1, true}, Case{15, 20, 1, true}, Case{16, 16, 1, true},
                      Case{100, 90, 1, true}, Case{1000, 990, 1, true}, Case{1000, 990, 4, false},
                      Case{2635, 2600, 1, true}, Case{2635, 2600, 4, true}, Case{2635, 300, 2, true},
                      Case{5000, 4940, 3, true}, Case{20000, 19800, 4, true}, Case{20000, 19800, 4, false}),
    [](const ::testing::TestParamInfo<Case>& info) {
        const Case& c = info.param;
        return "n" + std::to_string(c.n) + "_x" + std::to_string(c.words) + "_t" + std::to_string(c.threads) +
               (c.least_memory ? "_least" : "_ample");
    });

// One byte below the plan's memory the attempt is refused before it touches the output; at the plan's
// memory it runs (the rows above).
TEST(SwapConversionMemory, BelowThePlanIsRefusedAtOnce) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    tables();
    Console::ScopedCapture quiet;
    RamSwapDescriptor d;
    d.set_minIO(4096);
    const uint64_t n = 2635, words = 2600;
    SwapFloat x = store_fraction(d, random_words(words, 5));
    std::unique_ptr<SwapFile> out = d.create_file(8 * n, L"nbr_out.sf");
    for (uint64_t memory : {least_convert_memory(n, 4096, 1) - 1, cbr_swap_fixed_bytes() - 1, uint64_t(0)}) {
        nb::test::AlignedBuffer mem(memory);
        const uint64_t requests = d.requests;
        EXPECT_EQ(CBR_convert_S(&d, tables().get(), kR, out.get(), 8 * n, n, nullptr, x.swap_file, 8 * words, words,
                                memory == 0 ? nullptr : mem.p, memory, 1, nullptr),
                  0x10000000)
            << memory;
        EXPECT_EQ(d.requests, requests) << memory;
        EXPECT_EQ(d.store.size(), 2u);
    }
}

// The plan keeps as many levels in memory as the cap allows, at least four, and with room for all of them
// makes no level files.
TEST(SwapPlan, LevelsFollowTheCap) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    tables();
    const uint64_t n = 20000;
    auto plan = std::make_unique<CBRv2_swap_ap_t>();
    CBR_plan_init_S(plan.get(), nullptr, kR, n, uint64_t(1) << 40, 4096, 1);
    const int L = plan->total_levels;
    EXPECT_EQ(plan->mem_levels, L);
    EXPECT_EQ(plan->tables_bytes, plan->mem_table_bytes);
    EXPECT_EQ(plan->max_level_file_bytes, 0u);
    const uint64_t all = plan->memory_bytes;
    int previous = L;
    for (uint64_t cap = all - 1; cap > 1000; cap /= 2) {
        CBR_plan_init_S(plan.get(), nullptr, kR, n, cap, 4096, 1);
        EXPECT_LE(plan->mem_levels, previous) << cap;
        EXPECT_GE(plan->mem_levels, 4) << cap;
        EXPECT_LT(plan->mem_levels, L) << cap;
        EXPECT_GT(plan->max_level_file_bytes, 0u) << cap;
        // The subtrees fit the cap unless only the least four levels are left.
        if (plan->mem_levels > 4) {
            EXPECT_LE(cbr_subtree_bytes(plan->mem, plan->mem.base_count << plan->mem_levels), cap) << cap;
        }
        // The swap levels' powers continue the in-memory plan's: the power of level i is R^(b 2^i).
        for (int i = plan->mem_levels; i < L; i++) {
            EXPECT_EQ(plan->mem.pow_len[i], uint64_t(double(plan->mem.base_count << i) * plan->mem.words_per_digit) + 4);
            EXPECT_EQ(plan->mem.zero_words[i], (19 * plan->mem.base_count << i) / 64);
        }
        previous = plan->mem_levels;
    }
    EXPECT_EQ(previous, 4);
    EXPECT_THROW(CBR_plan_init_S(plan.get(), nullptr, 1, n, all, 4096, 1), nm_exception);
}

// The carry repair in the output file against the in-memory repair, for runs of R - 1 (or 0) across the
// chunks of 2, 4, 8 ... words and working areas of one word upward.
TEST(SwapRepair, CarriesThroughRunsAcrossChunks) {
    RamSwapDescriptor d;
    std::unique_ptr<SwapFile> out = d.create_file(8 * 40, L"nbr_out.sf");
    for (int dir : {1, -1}) {
        const uint64_t run_word = dir > 0 ? kR - 1 : 0;
        for (uint64_t run : {0, 1, 2, 3, 6, 7, 14, 15, 29, 30}) {
            for (uint64_t area_words : {1, 2, 3, 8, 64}) {
                // The high half is words [5, 35); word 35 and up belong to someone else.
                std::vector<uint64_t> w(40, 77);
                for (uint64_t i = 0; i < run; i++) w[5 + i] = run_word;
                out->write(0, 8 * w.size(), w.data());
                std::vector<uint64_t> area(area_words);
                cbr_repair_file(out.get(), 8 * 35, 30, kR, dir, area.data(), area_words);
                std::vector<uint64_t> want(w);
                cbr_repair_words(want.data() + 5, 30, kR, dir);
                EXPECT_EQ(read_words(out.get(), 0, 40), want) << dir << " " << run << " " << area_words;
            }
        }
    }
}

struct VerifyCase {
    uint64_t n, words;
    uint64_t memory;  // working bytes; small ones send the powering and the product to swap
};

void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.n << " radix words of " << c.words << " words, " << c.memory << " bytes";
}

class SwapVerification : public ::testing::TestWithParam<VerifyCase> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
    void SetUp() override { tables(); }
};

// The hash agrees within one unit with the converted digits read in radix R (schoolbook digits) and with
// the in-memory verification.
TEST_P(SwapVerification, HashMatchesTheDigits) {
    const VerifyCase c = GetParam();
    RamSwapDescriptor d;
    d.set_minIO(4096);
    const std::vector<uint64_t> w = random_words(c.words, c.n + 7 * c.words);
    SwapFloat x = store_fraction(d, w);
    nb::test::AlignedBuffer mem(c.memory);
    uint64_t B = 0;
    ASSERT_EQ(CBR_verify_S(&d, tables().get(), kR, c.n, x.swap_file, 8 * c.words, c.words, &B, mem.p, c.memory, 2,
                           nullptr),
              0);
    const std::vector<uint64_t> digits = schoolbook_radix(w, c.n);
    uint64_t R = 0;
    m61_hash_u64_radix(&R, kR, digits.data(), digits.size(), 0);
    EXPECT_TRUE(B == R || m61_sub(B, R) == 1 || m61_sub(R, B) == 1) << "R " << R << " B " << B;
    std::vector<uint64_t> in(w);
    nb::test::AlignedBuffer vw(CBR_verify_bytes_B(kR, c.n, 2));
    uint64_t Bm = 0;
    ASSERT_EQ(CBR_verify_B(tables().get(), kR, c.n, in.data() + in.size(), in.size(), &Bm, vw.p, 2, nullptr), 0);
    // Windows of the two products may differ by the carry from below their lowest word.
    EXPECT_TRUE(B == Bm || m61_sub(B, Bm) == 1 || m61_sub(Bm, B) == 1) << "B " << B << " in memory " << Bm;
    EXPECT_EQ(d.store.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SwapVerification,
                         ::testing::Values(VerifyCase{1, 4, 1 << 20}, VerifyCase{2, 1, 1 << 20},
                                           VerifyCase{40, 2, 1 << 20}, VerifyCase{1000, 990, 1 << 20},
                                           VerifyCase{1000, 990, 200000}, VerifyCase{3000, 2960, 1 << 22},
                                           VerifyCase{3000, 2960, 300000}, VerifyCase{3000, 100, 300000}),
                         [](const ::testing::TestParamInfo<VerifyCase>& info) {
                             return "n" + std::to_string(info.param.n) + "_x" + std::to_string(info.param.words) +
                                    "_m" + std::to_string(info.param.memory);
                         });

}  // namespace
