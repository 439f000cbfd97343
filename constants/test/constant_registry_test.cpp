// The constant registry: refusals, the factory's classes and names, the exponent of Euler's constant,
// the validity answers of the estimates and the in-memory estimate of Pi.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "constants/constant_classes.h"
#include "constants/memory_estimates.h"
#include "fft/fft_transform.h"
#include "runtime/console.h"
#include "runtime/test_support/test_build.h"

namespace {

// The rows sit on both sides of each limit: id 4 refuses 1 and 2^32 but takes 2^32 - 1, and id 5
// refuses 1 and 2^31 but takes 2^31 - 1. For id 0 the values 0 and 1 count as squares. Id 10 is
// refused here although new_constant builds it in the next test, so this check and the factory do
// not accept the same ids.
TEST(ConstantRegistry, RefusalsOfIdsAndParameters) {
    struct Row {
        int32_t id;
        uint64_t n;
        const char* refusal;  // null: accepted
    } rows[] = {
        {0, 2, nullptr},
        {0, 4, "This is a perfect square."},
        {0, 0, "This is a perfect square."},
        {0, 1, "This is a perfect square."},
        {0, 1000000000000ull, "This is a perfect square."},
        {0, 18446744065119617025ull, "This is a perfect square."},  // (2^32 - 1)^2
        {0, 18446744073709551615ull, "Parameter out of range"},     // fails in the Newton seed
        {0, 18446744073709551614ull, nullptr},
        {4, 1, "Parameter out of range"},
        {4, 4294967296ull, "Parameter out of range"},
        {4, 4294967295ull, nullptr},
        {5, 2147483648ull, "Parameter out of range"},
        {5, 2147483647ull, nullptr},
        {5, 1, "Parameter out of range"},
        {10, 5, "Invalid constant, or not yet implemented."},
        {-1, 0, "Invalid constant, or not yet implemented."},
        {3, 0, nullptr},
        {9, 12345, nullptr},
    };
    for (const Row& r : rows) {
        const char* got = constant_refusal(r.id, r.n);
        // A null expectation needs a pointer comparison. EXPECT_STREQ compares the text, and
        // reports a failure rather than reading through a null pointer if got is unexpectedly
        // null.
        if (r.refusal == nullptr)
            EXPECT_EQ(got, nullptr) << r.id << " " << r.n;
        else
            EXPECT_STREQ(got, r.refusal) << r.id << " " << r.n;
    }
}

TEST(ConstantRegistry, FactoryClassesCarryTheirNamesAndCounts) {
    struct Row {
        int32_t id;
        uint64_t n;
        const char* short_name;
        const char* long_name;
        char colour;
        int32_t count;
        const char* algorithm1;  // algorithm short name of index 1
    } rows[] = {
        {0, 2, "Sqrt(2)", "Sqrt(2)", 'P', 1, "Newton"},
        {1, 0, "Golden Ratio", "Golden Ratio", 'P', 1, "Newton"},
        {2, 0, "e", "e", 'G', 2, "exp(-1)"},
        {3, 0, "Pi", "Pi", 'G', 2, "Ramanujan"},
        {4, 7, "ArcCoth(7)", "ArcCoth(7)", 'G', 1, "Taylor"},
        {5, 3, "Log(3)", "Log(3)", 'G', 2, "Machin 2"},
        {6, 0, "Zeta(3)", "Zeta(3) - Apery's Constant", 'G', 2, "Amdeberhan-Zeiberger 1"},
        {7, 0, "Lemniscate", "Lemniscate", 'G', 2, "Sebah"},
        {8, 0, "Catalan", "Catalan's Constant", 'B', 2, "Huvent"},
        {9, 0, "Euler's Constant", "Euler-Mascheroni Constant", 'B', 2, "Brent-McMillan"},
        {10, 9, "Euler's Constant", "Euler-Mascheroni Constant (parameter override)", 'B', 2, "Brent-McMillan"},
    };
    for (const Row& r : rows) {
        std::unique_ptr<nbr_Constant> c(new_constant(r.id, r.n, 100));
        ASSERT_NE(c, nullptr) << r.id;
        EXPECT_EQ(c->short_name(), r.short_name) << r.id;
        EXPECT_EQ(c->long_name(), r.long_name) << r.id;
        EXPECT_EQ(c->menu_colour(), r.colour) << r.id;
        EXPECT_EQ(c->algorithm_count, r.count) << r.id;
        EXPECT_EQ(c->algorithm_short_name(1, 100), r.algorithm1) << r.id;
        EXPECT_EQ(c->max_digits(), 90000000000050ull);
        uint64_t unused = 0;
        // The loop runs past the largest count, 2, on purpose: for Pi indices 0 and 1 must answer
        // true and 2 and 3 false. The result therefore has to agree with algorithm_count for every
        // class in the table.
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(c->get_memory_S(i, 0, 0, 0, 0, 0, &unused, &unused), int32_t(i) < r.count) << r.id << " " << i;
    }
    // An id past the table yields a null pointer, not a default object, so callers have to test
    // the result.
    EXPECT_EQ(new_constant(11, 0, 7), nullptr);
    std::unique_ptr<nbr_Constant> e(new_constant(2, 0, 7));
    // An algorithm index out of range gives an empty name instead of failing.
    EXPECT_EQ(e->algorithm_short_name(5, 7), "");
    std::unique_ptr<nbr_Constant> pi(new_constant(3, 0, 7));
    // Pi has names beyond its algorithm_count of 2: index 2 is Chudnovsky again and index 3 is the
    // reduced-memory form of index 1. The loop above expects get_memory_S to answer false for both
    // of them.
    EXPECT_EQ(pi->algorithm_short_name(2, 7), "Chudnovsky");
    EXPECT_EQ(pi->algorithm_name(3, 7), "Ramanujan's Formula (reduced memory)");
    EXPECT_EQ(pi->algorithm_description(1, 7), "Ramanujan's Formula     (~40% slower)\n");
    // Bit 32 is set on top of the exponent 20, and k must still come out as 20. The refined
    // algorithm at index 0 then reports n = 2^19, one power below k, whereas the plain one at
    // index 1 reports 2^k, as the next test shows.
    std::unique_ptr<nbr_Constant> override_k(new_constant(10, (uint64_t(1) << 32) + 20, 7));
    EXPECT_EQ(override_k->k, 20);
    EXPECT_EQ(override_k->algorithm_name(0, 7), "Brent-McMillan with Refinement ( n = 2^19 )");
    // An overridden exponent must survive a change of precision. The ordinary constant with id 9
    // moves to 24 on the same call.
    override_k->update_for_precision(1000000);
    EXPECT_EQ(override_k->k, 20);
}

// The exponent grows slowly with the precision in words: 0 gives 4, 1 gives 5, 7 gives 7 and a
// million gives 24. The object takes it from the precision passed at construction and recomputes
// it in update_for_precision.
TEST(ConstantRegistry, EulerExponentFollowsThePrecision) {
    struct Row {
        uint64_t p;
        int32_t k;
    } rows[] = {{0, 4}, {7, 7}, {1000000, 24}, {1, 5}};
    for (const Row& r : rows) EXPECT_EQ(euler_gamma_exponent(r.p), r.k) << r.p;
    std::unique_ptr<nbr_Constant> g(new_constant(9, 0, 7));
    EXPECT_EQ(g->k, 7);
    EXPECT_EQ(g->algorithm_name(1, 7), "Brent-McMillan ( n = 2^7 )");
    g->update_for_precision(1000000);
    EXPECT_EQ(g->k, 24);
}

TEST(PiMemoryEstimate, GrowsWithPrecisionAndShrinksInReducedMemory) {
    // The engines are registered and the build is chosen before the first estimate is asked for;
    // keep that order when adding cases.
    register_fft_engines();
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
    std::unique_ptr<nbr_Constant> pi(new_constant(3, 0, 7));
    uint64_t small = 0, large = 0, reduced = 0, untouched = 12345;
    ASSERT_TRUE(pi->get_memory_B(0, 100, 1000, 1, &small));
    ASSERT_TRUE(pi->get_memory_B(0, 2000, 30000, 1, &large));
    // Index 2 is the reduced-memory variant of index 0, so at equal precision and thread count its
    // figure has to be strictly smaller.
    ASSERT_TRUE(pi->get_memory_B(2, 2000, 30000, 1, &reduced));
    EXPECT_GT(small, 0u);
    EXPECT_GT(large, small);
    EXPECT_LT(reduced, large);
    // An index without an algorithm still answers true but leaves the output alone, so a true
    // result alone does not prove that a figure was written. The marker 12345 makes this visible.
    EXPECT_TRUE(pi->get_memory_B(4, 2000, 30000, 1, &untouched));
    EXPECT_EQ(untouched, 12345u);
    // At least the two sums and the result of the final product.
    EXPECT_GE(large, 8 * 3 * 2000u);
}

}  // namespace

namespace {

struct EstimateRow {
    int32_t id;
    uint64_t n;
    uint32_t algorithms;
};

// Each n must be one the registry accepts, such as the non-square 2 for id 0. The algorithm counts
// repeat those of the factory test and need the same update when a constant gains an algorithm.
const EstimateRow kEveryConstant[] = {{0, 2, 1}, {1, 0, 1}, {2, 0, 2}, {3, 0, 2}, {4, 2, 1},
                                      {5, 10, 2}, {6, 0, 2}, {7, 0, 2}, {8, 0, 2}, {9, 0, 2}};

// Every algorithm of every constant has an estimate that covers at least the result and grows with
// the precision.
TEST(MemoryEstimates, EveryAlgorithmHasAGrowingEstimate) {
    register_fft_engines();
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
    for (const EstimateRow& r : kEveryConstant) {
        std::unique_ptr<nbr_Constant> c(new_constant(r.id, r.n, 2000));
        for (uint32_t i = 0; i < r.algorithms; ++i) {
            uint64_t small = 0, large = 0;
            // The third argument is about 19 decimal digits for each 64-bit word, since 64 *
            // log10(2) is 19.27: 100 words go with 1900 digits and 2000 words with 38000.
            ASSERT_TRUE(c->get_memory_B(i, 100, 1900, 1, &small)) << r.id << " " << i;
            ASSERT_TRUE(c->get_memory_B(i, 2000, 38000, 2, &large)) << r.id << " " << i;
            EXPECT_GE(small, 8 * 100u) << r.id << " " << i;
            EXPECT_GT(large, small) << r.id << " " << i;
            // For 2000 words the lower bound is 32000 bytes, twice the size of the result.
            EXPECT_GE(large, 8 * 2 * 2000u) << r.id << " " << i;
        }
    }
}

// A figure that would overflow 64 bits spoils the whole estimate instead of wrapping to a small heap.
TEST(MemoryEstimates, OverflowingFiguresAreRefused) {
    // UINT64_MAX - 1 plus 1 does not wrap, yet the sum UINT64_MAX is refused as well. kNoEstimate
    // spoils a sum from either side, while 2^63 + 2^62 still fits and is accepted.
    const struct {
        uint64_t a, b;
        bool ok;
    } sums[] = {{1, 2, true}, {UINT64_MAX - 1, 1, false}, {UINT64_MAX - 1, 2, false}, {kNoEstimate, 0, false},
                {0, kNoEstimate, false}, {uint64_t(1) << 63, uint64_t(1) << 62, true}};
    for (const auto& r : sums) {
        MemoryNeed need;
        need.need(100);
        need.need(MemoryNeed::sum(r.a, r.b));
        uint64_t figure = 7;
        EXPECT_EQ(need.report(&figure), r.ok) << r.a << " + " << r.b;
        // The need is the largest figure seen, not the total: after need(100), the sum 1 + 2
        // leaves 100. When the report fails, the caller's 7 stays in place.
        EXPECT_EQ(figure, r.ok ? std::max<uint64_t>(100, r.a + r.b) : 7u) << r.a << " + " << r.b;
    }
    // 2^61 words are 2^64 bytes, the first word count whose byte size no longer fits 64 bits.
    EXPECT_EQ(MemoryNeed::words(uint64_t(1) << 61), kNoEstimate);
    EXPECT_EQ(MemoryNeed::words(1000), 8000u);

    register_fft_engines();
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    uint64_t bytes = 5;
    const char* refusal = estimate_output_memory_B(uint64_t(1) << 61, 1000, 1, bytes);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(std::string(refusal), "Internal Error: Maximum Size Exceeded");
    // A refused estimate must not touch the output, so the earlier value 5 remains.
    EXPECT_EQ(bytes, 5u);
    MemoryNeed need;
    need_output_memory_B(need, uint64_t(1) << 61, 1000, 1);
    EXPECT_FALSE(need.ok());
    EXPECT_EQ(estimate_output_memory_B(1000, 19000, 1, bytes), nullptr);
    EXPECT_GT(bytes, 8 * 2000u);
}

TEST(LogConstant, NamesAndDescriptionsComeFromItsFormulas) {
    Console::ScopedCapture quiet;
    std::unique_ptr<nbr_Constant> log2(new_constant(5, 2, 1000));
    EXPECT_EQ(log2->short_name(), "Log(2)");
    EXPECT_EQ(log2->algorithm_short_name(1, 1000), "Machin 2");
    EXPECT_EQ(log2->algorithm_name(0, 1000), "Primary Machin-like Formula (3 terms)");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the number of terms open.
    EXPECT_EQ(log2->algorithm_name(1, 1000).rfind("Secondary Machin-like Formula (", 0), 0u);
    EXPECT_NE(log2->algorithm_description(0, 1000).find("+ 18 * ArcCoth[26]\n"), std::string::npos)
        << log2->algorithm_description(0, 1000);
    EXPECT_EQ(log2->algorithm_name(2, 1000), "");
    EXPECT_EQ(log2->algorithm_description(7, 1000), "");
    uint64_t untouched = 5;
    // As with Pi, an index without an algorithm answers true and writes no figure.
    EXPECT_TRUE(log2->get_memory_B(2, 1000, 19000, 1, &untouched));
    EXPECT_EQ(untouched, 5u);
}

}  // namespace
