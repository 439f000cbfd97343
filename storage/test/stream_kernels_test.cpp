/*
 * Runs the streaming kernels that hash, add, carry, fill, multiply and negate over small swap
 * files, and compares what they return and write with plain arithmetic on vectors. In most tests
 * the operand sits in a RangeFile: a kernel is given the file, the byte offset 8 and a work
 * buffer, and words() then reads the range back while checking the guards around it. The same
 * input is often run with several buffer sizes, because the size moves the chunk boundaries but
 * must not change the result. A few tests also compare the descriptor's request counter before and
 * after a call, to hold a short carry to its first chunks. Random operands come from generators
 * with fixed seeds, so a failing case repeats.
 */
#include "storage/stream_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "runtime/console.h"
#include "runtime/exception.h"

#include "runtime/status_line.h"
#include "storage/test/support/ram_swap.h"
#include "storage/test/support/swap_words.h"

using namespace swap_test;

namespace {

constexpr uint64_t kOnes = ~uint64_t(0);

// A file holding `w` from byte 8 on, with guard words on both sides that no pass may touch.
struct RangeFile {
    // Declared before the file made from it, so that on destruction the file goes first and the
    // descriptor is still there.
    RamSwapDescriptor d;
    std::unique_ptr<SwapFile> f;
    // Length of the range in units of the constructor's Word, not in bytes.
    uint64_t n;
    static constexpr uint64_t kGuard = 0x5a5a5a5a5a5a5a5aull;

    template <typename Word>
    explicit RangeFile(const std::vector<Word>& w) : n(w.size()) {
        // 16 extra bytes hold the two 8-byte guards. Three 32-bit units, for example, take bytes 8
        // to 19, and the upper guard starts at byte 20.
        f = d.create_file(w.size() * sizeof(Word) + 16, L"nbr_range.sf");
        write_file(*f, 0, Words{kGuard});
        write_file(*f, 8, w);
        write_file(*f, 8 + w.size() * sizeof(Word), Words{kGuard});
    }
    // Word must be the type the file was built with, since n counts those units. A file of 32-bit
    // units read with the default type would look for the upper guard at the wrong byte, so such
    // callers name uint32_t. The guards are checked on each call, so any test that reads its range
    // back also tests for writes outside it.
    template <typename Word = uint64_t>
    std::vector<Word> words() const {
        EXPECT_EQ(read_file(*f, 0, 1)[0], kGuard) << "word below the range written";
        EXPECT_EQ(read_file(*f, 8 + n * sizeof(Word), 1)[0], kGuard) << "word above the range written";
        return read_file<Word>(*f, 8, n);
    }
};

// range * w + carry by schoolbook, with the carry out as the last element.
template <typename Word>
std::vector<Word> times_word(std::vector<Word> x, Word w, Word carry) {
    using Wide = std::conditional_t<sizeof(Word) == 8, unsigned __int128, uint64_t>;
    // Works from the lowest word up and hands each high half on as the next carry, so the result
    // is one word longer than the input.
    for (Word& v : x) {
        // With B as the word radix, the largest sum is (B-1)*(B-1) + (B-1) = B*(B-1), which is
        // below B*B. The double-width type therefore cannot overflow, even with a full-size carry.
        const Wide t = Wide(v) * w + carry;
        v = Word(t);
        carry = Word(t >> (8 * sizeof(Word)));
    }
    x.push_back(carry);
    return x;
}

}  // namespace

TEST(StreamHash, EqualsTheResidueOfTheRangeForEveryBufferSize) {
    std::mt19937_64 rng(11);
    // Counts around multiples of the half buffer, one-word last chunks, and ranges too short for a thread.
    const uint64_t counts[] = {0, 1, 7, 15, 16, 17, 64, 65, 200, 1001};
    // Odd sizes and sizes larger than the whole range are included, as the kernel has to split
    // whatever length it is given.
    const uint64_t buffers[] = {2, 3, 8, 10, 64, 130, 4096};
    for (uint64_t count : counts) {
        const Words w = random_words(rng, count);
        RangeFile r(w);
        // A start value other than 0 has to enter the hash ahead of the top word; it is kept below
        // the modulus 2^61-1.
        const uint64_t start = rng() % kM61;
        const uint64_t expect = residue(w, radix64(), start);
        for (uint64_t b : buffers) {
            std::vector<uint64_t> buf(b);
            EXPECT_EQ(nmd_hash_u64(r.f.get(), 8, count, start, buf.data(), b, nullptr), expect)
                << "count " << count << " buffer " << b;
        }
    }
}

TEST(StreamHash, ThirtyTwoBitAndRadixFormsHashTheSameRangeAsDigits) {
    std::mt19937_64 rng(12);
    const std::vector<uint32_t> w32 = random_words<uint32_t>(rng, 301);
    RangeFile r32(w32);
    std::vector<uint32_t> b32(20);
    // 301 units in half buffers of 10 leave a chunk of a single unit.
    EXPECT_EQ(nmd_hash_u32(r32.f.get(), 8, 301, 5, b32.data(), 20, nullptr), residue(w32, uint64_t(1) << 32, 5));

    // Decimal digits of 10^19 per word: the hash of the value in that radix.
    Words digits(123);
    // 10^19 is below 2^64, about 1.8 * 10^19, so a digit of this radix fits in one word and has to
    // stay below the radix.
    for (uint64_t& v : digits) v = rng() % 10000000000000000000ull;
    RangeFile rd(digits);
    std::vector<uint64_t> b64(16);
    EXPECT_EQ(nmd_hash_radix_u64(10000000000000000000ull, rd.f.get(), 8, 123, 0, b64.data(), 16, nullptr),
              residue(digits, 10000000000000000000ull));
    std::vector<uint32_t> small(77);
    for (uint32_t& v : small) v = static_cast<uint32_t>(rng() % 1000000000);
    RangeFile rs(small);
    // Only 7 of the 20 units of b32 are offered: an odd length, which does not halve evenly.
    EXPECT_EQ(nmd_hash_radix_u32(1000000000, rs.f.get(), 8, 77, 9, b32.data(), 7, nullptr),
              residue(small, 1000000000, 9));

    // A 61-bit base: chunks of 100 words hold three blocks of 32 and a few words above them, the lowest
    // chunk is short.
    const std::vector<uint32_t> long32 = random_words<uint32_t>(rng, 1001);
    RangeFile rl(long32);
    std::vector<uint32_t> b200(200);
    const uint64_t base = rng() % kM61;
    EXPECT_EQ(nmd_hash_base_u32(base, rl.f.get(), 8, 1001, 1, b200.data(), 200, nullptr), residue(long32, base, 1));
}

TEST(StreamHash, ShowsItsStepsAndLeavesTheStatusLineAsItFoundIt) {
    const Words w(100, 3);
    RangeFile r(w);
    StatusLine line(false, 79, 1e9);
    line.push("Hashing: ", 'W');
    std::vector<uint64_t> buf(20);
    // Captures what the kernel prints, both to keep it out of the test output and to search it
    // below.
    Console::ScopedCapture quiet;
    nmd_hash_u64(r.f.get(), 8, 100, 0, buf.data(), 20, &line);
    // Only the segment pushed above may remain: whatever the kernel pushes for its own progress it
    // has to take off again.
    ASSERT_EQ(line.segments.size(), 1u);
    // 100 words in half buffers of 10 words make 10 steps.
    EXPECT_NE(quiet.text().find("( 0 / 10 )"), std::string::npos);
}

TEST(StreamAddCarry, AddsTheAddendAndRunsTheCarryUp) {
    struct Case {
        const char* what;
        Words range;
        Words addend;
        uint32_t carry_in;
        Words expect;
        uint32_t carry_out;
    };
    // Adding one to a range of all ones turns every word to 0 and leaves a carry of 1, so the
    // carry has to pass through all 300 words.
    const Words ones300(300, kOnes);
    Words wrap300(300, 0);
    Words half_ones(300, kOnes);
    half_ones[170] = 41;
    // The carry clears words 0 to 169, turns the 41 at index 170 into 42 and ends there; the words
    // above must keep their ones.
    Words half_ones_after(300, 0);
    half_ones_after[170] = 42;
    for (uint64_t i = 171; i < 300; i++) half_ones_after[i] = kOnes;
    // Traced for the addend {1, 0} with carry-in 1: word 0 is 2^64-1 + 1 + 1, which leaves 1 and
    // carries 1; word 1 is 2^64-1 + 0 + 1, which leaves 0 and carries 1; word 2 goes from 7 to 8,
    // and nothing is carried out.
    const Case cases[] = {
        {"one into all ones", ones300, {1}, 0, wrap300, 1},
        {"carry-in only", ones300, {}, 1, wrap300, 1},
        {"carry stops past the 64- and 128-word chunks", half_ones, {1}, 0, half_ones_after, 0},
        {"addend without carry", {5, 6, 7}, {1, 2}, 0, {6, 8, 7}, 0},
        {"addend carries into the rest", {kOnes, kOnes, 7}, {1, 0}, 1, {1, 0, 8}, 0},
        {"addend as long as the range", {kOnes, kOnes}, {kOnes, 0}, 1, {kOnes, 0}, 1},
    };
    for (const Case& c : cases) {
        for (uint64_t b : {1, 2, 5, 1000}) {
            // The kernel changes the file in place, so every buffer size needs a fresh copy.
            RangeFile r(c.range);
            std::vector<uint64_t> buf(b);
            EXPECT_EQ(nmd_add_carry_u64(r.f.get(), 8, c.range.size(), c.addend.data(), c.addend.size(), buf.data(), b,
                                        c.carry_in),
                      c.carry_out)
                << c.what << ", buffer " << b;
            EXPECT_EQ(r.words(), c.expect) << c.what << ", buffer " << b;
        }
    }
}

TEST(StreamAddCarry, AnAbsorbedCarryCostsOneReadAndOneWrite) {
    RangeFile r(Words(1000, 9));
    std::vector<uint64_t> buf(512);
    const uint64_t w = 1;
    // Taken after the constructor, whose writes are not part of the cost measured.
    const uint64_t before = r.d.requests;
    EXPECT_EQ(nmd_add_carry_u64(r.f.get(), 8, 1000, &w, 1, buf.data(), 512, 0), 0u);
    // Compared before words() is called, so that only the kernel's own requests lie between the
    // two readings.
    EXPECT_EQ(r.d.requests - before, 2u);
    EXPECT_EQ(r.words()[0], 10u);

    // A carry through 100 all-ones words reads the 64-word chunk, then 128 words: logarithmic, not per word.
    Words ones(1000, kOnes);
    // The carry leaves word 0, crosses words 1 to 64 in the first chunk and ends at word 100 in
    // the next one, words 65 to 192.
    ones[100] = 5;
    RangeFile chain(ones);
    const uint64_t at = chain.d.requests;
    EXPECT_EQ(nmd_add_carry_u64(chain.f.get(), 8, 1000, &w, 1, buf.data(), 512, 0), 0u);
    // Three chunks, the addend's word, 64 words and 128 words, with one read and one write each.
    EXPECT_EQ(chain.d.requests - at, 6u);
}

// The carry is signed: -1 is a borrow, which turns a 0 unit into all ones and goes on until it
// meets a unit above 0. What comes back is the carry that left the top, so -1 over a range of
// zeros returns -1.
TEST(StreamPropagateCarry, BorrowsThroughZerosAndCarriesThroughOnes) {
    struct Case {
        const char* what;
        std::vector<uint32_t> units;
        int32_t carry;
        std::vector<uint32_t> expect;
        int32_t left;
    };
    const uint32_t ones = 0xffffffffu;
    std::vector<uint32_t> long_zeros(500, 0), long_ones(500, ones);
    std::vector<uint32_t> stop(500, 0);
    // The 260 zeros below become all ones, the 3 becomes 2 and absorbs the borrow, and the zeros
    // above index 260 must stay zeros.
    stop[260] = 3;
    std::vector<uint32_t> stop_after(500, ones);
    stop_after[260] = 2;
    for (uint64_t i = 261; i < 500; i++) stop_after[i] = 0;
    const Case cases[] = {
        {"-1 over {0, 0, 5}", {0, 0, 5}, -1, {ones, ones, 4}, 0},
        {"+1 over all ones", {ones, ones, ones}, 1, {0, 0, 0}, 1},
        {"-1 over all zeros", long_zeros, -1, long_ones, -1},
        {"+1 over 500 all-ones units", long_ones, 1, long_zeros, 1},
        {"-1 stopping after 260 zeros", stop, -1, stop_after, 0},
        {"carry 0 does nothing", {1, 2}, 0, {1, 2}, 0},
    };
    for (const Case& c : cases) {
        for (uint64_t b : {1, 3, 64, 4096}) {
            RangeFile r(c.units);
            std::vector<uint32_t> buf(b);
            EXPECT_EQ(nmd_propagate_carry_u32(r.f.get(), 8, c.units.size(), buf.data(), b, c.carry), c.left)
                << c.what << ", buffer " << b;
            EXPECT_EQ(r.words<uint32_t>(), c.expect) << c.what << ", buffer " << b;
        }
    }
    // The 64-bit form borrows through whole words.
    RangeFile r64(Words{0, 0, 5});
    std::vector<uint64_t> buf(4);
    EXPECT_EQ(nmd_propagate_carry_u64(r64.f.get(), 8, 3, buf.data(), 4, -1), 0);
    EXPECT_EQ(r64.words(), (Words{kOnes, kOnes, 4}));
}

TEST(StreamFill, WritesTheValueOverTheRangeOnly) {
    for (uint64_t b : {1, 4, 100}) {
        // The range starts as ones, a value none of the fills below writes, so a skipped unit
        // shows up.
        RangeFile long_range(Words(2500, 1));
        std::vector<uint64_t> long_buf(b);
        nmd_fill_u64(long_range.f.get(), 8, 2500, 0xabcdef01u, long_buf.data(), b);
        EXPECT_EQ(long_range.words(), Words(2500, 0xabcdef01u));
        RangeFile r(Words(37, 1));
        std::vector<uint64_t> buf(b);
        nmd_fill_u64(r.f.get(), 8, 37, 0x1234, buf.data(), b);
        EXPECT_EQ(r.words(), Words(37, 0x1234));
        // 21 units take 84 bytes, which is not a multiple of 8. A fill rounded up to whole 64-bit
        // words would run into the upper guard.
        RangeFile r32(std::vector<uint32_t>(21, 1));
        std::vector<uint32_t> buf32(b);
        nmd_fill_u32(r32.f.get(), 8, 21, 7, buf32.data(), b);
        EXPECT_EQ(r32.words<uint32_t>(), std::vector<uint32_t>(21, 7));
    }
}

TEST(StreamTestPattern, FillsThePatternFromTheFirstIndex) {
    for (uint64_t j : {0ull, 1ull, 123456789ull, 0xfffffffffull}) {
        EXPECT_EQ(nmd_test_word_u64(j), test_pattern_u64(j));
        // The 32-bit pattern is the low half of the 64-bit one at the same index.
        EXPECT_EQ(nmd_test_word_u32(j), static_cast<uint32_t>(test_pattern_u64(j))) << j;
    }
    for (uint64_t count : {1, 15, 16, 99, 256}) {
        for (uint64_t b : {2, 5, 32, 1000}) {
            RangeFile r(Words(count, 0));
            std::vector<uint64_t> buf(b);
            nmd_fill_test_u64(r.f.get(), 8, count, 1000, buf.data(), b, nullptr);
            Words expect(count);
            // Unit i holds the pattern of index 1000 + i however the range is cut. A chunk that
            // began again at the first index would fail for the small buffers.
            for (uint64_t i = 0; i < count; i++) expect[i] = test_pattern_u64(1000 + i);
            EXPECT_EQ(r.words(), expect) << count << " words, buffer " << b;

            RangeFile r32(std::vector<uint32_t>(count, 0));
            std::vector<uint32_t> buf32(b);
            nmd_fill_test_u32(r32.f.get(), 8, count, 77, buf32.data(), b, nullptr);
            const std::vector<uint32_t> got = r32.words<uint32_t>();
            for (uint64_t i = 0; i < count; i++) ASSERT_EQ(got[i], uint32_t(test_pattern_u64(77 + i)));
        }
    }
}

TEST(StreamMulWord, PipelineAndSingleThreadGiveTheSchoolbookProduct) {
    std::mt19937_64 rng(13);
    // 15 words take the single-thread form, 16 the pipeline; the buffers cut both into many chunks.
    for (uint64_t count : {1, 15, 16, 17, 100, 333}) {
        const Words x = random_words(rng, count, true);
        // Setting the low bit keeps the multiplier from being 0; the carry-in may be any 64-bit
        // value.
        const uint64_t w = rng() | 1, carry_in = rng();
        const Words expect = times_word(x, w, carry_in);
        for (uint64_t b : {2, 3, 16, 64, 10000}) {
            std::vector<uint64_t> buf(b);
            RangeFile in_place(x);
            Words got_words;
            const uint64_t c = nmd_mul_uW_u64(in_place.f.get(), 8, count, w, carry_in, buf.data(), b, nullptr);
            got_words = in_place.words();
            // The returned carry is appended as the top word, the layout times_word gives, so one
            // comparison covers both the product and the carry.
            got_words.push_back(c);
            EXPECT_EQ(got_words, expect) << count << " words, buffer " << b;

            RangeFile seq(x);
            got_words.clear();
            // The single-thread form is called directly too, so it is also tested at counts where
            // the other entry would take the pipeline.
            const uint64_t cs = nmd_mul_uW_u64_seq(seq.f.get(), 8, count, w, carry_in, buf.data(), b, nullptr);
            got_words = seq.words();
            got_words.push_back(cs);
            EXPECT_EQ(got_words, expect) << count << " words, buffer " << b << " (single thread)";
        }
    }
}

TEST(StreamMulWord, IntoAnotherFileLeavesTheSource) {
    std::mt19937_64 rng(14);
    for (uint64_t count : {9, 16, 250}) {
        const std::vector<uint32_t> x = random_words<uint32_t>(rng, count, true);
        // 2^32 - 5, close to the largest unit, so that the carries between units and chunks are
        // large.
        const uint32_t w = 0xfffffffbu;
        const std::vector<uint32_t> expect = times_word<uint32_t>(x, w, 3);
        RangeFile src(x);
        RangeFile dst(std::vector<uint32_t>(count, 0));
        std::vector<uint32_t> buf(10);
        const uint32_t c =
            nmd_mul_uW_to_u32(dst.f.get(), 8, src.f.get(), 8, count, w, 3, buf.data(), 10, nullptr);
        std::vector<uint32_t> got = dst.words<uint32_t>();
        got.push_back(c);
        EXPECT_EQ(got, expect) << count;
        // The source must be unchanged, and words() checks its guards as well.
        EXPECT_EQ(src.words<uint32_t>(), x);

        // The in-place form has to give the same product and carry as the one that writes to
        // another file.
        RangeFile in_place(x);
        std::vector<uint32_t> got2;
        const uint32_t c2 = nmd_mul_uW_u32(in_place.f.get(), 8, count, w, 3, buf.data(), 10, nullptr);
        got2 = in_place.words<uint32_t>();
        got2.push_back(c2);
        EXPECT_EQ(got2, expect) << count;
    }
    const Words x64 = random_words(rng, 40);
    RangeFile src(x64), dst(Words(40, 0));
    std::vector<uint64_t> buf(6);
    const uint64_t c = nmd_mul_uW_to_u64_seq(dst.f.get(), 8, src.f.get(), 8, 40, 1000, 0, buf.data(), 6, nullptr);
    Words got = dst.words();
    got.push_back(c);
    EXPECT_EQ(got, times_word<uint64_t>(x64, 1000, 0));
}

TEST(StreamMulWord, AFailedReadReachesTheCallerAfterTheWorkerEnds) {
    RangeFile r(Words(100, 1));
    std::vector<uint64_t> buf(10);
    // The range runs past the end of the file: the read of a later chunk fails on the calling thread.
    Console::ScopedCapture quiet;
    // The file has 8 + 800 + 8 = 816 bytes, while 200 words from byte 8 would end at byte 1608, so
    // the pass is well under way when a read fails. The contents are not compared afterwards,
    // because the range asked for covers the upper guard.
    EXPECT_THROW(nmd_mul_uW_u64(r.f.get(), 8, 200, 3, 0, buf.data(), 10, nullptr), nm_exception);
}

// The result can be any value from 0 to 2^(32n), one more than n units can hold. The value 2^(32n)
// itself is stored as n zero units with a returned flag of 1, and it arises only for x = 1.
TEST(StreamStoreNegated, WritesMinusXModuloTwoToTheNPlusOne) {
    struct Case {
        const char* what;
        std::vector<uint32_t> x;  // the view's stored units
        uint64_t n;
        std::vector<uint32_t> expect;
        uint32_t result;
    };
    const uint32_t ones = 0xffffffffu;
    // Traced for {5, 1} with n = 4: 2^128 + 1 - 5 - 2^32 has the low unit 1 - 5, which is 2^32 - 4
    // with a borrow; the next is 0 - 1 - 1, which is 2^32 - 2 with a borrow; the two missing units
    // are 0 - 1, all ones. The borrow then cancels the 2^128, so the flag is 0.
    const Case cases[] = {
        {"zero", {0, 0, 0}, 3, {0, 0, 0}, 0},
        {"empty window", {}, 3, {0, 0, 0}, 0},
        {"one gives 2^(32n)", {1}, 3, {0, 0, 0}, 1},
        {"two gives all ones", {2, 0, 0}, 3, {ones, ones, ones}, 0},
        {"short window: missing units are zero", {5, 1}, 4, {ones - 3, ones - 1, ones, ones}, 0},
        {"top unit only", {0, 0, 1}, 3, {1, 0, ones}, 0},
    };
    for (const Case& c : cases) {
        for (uint64_t b : {1, 2, 100}) {
            RamSwapDescriptor d;
            auto src = d.create_file(4 * c.x.size() + 8, L"nbr_src.sf");
            if (!c.x.empty()) write_file(*src, 8, c.x);
            const SwapView v{src.get(), 8};
            // Filled with a nonzero value, so that zero units in the result must have been
            // written.
            RangeFile out(std::vector<uint32_t>(c.n, 0x77));
            std::vector<uint32_t> buf(b);
            EXPECT_EQ(nmd_store_negated_u32(out.f.get(), 8, c.n, v, c.x.size(), buf.data(), b), c.result)
                << c.what << ", buffer " << b;
            EXPECT_EQ(out.words<uint32_t>(), c.expect) << c.what << ", buffer " << b;
        }
    }
}

TEST(StreamStoreNegated, RandomValuesSumToZeroModuloTheRing) {
    std::mt19937_64 rng(15);
    for (int t = 0; t < 20; t++) {
        const uint64_t n = 1 + rng() % 300;
        // The window may be shorter than the ring, down to no units at all.
        const uint64_t vw = rng() % (n + 1);
        std::vector<uint32_t> x = random_words<uint32_t>(rng, vw, true);
        RamSwapDescriptor d;
        auto src = d.create_file(4 * vw, L"nbr_src.sf");
        write_file(*src, 0, x);
        RangeFile out(std::vector<uint32_t>(n, 0));
        std::vector<uint32_t> buf(1 + rng() % 40);
        const uint32_t top =
            nmd_store_negated_u32(out.f.get(), 8, n, SwapView{src.get(), 0}, vw, buf.data(), buf.size());
        std::vector<uint32_t> y = out.words<uint32_t>();
        // x + y (+ 2^(32n) when flagged) must be 0 or 2^(32n)+1.
        x.resize(n, 0);
        uint64_t sum_carry = 0;
        bool all_zero = true;
        for (uint64_t i = 0; i < n; i++) {
            const uint64_t s = uint64_t(x[i]) + y[i] + sum_carry;
            sum_carry = s >> 32;
            // The low n units of 2^(32n) + 1 are 1, 0, 0 and so on, so all_zero means that the sum
            // has this form, not that its units are all 0.
            if (static_cast<uint32_t>(s) != (i == 0 ? 1u : 0u)) all_zero = false;
        }
        const bool is_zero = std::all_of(x.begin(), x.end(), [](uint32_t u) { return u == 0; });
        // Zero has to give plain zero with no flag, not the modulus itself, so it is judged apart.
        if (is_zero) {
            EXPECT_EQ(top, 0u);
            EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](uint32_t u) { return u == 0; }));
        } else {
            EXPECT_TRUE(all_zero) << "x + y is not 2^(32n) + 1, n " << n;
            // The 2^(32n) of the sum comes from exactly one place: the carry out of the units, or
            // the flag when x = 1 and y is stored as zeros.
            EXPECT_EQ(sum_carry + top, 1u) << "n " << n;
        }
    }
}

TEST(StreamPropagateCarry, LargerCarriesRippleLikeTheArithmeticOnAVector) {
    // A run of all ones (or zeros for a borrow) longer than several doubling chunks, stopping inside or leaving
    // the top; carries beyond one word's worth run on as the top half of each sum.
    struct Case {
        // From index at on, run units hold fill, and the kernel is given count units from the same
        // index. A count beyond the run lets the carry end inside the range, and a count equal to
        // it sends the carry out of the top.
        uint32_t fill;
        uint64_t run, at, count;
        int32_t carry;
    };
    // In the last case 0xfffffffe + 2^30 leaves 0x3ffffffe and carries 1, and the next unit
    // becomes 0xffffffff and ends it. The case with count 0 must return its carry unchanged and
    // write nothing.
    const Case cases[] = {{0xffffffffu, 700, 3, 800, 1}, {0xffffffffu, 900, 0, 900, 1}, {0, 500, 10, 600, -1},
                          {0, 1000, 0, 1000, -1},        {0x12345678u, 50, 7, 100, 5}, {0xffffffffu, 300, 0, 0, 1},
                          {0xffffffffu, 300, 100, 150, -7}, {0xfffffffeu, 40, 0, 60, 1 << 30}};
    for (const Case& c : cases) {
        std::vector<uint32_t> x(1024, 0x5a5a5a5au);
        std::fill(x.begin() + c.at, x.begin() + std::min<uint64_t>(c.at + c.run, x.size()), c.fill);
        RangeFile r(x);
        std::vector<uint32_t> buf(256);
        // The 8 guard bytes come first, then 4 bytes for each unit skipped, so at = 3 starts at
        // byte 20, off an 8-byte boundary.
        const int32_t got = nmd_propagate_carry_u32(r.f.get(), 8 + 4 * c.at, c.count, buf.data(), 256, c.carry);
        int64_t carry = c.carry;
        for (uint64_t i = c.at; i < c.at + c.count; i++) {
            carry += x[i];
            x[i] = uint32_t(carry);
            // The shift keeps the sign: -1 over a 0 unit stores 0xffffffff and leaves -1, so a
            // borrow goes on as a borrow.
            carry >>= 32;
        }
        EXPECT_EQ(got, carry) << c.run << " at " << c.at;
        // All 1024 units are compared, so changes below at or beyond the count are caught too.
        EXPECT_EQ(r.words<uint32_t>(), x) << c.run << " at " << c.at;
    }
}

TEST(StreamPropagateCarry, ACarryThatStopsEarlyTouchesOnlyTheFirstChunk) {
    std::vector<uint32_t> x(100000, 7);
    RangeFile r(x);
    std::vector<uint32_t> buf(4096);
    const uint64_t before = r.d.requests;
    EXPECT_EQ(nmd_propagate_carry_u32(r.f.get(), 8, x.size(), buf.data(), buf.size(), 3), 0);
    // One read and one write, although the range is many times longer than the buffer: 7 + 3 = 10
    // leaves nothing to carry.
    EXPECT_EQ(r.d.requests - before, 2u);
    x[0] = 10;
    EXPECT_EQ(r.words<uint32_t>(), x);
}

TEST(StreamStoreNegated, LongResiduesAgainstTheArithmeticOnAVector) {
    // -x mod 2^(32m) + 1 is 2^(32m) + 1 - x for x != 0, over many chunks of the buffer.
    std::mt19937_64 rng(3);
    const uint64_t m = 700;
    std::vector<uint32_t> random(650);
    for (auto& w : random) w = uint32_t(rng());
    for (const std::vector<uint32_t>& x : {std::vector<uint32_t>{}, std::vector<uint32_t>{1}, random}) {
        RamSwapDescriptor d;
        auto in = d.create_file(4 * x.size() + 4, L"nbr_in.sf");
        if (!x.empty()) write_file(*in, 0, x);
        RangeFile out(std::vector<uint32_t>(m, 0x33));
        std::vector<uint32_t> buf(64);
        const uint32_t flag = nmd_store_negated_u32(out.f.get(), 8, m, SwapView{in.get(), 0}, x.size(), buf.data(), 64);
        // One unit longer than the output, so that want[m] holds the flag expected. For an empty x
        // it all stays 0.
        std::vector<uint32_t> want(m + 1, 0);
        if (!x.empty()) {
            want[0] = 1, want[m] = 1;
            // A signed running borrow. For x = 1 the low unit becomes 0 and want[m] stays 1, so
            // the flag is expected; for the 650 random units the borrow runs through the 50
            // missing ones and takes want[m] to 0.
            int64_t b = 0;
            for (uint64_t i = 0; i <= m; i++) {
                b += int64_t(want[i]) - (i < x.size() ? x[i] : 0);
                want[i] = uint32_t(b);
                b >>= 32;
            }
        }
        EXPECT_EQ(flag, want[m]) << x.size() << " units";
        want.resize(m);
        EXPECT_EQ(out.words<uint32_t>(), want) << x.size() << " units";
    }
}
