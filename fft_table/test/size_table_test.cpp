// Size parameters and the two size tables: the worked rows, the choice of a row for a length in each
// layout, and the developer printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fft_table/test/tfft_test_support.h"
#include "fft_table/tfft_size_table.h"
#include "fft_table/tfft_transform.h"
#include "fft_table/tfft_variants.h"
#include "runtime/console.h"
#include "runtime/exception.h"

namespace {

using tfft_test::kBuilds;

// Runs f with the console captured and returns the code of the nm_exception it throws, after
// checking the fields the length errors share. Those checks are non-fatal, so the code still
// reaches the caller's own comparison. If nothing is thrown, the test is marked failed and 0 comes
// back, which matches neither of the codes expected here, -3 and -4. An exception of another type
// passes through.
template <class F>
int32_t thrown_code(F f) {
    Console::ScopedCapture quiet;
    try {
        f();
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.raise_mode, RAISE_PRINT_THROW);
        EXPECT_STREQ(e.title, "Generic Exception");
        // The report says in words what the code means: a bare number told the user nothing.
        EXPECT_TRUE(e.message != nullptr && std::string(e.message).find("length") != std::string::npos) << e.code;
        EXPECT_EQ(e.location, nullptr);
        return e.code;
    }
    ADD_FAILURE() << "no exception";
    return 0;
}

// An expected table row. The order is capacity in bits, size parameter, bits per piece, so {1344,
// 24, 21} reads as 64 points × 21 bits at a = 24.
struct Row {
    uint64_t capacity, a, bits;
};
bool same(const tfft_size_row_t& r, const Row& e) {
    return r.capacity == e.capacity && r.size_param == e.a && r.bits == e.bits;
}

// Pins both ends of each table, so a lost or extra row shows up as a shifted end or a wrong count.
// The four-lane plain table is two rows shorter because a = 30 (192 points) and a = 33 (320
// points) are absent.
TEST(TfftSizeTables, RowCountsAndEndsOfBothLayouts) {
    const tfft_size_tables_t& two = tfft_size_tables(2);
    const tfft_size_tables_t& four = tfft_size_tables(4);
    EXPECT_EQ(two.plain_rows, 73u);
    EXPECT_EQ(two.exact_rows, 385u);
    EXPECT_EQ(four.plain_rows, 71u);
    EXPECT_EQ(four.exact_rows, 372u);

    const Row first_plain[] = {{1344, 24, 21}, {2688, 28, 21}, {3840, 30, 20}, {5120, 32, 20},
                               {6400, 33, 20}, {7680, 34, 20}, {9728, 36, 19}};
    for (size_t i = 0; i < std::size(first_plain); i++) EXPECT_TRUE(same(two.plain[i], first_plain[i])) << i;
    // The tails are indexed from each table's own row count, since the counts differ while the
    // last four rows agree. The largest is 2^31 points × 8 bits = 2^34.
    const Row last_plain[] = {
        {8589934592ull, 120, 8}, {10737418240ull, 121, 8}, {12884901888ull, 122, 8}, {17179869184ull, 124, 8}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_TRUE(same(two.plain[two.plain_rows - 4 + i], last_plain[i])) << i;
        EXPECT_TRUE(same(four.plain[four.plain_rows - 4 + i], last_plain[i])) << i;
    }
    // No 3·2^6 or 5·2^6 rows in the four-lane layout.
    EXPECT_TRUE(same(four.plain[2], {5120, 32, 20}));

    const Row first_exact[] = {{448, 24, 7}, {512, 24, 8}, {576, 24, 9}};
    for (size_t i = 0; i < 3; i++) EXPECT_TRUE(same(two.exact[i], first_exact[i])) << i;
    // Exact rows stop at 2^30 points, one doubling below the plain table, so both final rows have
    // a = 120.
    EXPECT_TRUE(same(two.exact[two.exact_rows - 2], {7516192768ull, 120, 7}));
    EXPECT_TRUE(same(two.exact[two.exact_rows - 1], {8589934592ull, 120, 8}));
}

TEST(TfftSizeTables, RowsAscendWithTiesToTheSmallerSizeParameter) {
    for (int lanes : {2, 4}) {
        const tfft_size_tables_t& t = tfft_size_tables(lanes);
        for (const auto& [rows, n] : {std::pair{t.plain, t.plain_rows}, std::pair{t.exact, t.exact_rows}}) {
            for (uint64_t i = 0; i < n; i++) {
                // The stored capacity must equal points × bits exactly; for a = 57 that is 5·2^12
                // = 20480 points × 16 = 327680.
                EXPECT_EQ(rows[i].capacity, tfft_points_for_size_param(int(rows[i].size_param)) * rows[i].bits);
                if (i > 0) {
                    // Strictly less, so this also proves that no capacity appears twice in a
                    // table.
                    EXPECT_LT(rows[i - 1].capacity, rows[i].capacity) << "lanes " << lanes << " row " << i;
                }
            }
        }
    }
    // The bits are not monotone: 16 bits at a = 57, then 17 at a = 58.
    const tfft_size_tables_t& two = tfft_size_tables(2);
    const uint64_t i = tfft_plain_row(two, 327680);
    EXPECT_TRUE(same(two.plain[i], {327680, 57, 16}));
    EXPECT_TRUE(same(two.plain[i + 1], {417792, 58, 17}));
    // Exact ties keep the row with fewer points: 896 = 64·14 = 128·7, 2304 = 128·18 = 192·12 = 256·9.
    EXPECT_TRUE(same(two.exact[tfft_exact_row_at_most(two, 896)], {896, 24, 14}));
    EXPECT_TRUE(same(two.exact[tfft_exact_row_at_most(two, 2304)], {2304, 28, 18}));
}

TEST(TfftSizeTables, ExactTableHas553CandidatesBeforeTheTiesGo) {
    tfft_size_rows r;
    tfft_generate_exact_rows(r, 2, 7);
    EXPECT_EQ(r.count, 385u);
    tfft_size_rows_free(r);
    // Without the deduplication: push and sort only.
    tfft_size_rows_init(r);
    // The bits limit is exclusive and is taken at k + 1, not at the row's own k. For odd factor 3
    // at k = 12 it is tfft_bits_limit(3, 13) = 18, so widths 7 to 17 are pushed.
    for (int k = 6; k <= 30; k++)
        for (int b = 7; b < tfft_bits_limit(1, k + 1); b++) tfft_size_rows_push(r, 4 * k, b);
    // The odd factors end at k = 28 and k = 27 because 3·2^28 and 5·2^27 are their largest sizes
    // below the 2^30 points where the powers of two end.
    for (int k = 6; k <= 28; k++)
        for (int b = 7; b < tfft_bits_limit(3, k + 1); b++) tfft_size_rows_push(r, 4 * k + 6, b);
    for (int k = 6; k <= 27; k++)
        for (int b = 7; b < tfft_bits_limit(5, k + 1); b++) tfft_size_rows_push(r, 4 * k + 9, b);
    EXPECT_EQ(r.count, 553u);
    tfft_size_rows_free(r);
}

// The remainder of a modulo 4 selects the odd factor: a = 4k gives 1, 4k + 9 gives 5, 4k + 6 gives
// 3 and 4k + 11 gives 7. So 33 = 4·6 + 9 decodes to 5·2^6 = 320 points.
TEST(TfftSizeTables, DecodingAndLimits) {
    struct Case {
        int a, odd, k;
        uint64_t points;
    } cases[] = {{24, 1, 6, 64}, {33, 5, 6, 320}, {30, 3, 6, 192}, {27, 7, 4, 112}, {124, 1, 31, 2147483648ull}};
    for (const Case& c : cases) {
        const tfft_size_t s = tfft_decode_size_param(c.a);
        EXPECT_EQ(s.odd, c.odd) << c.a;
        EXPECT_EQ(s.k, c.k) << c.a;
        EXPECT_EQ(s.points, c.points) << c.a;
        EXPECT_EQ(tfft_operand_bytes_for_size_param(c.a), 8 * c.points) << c.a;
    }
    EXPECT_EQ(tfft_max_bits(24), 21);
    EXPECT_EQ(tfft_max_bits(57), 16);
    EXPECT_EQ(tfft_max_bits(58), 17);
    // These parameters have odd factor 7, which the dispatcher refuses to run, yet the bits query
    // answers a flat 20 for them at every size.
    for (int a = 27; a < 128; a += 4) EXPECT_EQ(tfft_max_bits(a), 20) << a;
    EXPECT_EQ(tfft_max_capacity(57), 327680u);
    // Odd 3 at k = 13 allows 17 bits, odd 5 at k = 12 (a smaller transform) only 16.
    EXPECT_EQ(tfft_bits_limit(3, 13) - 1, 17);
    EXPECT_EQ(tfft_bits_limit(5, 12) - 1, 16);
}

// The transform a plain product of that many bits gets in each build.
TEST(TfftSizeTables, PlainLengthsPickTheirRowInEachBuild) {
    // Lengths sit on and just past a capacity to catch an off-by-one: 1344 still fits 64 points,
    // 1345 moves to 128. At 2689 the layouts part: two lanes take 192 points (capacity 3840),
    // while four lanes have no such row and go on to 256 points (5120).
    struct Case {
        uint64_t length;
        int a_two, a_four;
        uint64_t points_two, bits_two;
    } cases[] = {
        {0, 24, 24, 64, 21},         {1344, 24, 24, 64, 21},       {1345, 28, 28, 128, 21},
        {2688, 28, 28, 128, 21},     {2689, 30, 32, 192, 20},      {5121, 33, 34, 320, 20},
        {655424, 62, 62, 49152, 16}, {1114176, 65, 65, 81920, 15}, {17179869184ull, 124, 124, 2147483648ull, 8},
    };
    for (const auto& b : kBuilds) {
        nb::test::ScopedBuild build(b.build);
        const bool four = tfft_variant()->lanes == 4;
        for (const Case& c : cases) {
            const TableFFT_Transform t(c.length, nullptr);
            EXPECT_EQ(t.size_param, four ? c.a_four : c.a_two) << b.name << " length " << c.length;
            // The expected points and bits describe the two-lane row, so they are compared only in
            // that layout.
            if (!four) {
                EXPECT_EQ(t.points, c.points_two) << c.length;
                EXPECT_EQ(uint64_t(t.bits), c.bits_two) << c.length;
            }
            EXPECT_EQ(t.capacity, t.points * uint64_t(t.bits));
            EXPECT_GE(t.capacity, c.length);
            // The requested length is kept as given and not rounded up: 1345 stays 1345 although
            // the capacity is 2688.
            EXPECT_EQ(t.length_bits, c.length);
            EXPECT_EQ(t.operand_bytes, 8 * t.points);
            EXPECT_EQ(t.scratch_bytes, 4 * t.points);
        }
        // One bit more than the largest plain capacity, 2^34, raises -4; the exact lookup below
        // reports its misses as -3.
        EXPECT_EQ(thrown_code([] { TableFFT_Transform t(17179869185ull, nullptr); }), -4) << b.name;
    }
}

// An exact length must equal a row's capacity and is never rounded up. The accepted lengths all
// belong to power-of-two transforms, which both layouts have, so one expectation serves every
// build.
TEST(TfftSizeTables, ExactLengthsAreCapacitiesOrRaiseThree) {
    struct Case {
        uint64_t length;
        int a, bits;
    } ok[] = {{448, 24, 7}, {896, 24, 14}, {2304, 28, 18}, {8589934592ull, 120, 8}};
    for (const auto& b : kBuilds) {
        nb::test::ScopedBuild build(b.build);
        for (const Case& c : ok) {
            TableFFT_Transform t;
            t.init_exact(c.length);
            EXPECT_EQ(t.size_param, c.a) << b.name << " " << c.length;
            EXPECT_EQ(t.bits, c.bits) << b.name << " " << c.length;
            EXPECT_EQ(t.capacity, c.length);
            EXPECT_EQ(t.tables, nullptr);
        }
        // The misses are zero, one below the smallest capacity 448, a value between the rows 448
        // and 512, and one above the largest.
        for (uint64_t bad : {uint64_t(0), uint64_t(447), uint64_t(449), uint64_t(8589934593ull)}) {
            EXPECT_EQ(thrown_code([bad] {
                          TableFFT_Transform t;
                          t.init_exact(bad);
                      }),
                      -3)
                << b.name << " " << bad;
        }
    }
    // 2240 = 320·7 exists in the two-lane tables only.
    nb::test::ScopedBuild avx(nb::BuildId::AVX);
    // No other size can supply 2240: 64 points would need 35 bits a piece, and 128, 192 and 256 do
    // not divide it.
    EXPECT_EQ(thrown_code([] {
                  TableFFT_Transform t;
                  t.init_exact(2240);
              }),
              -3);
}

TEST(TfftSizeTables, InitParamsAndLargestExactSizeParameter) {
    TableFFT_Transform t;
    // Size parameter and bits are taken as given, here 12 bits where the plain row for a = 33 has
    // 20. With no requested length, length_bits becomes the capacity, 320 × 12 = 3840.
    t.init_params(33, 12, nullptr);
    EXPECT_EQ(t.points, 320u);
    EXPECT_EQ(t.capacity, 3840u);
    EXPECT_EQ(t.length_bits, 3840u);
    EXPECT_EQ(t.odd, 5);
    EXPECT_EQ(t.k, 6);

    // Up to 2304 bits the two-lane rows reach 320 points × 7 bits (a = 33); in the four-lane layout the
    // 256-point capacities 1792, 2048 and 2304 tie with 128 points × 14, 16, 18 bits, so a = 28 remains.
    struct Case {
        uint64_t length;
        int two, four;
    } cases[] = {{100, 24, 24}, {448, 24, 24}, {2240, 33, 28}, {2304, 33, 28}};
    // The answer is the largest size parameter among the rows up to the length, not that of the
    // last row: with two lanes, 2304 itself is an a = 28 row, but 2240 below it has a = 33. A
    // length under the first row, such as 100, still gives 24.
    for (const Case& c : cases) {
        {
            nb::test::ScopedBuild b(nb::BuildId::SSE3);
            EXPECT_EQ(tfft_max_size_param_exact(c.length), c.two) << c.length;
        }
        nb::test::ScopedBuild b(nb::BuildId::AVX);
        EXPECT_EQ(tfft_max_size_param_exact(c.length), c.four) << c.length;
    }
}

// Different lengths count as the same when they land on one row: 5000 and 5120 both get a = 32.
// The build is fixed because 5121 gives a = 33 only with two lanes; with four it is 34.
TEST(TfftSizeTables, SameParamsComparesSizeParameters) {
    nb::test::ScopedBuild b(nb::BuildId::SSE3);
    const TableFFT_Transform x(5000, nullptr), y(5120, nullptr), z(5121, nullptr);
    EXPECT_EQ(x.size_param, 32);
    EXPECT_TRUE(x.same_params(y));
    EXPECT_EQ(z.size_param, 33);
    EXPECT_FALSE(y.same_params(z));
}

TEST(TfftSizeTables, PrinterLayout) {
    tfft_size_rows r;
    tfft_size_rows_init(r);
    tfft_size_rows_push(r, 24, 21);
    tfft_size_rows_push(r, 124, 8);
    Console::ScopedCapture cap;
    tfft_print_size_table(r);
    tfft_size_rows_free(r);
    // Columns are right-aligned to widths 20, 7 and 7, and the ull suffix counts towards the first
    // width. The capacities were derived from the pushed pairs: 64 × 21 = 1344 and 2^31 × 8 =
    // 17179869184.
    EXPECT_EQ(cap.text(),
              "Table Size: 2\n\n{\n"
              "                1344,     24,     21,\n"
              "      17179869184ull,    124,      8,\n"
              "};\n");
}

}  // namespace
