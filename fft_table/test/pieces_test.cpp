// Split, merge and the final wrap: pieces against a bit-by-bit reading of the operand, merge after
// split for every width, nothing written past the words or the fill, and the wrap cases.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fft_table/tfft_pieces.h"

namespace {

// Bit i of the little-endian string of words (0 past the end).
uint32_t bit(const std::vector<uint32_t>& w, uint64_t i) { return i / 32 < w.size() ? (w[i / 32] >> (i % 32)) & 1 : 0; }

TEST(TfftPieces, SplitReadsTheBitStringAndZeroFillsToTheFill) {
    std::mt19937_64 rng(11);
    for (int bits = 7; bits <= 21; bits++) {
        for (uint64_t L : {0, 1, 2, 3, 5, 7, 13, 64, 101}) {
            std::vector<uint32_t> w(L);
            for (auto& x : w) x = uint32_t(rng());
            if (L > 0 && L % 3 == 0) w[L - 1] = 0;  // the top word zero: fewer pieces before the zeros
            const uint64_t need = (32 * L + bits - 1) / bits;
            const uint64_t fill = need + 9;
            std::vector<uint32_t> pieces(fill + 4, 0xA5A5A5A5u);
            tfft_split_words(pieces.data(), fill, w.data(), L, bits);
            for (uint64_t p = 0; p < fill; p++) {
                uint32_t want = 0;
                for (int b = 0; b < bits; b++) want |= bit(w, p * bits + b) << b;
                ASSERT_EQ(pieces[p], want) << "bits " << bits << " L " << L << " piece " << p;
            }
            for (uint64_t p = fill; p < fill + 4; p++) ASSERT_EQ(pieces[p], 0xA5A5A5A5u) << "written past the fill";
        }
    }
}

TEST(TfftPieces, MergeAfterSplitGivesTheWordsAndWritesExactlyL) {
    std::mt19937_64 rng(12);
    for (int bits = 7; bits <= 21; bits++) {
        for (uint64_t L : {1, 2, 5, 7, 21, 100, 777}) {
            std::vector<uint32_t> w(L);
            for (auto& x : w) x = uint32_t(rng());
            const uint64_t n = (32 * L + bits - 1) / bits + 3;
            std::vector<uint32_t> pieces(n);
            tfft_split_words(pieces.data(), n, w.data(), L, bits);
            // Pieces past the L words are not read.
            for (uint64_t p = (32 * L + bits - 1) / bits; p < n; p++) pieces[p] = (1u << bits) - 1;
            std::vector<uint32_t> out(L + 2, 0x5A5A5A5Au);
            tfft_merge_points(pieces.data(), out.data(), L, bits);
            ASSERT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + L), w) << "bits " << bits << " L " << L;
            EXPECT_EQ(out[L], 0x5A5A5A5Au);
            EXPECT_EQ(out[L + 1], 0x5A5A5A5Au);
        }
    }
}

TEST(TfftPieces, CarryWrapCases) {
    const int bits = 13;
    const uint32_t max = (1u << bits) - 1;
    struct Case {
        const char* what;
        std::vector<uint32_t> pieces;
        int64_t carry;
        int flag;
        std::vector<uint32_t> after;
    };
    std::vector<uint32_t> all_max(40, max), all_zero(40, 0), one_at_33(40, 0);
    one_at_33[33] = 5;
    std::vector<uint32_t> plus_one = all_max;
    plus_one[7] = 3;
    std::vector<uint32_t> plus_one_after(40, 0);
    for (int i = 8; i < 40; i++) plus_one_after[i] = max;
    plus_one_after[7] = 4;
    const Case cases[] = {
        // −1 re-enters as +1: all ones roll over to the residue 2^capacity.
        {"+1 into all ones", all_max, -1, 1, all_zero},
        {"+1 absorbed", plus_one, -1, 0, plus_one_after},
        // +1 re-enters as −1: zero minus one is −1 ≡ 2^capacity.
        {"-1 from zero", all_zero, 1, 1, all_zero},
        // A borrow that the first 32 pieces cannot absorb means the value was 0 there; beyond, the walk
        // does not look (the callers' values never reach that far).
        {"-1 beyond 32 pieces", one_at_33, 1, 1, one_at_33},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> p = c.pieces;
        EXPECT_EQ(tfft_carry_wrap(p.data(), p.data() + p.size(), c.carry, bits, max), c.flag) << c.what;
        EXPECT_EQ(p, c.after) << c.what;
    }
    // Fewer than 32 pieces: the borrow walks them all.
    std::vector<uint32_t> small(8, 0);
    small[6] = 1;
    EXPECT_EQ(tfft_carry_wrap(small.data(), small.data() + 8, 1, bits, max), 0);
    EXPECT_EQ(small, (std::vector<uint32_t>{max, max, max, max, max, max, 0, 0}));
}

}  // namespace
