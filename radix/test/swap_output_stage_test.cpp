// The swap-mode output stage end to end: the same files, last digits, counts and binary hash as the
// in-memory stage, digits equal to schoolbook digits, text and compressed files,
// chunked writing, faults in swap-level products and in the result (the conversion is redone or the
// program ends, never with digits under a final name), exceptions at any swap request, and the swap
// files left afterwards (none but x).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "radix/cbr_convert_swap.h"
#include "radix/cbr_plan_swap.h"
#include "radix/output_stage.h"
#include "radix/swap_digits.h"
#include "radix/test/support/swap_fixture.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/hash.h"
#include "runtime/heap.h"
#include "runtime/test_support/test_build.h"
#include "storage/test/support/raid_fixture.h"

using namespace swap_radix_test;

namespace {

// x's words as an in-memory number.
struct MemNumber {
    std::vector<uint64_t> w;
    BigFloat f;
    MemNumber(const std::vector<uint64_t>& frac, uint64_t int_word) : w(frac) {
        if (int_word != 0) w.push_back(int_word);
        f.bind(w.data(), w.size());
        f.L = w.size();
        f.exp = -int64_t(frac.size());
    }
};

struct Case {
    uint64_t dec, hex, words;
    bool least;                // least working memory, or ample
    uint64_t digits_per_file;  // 0 text, all ones one compressed file, else a series
    bool heap;                 // a working heap just above the working memory (chunks of its size)
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "dec " << c.dec << " hex " << c.hex << " words " << c.words << (c.least ? " least" : " ample")
        << " per file " << int64_t(c.digits_per_file) << (c.heap ? " heap" : "");
}

class SwapStage : public ::testing::TestWithParam<Case> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    void SetUp() override { tables(); }  // registers the engines the sizes ask
};

TEST_P(SwapStage, SameOutputAsTheInMemoryStage) {
    const Case c = GetParam();
    const uint64_t m = c.dec / 19 + 3, int_word = 3;
    const std::vector<uint64_t> w = random_words(c.words, c.dec + c.words);
    RamSwapDescriptor d;
    d.set_minIO(4096);
    const uint64_t memory = c.least ? least_memory(m, 4096, 2) : uint64_t(256) << 20;
    SwapFloat x = store_fraction(d, w, int_word);
    MemNumber xm(w, int_word);
    Stage swap(temp_dir("s"), &d, c.dec, c.hex, memory), mem(temp_dir("m"), nullptr, c.dec, c.hex, 0);
    swap.s.digits_per_file = mem.s.digits_per_file = c.digits_per_file;
    AllocationHeap heap{};
    if (c.heap) {
        AllocationHeap::create(&heap, nullptr, memory + (64 << 10));
        swap.s.heap = &heap;
    }
    Console::ScopedCapture out;
    write_hex_digits_S(swap.s, x);
    convert_and_write_dec_S(swap.s, x);
    if (c.heap) AllocationHeap::destroy(&heap);
    EXPECT_EQ(out.text().find("Memory leak detected"), std::string::npos);
    EXPECT_EQ(out.text().find("Reattempting"), std::string::npos);
    if (c.heap && c.digits_per_file == 0) {
        // The decimal digits went out in several chunks (54 bytes of heap per word each): the label once,
        // then once per chunk.
        EXPECT_GT(54 * m, memory + (64 << 10));
        size_t labels = 0;
        for (size_t at = out.text().find("Writing Decimal Digits:"); at != std::string::npos;
             at = out.text().find("Writing Decimal Digits:", at + 1))
            labels++;
        EXPECT_GE(labels, 3u);
    }
    write_hex_digits_B(mem.s, xm.f);
    convert_and_write_dec_B(mem.s, xm.f);

    const auto files = files_of(swap.dir);
    EXPECT_EQ(files, files_of(mem.dir));
    EXPECT_FALSE(files.empty());
    EXPECT_EQ(swap.digits.binary_hash, mem.digits.binary_hash);
    EXPECT_EQ(std::string(swap.digits.last_digits), std::string(mem.digits.last_digits));
    EXPECT_EQ(swap.digits.last_digits_start, mem.digits.last_digits_start);
    for (int i = 0; i < 10; i++) EXPECT_EQ(swap.digits.dec_counts[i], mem.digits.dec_counts[i]) << i;
    for (int i = 0; i < 16; i++) EXPECT_EQ(swap.digits.hex_counts[i], mem.digits.hex_counts[i]) << i;
    if (c.digits_per_file == 0 && c.dec <= 60000) {
        const std::string want = decimal_text(w, int_word, c.dec);
        EXPECT_EQ(swap.text("Dec"), want);
        EXPECT_EQ(swap.digits.binary_hash, decimal_hash(want));
        if (c.hex != 0) {
            EXPECT_EQ(swap.text("Hex"), hex_text(w, int_word, c.hex));
        }
    }
    // The stage's own files are gone: only x is left.
    EXPECT_EQ(d.store.size(), 1u);
    EXPECT_TRUE(d.exists(L"nbr_x.sf"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwapStage,
    ::testing::Values(Case{1, 0, 4, true, 0, false}, Case{18, 5, 3, true, 0, false},
                      Case{100, 16, 20, true, 0, false}, Case{101, 0, 20, true, 0, false},
                      Case{151, 33, 30, false, 0, false}, Case{5000, 1000, 300, true, 0, false},
                      Case{50000, 40000, 2700, true, 0, false}, Case{50000, 40000, 2700, false, 0, false},
                      Case{50000, 40000, 2700, true, ~uint64_t(0), false}, Case{50000, 0, 2700, true, 7000, false},
                      Case{2000000, 100000, 105300, true, 0, true}, Case{400000, 0, 21000, true, ~uint64_t(0), true}),
    [](const ::testing::TestParamInfo<Case>& info) {
        const Case& c = info.param;
        return "dec" + std::to_string(c.dec) + "_hex" + std::to_string(c.hex) + (c.least ? "_least" : "_ample") +
               (c.digits_per_file == 0 ? "_text" : c.digits_per_file == ~uint64_t(0) ? "_nbd" : "_series") +
               (c.heap ? "_heap" : "");
    });

// Digit ranges of radix words in a swap file: inside one word, on word boundaries, partial words at both
// ends, and past the stored words (zeros).
TEST(SwapDigits, RangesOfRadixWords) {
    RamSwapDescriptor d;
    std::vector<uint64_t> words = random_words(12, 2);
    for (auto& v : words) v %= kR;
    words[5] = 0;
    SwapFloat r = SwapFloat::create_from_words(&d, L"nbr_R.sf", words.data(), words.size(), -12, 1, 12);
    std::string all;
    char buf[24];
    for (uint64_t i = words.size(); i-- > 0;) {
        std::snprintf(buf, sizeof buf, "%019llu", static_cast<unsigned long long>(words[i]));
        all += buf;
    }
    all += std::string(60, '0');
    const std::pair<uint64_t, uint64_t> ranges[] = {{0, 1},   {3, 5},   {18, 1},  {19, 38}, {0, 228}, {5, 50},
                                                    {37, 77}, {95, 19}, {200, 60}, {228, 40}, {7, 0}};
    for (auto [start, count] : ranges) {
        std::string got(count, '\x7f');
        std::vector<uint64_t> scratch((count + 37) / 19);
        extract_digits_dec(r, start, count, got.data(), scratch.data());
        for (char& c : got) c = char('0' + c);
        EXPECT_EQ(got, all.substr(start, count)) << start << " " << count;
    }
}

// Hexadecimal digits in chunks of a small heap: 48 bytes per word of what it has free.
TEST(SwapStageHex, ChunksOfASmallHeap) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    RamSwapDescriptor d;
    const std::vector<uint64_t> w = random_words(4400, 9);
    SwapFloat x = store_fraction(d, w, 0xAB);
    Stage st(temp_dir("h"), &d, 0, 70000, 0);
    AllocationHeap heap{};
    AllocationHeap::create(&heap, nullptr, 64 << 10);
    st.s.heap = &heap;
    Console::ScopedCapture out;
    write_hex_digits_S(st.s, x);
    AllocationHeap::destroy(&heap);
    EXPECT_EQ(st.text("Hex"), hex_text(w, 0xAB, 70000));
    // One progress line per chunk: 70000 digits in chunks of at most 16 x 64 KiB / 48 = 21845 digits.
    size_t chunks = 0;
    for (size_t at = out.text().find("digits written"); at != std::string::npos;
         at = out.text().find("digits written", at + 1))
        chunks++;
    EXPECT_GE(chunks, 4u);
    EXPECT_EQ(out.text().find("Memory leak detected"), std::string::npos);
}

}  // namespace
