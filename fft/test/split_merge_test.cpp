// Bit-pack kernels and the split/merge drivers against a bit-by-bit reference of the piece layout,
// every tier against the scalar one, for each kernel set this processor runs.
#include "fft/fft_kernel_set.h"
#include "fft/fft_pieces.h"
#include "fft/fft_split_merge.h"
#include "runtime/kernel_table.h"
#include "runtime/test_support/test_build.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Fixed, so that a failure can be reproduced; the tests add small offsets to it to draw different
// data.
constexpr uint64_t kSeed = 20261216;

// Width 16 is left out of the kernel tests; the driver test further down runs over 9 to 21 with 16
// included.
const int kWidths[] = {9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21};

// --- Reference: the layout read bit by bit -------------------------------------------------------------

bool bit(const uint32_t* words, int64_t t) { return words[t >> 5] >> (t & 31) & 1; }
// Clears as well as sets, so the target words need not be zero beforehand.
void set_bit(uint32_t* words, int64_t t, bool v) {
    if (v) words[t >> 5] |= uint32_t(1) << (t & 31);
    else words[t >> 5] &= ~(uint32_t(1) << (t & 31));
}
// Piece j is bits j·w to j·w + w - 1 of the stream, lowest first: for w = 9, piece 7 takes bit 31
// of word 1 and bits 0 to 7 of word 2.
uint32_t ref_piece(const uint32_t* stream, int64_t j, int w) {
    uint32_t p = 0;
    for (int b = 0; b < w; ++b) p |= uint32_t(bit(stream, j * w + b)) << b;
    return p;
}
// Piece array of `pieces` pieces per stream.
std::vector<uint32_t> ref_split(const uint32_t* a, const uint32_t* b, int64_t pieces, int w) {
    std::vector<uint32_t> out(2 * pieces);
    for (int64_t j = 0; j < pieces; ++j) {
        out[fft_pieces::a_index(j)] = ref_piece(a, j, w);
        out[fft_pieces::b_index(j)] = ref_piece(b, j, w);
    }
    return out;
}
void ref_merge_stream(const uint32_t* arr, int64_t pieces, int w, bool stream_b, uint32_t* out) {
    for (int64_t j = 0; j < pieces; ++j) {
        const uint32_t p = arr[stream_b ? fft_pieces::b_index(j) : fft_pieces::a_index(j)];
        // Bits of p from w upward are never looked at, which is the masking that the merge kernels
        // are held to.
        for (int b = 0; b < w; ++b) set_bit(out, j * w + b, p >> b & 1);
    }
}

std::vector<uint32_t> random_words(std::mt19937_64& rng, size_t n) {
    std::vector<uint32_t> v(n);
    for (auto& x : v) x = uint32_t(rng());
    return v;
}

// 32-byte aligned storage with a word offset, so streams can sit at any 4-byte alignment.
struct Buffer {
    std::vector<uint32_t> raw;
    uint32_t* p;
    // Of the 24 spare words 8 lie in front, up to 7 go to rounding up to 32 bytes, and at least 9
    // remain behind. They hold the fill pattern, so p[-1] and the word after the data show stray
    // writes.
    Buffer(size_t words, size_t offset_words, uint32_t fill = 0xDEADBEEF) : raw(words + offset_words + 24, fill) {
        auto addr = reinterpret_cast<uintptr_t>(raw.data() + 8);  // room for a guard word in front
        p = reinterpret_cast<uint32_t*>((addr + 31) & ~uintptr_t(31)) + offset_words;
    }
};

class KernelTiers : public nb::test::LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        // A skip inside the base SetUp ends that function alone, so this one has to return by
        // itself before it fetches the kernel table.
        if (IsSkipped()) return;
        ks = GetParam().table().fft;
        ASSERT_NE(ks, nullptr);
    }
    const FftKernelSet* ks = nullptr;
};

// Eight units through v0 (x8), v1 (x4) and v2 (x1 where present) give the reference bytes.
TEST_P(KernelTiers, SplitOfEveryTierEqualsTheBitReference) {
    std::mt19937_64 rng(kSeed);
    for (int w : kWidths) {
        // U32 counts the 32-bit words of one stream in a unit, ints the pieces of both streams
        // together.
        const int U32 = 2 * fft_pieces::unit_words(w), ints = 2 * fft_pieces::unit_pieces(w);
        for (int offset : {0, 1, 3}) {
            SCOPED_TRACE("w=" + std::to_string(w) + " offset=" + std::to_string(offset) + " seed=" +
                         std::to_string(kSeed));
            const auto src_a = random_words(rng, 8 * U32), src_b = random_words(rng, 8 * U32);
            // The two streams get different offsets from a 32-byte boundary, so a kernel that
            // counts on aligned input, or on equal alignment of both, shows up. The output stays
            // aligned.
            Buffer a(8 * U32, offset), b(8 * U32, offset + 2);
            std::memcpy(a.p, src_a.data(), 4 * src_a.size());
            std::memcpy(b.p, src_b.data(), 4 * src_b.size());
            const auto expect = ref_split(src_a.data(), src_b.data(), 8 * fft_pieces::unit_pieces(w), w);
            const fft_split_kernel_t tiers[3] = {ks->split_v0[w], ks->split_v1[w], ks->split_v2[w]};
            for (int t = 0; t < 3; ++t) {
                // A set may lack a tier, as the two-lane sets lack v2.
                if (!tiers[t]) continue;
                // One call of v0, v1 or v2 handles 1, 2 or 8 units, so 8 / units calls cover the
                // same eight units whichever tier is tested.
                const int units = t == 0 ? 1 : t == 1 ? 2 : 8;
                Buffer out(8 * ints + 8, 0);
                for (int c = 0; c < 8 / units; ++c)
                    tiers[t](out.p + c * units * ints, a.p + c * units * U32, b.p + c * units * U32);
                EXPECT_EQ(std::vector<uint32_t>(out.p, out.p + 8 * ints), expect) << "tier v" << t;
                EXPECT_EQ(out.p[8 * ints], 0xDEADBEEFu) << "tier v" << t << " wrote past its output";
            }
        }
    }
}

// Integers with random high bits: every tier writes the words of the bit reference (low w bits only).
TEST_P(KernelTiers, MergeOfEveryTierEqualsTheBitReference) {
    std::mt19937_64 rng(kSeed + 1);
    for (int w : kWidths) {
        const int U32 = 2 * fft_pieces::unit_words(w), ints = 2 * fft_pieces::unit_pieces(w);
        const int pieces = 8 * fft_pieces::unit_pieces(w);
        for (int offset : {0, 1, 2}) {
            SCOPED_TRACE("w=" + std::to_string(w) + " offset=" + std::to_string(offset));
            Buffer in(8 * ints, 0);
            const auto src = random_words(rng, 8 * ints);
            std::memcpy(in.p, src.data(), 4 * src.size());
            std::vector<uint32_t> expect_a(8 * U32), expect_b(8 * U32);
            ref_merge_stream(in.p, pieces, w, false, expect_a.data());
            ref_merge_stream(in.p, pieces, w, true, expect_b.data());
            const fft_merge_kernel_t tiers[3] = {ks->merge_v0[w], ks->merge_v1[w], ks->merge_v2[w]};
            for (int t = 0; t < 3; ++t) {
                if (!tiers[t]) continue;
                const int units = t == 0 ? 1 : t == 1 ? 2 : 8;
                Buffer a(8 * U32 + 1, offset), b(8 * U32 + 1, offset + 1);
                for (int c = 0; c < 8 / units; ++c)
                    tiers[t](in.p + c * units * ints, a.p + c * units * U32, b.p + c * units * U32);
                EXPECT_EQ(std::vector<uint32_t>(a.p, a.p + 8 * U32), expect_a) << "tier v" << t;
                EXPECT_EQ(std::vector<uint32_t>(b.p, b.p + 8 * U32), expect_b) << "tier v" << t;
                EXPECT_EQ(a.p[8 * U32], 0xDEADBEEFu) << "tier v" << t << " wrote past stream A";
                EXPECT_EQ(a.p[-1], 0xDEADBEEFu) << "tier v" << t << " wrote before stream A";
            }
        }
    }
}

// Fixed bit patterns: all ones, a piece across a word boundary, stream B zero.
TEST_P(KernelTiers, KnownPiecesOfTheScalarKernel) {
    struct Row {
        int w;
        int piece;         // piece index within the unit
        uint64_t word0, word1;
        uint32_t expect;
    };
    // For w = 12, piece 5 starts at bit 60, so its low four bits are 0xA and 0xB7 moves up by
    // four, giving 0xB7A. In the width-20 row the shift keeps just four of the ones in word0, and
    // the other 16 bits come from word1.
    const Row rows[] = {
        {9, 7, uint64_t(1) << 63, 0x7F, 0xFF},           // bit 63 of word 0, bits 0..7 of word 1
        {9, 7, 0, 0xFF, 0x1FE},                          // only the word-1 part
        {12, 5, uint64_t(0xA) << 60, 0xB7, 0xB7A},       // bits 60..63 of word 0, bits 0..7 of word 1
        {20, 3, uint64_t(0xFFFFF) << 60, 0xFFFF, 0xFFFFF},
    };
    for (const Row& r : rows) {
        const int U32 = 2 * fft_pieces::unit_words(r.w);
        // Filled with ones so that the zeros of stream B really have to be written.
        std::vector<uint32_t> a(U32, 0), b(U32, 0), out(2 * fft_pieces::unit_pieces(r.w), 0xFFFFFFFF);
        // Copying the 64-bit word puts its bit 63 into bit 31 of a[1], which relies on
        // little-endian byte order.
        std::memcpy(a.data(), &r.word0, 8);
        std::memcpy(a.data() + 2, &r.word1, 8);
        ks->split_v0[r.w](out.data(), a.data(), b.data());
        EXPECT_EQ(out[fft_pieces::a_index(r.piece)], r.expect) << "w=" << r.w << " piece " << r.piece;
        for (int j = 0; j < fft_pieces::unit_pieces(r.w); ++j) EXPECT_EQ(out[fft_pieces::b_index(j)], 0u);
    }
    for (int w : kWidths) {
        const int U32 = 2 * fft_pieces::unit_words(w);
        std::vector<uint32_t> ones(U32, 0xFFFFFFFF), out(2 * fft_pieces::unit_pieces(w));
        ks->split_v0[w](out.data(), ones.data(), ones.data());
        for (uint32_t p : out) ASSERT_EQ(p, (uint32_t(1) << w) - 1) << "w=" << w;
        std::vector<uint32_t> all_set(out.size(), 0xFFFFFFFF), a(U32), b(U32);
        ks->merge_v0[w](all_set.data(), a.data(), b.data());
        EXPECT_EQ(a, ones) << "w=" << w;
        EXPECT_EQ(b, ones) << "w=" << w;
    }
}

// Merging the split gives both streams back, in every tier.
TEST_P(KernelTiers, MergeAfterSplitReturnsBothStreams) {
    std::mt19937_64 rng(kSeed + 2);
    for (int w : kWidths) {
        const int U32 = 2 * fft_pieces::unit_words(w), ints = 2 * fft_pieces::unit_pieces(w);
        const fft_split_kernel_t split[3] = {ks->split_v0[w], ks->split_v1[w], ks->split_v2[w]};
        const fft_merge_kernel_t merge[3] = {ks->merge_v0[w], ks->merge_v1[w], ks->merge_v2[w]};
        for (int t = 0; t < 3; ++t) {
            // The merge of a tier is called on the strength of its split pointer alone, so a
            // kernel set has to provide the two together.
            if (!split[t]) continue;
            const int units = t == 0 ? 1 : t == 1 ? 2 : 8;
            const auto a = random_words(rng, units * U32), b = random_words(rng, units * U32);
            Buffer arr(units * ints, 0);
            split[t](arr.p, a.data(), b.data());
            std::vector<uint32_t> a2(a.size()), b2(b.size());
            merge[t](arr.p, a2.data(), b2.data());
            EXPECT_EQ(a2, a) << "w=" << w << " tier v" << t;
            EXPECT_EQ(b2, b) << "w=" << w << " tier v" << t;
        }
    }
}

TEST_P(KernelTiers, TiersPresentAsTheBuildUsesThem) {
    // The walk starts at 0, below the widths the drivers accept, because the entries of widths
    // without a kernel have to be null.
    for (int w = 0; w <= fft_pieces::kMaxBits; ++w) {
        const bool k = fft_pieces::has_kernel(w);
        EXPECT_EQ(ks->split_v0[w] != nullptr, k) << w;
        EXPECT_EQ(ks->merge_v1[w] != nullptr, k) << w;
        EXPECT_EQ(ks->split_v2[w] != nullptr, k && ks->block_lanes == 4) << w;
    }
    EXPECT_EQ(ks->block_lanes, std::string(GetParam().name) == "avx2" ? 4 : 2);
}

NB_INSTANTIATE_PER_LEVEL(KernelTiers, fft);

// --- Drivers ---------------------------------------------------------------------------------------------

// A block of words whose end is the end of readable and writable memory.
class PageEnd {
public:
    explicit PageEnd(size_t words) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Whole pages for the words plus one guard page: with 4096-byte pages, 10 words take 8192
        // bytes. Zero words take the guard page alone, and p then points at its start.
        bytes_ = ((words * 4 + page - 1) / page + 1) * page;
        base_ = static_cast<char*>(mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + bytes_ - page, page, PROT_NONE);
        // The block is pushed against the protected page, so touching the first word past its end
        // faults at once. Memory in front of p is not guarded.
        p = reinterpret_cast<uint32_t*>(base_ + bytes_ - page) - words;
    }
    ~PageEnd() { munmap(base_, bytes_); }
    uint32_t* p;

private:
    char* base_;
    size_t bytes_;
};

class Drivers : public KernelTiers {};

// Every length from 0 to the capacity at a few sizes: pieces of the number bit by bit, zero above it, and
// the merge of n words gives them back without touching memory past word n.
TEST_P(Drivers, SplitAndMergeOfEveryLengthMatchTheNumber) {
    std::mt19937_64 rng(kSeed + 3);
    for (int w = 9; w <= 21; ++w) {
        const int64_t m = fft_pieces::points_multiple(w);
        for (int64_t points : {m, 3 * m, 17 * m}) {  // 17 units per stream: two eight-unit chunks and one more
            // Capacity in 32-bit words over both streams, half of it for each: 128 points of width
            // 9 make 36 words.
            const int64_t cap32 = points * w / 32;
            const int64_t step = std::max<int64_t>(1, cap32 / 10);
            // The walk goes word by word near 0, near the capacity and around its half, where the
            // number passes from stream A into stream B; elsewhere it moves by about a tenth of
            // the capacity.
            for (int64_t n = 0; n <= cap32; n += (n < 3 || cap32 - n < 3 || (n > cap32 / 2 - 3 && n < cap32 / 2 + 3)) ? 1 : step) {
                SCOPED_TRACE("w=" + std::to_string(w) + " points=" + std::to_string(points) +
                             " n=" + std::to_string(n) + " seed=" + std::to_string(kSeed + 3));
                PageEnd words(n);
                const auto src = random_words(rng, n);
                std::copy(src.begin(), src.end(), words.p);
                // The number padded with zeros to its full capacity, so the reference also says
                // what the pieces above word n must be.
                std::vector<uint32_t> number(cap32 + 1, 0);
                std::copy(src.begin(), src.end(), number.begin());
                Buffer pieces(points, 0);
                fft_split_words(w, pieces.p, points, words.p, n);
                // Stream B starts half way up the number: at word 18 for 128 points of width 9.
                const auto expect = ref_split(number.data(), number.data() + cap32 / 2, points / 2, w);
                ASSERT_EQ(std::vector<uint32_t>(pieces.p, pieces.p + points), expect);

                // Just n words are writable here, so a merge that always stored whole units would
                // fault.
                PageEnd out(n);
                fft_merge_points(w, pieces.p, points, out.p, n);
                ASSERT_EQ(std::vector<uint32_t>(out.p, out.p + n), src);
            }
        }
    }
}

NB_INSTANTIATE_PER_LEVEL(Drivers, fft);

TEST(DriverCases, OneWordOfWidthNine) {
    // Ones beforehand show that the unused slots are written with zeros.
    std::vector<uint32_t> pieces(128, 0xFFFFFFFF);
    const uint32_t word = 0xB5A5C3E7;
    fft_split_words(9, pieces.data(), 128, &word, 1);
    for (int i = 0; i < 128; ++i) {
        // The first four pieces of stream A go to slots 0, 1, 4 and 5: 0x1E7, 0xE1, 0x169 and
        // 0x16. The last one has the five bits left of the word, with zeros above them.
        const uint32_t expect = i == 0 ? (word & 0x1FF) : i == 1 ? (word >> 9 & 0x1FF)
                              : i == 4 ? (word >> 18 & 0x1FF) : i == 5 ? (word >> 27) : 0;
        EXPECT_EQ(pieces[i], expect) << "slot " << i;
    }
}

// Merge uses only the low w bits of every integer: set bits above them change nothing.
TEST(DriverCases, MergeIgnoresBitsAboveTheWidth) {
    std::mt19937_64 rng(kSeed + 4);
    for (int w : {9, 12, 16, 21}) {
        const int64_t points = 2 * fft_pieces::points_multiple(w), n = points * w / 32;
        std::vector<uint32_t> clean(points), dirty(points), a(n), b(n);
        for (int64_t i = 0; i < points; ++i) {
            clean[i] = uint32_t(rng()) & ((uint32_t(1) << w) - 1);
            // The shifted value has zeros in its low w bits, so dirty and clean can differ above
            // the width alone.
            dirty[i] = clean[i] | (uint32_t(rng()) << w);
        }
        fft_merge_points(w, clean.data(), points, a.data(), n);
        fft_merge_points(w, dirty.data(), points, b.data(), n);
        EXPECT_EQ(a, b) << "w=" << w;
    }
}

struct Refusal {
    int w;
    int64_t points, n;
    bool split;
};

class DriverRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(DriverRefusals, EndThroughTheFatalPath) {
    const Refusal r = GetParam();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<uint32_t> pieces(4096), words(4096);
    // The assertion report goes to the console (stdout); the fatal path ends with status 1.
    if (r.split) {
        // The empty pattern matches whatever the child leaves on stderr, so the exit status
        // decides.
        EXPECT_EXIT(fft_split_words(r.w, pieces.data(), r.points, words.data(), r.n), ::testing::ExitedWithCode(1), "");
    } else {
        EXPECT_EXIT(fft_merge_points(r.w, pieces.data(), r.points, words.data(), r.n), ::testing::ExitedWithCode(1),
                    "");
    }
}

// Widths 8 and 22 fall outside 9 to 21. Eight points of 16 bits hold 4 words, so 5 are too many,
// as 13 are for 32 points of 12 bits. The other cases have point counts that are refused: 4 and 12
// for width 16, 64 and 0 for width 9, the last even with nothing to split.
INSTANTIATE_TEST_SUITE_P(Cases, DriverRefusals,
                         ::testing::Values(Refusal{8, 128, 1, true}, Refusal{22, 128, 1, false},
                                           Refusal{16, 8, 5, true}, Refusal{16, 4, 1, true},
                                           Refusal{16, 12, 1, false}, Refusal{9, 64, 1, true},
                                           Refusal{9, 0, 0, true}, Refusal{12, 32, 13, false}));

TEST(DriverCases, SmallestArraysAreAccepted) {
    std::vector<uint32_t> pieces(32), words = {0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978};
    for (int64_t n = 1; n <= 4; ++n) {
        // Eight points of 16 bits hold exactly 4 words, so n = 4 fills them and a smaller n leaves
        // zero pieces at the top.
        fft_split_words(16, pieces.data(), 8, words.data(), n);
        std::vector<uint32_t> back(n);
        fft_merge_points(16, pieces.data(), 8, back.data(), n);
        EXPECT_EQ(back, std::vector<uint32_t>(words.begin(), words.begin() + n)) << n;
    }
    // 32 points of 12 bits are 384 bits, exactly 12 words, so no piece is left unfilled.
    std::vector<uint32_t> w12(12, 0xFFFFFFFF);
    fft_split_words(12, pieces.data(), 32, w12.data(), 12);
    for (uint32_t p : pieces) EXPECT_EQ(p, 0xFFFu);
}

}  // namespace
