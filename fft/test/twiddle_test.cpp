// Planning and building of the FFT twiddle set.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fft/fft_kernel_set.h"
#include "fft/fft_size_table.h"
#include "fft/fft_twiddles.h"
#include "fft/test/support/fft_lanes.h"
#include "runtime/exception.h"
#include "runtime/heap.h"
#include "runtime/table_holder.h"
#include "runtime/test_support/test_build.h"

namespace {

using fft_test::ScopedLanes;

// Checks the twiddle set from plan to finished memory. A builder first works out limits and byte
// sizes from a length in bits. Its build then fills one caller-supplied buffer with a header, a
// base table, four odd tables and four radix-block areas. Further tests call the single table
// builders directly and compare their entries with cosines and sines taken in long double. The
// radix-block tests switch the active kernel set for a scope, because the lane count decides how
// those tables are laid out.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Expected planning limits, one k and one level for each of the odd factors 1, 3, 5 and 7.
struct Limits {
    int k1, k3, k5, k7, level, level3, level5, level7;
};

void expect_limits(const FFT_TwiddleBuilder& b, const Limits& e, const char* what) {
    EXPECT_EQ(b.max_k1, e.k1) << what;
    EXPECT_EQ(b.max_k3, e.k3) << what;
    EXPECT_EQ(b.max_k5, e.k5) << what;
    EXPECT_EQ(b.max_k7, e.k7) << what;
    EXPECT_EQ(b.max_level, e.level) << what;
    EXPECT_EQ(b.max_level3, e.level3) << what;
    EXPECT_EQ(b.max_level5, e.level5) << what;
    EXPECT_EQ(b.max_level7, e.level7) << what;
}

// Runs f and returns the code of the nm_exception it throws, or 0 if it returns normally. Other
// exception types pass through. The plain function pointer admits only lambdas without captures,
// so the lengths are written inside them.
int32_t thrown_code(void (*f)()) {
    try {
        f();
    } catch (const nm_exception& e) {
        EXPECT_TRUE(e.message != nullptr && std::string(e.message).find("length") != std::string::npos) << e.code;
        return e.code;
    }
    return 0;
}

// A 32-byte-aligned buffer with a guard region after the set.
struct SetBuffer {
    static constexpr size_t kGuard = 64;
    explicit SetBuffer(uint64_t bytes) : size(bytes) {
        // aligned_alloc wants a size that is a multiple of the alignment, so set plus guard is
        // rounded up to 32: 100 bytes give 100 + 64 + 31 = 195, cut to 192.
        mem = static_cast<char*>(std::aligned_alloc(32, (bytes + kGuard + 31) & ~size_t(31)));
        // The set's own bytes get the pattern too, but the tail added by rounding stays
        // uninitialized and must not be read.
        std::memset(mem, 0xA5, bytes + kGuard);
    }
    ~SetBuffer() { std::free(mem); }
    SetBuffer(const SetBuffer&) = delete;
    SetBuffer& operator=(const SetBuffer&) = delete;
    char* mem;
    uint64_t size;
};

// Angle of base-table entry j: (π/2)·φ(j), φ mirroring the digits of j about the binary point.
long double base_angle(uint64_t j) {
    long double phi = 0, bit = 0.5L;
    // The lowest bit of j weighs one half, the next a quarter. For j = 6 (binary 110) φ = 1/4 +
    // 1/8 = 3/8, an angle of 3π/16.
    for (; j != 0; j >>= 1, bit /= 2) if (j & 1) phi += bit;
    return kPi / 2 * phi;
}

void expect_root(const double* entry, long double angle, const char* what, uint64_t index) {
    // The reference is computed in long double and rounded once to double, so the absolute
    // tolerance of 1e-15 covers the table's error and little else.
    EXPECT_NEAR(entry[0], double(std::cos(angle)), 1e-15) << what << " entry " << index;
    EXPECT_NEAR(entry[1], double(std::sin(angle)), 1e-15) << what << " entry " << index;
}

TEST(FftTwiddlePlan, SmallestLengthsPlanOnlyTheFirstRow) {
    for (uint64_t length : {0ull, 1ull, 2048ull}) {
        FFT_TwiddleBuilder b(length);
        expect_limits(b, {7, 4, 4, 4, 4, 4, 4, 4}, "<= 2048");
        const uint64_t sizes[9] = {b.base_bytes,     b.odd_bytes[0],   b.odd_bytes[1],
                                   b.odd_bytes[2],   b.odd_bytes[3],   b.block_bytes[0],
                                   b.block_bytes[1], b.block_bytes[2], b.block_bytes[3]};
        // The nine sizes add up to 10112, the total checked below without the header. An odd table
        // takes 16·odd·2^level bytes, so factor 3 at level 4 needs 48·16 = 768.
        const uint64_t expected[9] = {128, 256, 768, 1280, 1792, 2048, 768, 1280, 1792};
        for (int i = 0; i < 9; i++) EXPECT_EQ(sizes[i], expected[i]) << "size " << i;
        EXPECT_EQ(b.total_bytes, fft_twiddle_header_bytes + 10112);
        // The requested length is kept as given, even where a larger minimum plan serves it.
        EXPECT_EQ(b.max_bits, length);
    }
}

TEST(FftTwiddlePlan, WorkedPlans) {
    FFT_TwiddleBuilder b(655424);
    // The total follows from these limits: 16384 bytes of base table (8·2^11), 124672 of odd
    // tables and 1967872 of block areas make 2108928.
    expect_limits(b, {15, 14, 13, 4, 11, 10, 9, 4}, "655424");
    EXPECT_EQ(b.total_bytes, fft_twiddle_header_bytes + 2108928);

    // Extending raises the limits of the existing plan; factor 7 stays at its minimum of 4.
    b.extend_exact(50331648);
    expect_limits(b, {22, 20, 19, 4, 18, 16, 15, 4}, "extended");
    EXPECT_EQ(b.total_bytes, fft_twiddle_header_bytes + 171445760);

    FFT_TwiddleBuilder largest(100663296);
    EXPECT_EQ(largest.total_bytes, fft_twiddle_header_bytes + 342887936);

    // A second reserve starts over.
    largest.reserve(2048);
    expect_limits(largest, {7, 4, 4, 4, 4, 4, 4, 4}, "re-reserved");
}

TEST(FftTwiddlePlan, LengthsBeyondTheTablesThrow) {
    // One bit more than the largest length planned in the test above.
    EXPECT_EQ(thrown_code([] { FFT_TwiddleBuilder b(100663297); }), -4);
    EXPECT_EQ(thrown_code([] {
                  FFT_TwiddleBuilder b(2048);
                  // extend_exact has a lower ceiling than the constructor: 50331648 passes in the
                  // test above, half the constructor's maximum, and one more throws.
                  b.extend_exact(50331649);
              }),
              -4);
}

TEST(FftTwiddlePlan, PlanSupportsEveryRowUpToTheLength) {
    for (uint64_t length : {5000ull, 655424ull, 3932160ull}) {
        FFT_TwiddleBuilder b(length);
        // Stops at the first row whose capacity reaches the length; the parameters chosen for the
        // length itself are checked separately below.
        for (int i = 0; i < fft_size_rows && fft_size_table[i].capacity < length; i++)
            EXPECT_TRUE(b.supports(fft_size_table[i].odd, fft_size_table[i].k)) << length << " row " << i;
        fft_params_t p{};
        fft_params_for_length(p, length);
        EXPECT_TRUE(b.supports(p.odd, p.k)) << length;
        // One k above the limit for factor 1 must be refused, and so must 9, which is not among
        // the planned odd factors.
        EXPECT_FALSE(b.supports(1, b.max_k1 + 1)) << length;
        EXPECT_FALSE(b.supports(9, 7)) << length;
    }
}

TEST(FftTwiddleBuild, ReturnsTheEndAndWritesNothingBeyond) {
    FFT_TwiddleBuilder b(20000);
    SetBuffer buf(b.total_bytes);
    EXPECT_EQ(b.build(buf.mem), buf.mem + b.total_bytes);
    for (size_t i = 0; i < SetBuffer::kGuard; i++)
        ASSERT_EQ(static_cast<unsigned char>(buf.mem[b.total_bytes + i]), 0xA5) << "byte " << i;
    // A null buffer is accepted and gives null back instead of an end pointer.
    EXPECT_EQ(b.build(nullptr), nullptr);
}

TEST(FftTwiddleBuild, TablesAreContiguousAndAligned) {
    FFT_TwiddleBuilder b(655424);
    SetBuffer buf(b.total_bytes);
    b.build(buf.mem);
    const auto* h = reinterpret_cast<const fft_twiddle_header_t*>(buf.mem);
    // The cursor walks the expected order, base table, odd tables by factor, then block areas by
    // factor, so a gap or overlap shows up at the first pointer that differs.
    const char* cursor = buf.mem + fft_twiddle_header_bytes;
    EXPECT_EQ(reinterpret_cast<const char*>(h->base_table), cursor);
    cursor += b.base_bytes;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(reinterpret_cast<const char*>(h->odd_tables[i]), cursor) << i;
        cursor += b.odd_bytes[i];
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(reinterpret_cast<const char*>(h->blocks[i].area), cursor) << i;
        EXPECT_EQ(h->blocks[i].odd, 2 * i + 1);
        // The buffer starts on a 32-byte boundary, so this holds only if the header and the tables
        // before the area add up to a multiple of 32.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cursor) % 32, 0u) << i;
        cursor += b.block_bytes[i];
    }
    EXPECT_EQ(cursor, buf.mem + b.total_bytes);
    EXPECT_EQ(h->blocks[0].top_level, 15);
    EXPECT_EQ(h->blocks[3].top_level, 4);
}

TEST(FftTwiddleTables, BaseTableIsTheMirroredQuarterCircle) {
    for (int a : {3, 4, 9}) {
        // 2^a doubles hold 2^(a−1) complex entries; the smallest case, a = 3, has four, just
        // enough for the exact checks on entry 3.
        std::vector<double> t(uint64_t(2) << (a - 1));
        fft_build_base_table(t.data(), a);
        for (uint64_t j = 0; j < t.size() / 2; j++) expect_root(&t[2 * j], base_angle(j), "base", j);
        // Entries 1 (π/4) and 3 (3π/8) must match to the last bit, not just within the tolerance;
        // cos 3π/8 is written as sin π/8.
        EXPECT_EQ(t[2], std::sqrt(0.5));
        EXPECT_EQ(t[3], std::sqrt(0.5));
        EXPECT_EQ(t[6], double(std::sin(kPi / 8)));
        EXPECT_EQ(t[7], double(std::cos(kPi / 8)));
    }
}

TEST(FftTwiddleTables, OddTablesHoldFirstQuadrantsPerLevel) {
    for (int odd : {1, 3, 5, 7}) {
        const int b = 6;
        std::vector<double> t(uint64_t(2 * odd) << b, -9.0);
        fft_build_odd_table(t.data(), odd, b);
        // Level 2 starts at entry `odd`, so the entries before it belong to no level and must be
        // zero.
        for (int e = 0; e < 2 * odd; e++) EXPECT_EQ(t[e], 0.0) << "odd " << odd;
        for (int level = 2; level <= b + 1; level++) {
            // Each level starts where the one before ends. For odd = 3, level 4 fills entries 12
            // to 23 with angles 2πm/48, and level b + 1 ends exactly at the end of the vector.
            const uint64_t start = uint64_t(odd) << (level - 2);
            for (uint64_t m = 0; m < start; m++) {
                const long double angle = 2 * kPi * m / (long double)(uint64_t(odd) << level);
                expect_root(&t[2 * (start + m)], angle, "odd", start + m);
            }
        }
    }
}

TEST(FftTwiddleTables, RadixBlockLevelTablesAndScales) {
    for (int lanes : {4, 2}) {
        ScopedLanes layout(lanes);
        // A layout this processor cannot run is passed over, so the test may cover one layout or
        // none.
        if (!layout.found()) continue;
        for (int odd : {1, 3, 5}) {
            const int top = 8;
            std::vector<double> area(size_t(2 * odd) << top, -9.0);
            fft_radix_block_t block;
            fft_build_radix_block(&block, area.data(), odd, top);
            EXPECT_EQ(block.top_level, top);
            for (int L = 1; L <= top + 1; L++) EXPECT_EQ(block.scale[L], 1.0 / double(odd << (L - 1))) << L;
            EXPECT_EQ(block.scale[top + 2], 0.0);
            // With odd = 1 this is the first level whose 2^(L−4) positions fill a whole group: two
            // at L = 5, four at L = 6.
            const int first = lanes == 2 ? 5 : 6;
            for (int L = 0; L < 64; L++) {
                if (L < first || L > top + 1) {
                    EXPECT_EQ(block.level_tables[L], nullptr) << L;
                    continue;
                }
                const double* table = block.level_tables[L];
                // Table L starts at double odd·2^(L−1) and is equally long, so it ends where table
                // L + 1 starts. For odd = 3, L = 6 it covers doubles 96 to 191.
                ASSERT_EQ(table, area.data() + (size_t(odd) << (L + 2)) / 8) << L;
                const int f_of[4] = {1, 9, 5, 13};
                const uint64_t positions = uint64_t(odd) << (L - 4);
                for (uint64_t m = 0; m < positions; m++) {
                    const uint64_t group = m / lanes, lane = m % lanes;
                    for (int fi = 0; fi < 4; fi++) {
                        // A group holds four rows, one per factor in f_of order, each with all its
                        // cosines before its sines. With four lanes, m = 6 and fi = 1 the row
                        // starts at 40, the cosine is at 42 and the sine at 46.
                        const double* row = table + (group * 4 + fi) * 2 * lanes;
                        const long double angle = 2 * kPi * f_of[fi] * m / (long double)(uint64_t(odd) << L);
                        ASSERT_NEAR(row[lane], double(std::cos(angle)), 1e-15) << odd << " L" << L << " m" << m;
                        ASSERT_NEAR(row[lanes + lane], double(std::sin(angle)), 1e-15) << odd << " L" << L;
                    }
                }
            }
            // The area's first odd·2^first·4 bytes are not written.
            for (size_t i = 0; i < (size_t(odd) << (first + 2)) / 8; i++) ASSERT_EQ(area[i], -9.0) << i;
        }
    }
}

// Top level 4 leaves no room for a level table; top 5 holds only table 6, which ends the area exactly.
TEST(FftTwiddleTables, SmallRadixBlocks) {
    ScopedLanes layout(4);
    if (!layout.found()) GTEST_SKIP() << "no four-lane kernel set";
    for (int top : {4, 5}) {
        std::vector<double> area(size_t(2) << top);
        fft_radix_block_t block;
        fft_build_radix_block(&block, area.data(), 1, top);
        for (int L = 0; L < 64; L++) {
            const double* expected = top == 5 && L == 6 ? area.data() + 32 : nullptr;
            EXPECT_EQ(block.level_tables[L], expected) << top << " " << L;
        }
        // Both top levels reach at least scale 5, so one loop bound serves the two cases.
        for (int L = 1; L <= 5; L++) EXPECT_EQ(block.scale[L], 1.0 / double(1 << (L - 1))) << L;
    }
}

TEST(FftTwiddleTables, HeldTablesMatchTheirBuilders) {
    TableHolder base;
    alloc_fft_base_table(base, 5);
    // Size parameter 5 means 32 doubles, the 256 bytes compared below.
    std::vector<double> expect_base(32);
    fft_build_base_table(expect_base.data(), 5);
    ASSERT_FALSE(is_null_or_empty(base.block));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base.block) % 32, 0u);
    EXPECT_EQ(std::memcmp(base.block, expect_base.data(), 256), 0);

    TableHolder odd;
    alloc_fft_odd_table(odd, 3, 4);
    // 2·3·2^4 = 96 doubles, or 768 bytes.
    std::vector<double> expect_odd(96);
    fft_build_odd_table(expect_odd.data(), 3, 4);
    EXPECT_EQ(std::memcmp(odd.block, expect_odd.data(), 768), 0);

    TableHolder set;
    FFT_TwiddleBuilder b(40000);
    alloc_fft_twiddle_set(set, b);
    const auto* h = static_cast<const fft_twiddle_header_t*>(set.block);
    // The header's pointers must refer to the holder's own block, at its final address.
    EXPECT_EQ(reinterpret_cast<const char*>(h->base_table), static_cast<const char*>(set.block) + fft_twiddle_header_bytes);
    EXPECT_EQ(h->blocks[0].top_level, b.max_k1);
}

}  // namespace
