// HNT shapes and sizes: every build's table (row counts, ends, order, elements its FFT serves), the row
// picked at the edges, the largest element of a length, element scratch and plans, and the sizes of the
// in-memory and out-of-core transform objects.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "fft/fft_size_table.h"
#include "fft/fft_transform.h"
#include "hnt/hnt_element.h"
#include "hnt/hnt_sizes.h"
#include "hnt/hnt_swap_sizes.h"
#include "hnt/hnt_transform.h"
#include "hnt/test/support/hnt_fixture.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"

namespace {

using nb::BuildId;

// Exact lengths of the table-based FFT of the SSE3, SSE4.1 (two doubles per vector) and AVX builds:
// per odd factor and k, every bits from 7 below the next k's limit.
std::set<uint64_t> table_fft_exact_lengths(bool four_lanes) {
    // The first index is the row field of kinds, the second is k. The loop reads column k + 1, the
    // limit of the next k, as an exclusive bound; the largest k_last is 30, so column 31 is the
    // last one read.
    static const int limit[3][32] = {
        {22, 22, 22, 22, 22, 22, 22, 22, 21, 20, 20, 19, 19, 18, 18, 17, 17, 16, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 10, 10, 9, 9},
        {21, 21, 21, 21, 21, 21, 21, 21, 20, 20, 19, 18, 18, 18, 17, 17, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 0, 0},
        {21, 21, 21, 21, 21, 21, 21, 20, 20, 19, 18, 18, 17, 17, 16, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 0, 0, 0}};
    // four_lanes drops k = 6 for the factors 3 and 5 and leaves factor 1 unchanged, which is the
    // only difference between the two sets this function can return.
    const struct {
        int odd, row, k_first, k_last;
    } kinds[] = {{1, 0, 6, 30}, {3, 1, four_lanes ? 7 : 6, 28}, {5, 2, four_lanes ? 7 : 6, 27}};
    std::set<uint64_t> s;
    // For factor 1 and k = 6 the bound is limit[0][7] = 22, so bits runs from 7 to 21 and gives
    // the lengths 448 to 1344. The same length can arise twice (64·14 = 128·7); the set keeps it
    // once.
    for (const auto& c : kinds)
        for (int k = c.k_first; k <= c.k_last; ++k)
            for (int bits = 7; bits < limit[c.row][k + 1]; ++bits) s.insert((uint64_t(c.odd) << k) * bits);
    return s;
}

// What the two tables of one build must look like: their row counts, the capacity in bits of each
// last row, and the largest element length in words that needs no exact FFT.
struct Shape {
    uint64_t main_rows, ext_rows;
    uint64_t main_top, ext_top;  // capacities
    uint64_t karatsuba_words;
};

TEST(HntSizes, EveryBuildsTable) {
    std::set<uint64_t> fft_exact;
    for (int i = 0; i < fft_exact_size_rows; i++) fft_exact.insert(fft_exact_size_table[i].capacity);
    const std::set<uint64_t> table2 = table_fft_exact_lengths(false), table4 = table_fft_exact_lengths(true);
    // The counts check the sets built from the limits above before they serve as the yardstick for
    // the tables.
    EXPECT_EQ(table2.size(), 385u);
    EXPECT_EQ(table4.size(), 372u);
    const std::map<BuildId, Shape> builds = {
        {BuildId::AVX2, {316, 189, 51531218944ull, 10994982060032ull, 23}},
        {BuildId::XOP, {344, 189, 24157093888ull, 10994982060032ull, 23}},
        {BuildId::AVX, {261, 206, 23618125824ull, 8795824586752ull, 23}},
        {BuildId::SSE41, {305, 206, 16104030208ull, 8795824586752ull, 27}},
        {BuildId::SSE3, {290, 206, 22546481152ull, 8795824586752ull, 31}},
    };
    for (const auto& [b, want] : builds) {
        // Must be in force before the calls below: the tables, their counts and the word limit are
        // those of the selected build.
        nb::test::ScopedBuild build(b);
        const char* name = nb::build_values(b).name;
        EXPECT_EQ(hnt_karatsuba_max_words(), want.karatsuba_words) << name;
        const std::set<uint64_t>& exact = b == BuildId::AVX2 || b == BuildId::XOP ? fft_exact : b == BuildId::AVX ? table4 : table2;
        for (bool ext : {false, true}) {
            uint64_t count = 0;
            const hnt_shape_t* t = ext ? hnt_size_table_ext(count) : hnt_size_table_main(count);
            EXPECT_EQ(count, ext ? want.ext_rows : want.main_rows) << name << (ext ? " ext" : " main");
            EXPECT_EQ(hnt_shape_capacity(t[0]), ext ? 8192u : 512u) << name;
            EXPECT_EQ(hnt_shape_capacity(t[count - 1]), ext ? want.ext_top : want.main_top) << name;
            for (uint64_t i = 0; i < count; ++i) {
                const uint64_t n = hnt_shape_words(t[i]);
                if (i > 0) {
                    // Strictly rising capacities make the first row that holds a length also the
                    // smallest one that does.
                    EXPECT_LT(hnt_shape_capacity(t[i - 1]), hnt_shape_capacity(t[i])) << name << " row " << i;
                }
                EXPECT_GE(t[i].k, 4u);
                // The ring primitives form psi itself with a word shift of n / 4, so n must be
                // divisible by 4.
                EXPECT_EQ(n % 4, 0u);
                if (b == BuildId::XOP && !ext) {
                    EXPECT_LE(t[i].m, 23040u);
                }
                // Longer elements are multiplied with an FFT of exactly 32n bits, so that length
                // must be in the build's set; elements up to the limit use Karatsuba products and
                // need no entry.
                if (n > want.karatsuba_words) {
                    EXPECT_TRUE(exact.count(32 * n)) << name << " k " << t[i].k << " m " << t[i].m << ": no exact FFT";
                }
            }
        }
    }
}

// The rows follow n = m·2^k / 128, b = n / 2 - 1 and capacity = 2^k·32·b. For 513 bits the row k =
// 4, m = 64 gives n = 8, b = 3 and 16·32·3 = 1536, as the row before holds just 512. One bit past
// the last AVX2 main row, 51531218945, the pick comes from the extension.
TEST(HntSizes, RowPickedAtTheEdges) {
    struct Row {
        BuildId build;
        uint64_t bits;
        uint64_t k, m, n, b, capacity;
    } rows[] = {
        {BuildId::AVX2, 1, 4, 32, 4, 1, 512},
        {BuildId::AVX2, 512, 4, 32, 4, 1, 512},
        {BuildId::AVX2, 513, 4, 64, 8, 3, 1536},
        {BuildId::AVX2, 51531218944ull, 18, 6, 12288, 6143, 51531218944ull},
        {BuildId::AVX2, 51531218945ull, 18, 7, 14336, 7167, 60121153536ull},
        {BuildId::AVX2, 10994982060032ull, 22, 5, 163840, 81919, 10994982060032ull},
        {BuildId::XOP, 24157093888ull, 16, 45, 23040, 11519, 24157093888ull},
        {BuildId::SSE3, 8795824586752ull, 23, 1, 65536, 32767, 8795824586752ull},
    };
    for (const Row& r : rows) {
        nb::test::ScopedBuild build(r.build);
        HNTParams p{};
        hnt_select_params(p, r.bits);
        EXPECT_EQ(p.k, r.k) << r.bits;
        EXPECT_EQ(p.m, r.m) << r.bits;
        EXPECT_EQ(p.n, r.n);
        EXPECT_EQ(p.element_words, r.n + 1);
        EXPECT_EQ(p.input_words, r.b);
        EXPECT_EQ(p.capacity_bits, r.capacity);
    }
    // One bit past the extension: code -4 from every entry, nothing written.
    for (auto [b, top] : {std::pair{BuildId::AVX2, 10994982060032ull}, std::pair{BuildId::SSE41, 8795824586752ull}}) {
        nb::test::ScopedBuild build(b);
        // Filled with 7s so that a write to k before the throw would show in the check below.
        HNTParams p{7, 7, 7, 7, 7, 7};
        auto code = [](auto&& f) {
            Console::ScopedCapture report;
            try {
                f();
            } catch (const nm_exception& e) {
                // The report says in words what the code means: a bare number told the user nothing.
                EXPECT_NE(report.text().find("No multiplication algorithm or transform size covers this length."),
                          std::string::npos)
                    << report.text();
                return e.code;
            }
            return 0;
        };
        EXPECT_EQ(code([&] { hnt_select_params(p, top + 1); }), -4);
        EXPECT_EQ(p.k, 7u);
        EXPECT_EQ(code([&] { HNT_Transform::max_memory(top + 1, 1); }), -4);
        uint64_t d, m;
        EXPECT_EQ(code([&] { HNT_SwapTransformSizes::max_memory(d, m, top + 1, 262144, 1); }), -4);
    }
}

// The result is a maximum over the rows passed, not the element of the row picked: a shape of
// larger capacity can have shorter elements, as 18/6 with 12288 words against 16/45 with 23040
// words shows.
TEST(HntSizes, LargestElementUpToTheFirstRowThatHoldsTheLength) {
    EXPECT_EQ(hnt_max_element_bits(1), 128u);
    EXPECT_EQ(hnt_table_max_element_bits(512, false), 128u);
    EXPECT_EQ(hnt_table_max_element_bits(513, false), 32u * hnt_shape_words({4, 64}));
    // The whole main part: its largest element is 15/70 (17920 words); of everything, 21/15 (245760).
    EXPECT_EQ(hnt_table_max_element_bits(~uint64_t(0), false), 32u * 17920);
    EXPECT_EQ(hnt_max_element_bits(~uint64_t(0)), 32u * 245760);
    uint64_t last = 0;
    for (uint64_t bits = 1; bits < (uint64_t(1) << 44); bits *= 3) {
        const uint64_t e = hnt_max_element_bits(bits);
        EXPECT_GE(e, last) << bits;
        last = e;
    }
}

TEST(HntSizes, ElementScratchAndPlans) {
    register_fft_engines();
    struct Row {
        BuildId build;
        uint64_t n, bytes;
        uint32_t kind;
    } rows[] = {
        {BuildId::AVX2, 4, 32, 0},    {BuildId::AVX2, 12, 96, 0},   {BuildId::AVX2, 16, 192, 0},
        {BuildId::AVX2, 20, 240, 0},  {BuildId::AVX2, 40, 2560, 1}, {BuildId::AVX2, 36, 20 * 128, 1},
        {BuildId::SSE41, 24, 4 * (48 + 24), 0},  // its own product threshold 16: 24 -> 24, 12
        {BuildId::SSE3, 28, 4 * (56 + 28 + 14), 0},
    };
    // For kind 0 the bytes are four times the sum of twice each length the recursion reaches: on
    // SSE3, 28 goes to 14 and 7, so 56 + 28 + 14 words; on AVX2, 12 is not split and takes 24
    // words, or 96 bytes.
    for (const Row& r : rows) {
        nb::test::ScopedBuild build(r.build);
        if (r.kind == 1) {
            EXPECT_EQ(hnt_element_scratch_bytes(r.n), r.bytes) << "n " << r.n;
            hnt_element_plan plan;
            EXPECT_EQ(hnt_pointwise_setup(plan, r.n, nullptr), 0);
            EXPECT_EQ(plan.kind, 1u);
            ASSERT_NE(plan.ring, nullptr);
            EXPECT_EQ(plan.ring->length_bits, 32 * r.n);
            // 36 words are 1152 bits = 1·2^7·9, the product of odd, 2^k and bits checked here.
            if (r.n == 36) {
                const fft_params_t& p = static_cast<const FFT_Transform*>(plan.ring)->params;
                EXPECT_EQ(p.odd, 1);
                EXPECT_EQ(p.k, 7);
                EXPECT_EQ(p.bits, 9);
            }
        } else {
            EXPECT_EQ(hnt_element_scratch_bytes(r.n), r.bytes) << nb::build_values(r.build).name << " n " << r.n;
            hnt_element_plan plan;
            hnt_pointwise_setup(plan, r.n, nullptr);
            EXPECT_EQ(plan.kind, 0u);
            EXPECT_EQ(plan.scratch_bytes, r.bytes);
        }
    }
}

TEST(HntSizes, TransformObjectSizes) {
    register_fft_engines();
    // The SSE3 build's element FFT stands in for the table-based one, whose sizes are its own.
    static const hnt_test::KaratsubaRingEngine stand_in;
    register_fft_engine(BuildId::SSE3, &stand_in);
    for (auto [b, align] : {std::pair{BuildId::AVX2, 32u}, std::pair{BuildId::SSE3, 16u}}) {
        nb::test::ScopedBuild build(b);
        for (uint64_t threads : {1u, 2u, 5u, 8u}) {
            HNT_Transform t(100000 * 32, threads, nullptr);
            // The level count is the smallest that gives at least one branch per thread: 5 threads
            // need 2^3 branches, as 8 do.
            const uint64_t n = t.params.n, tl = threads == 1 ? 0 : threads == 2 ? 1 : 3;
            auto up = [align](uint64_t x) { return (x + align - 1) / align * align; };
            EXPECT_EQ(t.thread_levels, tl);
            EXPECT_EQ(t.element_bytes, 4 * (n + 1));
            EXPECT_EQ(t.pair_bytes, up(4 * ((2 * n + 2) << tl)));
            // The scratch of one branch is rounded up before the shift, so that each slice starts
            // aligned; the pairs above are rounded only as a whole.
            EXPECT_EQ(t.product_scratch_bytes, up(up(hnt_element_scratch_bytes(n)) << tl));
            EXPECT_EQ(t.operand_bytes, up(4 * ((n + 1) << t.params.k)));
            EXPECT_EQ(t.scratch_bytes, t.product_scratch_bytes + t.pair_bytes);
            if (threads == 1) {
                EXPECT_EQ(t.pair_bytes, up(8 * (n + 1)));
            }
        }
    }
    register_fft_engine(BuildId::SSE3, nullptr);
}

TEST(HntSizes, OutOfCoreSizes) {
    register_fft_engines();
    nb::test::ScopedBuild build(BuildId::AVX2);
    {  // k = 4 clips any depth to 2, and the setup ends there.
        HNT_SwapTransformSizes s;
        s.init(4, 32, 9, 262144, 8);
        EXPECT_EQ(s.depth, 2u);
        s.setup(512, ~uint64_t(0), 262144, 8, nullptr);
        EXPECT_EQ(s.depth, 2u);
        EXPECT_EQ(s.pass_levels, 2u);
        EXPECT_EQ(s.passes, 1u);
    }
    {  // A mid-size shape, one thread: the pass split and every size by the rules.
        HNT_SwapTransformSizes s;
        s.init(16, 16, 6, 262144, 1);
        const uint64_t n = 8192, eb = 4 * (n + 1);
        // Half a block is 32 elements of 32772 bytes, 1048704 in all. Split into sixteen runs,
        // each holds 65544 bytes, still below 256 KiB, so the level bound checked next ends at its
        // floor of 4.
        EXPECT_EQ(s.depth, 6u);
        // Half a block of 2^6 elements in 2^j runs: j drops until a run holds 256 KiB or j = 4.
        EXPECT_EQ(s.max_pass_levels, 4u);
        EXPECT_EQ(s.passes, 3u);  // 10 levels left, 4 a pass at most
        EXPECT_EQ(s.pass_levels, 3u);
        EXPECT_EQ(s.thread_levels, 0u);
        EXPECT_EQ(s.element_bytes, eb);
        EXPECT_EQ(s.pair_bytes, (8 * (n + 1) + 31) / 32 * 32);
        EXPECT_EQ(s.pass_buffer_bytes, ((eb << 3) + 31) / 32 * 32);
        EXPECT_EQ(s.block_bytes, ((eb << 8) + 31) / 32 * 32);
        // The operand as a whole is not part of this sum; only the product scratch, pass buffer,
        // pair and block are. All 2^16 elements enter the disk size instead.
        EXPECT_EQ(s.memory_bytes, s.product_scratch_bytes + s.pass_buffer_bytes + s.pair_bytes + s.block_bytes);
        // The comparison is exact, so the order counts: the product is truncated to an integer
        // first, then the constant is added, and the rounding to 32 bytes comes last.
        const uint64_t disk = uint64_t(double(eb << 16) * 1.0316849148941514) + 3519488;
        EXPECT_EQ(s.disk_bytes, (disk + 31) / 32 * 32);
    }
    {  // Eight threads: three levels, capped by the levels the passes leave in memory.
        HNT_SwapTransformSizes s;
        s.init(16, 16, 6, 262144, 8);
        EXPECT_EQ(s.thread_levels, 3u);
        s.init(16, 16, 4, 262144, 8);
        EXPECT_EQ(s.pass_levels, 4u);
        EXPECT_EQ(s.thread_levels, 0u);  // depth - pass_levels
    }
    {  // A main-part length still walks the extension up to its first row that holds it.
        uint64_t disk = 0, memory = 0;
        HNT_SwapTransformSizes::max_memory(disk, memory, 9000, 262144, 1);
        uint64_t want_disk = 0, want_memory = 0;
        // For 9000 bits the main rows end at 4/320 (n = 40, b = 19, capacity 16·32·19 = 9728). The
        // extension starts at 8/2 with 8192 bits, too few, and ends at 9/1 with 512·32·1 = 16384.
        for (hnt_shape_t r : {hnt_shape_t{4, 32}, {4, 64}, {4, 96}, {4, 128}, {4, 160}, {5, 48}, {4, 320}, {8, 2}, {9, 1}}) {
            HNT_SwapTransformSizes s;
            s.init(r.k, r.m, 4, 262144, 1);
            // The two peaks are tracked apart, because the largest disk and memory sizes may come
            // from different rows.
            want_disk = std::max(want_disk, s.disk_bytes);
            want_memory = std::max(want_memory, s.memory_bytes);
        }
        EXPECT_EQ(disk, 2 * want_disk);
        EXPECT_EQ(memory, want_memory);
    }
}

}  // namespace
