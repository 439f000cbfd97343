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

const Tables& tables() {
    static Tables t(1 << 22);
    return t;
}

// Working memory that keeps only four levels in memory: what the plan asks for with nothing to spare.
uint64_t least_memory(uint64_t n, uint64_t min_io, uint64_t threads) {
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

class SwapConversion : public ::testing::TestWithParam<Case> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
};

TEST_P(SwapConversion, EqualsInMemoryAndSchoolbookDigits) {
    const Case c = GetParam();
    RamSwapDescriptor d;
    d.set_minIO(4096);
    const uint64_t memory =
        c.least_memory ? least_memory(c.n, 4096, c.threads) : cbr_swap_fixed_bytes() + (uint64_t(64) << 20);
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
    uint64_t next = 0, next_ref = 0;
    ASSERT_EQ(CBR_convert_S(&d, tables().get(), kR, out.get(), 8 * c.n + 8, c.n, &next, x.swap_file,
                            8 * c.words, c.words, mem.p, memory, c.threads, nullptr),
              0);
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

}  // namespace
