// FFT_Transform: products, squares, windows and ring products against schoolbook (small) and the
// residue hash modulo 2^61 - 1 (large), in both transform layouts.
//
// NB_TEST_EFFORT=2 also runs the largest exact ring sizes (several million points).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fft/fft_kernel_set.h"
#include "fft/fft_transform.h"
#include "fft/test/support/fft_lanes.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"

namespace {

using Words = std::vector<uint32_t>;

// ---- Independent references ----

Words schoolbook(const Words& a, const Words& b) {
    // The result always has a.size() + b.size() words, leading zeros included, so it compares
    // directly with a transform's full output.
    Words out(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); i++) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); j++) {
            // Cannot overflow: (2^32 − 1)² + 2·(2^32 − 1) = 2^64 − 1 exactly.
            const uint64_t t = uint64_t(a[i]) * b[j] + out[i + j] + carry;
            out[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        // Plain assignment is enough, since earlier rows reached only up to word i + b.size() − 1.
        out[i + b.size()] = uint32_t(carry);
    }
    return out;
}

// x mod (2^61 - 1), x read as a little-endian number of 32-bit words.
constexpr uint64_t kP = (uint64_t(1) << 61) - 1;
uint64_t mulmod(uint64_t a, uint64_t b) {
    const unsigned __int128 t = (unsigned __int128)a * b;
    // 2^61 is 1 modulo kP, so the bits above 61 are added to the low ones. For factors below kP
    // the sum stays below 2·kP and one subtraction finishes the reduction.
    uint64_t r = uint64_t(t & kP) + uint64_t(t >> 61);
    return r >= kP ? r - kP : r;
}
uint64_t hash(const uint32_t* x, size_t n) {
    uint64_t h = 0;
    for (size_t i = n; i-- > 0;) {
        // Horner's rule from the top word down. h is below kP and the added word below 2^32, so a
        // single subtraction suffices; an empty number hashes to 0.
        h = mulmod(h, uint64_t(1) << 32) + x[i];
        if (h >= kP) h -= kP;
    }
    return h;
}

// A product 2n words long reduced modulo 2^(32n) + 1: n words and the flag of the value 2^(32n).
uint32_t reduce_ring(const Words& p, size_t n, Words& out) {
    // 2^(32n) is −1 in the ring, so the high half is subtracted from the low half. With n = 1 and
    // p = {0, 1}, d = −1 leaves 0xFFFFFFFF and a borrow; adding 1 wraps the word to 0 and the
    // function returns flag 1, the value 2^32.
    out.assign(n, 0);
    int64_t borrow = 0;
    for (size_t i = 0; i < n; i++) {
        const int64_t d = int64_t(p[i]) - int64_t(p[n + i]) - borrow;
        out[i] = uint32_t(d);
        borrow = d < 0 ? 1 : 0;
    }
    if (borrow == 0) return 0;
    for (size_t i = 0; i < n; i++)  // negative: add 2^N + 1, i.e. 1 to the wrapped words
        if (++out[i] != 0) return 0;
    return 1;  // ran out of the top: the value is 2^N
}

Words random_words(std::mt19937_64& rng, size_t n) {
    Words w(n);
    for (auto& x : w) x = uint32_t(rng());
    // A non-zero top word keeps the number a full n words long, so products really reach the
    // length a test asks for.
    if (n > 0 && w[n - 1] == 0) w[n - 1] = 1;
    return w;
}

// ---- Fixture: a twiddle set for one transform layout ----

struct AlignedBytes {
    // The size is rounded up to a multiple of 64, which aligned_alloc needs for its 32-byte
    // alignment, and is at least 64 even for a request of 0 bytes.
    explicit AlignedBytes(uint64_t bytes)
        : p(static_cast<char*>(std::aligned_alloc(32, std::max<uint64_t>(64, (bytes + 63) & ~uint64_t(63))))) {}
    ~AlignedBytes() { std::free(p); }
    // The destructor frees p, so a copy would free it twice.
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    char* p;
};

// The test parameter is the lane count of the layout. Each test swaps in a kernel set of that
// layout and builds its own tables; TearDown puts the previous set back.
class FftTransformTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // Must precede the skip below: GoogleTest runs TearDown after a skipped SetUp too, and
        // TearDown dereferences saved_.
        saved_ = &nb::this_kernels();
        const nb::KernelTable* table = fft_test::set_with_lanes(GetParam());
        if (table == nullptr) GTEST_SKIP() << "no kernel set with the " << GetParam() << "-lane layout runs here";
        nb::test::set_kernels(*table);
        // Built after the kernel set is chosen, so tables and transforms run under the same set.
        // 655424 bits are 10241 words of 64 bits, the longest product tested here; the second
        // value has to cover the ring sizes that ExactRowsAreExactAtTheirMaximumBits reaches at
        // the same effort.
        build_tables(655424, nb::test::effort() >= 2 ? 50331648 : 3145728);
    }
    void TearDown() override { nb::test::set_kernels(*saved_); }

    void build_tables(uint64_t bits, uint64_t exact_bits) {
        FFT_TwiddleBuilder b(bits);
        b.extend_exact(exact_bits);
        // total_bytes is read after extend_exact, so that the buffer has room for the exact sizes
        // as well.
        buffer_ = std::make_unique<AlignedBytes>(b.total_bytes);
        // tables_ points into buffer_ without owning it, and transforms keep the address of
        // tables_, so both must outlive every transform of the test.
        tables_ = TwiddleTables{bits, 0x100000, buffer_->p, nullptr};
        b.build(buffer_->p);
    }

    // Product of a and b through the transform made for their product length (base composition).
    Words product(const Words& a, const Words& b) {
        const uint64_t bits = (a.size() + b.size()) * 32;
        FFT_Transform t(bits, &tables_);
        AlignedBytes scratch(fft_max_work_bytes(bits));
        // The filler makes a word the transform fails to write show up as a mismatch.
        Words out(a.size() + b.size(), 0xDEADBEEF);
        t.mul(out.data(), a.data(), a.size(), b.data(), b.size(), scratch.p);
        return out;
    }
    Words square(const Words& a) {
        // Twice 32 bits per operand word: the length of the full square.
        const uint64_t bits = a.size() * 64;
        FFT_Transform t(bits, &tables_);
        AlignedBytes scratch(fft_max_work_bytes(bits));
        Words out(2 * a.size(), 0xDEADBEEF);
        t.sqr(out.data(), a.data(), a.size(), scratch.p);
        return out;
    }

    TwiddleTables tables_{};
    std::unique_ptr<AlignedBytes> buffer_;
    const nb::KernelTable* saved_ = nullptr;
};

std::string lanes_name(const ::testing::TestParamInfo<int>& info) {
    return "lanes" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FftTransformTest, ::testing::Values(4, 2), lanes_name);

// Every size row of the in-memory dispatch (products of 59 … 10241 words of 64 bits), at the full
// capacity of the row: schoolbook where it is quick, the residue hash above.
TEST_P(FftTransformTest, ProductsAtEveryInMemoryRow) {
    std::mt19937_64 rng(7001);
    for (int i = 0; i < fft_size_rows; i++) {
        const fft_size_row_t& row = fft_size_table[i];
        // 59 words of 64 bits is where the in-memory range starts.
        if (row.capacity < 59 * 64) continue;
        // Looks at the previous row, so the first row that reaches 655424 bits is still tested
        // before the loop ends.
        if (i > 0 && fft_size_table[i - 1].capacity >= 655424) break;
        if (i > 0 && fft_size_table[i - 1].capacity == row.capacity) continue;  // never chosen
        const size_t total = row.capacity / 32;
        // Between 1 and total − 1, which leaves b at least one word; together the operands fill
        // the row's capacity.
        const size_t la = 1 + rng() % (total - 1);
        const Words a = random_words(rng, la), b = random_words(rng, total - la);
        const Words sq_in = random_words(rng, total / 2);
        const Words p = product(a, b), s = square(sq_in);
        const std::string where = "row " + std::to_string(i) + " capacity " + std::to_string(row.capacity);
        if (total <= 2048) {
            EXPECT_EQ(p, schoolbook(a, b)) << where;
            EXPECT_EQ(s, schoolbook(sq_in, sq_in)) << where;
        } else {
            // Hashing respects multiplication, so the hash of a correct product equals the product
            // of the hashes. This is linear in the length, unlike schoolbook; an error escapes
            // only if it is a multiple of 2^61 − 1.
            EXPECT_EQ(hash(p.data(), p.size()), mulmod(hash(a.data(), a.size()), hash(b.data(), b.size()))) << where;
            const uint64_t h = hash(sq_in.data(), sq_in.size());
            EXPECT_EQ(hash(s.data(), s.size()), mulmod(h, h)) << where;
        }
    }
}

// The ends of the in-memory FFT range, in 64-bit words, through the engine of the descriptors.
TEST_P(FftTransformTest, DispatchBoundariesIn64BitWords) {
    std::mt19937_64 rng(7002);
    // The sums are 58 and 59 words at the low end and 10241 at the high end, split evenly as well
    // as with a one-word operand.
    const struct {
        size_t la, lb;
    } cases[] = {{29, 29}, {30, 29}, {1, 58}, {58, 1}, {5120, 5121}, {10240, 1}, {3000, 7241}};
    for (const auto& c : cases) {
        const uint64_t bits = (c.la + c.lb) * 64;
        // Two 32-bit words per 64-bit word; the casts below rely on little-endian order.
        const Words a = random_words(rng, 2 * c.la), b = random_words(rng, 2 * c.lb);
        AlignedBytes storage(sizeof(FFT_Transform));
        ConvolutionTransform* t = fft_engine().make_transform(&tables_, storage.p, bits, 1);
        // The object is built inside storage, so storage must outlive it and the loop ends with an
        // explicit destructor call instead of delete.
        ASSERT_EQ(static_cast<void*>(t), static_cast<void*>(storage.p));
        EXPECT_STREQ(t->name(), "FFT");
        AlignedBytes scratch(fft_engine().memory(bits, 1));
        std::vector<uint64_t> out(c.la + c.lb);
        t->mul(out.data(), reinterpret_cast<const uint64_t*>(a.data()), c.la, reinterpret_cast<const uint64_t*>(b.data()),
               c.lb, scratch.p);
        const auto* got = reinterpret_cast<const uint32_t*>(out.data());
        const std::string where = std::to_string(c.la) + " x " + std::to_string(c.lb);
        if (c.la + c.lb <= 64) {
            const Words ref = schoolbook(a, b);
            EXPECT_TRUE(std::equal(ref.begin(), ref.end(), got)) << where;
        } else {
            EXPECT_EQ(hash(got, 2 * out.size()), mulmod(hash(a.data(), a.size()), hash(b.data(), b.size()))) << where;
        }
        t->~ConvolutionTransform();
    }
    // Without storage the engine is expected to return null even for a valid length.
    EXPECT_EQ(fft_engine().make_transform(&tables_, nullptr, 59 * 64, 1), nullptr);
}

// Windows [start, end) equal that slice of the full product; nothing beyond end - start is written.
TEST_P(FftTransformTest, WindowsAreSlicesOfTheFullProduct) {
    std::mt19937_64 rng(7003);
    for (int trial = 0; trial < 12; trial++) {
        const size_t la = 1 + rng() % 300, lb = 1 + rng() % 300;
        const Words a = random_words(rng, la), b = random_words(rng, lb);
        const Words full = schoolbook(a, b), sq = schoolbook(a, a);
        // start is at most la + lb − 1 and end at most la + lb, so the product window is never
        // empty and never passes the product's end.
        const uint64_t start = rng() % (la + lb), end = start + 1 + rng() % (la + lb - start);
        const uint64_t bits = (la + lb) * 32;
        FFT_Transform t(bits, &tables_);
        // The scratch serves both transforms below. With la = 300 and lb = 1 the square has 600
        // words and the product only 301, hence the larger of the two.
        AlignedBytes scratch(fft_max_work_bytes(std::max<uint64_t>(bits, 2 * la * 32)));
        // Four guard words past the window reveal a write beyond it.
        Words out(end - start + 4, 0xA5A5A5A5);
        t.mul_window(out.data(), start, end, a.data(), la, b.data(), lb, scratch.p);
        const std::string where = std::to_string(la) + "x" + std::to_string(lb) + " [" + std::to_string(start) +
                                  ", " + std::to_string(end) + ")";
        EXPECT_TRUE(std::equal(full.begin() + start, full.begin() + end, out.begin())) << where;
        for (size_t i = end - start; i < out.size(); i++) EXPECT_EQ(out[i], 0xA5A5A5A5u) << where;

        // The window was drawn for a product of la + lb words, but the square has 2·la. With la =
        // 10 and the window [30, 40) both ends clamp to 20, and the empty window must leave every
        // guard word untouched.
        const uint64_t sq_end = std::min<uint64_t>(end, 2 * la);
        const uint64_t sq_start = std::min(start, sq_end);
        FFT_Transform ts(2 * la * 32, &tables_);
        Words sout(sq_end - sq_start + 4, 0xA5A5A5A5);
        ts.sqr_window(sout.data(), sq_start, sq_end, a.data(), la, scratch.p);
        EXPECT_TRUE(std::equal(sq.begin() + sq_start, sq.begin() + sq_end, sout.begin())) << "square " << where;
        for (size_t i = sq_end - sq_start; i < sout.size(); i++) EXPECT_EQ(sout[i], 0xA5A5A5A5u) << where;
    }
}

TEST_P(FftTransformTest, WorkedSquares) {
    // One word: 128 points of 16 bits; both result words exact, nothing beyond.
    {
        FFT_Transform t(64, &tables_);
        EXPECT_EQ(t.params.points, 128);
        EXPECT_EQ(t.params.bits, 16);
        AlignedBytes scratch(fft_max_work_bytes(64));
        const Words in = {0xFFFFFFFFu};
        Words out(4, 0x12345678);
        t.sqr(out.data(), in.data(), 1, scratch.p);
        // (2^32 − 1)² = 2^64 − 2^33 + 1, which is 0xFFFFFFFE00000001.
        EXPECT_EQ(out, (Words{0x00000001u, 0xFFFFFFFEu, 0x12345678, 0x12345678}));
    }
    // inverse_fsqr with start 3, end 10 writes exactly words 3 … 9 of the square.
    {
        std::mt19937_64 rng(7004);
        const Words a = random_words(rng, 6);
        const Words full = schoolbook(a, a);
        FFT_Transform t(12 * 32, &tables_);
        AlignedBytes T(t.operand_bytes), scratch(t.scratch_bytes);
        // Seven words for the window [3, 10) and two guards.
        Words out(9, 0x5A5A5A5A);
        t.forward(T.p, a.data(), a.size(), scratch.p);
        t.inverse_fsqr(T.p, out.data(), 3, 10, scratch.p);
        EXPECT_TRUE(std::equal(full.begin() + 3, full.begin() + 10, out.begin()));
        EXPECT_EQ(out[7], 0x5A5A5A5Au);
        EXPECT_EQ(out[8], 0x5A5A5A5Au);
    }
    // The rows with the most bits per point hold their worst case: all ones filling half the capacity.
    const struct {
        // The operand lengths fill the rows exactly: 40·64 = 2560 = 128·20, 120·64 = 7680 = 384·20
        // and 304·64 = 19456 = 1024·19 bits.
        int odd, k, bits;
        size_t words;
    } rows[] = {{1, 7, 20, 40}, {3, 7, 20, 120}, {1, 10, 19, 304}};
    for (const auto& r : rows) {
        const Words ones(r.words, 0xFFFFFFFFu);
        FFT_Transform t(r.words * 64, &tables_);
        // t is there only to prove that this length selects the intended row; square() makes its
        // own transform of the same length.
        ASSERT_EQ(t.params.odd, r.odd);
        ASSERT_EQ(t.params.k, r.k);
        ASSERT_EQ(t.params.bits, r.bits);
        EXPECT_EQ(square(ones), schoolbook(ones, ones)) << r.words << " words";
    }
}

// A plain inverse of a forward transform gives the operand back.
TEST_P(FftTransformTest, InverseOfForwardIsTheOperand) {
    std::mt19937_64 rng(7005);
    for (size_t n : {3, 64, 1000}) {
        const Words a = random_words(rng, n);
        // Sized for a product of two n-word operands, though only n words are read back.
        FFT_Transform t(2 * n * 32, &tables_);
        AlignedBytes T(t.operand_bytes), scratch(t.scratch_bytes);
        Words out(n);
        t.forward(T.p, a.data(), n, scratch.p);
        t.inverse(T.p, out.data(), 0, n, scratch.p);
        EXPECT_EQ(out, a) << n;
    }
}

// Ring products modulo 2^N + 1 against schoolbook with the reduction, on exact sizes of all three odd
// factors; then the worked values of the ring.
TEST_P(FftTransformTest, RingProductsMatchTheReducedSchoolbook) {
    std::mt19937_64 rng(7006);
    for (uint64_t N : {1152ull, 3456ull, 6400ull, 2048ull, 20480ull, 27648ull, 61440ull}) {
        const size_t n = N / 32;
        FFT_Transform t;
        t.init_exact(N);
        // init_exact takes only the length, so the tables are attached by hand before the first
        // product.
        t.tables = &tables_;
        // One area holds the working scratch and room for two transformed operands.
        AlignedBytes scratch(t.scratch_bytes + 2 * t.operand_bytes);
        const Words x = random_words(rng, n), y = random_words(rng, n);
        Words ref;
        const uint32_t ref_flag = reduce_ring(schoolbook(x, y), n, ref);
        // The ring product replaces its first operand, so it works on a copy and x stays intact
        // for the square.
        Words got = x;
        EXPECT_EQ(t.mul_ring(got.data(), y.data(), n, scratch.p), ref_flag) << N;
        EXPECT_EQ(got, ref) << "product, N " << N;
        Words sq_ref;
        const uint32_t sq_flag = reduce_ring(schoolbook(x, x), n, sq_ref);
        Words sq = x;
        EXPECT_EQ(t.sqr_ring(sq.data(), n, scratch.p), sq_flag) << N;
        EXPECT_EQ(sq, sq_ref) << "square, N " << N;
    }
}

TEST_P(FftTransformTest, RingWorkedCases) {
    for (uint64_t N : {1152ull, 3840ull, 7680ull}) {
        const size_t n = N / 32;
        FFT_Transform t;
        t.init_exact(N);
        t.tables = &tables_;
        AlignedBytes scratch(t.scratch_bytes + 2 * t.operand_bytes);
        Words top(n, 0);
        top[n - 1] = 0x80000000u;  // 2^(N-1)
        Words two(n, 0);
        two[0] = 2;

        // (2^(N-1))^2 = -2^(N-2): 2^N - 2^(N-2) + 1.
        Words sq = top;
        EXPECT_EQ(t.sqr_ring(sq.data(), n, scratch.p), 0u) << N;
        Words expect(n, 0);
        // 2^N − 2^(N−2) is 3·2^(N−2), the top two bits of the last word, and the + 1 sits in word
        // 0.
        expect[0] = 1;
        expect[n - 1] = 0xC0000000u;
        EXPECT_EQ(sq, expect) << N;

        // 2^(N-1)·2 = 2^N: all zero, flag 1.
        Words p = top;
        // 2^N does not fit in n words; the returned flag stands for it while the words are zero.
        EXPECT_EQ(t.mul_ring(p.data(), two.data(), n, scratch.p), 1u) << N;
        EXPECT_EQ(p, Words(n, 0)) << N;

        // (2^N - 1)·2^(N-1) = (-2)·2^(N-1) = -2^N = 1.
        Words m(n, 0xFFFFFFFFu);
        EXPECT_EQ(t.mul_ring(m.data(), top.data(), n, scratch.p), 0u) << N;
        Words one(n, 0);
        one[0] = 1;
        EXPECT_EQ(m, one) << N;
    }
}

// The exact rows hold their worst case: every piece at its maximum (all ones, -2 in the ring), whose
// square and product are 4.
TEST_P(FftTransformTest, ExactRowsAreExactAtTheirMaximumBits) {
    // The upper bounds match what SetUp builds tables for at normal effort; the two-lane layout
    // stops at 400000 bits.
    const uint64_t limit = nb::test::effort() >= 2 ? fft_max_exact_length_bits : (GetParam() == 4 ? 3145728 : 400000);
    // Stops at the first row above the limit, so the rows are expected in order of rising
    // capacity.
    for (int i = 0; i < fft_exact_size_rows && fft_exact_size_table[i].capacity <= limit; i++) {
        const uint64_t N = fft_exact_size_table[i].capacity;
        // The ring functions take whole 32-bit words, so other lengths cannot be expressed here.
        if (N % 32 != 0) continue;
        const size_t n = N / 32;
        FFT_Transform t;
        t.init_exact(N);
        t.tables = &tables_;
        AlignedBytes scratch(t.scratch_bytes + 2 * t.operand_bytes);
        Words four(n, 0);
        four[0] = 4;
        // 2^N − 1 is −2 modulo 2^N + 1. x and z are overwritten by their results, so each call
        // gets a fresh operand.
        Words x(n, 0xFFFFFFFFu);
        const Words y(n, 0xFFFFFFFFu);
        EXPECT_EQ(t.sqr_ring(x.data(), n, scratch.p), 0u) << "row " << i;
        EXPECT_EQ(x, four) << "square, row " << i << " N " << N;
        Words z(n, 0xFFFFFFFFu);
        EXPECT_EQ(t.mul_ring(z.data(), y.data(), n, scratch.p), 0u) << "row " << i;
        EXPECT_EQ(z, four) << "product, row " << i << " N " << N;
    }
}

TEST(FftTransformObject, ParametersAndSizes) {
    // 2049 and 2560 bits share a row of 128 points while 2048 has other parameters. length_bits
    // still keeps the length asked for, 2049, not the row's capacity.
    FFT_Transform a(2049, nullptr), b(2560, nullptr), c(2048, nullptr);
    EXPECT_TRUE(a.same_params(b));
    EXPECT_FALSE(a.same_params(c));
    EXPECT_EQ(a.length_bits, 2049u);
    EXPECT_EQ(a.operand_bytes, 128u * 8);
    EXPECT_EQ(a.scratch_bytes, 128u * 4);

    FFT_Transform e;
    e.init_exact(3456);
    EXPECT_EQ(e.params.odd, 3);
    // 3456 bits over 3·2^7 = 384 points leave 9 bits per point.
    EXPECT_EQ(e.params.bits, 9);
    EXPECT_EQ(e.length_bits, 3456u);
    EXPECT_EQ(e.operand_bytes, 384u * 8);

    FFT_Transform p;
    // Odd factor 5, 2^8 and 13 bits per point: 5·256 = 1280 points and 16640 bits, with no table
    // lookup by length.
    p.init_params(5, 8, 13);
    EXPECT_EQ(p.params.points, 1280);
    EXPECT_EQ(p.params.capacity, 1280 * 13);
    EXPECT_EQ(p.length_bits, uint64_t(1280 * 13));
    EXPECT_EQ(p.tables, nullptr);

    // 1153 is one more than the ring length 1152 used above, and 50331649 one more than the
    // largest exact length SetUp asks for.
    const struct {
        uint64_t bits;
        bool exact;
        int32_t code;
    } errors[] = {{100663297, false, -4}, {1153, true, -3}, {50331649, true, -4}};
    for (const auto& err : errors) {
        // Stays 0 if nothing is thrown, which then fails the comparison below.
        int32_t code = 0;
        try {
            FFT_Transform t;
            if (err.exact) t.init_exact(err.bits);
            else FFT_Transform(err.bits, nullptr);
        } catch (const nm_exception& ex) {
            code = ex.code;
        }
        EXPECT_EQ(code, err.code) << err.bits;
    }
}

void to_stderr() {
    // Static, because the console is handed the address of these objects and uses them after this
    // function returns.
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    // Ready-made line ends, so that a prompt on the way out finds input instead of waiting for a
    // key.
    static Console::ScriptedInput enter(std::string("\n\n\n"));
    Console::set_input(&enter);
}

TEST(FftTransformObjectDeathTest, RingProductOfTheWrongLengthEndsTheProgram) {
    FFT_Transform t;
    t.init_exact(1152);
    // 35 words where N = 1152 needs 36; the scratch has its proper size, so the length is the only
    // thing wrong.
    Words x(1152 / 32 - 1, 1), y(1152 / 32 - 1, 1);
    nb::test::AlignedVector<char> scratch(t.scratch_bytes + 2 * t.operand_bytes);
    // to_stderr is part of the tested statement, so it redirects the console only in the child
    // process, whose stderr is what EXPECT_EXIT matches.
    EXPECT_EXIT((to_stderr(), t.mul_ring(x.data(), y.data(), x.size(), scratch.data())),
                ::testing::ExitedWithCode(1), "Invalid Function Parameters:");
}

}  // namespace
