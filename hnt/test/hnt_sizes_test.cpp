// HNT shapes: the table rows that pin down the transcription, their order, and the largest element a
// product length needs, cross-checked against the exact-length FFT table that must hold every element.
#include <gtest/gtest.h>

#include <set>

#include "fft/fft_size_table.h"
#include "hnt/hnt_sizes.h"

namespace {

struct Telling {
    bool ext;
    uint64_t index;  // position in its part; ~0 for the last row
    uint64_t k, m, n, capacity;
};

TEST(HntSizes, TellingRowsSitWhereTheyBelong) {
    const Telling rows[] = {
        {false, 0, 4, 32, 4, 512},
        {false, 5, 5, 48, 12, 5120},  // a k = 5 row among the k = 4 rows
        {false, ~uint64_t(0), 18, 6, 12288, 51531218944ull},
        {true, 0, 8, 2, 4, 8192},
        {true, ~uint64_t(0), 22, 5, 163840, 10994982060032ull},
    };
    for (const Telling& t : rows) {
        uint64_t count = 0;
        const hnt_shape_t* table = t.ext ? hnt_size_table_ext(count) : hnt_size_table_main(count);
        EXPECT_EQ(count, t.ext ? 189u : 316u);
        const hnt_shape_t& r = table[t.index == ~uint64_t(0) ? count - 1 : t.index];
        EXPECT_EQ(r.k, t.k) << (t.ext ? "ext" : "main") << " row " << t.index;
        EXPECT_EQ(r.m, t.m) << (t.ext ? "ext" : "main") << " row " << t.index;
        EXPECT_EQ(hnt_shape_words(r), t.n);
        EXPECT_EQ(hnt_shape_capacity(r), t.capacity);
    }
}

TEST(HntSizes, PartsAscendStrictlyAndLargeElementsAreExactFftLengths) {
    std::set<uint64_t> exact;
    for (int i = 0; i < fft_exact_size_rows; i++) exact.insert(fft_exact_size_table[i].capacity);
    for (bool ext : {false, true}) {
        uint64_t count = 0;
        const hnt_shape_t* t = ext ? hnt_size_table_ext(count) : hnt_size_table_main(count);
        for (uint64_t i = 0; i < count; i++) {
            if (i > 0) {
                EXPECT_LT(hnt_shape_capacity(t[i - 1]), hnt_shape_capacity(t[i])) << "row " << i;
            }
            const uint64_t n = hnt_shape_words(t[i]);
            if (n >= 36) {
                EXPECT_TRUE(exact.count(32 * n)) << "k " << t[i].k << " m " << t[i].m << " n " << n;
            } else {
                EXPECT_TRUE(n == 4 || n == 8 || n == 12 || n == 16 || n == 20) << "n " << n;
            }
        }
    }
}

TEST(HntSizes, LargestElementUpToTheFirstRowThatHoldsTheLength) {
    // Small lengths stop at the first rows (n = 4 in both parts).
    EXPECT_EQ(hnt_max_element_bits(1), 128u);
    EXPECT_EQ(hnt_table_max_element_bits(512, false), 128u);
    EXPECT_EQ(hnt_table_max_element_bits(513, false), 32u * hnt_shape_words({4, 64}));
    // The whole main part: its largest element is 15/70 (17920 words); of everything, 21/15 (245760).
    EXPECT_EQ(hnt_table_max_element_bits(~uint64_t(0), false), 32u * 17920);
    EXPECT_EQ(hnt_max_element_bits(~uint64_t(0)), 32u * 245760);
    // Monotone in the length.
    uint64_t last = 0;
    for (uint64_t bits = 1; bits < (uint64_t(1) << 44); bits *= 3) {
        const uint64_t e = hnt_max_element_bits(bits);
        EXPECT_GE(e, last) << bits;
        last = e;
    }
}

}  // namespace
