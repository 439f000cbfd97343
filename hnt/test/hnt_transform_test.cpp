// HNT products against the Karatsuba product: every size-table row up to a few thousand words in every
// build, random and all-ones operands, squares and products; windows against the whole product; the
// same words on 1, 2 and 8 threads; the descriptors that route to HNT; a coefficient that cannot fit.
//
// The AVX2 and XOP builds multiply their elements with the floating-point FFT; the three table-FFT
// builds' element lengths are served here by a Karatsuba stand-in registered as their FFT engine.
#include <gtest/gtest.h>

#include "bignum/convolution_descriptors.h"
#include "hnt/hnt_sizes.h"
#include "hnt/test/support/hnt_fixture.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"

namespace {

using namespace hnt_test;
using nb::BuildId;

// The suite registers the address of this engine, so it lives at namespace scope and outlasts
// every test. It holds no state of its own, which lets three builds share it.
const KaratsubaRingEngine kStandIn;

class HntProducts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        register_fft_engines();
        register_hnt_engines();
        for (BuildId b : {BuildId::SSE3, BuildId::SSE41, BuildId::AVX}) register_fft_engine(b, &kStandIn);
    }
    static void TearDownTestSuite() {
        for (BuildId b : {BuildId::SSE3, BuildId::SSE41, BuildId::AVX}) register_fft_engine(b, nullptr);
    }
};

const char* name_of(BuildId b) { return nb::build_values(b).name; }

// Rows of a part up to `bits`.
std::vector<hnt_shape_t> rows_up_to(BuildId b, bool ext, uint64_t bits) {
    // The table function fills in count by reference; the loop below must not run before that
    // call.
    uint64_t count = 0;
    const hnt_shape_t* t = ext ? hnt_size_table_ext(b, count) : hnt_size_table_main(b, count);
    std::vector<hnt_shape_t> v;
    // Stops at the first row above the limit instead of filtering, which relies on the rows being
    // sorted by ascending capacity.
    for (uint64_t i = 0; i < count && hnt_shape_capacity(t[i]) <= bits; ++i) v.push_back(t[i]);
    return v;
}

TEST_F(HntProducts, EveryRowUpToAFewThousandWordsInEveryBuild) {
    constexpr uint64_t kBits = 4096 * 64;
    std::mt19937_64 rng(2024);
    for (BuildId b : {BuildId::AVX2, BuildId::XOP, BuildId::AVX, BuildId::SSE41, BuildId::SSE3}) {
        nb::test::ScopedBuild build(b);
        // Must come after the build switch: the tables are made by the running build's descriptor.
        // One set, sized for the largest row, serves all rows of this build.
        HntTables tables(kBits);
        int checked = 0;
        for (bool ext : {false, true}) {
            for (const hnt_shape_t& row : rows_up_to(b, ext, kBits)) {
                const HNTParams p = hnt_params_of(row);
                const uint64_t words = p.capacity_bits / 32;  // the whole product the row holds
                // Variants 0 and 1 are a random product and square, 2 and 3 the same with all-ones
                // operands, which give the largest coefficients a row has to hold.
                for (int variant = 0; variant < 4; ++variant) {
                    const bool ones = variant >= 2, square = variant % 2 == 1;
                    // The two lengths of a product add up to exactly the row's capacity and are
                    // unequal. With 100 words, la falls in 51..76 and lb in 49..24. A square takes
                    // half the words, so its double length fills the row too.
                    const uint64_t la = square ? words / 2 : words / 2 + 1 + rng() % (words / 4 + 1);
                    const uint64_t lb = words - la;
                    const Words32 a = random_words(rng, la, ones), bw = random_words(rng, lb, ones);
                    const Words32 want = reference_product(a, square ? a : bw);
                    const Words32 got = hnt_product(p, 1, &tables.tables, a, square ? nullptr : &bw, 0, want.size());
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
                        << name_of(b) << (ext ? " ext" : " main") << " k " << p.k << " m " << p.m
                        << (square ? " square" : " product") << (ones ? " all ones" : " random") << " " << la << " x "
                        << (square ? la : lb);
                    // hnt_product allocates one word more than the window and presets it to this
                    // pattern; the comparison above leaves it out.
                    EXPECT_EQ(got.back(), 0xdeadbeefu) << "written past the window";
                    ++checked;
                }
            }
        }
        // Four checks are counted per row, so this needs at least 26 rows. An empty or shortened
        // size table would otherwise let the loops pass without testing much.
        EXPECT_GT(checked, 100) << name_of(b);
    }
}

// (full - window) modulo 2^(32·length): a window may miss the carry from below its start, and that
// borrow may run through all its words.
uint64_t shortfall(const Words32& full, uint64_t start, const Words32& window) {
    // Subtracts word by word with a signed running borrow. Full words {0, 5} against window
    // {0xffffffff, 4}: the first difference is 1 with borrow -1, the second is -1 + 5 - 4 = 0, so
    // the result is 1.
    int64_t borrow = 0;
    uint64_t low = 0;
    // The last word of the window is the guard word and takes no part.
    for (uint64_t i = 0; i + 1 < window.size(); ++i) {
        borrow += int64_t(full[start + i]) - window[i];
        if (i == 0) low = uint32_t(borrow);
        // A non-zero word above the lowest means the gap is no small carry; the all-ones result
        // fails any bound the caller sets. A window that is too large by one ends here as well, or
        // returns 0xffffffff if it has a single word.
        if (i > 0 && uint32_t(borrow) != 0) return ~uint64_t(0);
        borrow >>= 32;
    }
    return low;
}

TEST_F(HntProducts, WindowsAreTheFullProductsWords) {
    std::mt19937_64 rng(77);
    nb::test::ScopedBuild build(BuildId::XOP);
    HntTables tables(1 << 22);
    for (int trial = 0; trial < 60; ++trial) {
        // Every third trial is a square, so both lengths must agree there; the others draw 50 to
        // 3049 words for each operand.
        const uint64_t la = 50 + rng() % 3000, lb = trial % 3 == 0 ? la : 50 + rng() % 3000;
        const bool square = trial % 3 == 0;
        const Words32 a = random_words(rng, la, trial % 7 == 0), bw = random_words(rng, lb, trial % 7 == 0);
        const Words32 full = reference_product(a, square ? a : bw);
        HNTParams p;
        hnt_select_params(p, 32 * (la + lb));
        // Gives start < end <= full.size(), so the window is never empty. Setting start to 0
        // afterwards only widens it.
        uint64_t start = rng() % full.size(), end = start + 1 + rng() % (full.size() - start);
        if (trial % 5 == 0) start = 0;
        const Words32 w = hnt_product(p, 1 + trial % 3, &tables.tables, a, square ? nullptr : &bw, start, end);
        EXPECT_EQ(w.back(), 0xdeadbeefu) << "written past the window";
        const uint64_t s = shortfall(full, start, w);
        if (start == 0) {
            EXPECT_EQ(s, 0u) << "a window from word 0 is exact; trial " << trial;
        } else {
            // A missing carry from below can leave the window at most 2 short in its lowest word.
            // The difference is unsigned, so a window above the true value fails too.
            EXPECT_LE(s, 2u) << "window [" << start << ", " << end << ") of " << la << " x " << lb;
        }
    }
}

TEST_F(HntProducts, OneTwoAndEightThreadsGiveTheSameWords) {
    std::mt19937_64 rng(31);
    for (BuildId b : {BuildId::XOP, BuildId::AVX2}) {
        nb::test::ScopedBuild build(b);
        for (uint64_t words : {40000u, 150000u}) {
            HntTables tables(64 * words);
            const uint64_t la = words / 2 + rng() % 1000, lb = words - la;
            const Words32 a = random_words(rng, la, false), bw = random_words(rng, lb, false);
            const Words32 want = reference_product(a, bw);
            HNTParams p;
            hnt_select_params(p, 32 * words);
            const uint64_t starts[] = {0, 1 + rng() % (words / 3), words / 2 + rng() % 97};
            for (uint64_t start : starts) {
                // The single-thread result is the yardstick for the other thread counts. Only the
                // window from word 0 is also held against Karatsuba, since later windows may lack
                // a carry and still be acceptable.
                const Words32 one = hnt_product(p, 1, &tables.tables, a, &bw, start, words);
                if (start == 0) {
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), one.begin())) << name_of(b) << " " << words;
                }
                for (uint64_t threads : {2u, 8u}) {
                    // Compares whole vectors, guard word included, so the threads must also agree
                    // on any missing carry.
                    EXPECT_EQ(hnt_product(p, threads, &tables.tables, a, &bw, start, words), one)
                        << name_of(b) << " " << words << " words, " << threads << " threads, window from " << start;
                }
                // The square has 2 * la words, not la + lb, and is compared between thread counts
                // only.
                const Words32 sq1 = hnt_product(p, 1, &tables.tables, a, nullptr, start, 2 * la);
                EXPECT_EQ(hnt_product(p, 8, &tables.tables, a, nullptr, start, 2 * la), sq1)
                    << name_of(b) << " square, window from " << start;
            }
        }
    }
}

TEST_F(HntProducts, TheTablesRouteToHnt) {
    // XOP: 64-bit products above the FFT's row go to HNT through the ordinary dispatch.
    nb::test::ScopedBuild build(BuildId::XOP);
    std::mt19937_64 rng(5);
    for (uint64_t L : {10242u, 20000u}) {
        // Without this check a correct product from some other algorithm would pass the test
        // unnoticed.
        ASSERT_STREQ(conv_lookup_c64i(L).name, "HNT");
        HntTables tables(64 * L);
        const uint64_t la = L / 2 + 7, lb = L - la;
        // Lengths double because random_words and the reference product count 32-bit words, while
        // la and lb count 64-bit ones; the copies below rely on little-endian order.
        const Words32 a = random_words(rng, 2 * la, false), bw = random_words(rng, 2 * lb, false);
        const Words32 want = reference_product(a, bw);
        std::vector<uint64_t> A(la), B(lb), out(L + 1, 7);
        std::memcpy(A.data(), a.data(), 8 * la);
        std::memcpy(B.data(), bw.data(), 8 * lb);
        // Sized for the same length and thread count as the multiplication that uses it.
        nb::test::AlignedBuffer scratch(conv_memory_c64i(L, 2, false));
        conv_mul_c64i(&tables.tables, out.data(), A.data(), la, B.data(), lb, scratch.p, 2);
        EXPECT_EQ(0, std::memcmp(out.data(), want.data(), 8 * L)) << L << " words";
        EXPECT_EQ(out[L], 7u);
    }
}

TEST_F(HntProducts, ACoefficientThatCannotFitIsAnError) {
    nb::test::ScopedBuild build(BuildId::AVX2);
    HntTables tables(4000 * 32);
    HNT_Transform t(4000 * 32, 1, &tables.tables);
    // Holds the transform in its first operand_bytes; the rest is working space for both the
    // forward and the inverse call.
    nb::test::AlignedBuffer scratch(2 * t.operand_bytes + t.scratch_bytes);
    std::mt19937_64 rng(1);
    const Words32 a = random_words(rng, 2000, false);
    // Elements lie n + 1 words apart, so index 3 * (n + 1) starts the fourth one. The loop below
    // overwrites its low n words and leaves its top word as the forward transform wrote it.
    auto* T = reinterpret_cast<uint32_t*>(scratch.bytes());
    t.forward(T, a.data(), a.size(), scratch.bytes() + t.operand_bytes);
    // A damaged transform: one element far from what any fitting product gives.
    for (uint64_t i = 0; i < t.params.n; ++i) T[3 * (t.params.n + 1) + i] = uint32_t(rng());
    Words32 out(4000);
    try {
        t.inverse_fsqr(T, out.data(), 0, out.size(), scratch.bytes() + t.operand_bytes);
        FAIL() << "no error";
    } catch (const nm_exception& e) {
        // Checks the code as well as the throw, so an exception raised for a different reason does
        // not count as detection.
        EXPECT_EQ(e.code, 1);
    }
}

}  // namespace
