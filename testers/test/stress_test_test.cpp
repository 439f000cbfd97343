// One algorithm's stress test on the real BKT, FFT and VST descriptors of the AVX2 build, each wrapped
// so the test sees every product: where it read and wrote, that it really squared the fixed operand,
// and that one spoiled product fails the test. Squares are checked against schoolbook products (BKT)
// or residues modulo 2^61 - 1 computed here.
#include "testers/stress_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bignum/mul1.h"
#include "runtime/console.h"
#include "runtime/hash.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/console_text.h"
#include "testers/cubic_pattern.h"
#include "testers/test/support/spoiled_algorithm.h"
#include "testers/test/support/stress_fixture.h"

namespace {

using nb::test::SpoiledAlgorithm;
using nb::test::without_escapes;

// A test block with a guarded tail: a plan that reserves too little shows as a changed tail.
class Block {
public:
    // Guard length past the usable block. The tail is real allocated memory, so an overrun of up
    // to 4096 bytes is found by tail_intact() and does not touch foreign memory.
    static constexpr uint64_t kTail = 4096;
    // Only the first `bytes` bytes are offered through bytes(); the tail is allocated but never
    // announced to the code under test.
    explicit Block(uint64_t bytes) : buffer_(bytes + kTail), bytes_(bytes) {
        std::memset(buffer_.bytes() + bytes, 0xa5, kTail);
    }
    char* p() const { return buffer_.bytes(); }
    uint64_t bytes() const { return bytes_; }
    // The cast matters: where plain char is signed, the byte 0xa5 reads as -91 and would never
    // equal 0xa5, which is 165.
    bool tail_intact() const {
        for (uint64_t i = 0; i < kTail; ++i)
            if (static_cast<unsigned char>(buffer_.bytes()[bytes_ + i]) != 0xa5) return false;
        return true;
    }

private:
    nb::test::AlignedBuffer buffer_;
    uint64_t bytes_;
};

// Value of n words modulo 2^61 - 1, starting from a zero hash. Residues multiply as the numbers
// do, so a long square can be checked with one m61_mul instead of a second full product.
uint64_t residue(const uint64_t* words, uint64_t n) {
    uint64_t h = 0;
    m61_hash_u64(&h, words, n, 0);
    return h;
}

using StressTest = nb::test::StressFixture;

TEST(CubicPattern, FirstWordsOfBothWordSizes) {
    // Computed independently: (d^3 * 2760727302517 + 2760730175003) mod 2^64 and mod 2^32.
    EXPECT_EQ(cubic_pattern_word<uint64_t>(0), 0x916f3fa9fb3a2ed8ull);
    EXPECT_EQ(cubic_pattern_word<uint64_t>(1), 0xc7e4ce167aa50d63ull);
    EXPECT_EQ(cubic_pattern_word<uint64_t>(1000), 0xa075541b64fb9830ull);
    // The narrow pattern is the same polynomial reduced further, so word 0 here is the low half of
    // the 64-bit word 0 above: 0x916f3fa9fb3a2ed8 gives 0xfb3a2ed8.
    EXPECT_EQ(cubic_pattern_word<uint32_t>(0), 0xfb3a2ed8u);
    EXPECT_EQ(cubic_pattern_word<uint32_t>(5), 0xd3f7ac73u);
}

// Checks the result from both sides: the length found must fit, and one word more must not. Either
// check alone would accept a search that stops too early or runs too far.
TEST_F(StressTest, LengthSearchFindsTheLongestLengthThatFits) {
    for (const ConvolutionAlgorithm_c64i* a : {static_cast<const ConvolutionAlgorithm_c64i*>(&set.bkt),
                                               static_cast<const ConvolutionAlgorithm_c64i*>(&set.fft),
                                               static_cast<const ConvolutionAlgorithm_c64i*>(&set.vst)}) {
        for (uint64_t memory : {uint64_t(1) << 16, uint64_t(3) << 20, uint64_t(40) << 20}) {
            for (uint64_t threads : {1, 3, 8}) {
                Console::ScopedCapture cap;
                const uint64_t L = stress_test_max_length(*a, memory, threads);
                const std::string where = std::string(a->name) + " " + std::to_string(memory) + " bytes, " +
                                          std::to_string(threads) + " threads";
                // Zero stands for "not even kStressMinLength fits". The search prints its message
                // in this case, so the loop moves on before the check for silence.
                if (L == 0) {
                    EXPECT_GT(stress_test_memory(*a, kStressMinLength, threads).total_bytes, memory) << where;
                    continue;
                }
                EXPECT_LE(stress_test_memory(*a, L, threads).total_bytes, memory) << where;
                EXPECT_LE(L, a->max_bits / 64) << where;
                // At the descriptor's own limit a longer length is not allowed however much memory
                // is left, so the L + 1 check holds only below it.
                if (L < a->max_bits / 64) {
                    EXPECT_GT(stress_test_memory(*a, L + 1, threads).total_bytes, memory) << where << " L " << L;
                }
                EXPECT_EQ(cap.text(), "") << where;
            }
        }
    }
    Console::ScopedCapture cap;
    // With a gibibyte the memory is no limit, and the size cap decides: 29 * 1024 = 29696 bits,
    // and 29696 / 64 = 464 words.
    EXPECT_EQ(stress_test_max_length(set.bkt, uint64_t(1) << 30, 4), 464u);  // 29 * 2^10 bits
}

TEST_F(StressTest, TooLittleMemoryForTheShortestLengthSkipsTheTest) {
    // Exact boundary for two threads: this many bytes must give the shortest length, and one byte
    // less must give 0.
    const uint64_t smallest = stress_test_memory(set.fft, kStressMinLength, 2).total_bytes;
    {
        Console::ScopedCapture cap;
        EXPECT_EQ(stress_test_max_length(set.fft, smallest, 2), kStressMinLength);
        EXPECT_EQ(cap.text(), "");
    }
    for (uint64_t memory : {uint64_t(0), smallest - 1}) {
        Console::ScopedCapture cap;
        EXPECT_EQ(stress_test_max_length(set.fft, memory, 2), 0u);
        EXPECT_EQ(cap.text(), "FFT Test: " + std::string(Console::color_escape('R')) +
                                  "Insufficient memory to run this test.\n" + std::string(Console::color_escape('w')));
    }
    Block block(smallest - 1);
    Console::ScopedCapture cap;
    // The five seconds must not matter: the refusal comes from the block size, before a product is
    // timed.
    EXPECT_EQ(run_stress_test(set.fft, block.p(), block.bytes(), 2, 5.0), StressResult::not_run);
    EXPECT_EQ(without_escapes(cap.text()).find("Passed"), std::string::npos);
}

// Every thread squares the operand once when the test has no time; each square is right and lies in
// its own area after the operand, inside the block.
TEST_F(StressTest, EveryThreadSquaresTheFixedOperandInItsOwnArea) {
    struct Row {
        const ConvolutionAlgorithm_c64i* algorithm;
        uint64_t memory;
    } rows[] = {{&set.bkt, uint64_t(1) << 20}, {&set.fft, uint64_t(6) << 20}, {&set.vst, uint64_t(24) << 20}};
    for (const Row& r : rows) {
        const std::string name = r.algorithm->name;
        // The wrapper forwards memory() and copies max_bits and the name, so the length search
        // plans the same layout as for the real descriptor.
        SpoiledAlgorithm a(*r.algorithm);
        constexpr uint64_t threads = 3;
        Block block(r.memory);
        Console::ScopedCapture cap;
        // The search is repeated here because run_stress_test returns only a status; L is needed
        // below to work out the operand length.
        const uint64_t L = stress_test_max_length(a, block.bytes(), threads);
        ASSERT_GE(L, kStressMinLength) << name;
        // Zero seconds lets each thread finish exactly one product, which is why the number of
        // recorded products must equal the number of threads.
        EXPECT_EQ(run_stress_test(a, block.p(), block.bytes(), threads, 0.0), StressResult::passed) << name;
        const std::string text = without_escapes(cap.text());
        EXPECT_EQ(text.find("Preparing " + name + " Test..."), 0u) << text;
        EXPECT_NE(text.find(name + " Test: 0  Elapsed Time: "), std::string::npos) << text;
        EXPECT_NE(text.find("\r" + name + " Test: Passed  Test Time: "), std::string::npos) << text;
        EXPECT_EQ(text.find(name + " Test: 1"), std::string::npos) << text;  // one period only
        EXPECT_TRUE(block.tail_intact()) << name;

        const std::vector<SpoiledAlgorithm::Product> products = a.products();
        ASSERT_EQ(products.size(), threads) << name;
        // L counts the words of the square, so an operand gets half, rounded down to a multiple of
        // four words. For L = 470 that is 235, then 232, and the square takes 464 words, still
        // within L.
        const uint64_t n = (L / 2) & ~uint64_t(3);
        // The recorded pointers lead into the block, so they may be read only while it lives.
        // Checking the operand after the run also shows that no thread wrote over it.
        const uint64_t* x = products[0].a;
        for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(x[i], cubic_pattern_word<uint64_t>(i)) << name << " word " << i;
        const uint64_t h = residue(x, n);
        std::vector<const uint64_t*> outs;
        for (const SpoiledAlgorithm::Product& p : products) {
            EXPECT_TRUE(p.a == x && p.b == x && p.La == n && p.Lb == n && p.threads == 1) << name;
            EXPECT_GE(p.out, x + n) << name;
            EXPECT_EQ(p.scratch, static_cast<const void*>(p.out + 2 * n)) << name;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p.out) % 32, 0u) << name;
            // A single flipped bit changes the number by a power of two, which 2^61 - 1 never
            // divides, so such an error always shows in the residue.
            EXPECT_EQ(residue(p.out, 2 * n), m61_mul(h, h)) << name;
            outs.push_back(p.out);
        }
        // Square and scratch of one thread end before the next thread's square, the last one in the block.
        std::sort(outs.begin(), outs.end());
        // The block's end joins the sorted list as a sentinel, so the last thread's area is
        // checked by the same comparison as the others.
        outs.push_back(reinterpret_cast<const uint64_t*>(block.p() + block.bytes()));
        const uint64_t scratch = a.memory(L, threads);
        for (size_t k = 1; k < outs.size(); ++k)
            EXPECT_LE(reinterpret_cast<const char*>(outs[k - 1] + 2 * n) + scratch,
                      reinterpret_cast<const char*>(outs[k]))
                << name << " thread " << k - 1;
        // The quadratic product is affordable only for BKT's short operands. One output is enough,
        // since all threads square the same operand and each residue was checked above.
        if (name == "BKT") {
            std::vector<uint64_t> want(2 * n);
            Mul1_c64i(want.data(), x, n, x, n);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), products[1].out));
        }
    }
}

// Covers both ways a product can go wrong: a silently flipped bit, which only the test's own check
// can notice, and an exception thrown inside the product, which must become a failed result.
TEST_F(StressTest, OneWrongProductFailsTheWholeTest) {
    for (bool raise : {false, true}) {
        SpoiledAlgorithm a(set.fft);
        // Indices run over all threads, so with two threads and one product each, index 0 stays
        // right and index 1 is spoiled, whichever thread draws it.
        a.spoil_at = 1;
        a.raise = raise;
        Block block(uint64_t(4) << 20);
        Console::ScopedCapture cap;
        EXPECT_EQ(run_stress_test(a, block.p(), block.bytes(), 2, 0.0), StressResult::failed) << raise;
        EXPECT_NE(cap.text().find("FFT Test: " + std::string(Console::color_escape('R')) + "Failed"),
                  std::string::npos)
            << cap.text();
        EXPECT_EQ(without_escapes(cap.text()).find("Passed"), std::string::npos);
    }
}

TEST_F(StressTest, AnAlgorithmWithoutItsEngineIsReportedNotRun) {
    // Same limits and name as the real FFT descriptor, but no engine is ever registered for it, so
    // only that difference can cause the refusal.
    const FFT_AlgorithmT<uint64_t> unregistered(set.fft.max_bits, "FFT", "Floating-Point FFT");
    EXPECT_FALSE(stress_algorithm_available(unregistered));
    EXPECT_TRUE(stress_algorithm_available(set.fft));
    EXPECT_TRUE(stress_algorithm_available(set.bkt));
    Block block(uint64_t(4) << 20);
    Console::ScopedCapture cap;
    EXPECT_EQ(run_stress_test(unregistered, block.p(), block.bytes(), 2, 1.0), StressResult::not_run);
    EXPECT_EQ(without_escapes(cap.text()), "FFT Test: Not available in this build.\n");
}

// The test knows the descriptors only: an engine registered for HNT (here the VST's, which multiplies
// any length the HNT row asks of it) is tested through the HNT descriptor without a change.
TEST_F(StressTest, AnEngineRegisteredForHntIsTestedThroughItsDescriptor) {
    // Puts the earlier engine back on every way out, including the early return of a failed
    // ASSERT. The registration outlives this test, so later tests would otherwise see the borrowed
    // engine. The old pointer must be read before the new one is registered.
    struct Restore {
        const SwapConvolutionEngine* engine;
        ~Restore() { register_hnt_engine(nb::BuildId::AVX2, engine); }
    } restore{set.hnt.engine.load()};
    register_hnt_engine(nb::BuildId::AVX2, set.vst.engine.load());
    ASSERT_TRUE(stress_algorithm_available(set.hnt));
    SpoiledAlgorithm a(set.hnt);
    Block block(uint64_t(16) << 20);
    Console::ScopedCapture cap;
    EXPECT_EQ(run_stress_test(a, block.p(), block.bytes(), 2, 0.0), StressResult::passed);
    EXPECT_NE(without_escapes(cap.text()).find("HNT Test: Passed  Test Time: "), std::string::npos);
    EXPECT_EQ(a.calls, 2u);
    EXPECT_TRUE(block.tail_intact());
}

// Indices 0 to 3 stand for BKT, FFT, HNT and VST. Installing a set returns the pointer installed
// before, and null means the build's own descriptors are in use.
TEST_F(StressTest, TheLoopTestsTheBuildsOwnDescriptorsUnlessOthersAreInstalled) {
    const StressAlgorithms own = stress_algorithms();
    EXPECT_EQ(own[0], &set.bkt);
    EXPECT_EQ(own[1], &set.fft);
    EXPECT_EQ(own[2], &set.hnt);
    EXPECT_EQ(own[3], &set.vst);
    const StressAlgorithms other = {&set.vst, &set.vst, &set.vst, &set.vst};
    EXPECT_EQ(set_stress_algorithms(&other), nullptr);
    EXPECT_EQ(stress_algorithms()[0], &set.vst);
    // Must run before `other` goes out of scope, because the pointer itself is kept, as the
    // returned address shows. The checks above are EXPECT, not ASSERT, so a failure there cannot
    // skip this reset.
    EXPECT_EQ(set_stress_algorithms(nullptr), &other);
    EXPECT_EQ(stress_algorithms()[0], &set.bkt);
}

}  // namespace
