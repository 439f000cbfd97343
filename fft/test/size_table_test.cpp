// Size tables and parameter queries of the floating-point FFT.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fft/fft_size_table.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"

namespace {

// One query and the row it should lead to; length also labels the failure messages. Points and
// capacity are not listed, as expect_params derives them from the other fields.
struct Expected {
    uint64_t length;
    int odd, k, bits;
};

void expect_params(const fft_params_t& p, const Expected& e) {
    EXPECT_EQ(p.odd, e.odd) << "length " << e.length;
    EXPECT_EQ(p.k, e.k) << "length " << e.length;
    EXPECT_EQ(p.bits, e.bits) << "length " << e.length;
    EXPECT_EQ(p.points, int64_t(e.odd) << e.k) << "length " << e.length;
    // For odd 5, k 20 and 12 bits this is 5·2^20·12 = 62914560, so a query for that length has no
    // room to spare.
    EXPECT_EQ(p.capacity, (int64_t(e.odd) << e.k) * e.bits) << "length " << e.length;
}

// Runs f and returns the code of the nm_exception it throws, checking the other report fields on
// the way. If nothing is thrown the test fails and 0 comes back, which is none of the expected
// codes. Exceptions of other types pass through.
template <class F>
int32_t thrown_code(F f) {
    try {
        f();
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.raise_mode, 3);
        EXPECT_STREQ(e.title, "Generic Exception");
        // The report says in words what the code means: a bare number told the user nothing.
        EXPECT_TRUE(e.message != nullptr && std::string(e.message).find("length") != std::string::npos) << e.code;
        EXPECT_EQ(e.location, nullptr);
        return e.code;
    }
    ADD_FAILURE() << "no exception";
    return 0;
}

TEST(FftSizeTable, RowsAscendWithTiesByMoreBitsFirst) {
    int ties = 0;
    for (int i = 0; i < fft_size_rows; i++) {
        const fft_size_row_t& r = fft_size_table[i];
        // The odd part is widened before the shift, so the check itself is done in 64 bits and
        // can't wrap to a matching value.
        EXPECT_EQ(uint64_t(r.capacity), (uint64_t(r.odd) << r.k) * r.bits) << "row " << i;
        EXPECT_EQ(r.zero, 0) << "row " << i;
        if (i == 0) continue;
        const fft_size_row_t& prev = fft_size_table[i - 1];
        ASSERT_LE(prev.capacity, r.capacity) << "row " << i;
        // Equal capacity with more bits means fewer points, and since the lookup by length settles
        // on the first of two tied rows, the shorter transform wins.
        if (prev.capacity == r.capacity) {
            ties++;
            EXPECT_GT(prev.bits, r.bits) << "row " << i;
        }
    }
    EXPECT_EQ(ties, 3);
    EXPECT_EQ(fft_size_table[0].capacity, 2048u);
    EXPECT_EQ(fft_size_table[fft_size_rows - 1].capacity, fft_max_length_bits);
}

TEST(FftSizeTable, ExactRowsAreDistinctAndEndInZeroRows) {
    std::set<uint32_t> seen;
    for (int i = 0; i < fft_exact_size_rows; i++) {
        const fft_size_row_t& r = fft_exact_size_table[i];
        EXPECT_EQ(uint64_t(r.capacity), (uint64_t(r.odd) << r.k) * r.bits) << "row " << i;
        EXPECT_TRUE(r.odd == 1 || r.odd == 3 || r.odd == 5) << "row " << i;
        EXPECT_TRUE(r.bits >= 9 && r.bits <= 20) << "row " << i;
        if (i > 0) {
            EXPECT_LT(fft_exact_size_table[i - 1].capacity, r.capacity) << "row " << i;
        }
        seen.insert(r.capacity);
    }
    EXPECT_EQ(seen.size(), size_t(fft_exact_size_rows));
    EXPECT_EQ(fft_exact_size_table[0].capacity, 1152u);
    EXPECT_EQ(fft_exact_size_table[fft_exact_size_rows - 1].capacity, fft_max_exact_length_bits);
    // Reads three rows past the count, so the array really has to hold that many zero rows behind
    // its last entry.
    for (int i = fft_exact_size_rows; i < fft_exact_size_rows + 3; i++) {
        EXPECT_EQ(fft_exact_size_table[i].capacity, 0u);
        EXPECT_EQ(fft_exact_size_table[i].odd, 0);
    }
}

TEST(FftSizeTable, ParamsForLength) {
    // The lengths sit on and just past row limits: 2048 fits 128 points of 16 bits, 2049 needs 20
    // bits at 128 points (2560), and 2561 moves on to 256 points. Length 0 gets the smallest row.
    const Expected cases[] = {
        {0, 1, 7, 16},          {1, 1, 7, 16},          {2048, 1, 7, 16},      {2049, 1, 7, 20},
        {2560, 1, 7, 20},       {2561, 1, 8, 16},       {7681, 1, 9, 16},      {9216, 1, 9, 18},
        {786432, 3, 14, 16},    {786433, 1, 16, 15},    {1966080, 1, 17, 15},  {3932160, 1, 18, 15},
        {62914560, 5, 20, 12},  {62914561, 3, 21, 11},  {92274689, 1, 23, 12}, {100663296, 1, 23, 12},
    };
    for (const Expected& e : cases) {
        fft_params_t p{};
        fft_params_for_length(p, e.length);
        expect_params(p, e);
    }
}

TEST(FftSizeTable, EveryRowIsChosenForItsCapacityUnlessTied) {
    for (int i = 0; i < fft_size_rows; i++) {
        const fft_size_row_t& r = fft_size_table[i];
        fft_params_t p{};
        fft_params_for_length(p, r.capacity);
        // The second of two tied rows can't be reached by length, so the lookup must return the
        // bits of the row before it; fft_params_from_row still reaches it by index.
        const bool second_of_tie = i > 0 && fft_size_table[i - 1].capacity == r.capacity;
        if (second_of_tie) {
            EXPECT_EQ(p.bits, fft_size_table[i - 1].bits) << "row " << i;
        } else {
            EXPECT_EQ(p.bits, r.bits) << "row " << i;
            EXPECT_EQ(p.points, int64_t(r.odd) << r.k) << "row " << i;
        }
        fft_params_t q{};
        fft_params_from_row(q, i);
        EXPECT_EQ(q.capacity, int64_t(r.capacity)) << "row " << i;
    }
}

TEST(FftSizeTable, ParamsExact) {
    const Expected cases[] = {
        {1152, 1, 7, 9}, {3456, 3, 7, 9}, {1280, 1, 7, 10}, {2048, 1, 7, 16}, {50331648, 1, 22, 12},
    };
    for (const Expected& e : cases) {
        fft_params_t p{};
        fft_params_exact(p, e.length);
        expect_params(p, e);
    }
    for (int i = 0; i < fft_exact_size_rows; i++) {
        fft_params_t p{};
        fft_params_exact(p, fft_exact_size_table[i].capacity);
        EXPECT_EQ(p.capacity, int64_t(fft_exact_size_table[i].capacity)) << "row " << i;
    }
}

TEST(FftSizeTable, SizeErrors) {
    struct Case {
        const char* what;
        // The 64 bits matter: cut to 32, the length 2^40 would become 0, which the rounding lookup
        // accepts.
        uint64_t length;
        bool exact;
        int32_t code;
    } cases[] = {
        {"above the table", 100663297, false, -4}, {"far above", uint64_t(1) << 40, false, -4},
        {"below first exact", 1151, true, -3},     {"between rows", 1153, true, -3},
        {"zero exact", 0, true, -3},               {"above exact", 50331649, true, -4},
    };
    // Code -4 marks a length above the largest row, -3 an exact query within range that equals no
    // row's capacity.
    for (const Case& c : cases) {
        fft_params_t p{};
        const int32_t code = thrown_code([&] {
            if (c.exact) fft_params_exact(p, c.length);
            else fft_params_for_length(p, c.length);
        });
        EXPECT_EQ(code, c.code) << c.what;
    }
    // The work-size query has to refuse such a length with the same code.
    EXPECT_EQ(thrown_code([] { fft_max_work_bytes(100663297); }), -4);
}

TEST(FftSizeTable, MaxWorkBytes) {
    // At 20 bytes a point, 2561 picks 256 points and 5120 bytes, and 786433 picks 2^16 points and
    // 1310720 bytes.
    const struct {
        uint64_t length, bytes;
    } cases[] = {
        {0, 2560}, {2048, 2560}, {2049, 2560}, {2560, 2560}, {2561, 5120},
        {655424, 983040}, {786433, 1310720}, {100663296, 167772160},
    };
    for (const auto& c : cases) EXPECT_EQ(fft_max_work_bytes(c.length), c.bytes) << c.length;
    // Always 20 bytes per point of the row the length would use.
    for (uint64_t length = 1000; length < fft_max_length_bits; length = length * 5 / 3) {
        fft_params_t p{};
        fft_params_for_length(p, length);
        EXPECT_EQ(fft_max_work_bytes(length), uint64_t(p.points) * 20) << length;
    }
}

TEST(FftSizeTable, SizeClass) {
    // The non-zero values equal four times the base-2 logarithm of odd·2^k, rounded down: 3·2^7 =
    // 384 gives 34.3, so 34. Odd parts 9 and 2 are not accepted and give 0.
    const struct {
        int odd, k, cls;
    } cases[] = {{1, 7, 28}, {3, 7, 34}, {5, 7, 37}, {7, 7, 39}, {1, 23, 92}, {9, 7, 0}, {2, 7, 0}};
    for (const auto& c : cases) EXPECT_EQ(fft_size_class(c.odd, c.k), c.cls) << c.odd << " " << c.k;
}

TEST(FftSizeTable, ModuleLinesCarryTheBuildsTags) {
    const struct {
        nb::BuildId build;
        const char* fft;
        const char* rh;
    } cases[] = {{nb::BuildId::AVX2, "f64v2_AVX2", "h32v2_AVX2"}, {nb::BuildId::XOP, "f64v1_FMA4", "h32v1_SSE2"}};
    for (const auto& c : cases) {
        // The tags follow the build in force at the time of printing, so it is set first, and the
        // capture has to be open before the two print calls.
        nb::test::ScopedBuild build(c.build);
        Console::ScopedCapture cap;
        print_info_FFT();
        print_info_FFTv3_rh();
        EXPECT_NE(cap.text().find("FFT"), std::string::npos);
        EXPECT_NE(cap.text().find(c.fft), std::string::npos) << cap.text();
        // The four leading spaces are part of the expected line.
        EXPECT_NE(cap.text().find("    nma_FFTv3_rh"), std::string::npos) << cap.text();
        EXPECT_NE(cap.text().find(c.rh), std::string::npos) << cap.text();
    }
}

}  // namespace
