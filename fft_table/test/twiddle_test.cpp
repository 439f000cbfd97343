// The twiddle set: reservation sizes of the worked lengths and the build caps, the extension to ring
// sizes, and the built tables against the roots of unity in every layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bignum/twiddle_tables.h"
#include "fft_table/test/tfft_test_support.h"
#include "fft_table/tfft_size_table.h"
#include "fft_table/tfft_twiddles.h"
#include "fft_table/tfft_variants.h"

namespace {

using tfft_test::kBuilds;
constexpr uint64_t kHeader = sizeof(tfft_twiddle_header_t);

TEST(TfftTwiddles, ReservationsOfTheWorkedLengthsAndTheBuildCaps) {
    struct Case {
        uint64_t length;
        int size_limit, L1, L3, L5, L7;
        uint64_t bytes1, bytes3, bytes5;
    } cases[] = {
        {1344, 28, 7, 5, 4, 4, 1024, 768, 640},
        // The SSE4.1 and AVX caps: 655424 bits take a = 62 (3·2^14 points).
        {655424, 66, 16, 15, 14, 13, 524288, 786432, 655360},
        // The SSE3 cap: 1114176 bits take a = 65 (5·2^14 points).
        {1114176, 69, 17, 15, 15, 14, 1048576, 786432, 1310720},
    };
    EXPECT_EQ(kHeader, 2112u);
    for (const auto& b : kBuilds) {
        nb::test::ScopedBuild build(b.build);
        for (const Case& c : cases) {
            TableFFT_TwiddleBuilder t;
            EXPECT_EQ(t.reserve(c.length), kHeader + c.bytes1 + c.bytes3 + c.bytes5) << b.name << " " << c.length;
            EXPECT_EQ(t.capacity, c.length);
            EXPECT_EQ(t.size_limit, c.size_limit) << c.length;
            EXPECT_EQ(t.L1, c.L1) << c.length;
            EXPECT_EQ(t.L3, c.L3) << c.length;
            EXPECT_EQ(t.L5, c.L5) << c.length;
            EXPECT_EQ(t.L7, c.L7) << c.length;
            EXPECT_EQ(t.bytes7, 7 * (uint64_t(8) << c.L7));
        }
    }
}

TEST(TfftTwiddles, FreshBuilderAndLimitRaising) {
    TableFFT_TwiddleBuilder t;
    EXPECT_EQ(t.total, 0u);
    EXPECT_EQ(t.L1 + t.L3 + t.L5 + t.L7, 16);
    t.raise_limits(3, 9);
    EXPECT_EQ(t.L1, 9);
    EXPECT_EQ(t.L3, 9);
    EXPECT_EQ(t.L5, 4);
    t.raise_limits(1, 11);  // any other factor raises L1 only
    EXPECT_EQ(t.L1, 11);
    EXPECT_EQ(t.L3, 9);
    t.raise_limits(5, 6);
    EXPECT_EQ(t.L1, 11);
    EXPECT_EQ(t.L5, 6);
    t.compute_sizes();
    EXPECT_EQ(t.total, kHeader + (8u << 11) + 3 * (8u << 9) + 5 * (8u << 6));
    // A null buffer builds nothing and yields the size.
    EXPECT_EQ(t.build(nullptr), static_cast<char*>(nullptr) + t.total);
}

// After a reservation every limit ends at least a level higher, even when no exact row has a larger
// size parameter; the exact rows up to the length decide otherwise.
TEST(TfftTwiddles, ExtendExactAddsALevelAndCoversTheRingSizes) {
    nb::test::ScopedBuild build(nb::BuildId::SSE3);
    TableFFT_TwiddleBuilder t;
    t.reserve(1344);
    t.extend_exact(448);
    EXPECT_EQ(t.size_limit, 32);
    EXPECT_EQ(t.L1, 8);
    EXPECT_EQ(t.L3, 6);
    EXPECT_EQ(t.L5, 5);

    TableFFT_TwiddleBuilder fresh;
    fresh.extend_exact(1u << 20);  // exact rows up to the first of 2^20 bits or more
    const tfft_size_tables_t& rows = tfft_size_tables();
    int m = 0;
    for (uint64_t i = 0; i < rows.exact_rows; i++) {
        m = std::max(m, int(rows.exact[i].size_param));
        if (rows.exact[i].capacity >= (1u << 20)) break;
    }
    EXPECT_EQ(fresh.size_limit, m + 4);
    EXPECT_EQ(fresh.L1, (m + 4) >> 2);
}

double sin_ref(long double e, long double n) {
    return double(std::sin(2 * 3.14159265358979323846264338327950288L * e / n));
}
double cos_ref(long double e, long double n) {
    return double(std::cos(2 * 3.14159265358979323846264338327950288L * e / n));
}

// Every table of every odd factor in the three layouts: the roots to within a few ulps (the angle e·θ
// is rounded before the sine), the lower levels bit-equal to the even entries above, the zero area zero
// except the butterfly constants.
TEST(TfftTwiddles, BuiltTablesHoldTheQuarterCircles) {
    const tfft_layout_t layouts[] = {{1, 3}, {2, 3}, {4, 4}};
    TableFFT_TwiddleBuilder b;
    b.reserve(40000);
    nb::test::AlignedBuffer buf(b.total);
    for (const tfft_layout_t lay : layouts) {
        const int W = lay.lanes;
        auto* h = reinterpret_cast<tfft_twiddle_header_t*>(buf.bytes());
        tfft_build_twiddle_set(h, buf.bytes() + kHeader, b, lay);
        EXPECT_EQ(h->odd[3].levels, 0);
        const int odds[] = {1, 3, 5};
        const int limits[] = {b.L1, b.L3, b.L5};
        const char* data = buf.bytes() + kHeader;
        for (int i = 0; i < 3; i++) {
            const int m = odds[i], L = limits[i];
            const tfft_odd_block_t& blk = h->odd[i];
            ASSERT_EQ(blk.levels, L);
            EXPECT_EQ(reinterpret_cast<const char*>(blk.tables[0]), data) << "odd " << m;
            for (int l = 0; l < lay.lowest_level; l++) EXPECT_EQ(blk.tables[l + 1], nullptr);
            for (int l = lay.lowest_level; l <= L; l++) {
                const uint64_t n = uint64_t(m) << l;
                const double* t = blk.tables[l + 1];
                ASSERT_EQ(reinterpret_cast<const char*>(t), data + n * 4) << "odd " << m << " level " << l;
                for (uint64_t e = 0; e < n / 4; e++) {
                    const double c = t[tfft_entry_index(e, W)], s = t[tfft_entry_index(e, W) + W];
                    ASSERT_NEAR(c, cos_ref(e, n), 5e-16) << "odd " << m << " level " << l << " e " << e;
                    ASSERT_NEAR(s, sin_ref(e, n), 5e-16) << "odd " << m << " level " << l << " e " << e;
                    if (l < L) {
                        const double* up = blk.tables[l + 2];
                        ASSERT_EQ(std::memcmp(&c, &up[tfft_entry_index(2 * e, W)], 8), 0);
                        ASSERT_EQ(std::memcmp(&s, &up[tfft_entry_index(2 * e, W) + W], 8), 0);
                    }
                }
            }
            // Zero area with the constants, one per lane.
            const double* z = blk.tables[0];
            const double want3[] = {0, 0.5, std::sqrt(3.0) / 2};
            const double want5[] = {0, cos_ref(1, 5), sin_ref(1, 5), cos_ref(2, 5), sin_ref(2, 5)};
            const uint64_t zero_doubles = (uint64_t(m) << lay.lowest_level) / 2;
            for (uint64_t d = 0; d < zero_doubles; d++) {
                const uint64_t q = d / W;
                double want = 0;
                if (m == 3 && q >= 1 && q <= 2) want = want3[q];
                if (m == 5 && q >= 1 && q <= 4) want = want5[q];
                EXPECT_NEAR(z[d], want, 5e-16) << "odd " << m << " lanes " << W << " double " << d;
                if (want == 0) {
                    EXPECT_EQ(z[d], 0.0);
                }
            }
            data += m == 1 ? b.bytes1 : m == 3 ? b.bytes3 : b.bytes5;
        }
    }
}

// The constants are the table's own bits: ½ is the sine of 30° as the odd-3 table holds it.
TEST(TfftTwiddles, ConstantsAreCopiedFromTheLowestTable) {
    TableFFT_TwiddleBuilder b;
    b.reserve(40000);
    nb::test::AlignedBuffer buf(b.total);
    b.build(buf.bytes());  // the SSE3 layout: two lanes from level 3
    const auto* h = reinterpret_cast<const tfft_twiddle_header_t*>(buf.bytes());
    const double* odd3 = h->odd[1].tables[0];
    const double* level3 = h->odd[1].tables[4];  // 24 points: entry 2 is 30°
    EXPECT_EQ(std::memcmp(&odd3[2], &level3[tfft_entry_index(2, 2) + 2], 8), 0);
    EXPECT_EQ(std::memcmp(&odd3[3], &level3[tfft_entry_index(2, 2) + 2], 8), 0);
    EXPECT_EQ(std::memcmp(&odd3[4], &level3[tfft_entry_index(2, 2)], 8), 0);
    const double* odd5 = h->odd[2].tables[0];
    const double* level3_5 = h->odd[2].tables[4];  // 40 points: entries 2 and 4 are 18° and 36°
    const double minus_cos36 = -level3_5[tfft_entry_index(4, 2)];
    EXPECT_EQ(std::memcmp(&odd5[6], &minus_cos36, 8), 0);
    EXPECT_EQ(std::memcmp(&odd5[8], &level3_5[tfft_entry_index(4, 2) + 2], 8), 0);
}

TEST(TfftTwiddles, SmallLevelCountsRiseToTheLowestLevel) {
    alignas(64) static char data[5 * 8 * 16];
    tfft_odd_block_t blk{};
    tfft_build_table(&blk, data, 5, 2, {2, 3});
    EXPECT_EQ(blk.levels, 3);
    ASSERT_NE(blk.tables[4], nullptr);
    EXPECT_EQ(blk.tables[3], nullptr);
    // n = 40: ten values, the last cos(2π·9/40).
    EXPECT_NEAR(blk.tables[4][tfft_entry_index(9, 2)], cos_ref(9, 40), 5e-16);
}

// The part of a computation's shared tables: the smaller of the product size and the build's cap,
// extended to the HNT's largest element; the products it serves are recorded.
TEST(TfftTwiddles, SharedSetIsCappedPerBuild) {
    for (const auto& b : kBuilds) {
        nb::test::ScopedBuild build(b.build);
        const uint64_t cap = tfft_variant()->cap_bits;
        for (uint64_t bits : {uint64_t(100000), cap, uint64_t(40000000)}) {
            TableFFT_TwiddleBuilder want;
            want.reserve(std::min(bits, cap));
            want.extend_exact(20000);
            EXPECT_EQ(tfft_shared_set_bytes(bits, 20000), want.total) << b.name << " " << bits;
            nb::test::AlignedBuffer buf(want.total);
            TwiddleTables tables{};
            EXPECT_EQ(tfft_build_shared_set(tables, buf.bytes(), bits, 20000), buf.bytes() + want.total);
            EXPECT_EQ(tables.buffer, buf.bytes());
            EXPECT_EQ(tables.fft_bits, std::min(bits, cap));
        }
    }
    EXPECT_EQ(tfft_variant(nb::BuildId::SSE3)->cap_bits, nb::build_values(nb::BuildId::SSE3).mul.fft_row_c32i * 32);
    EXPECT_EQ(tfft_variant(nb::BuildId::AVX)->cap_bits, nb::build_values(nb::BuildId::AVX).mul.fft_row_c64i * 64);
    EXPECT_EQ(tfft_variant(nb::BuildId::AVX2), nullptr);
}

}  // namespace
