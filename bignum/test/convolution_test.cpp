// Length dispatch over every build's tables, BKT transform sizes, window clipping and the engine seam.
#include "bignum/bkt_transform.h"
#include "bignum/convolution_descriptors.h"
#include "bignum/window_clip.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

using nb::BuildId;

// Independent reference product of 64-bit words.
std::vector<uint64_t> reference(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    // The zero fill matters because the inner loop adds to out[i + j] from the first row on.
    std::vector<uint64_t> out(a.size() + b.size(), 0);
    for (size_t j = 0; j < b.size(); ++j) {
        // A 128-bit carry cannot overflow: (2^64 - 1)^2 plus a stored word plus an incoming carry,
        // each at most 2^64 - 1, is at most 2^128 - 1.
        unsigned __int128 carry = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            carry += static_cast<unsigned __int128>(a[i]) * b[j] + out[i + j];
            out[i + j] = static_cast<uint64_t>(carry);
            carry >>= 64;
        }
        // Plain assignment is enough here, since row j is the first to reach word j + a.size() and
        // nothing has been stored there yet.
        out[j + a.size()] = static_cast<uint64_t>(carry);
    }
    return out;
}

// (exact words [start, start + n) - window) modulo 2^(64n) is 0, 1 or 2.
bool short_by_at_most_2(const std::vector<uint64_t>& window, const std::vector<uint64_t>& full, size_t start) {
    // The borrow left after the top word is ignored, which makes the comparison modulo 2^(64n).
    // Example: full words {0, 1} against window {2^64 - 1, 0} give a low difference of 1 with a
    // borrow, then 1 - 0 - 1 = 0, so a shortfall of 1 is accepted.
    unsigned __int128 borrow = 0;
    for (size_t i = 0; i < window.size(); ++i) {
        const unsigned __int128 d = static_cast<unsigned __int128>(full[start + i]) - window[i] - borrow;
        const uint64_t word = static_cast<uint64_t>(d);
        // When the subtraction goes below zero the 128-bit value wraps and its upper half becomes
        // nonzero, so that half serves as the borrow flag.
        borrow = (d >> 64) != 0 ? 1 : 0;
        // Only the lowest word may differ, and by no more than 2. A nonzero difference in a higher
        // word means a real error, not a lost carry.
        if (i == 0 ? word > 2 : word != 0) return false;
    }
    return true;
}

std::vector<uint64_t> random_words(size_t n, std::mt19937_64& rng) {
    std::vector<uint64_t> v(n);
    for (auto& w : v) w = rng();
    return v;
}

// The descriptor name that serves a key, or "-4" when the lookup raises code -4.
std::string route64(uint64_t key) {
    // The lookup takes no build argument, so the result depends on the ScopedBuild the caller
    // holds. Turning the exception code into text lets one string comparison cover both served and
    // refused keys.
    try {
        return conv_lookup_c64i(key).name;
    } catch (const nm_exception& e) {
        return std::to_string(e.code);
    }
}
std::string route32(uint64_t key) {
    try {
        return conv_lookup_c32i(key).name;
    } catch (const nm_exception& e) {
        return std::to_string(e.code);
    }
}
// Same scheme for the separate swap tables, which can answer differently: under AVX2 key 10241
// gives FFT in the plain table but HNT here.
std::string swap_route64(uint64_t key) {
    try {
        return swap_conv_lookup_c64i(key).name;
    } catch (const nm_exception& e) {
        return std::to_string(e.code);
    }
}

// Keys are total product lengths in words of word_bits. Rows come mostly in pairs on the two sides
// of a limit, which is inclusive: under AVX2 58 words still go to BKT and 59 to FFT, 10241 to FFT
// and 10242 to VST. One word past the last limit must raise -4.
TEST(ConvolutionDispatch, RoutesEveryBuildsLengths) {
    struct Row {
        BuildId build;
        int word_bits;
        bool swap;
        uint64_t key;
        const char* want;
    } rows[] = {
        {BuildId::AVX2, 64, false, 1, "BKT"},
        {BuildId::AVX2, 64, false, 58, "BKT"},
        {BuildId::AVX2, 64, false, 59, "FFT"},
        {BuildId::AVX2, 64, false, 10241, "FFT"},
        {BuildId::AVX2, 64, false, 10242, "VST"},
        {BuildId::AVX2, 64, false, 9895604649984ull, "VST"},
        {BuildId::AVX2, 64, false, 9895604649985ull, "-4"},
        {BuildId::AVX2, 32, false, 116, "BKT"},
        {BuildId::AVX2, 32, false, 117, "FFT"},
        {BuildId::AVX2, 32, false, 20483, "VST"},
        {BuildId::AVX2, 32, false, 19791209299969ull, "-4"},
        {BuildId::AVX2, 64, true, 10241, "HNT"},
        {BuildId::AVX2, 64, true, 10242, "VST"},
        {BuildId::AVX2, 64, true, 9895604649985ull, "-4"},
        {BuildId::XOP, 64, false, 58, "BKT"},
        {BuildId::XOP, 64, false, 10242, "HNT"},
        {BuildId::XOP, 64, false, 22000000 / 64, "HNT"},
        {BuildId::XOP, 64, false, 22000000 / 64 + 1, "VST"},
        {BuildId::XOP, 64, false, 9895604649985ull, "-4"},
        {BuildId::AVX, 64, false, 59, "FFT"},
        {BuildId::AVX, 64, false, 10242, "HNT"},
        {BuildId::AVX, 64, false, 4294967296ull, "HNT"},
        {BuildId::AVX, 64, false, 4294967297ull, "VST"},
        {BuildId::SSE41, 64, false, 72, "BKT"},
        {BuildId::SSE41, 64, false, 73, "FFT"},
        {BuildId::SSE41, 32, false, 142, "BKT"},
        {BuildId::SSE41, 32, false, 143, "FFT"},
        {BuildId::SSE3, 64, false, 54, "BKT"},
        {BuildId::SSE3, 64, false, 55, "FFT"},
        {BuildId::SSE3, 64, false, 17409, "FFT"},
        {BuildId::SSE3, 64, false, 17410, "HNT"},
        {BuildId::SSE3, 32, false, 34818, "FFT"},
        {BuildId::SSE3, 64, false, 9895604649985ull, "-4"},
        {BuildId::SSE3, 64, true, 4294967297ull, "VST"},
    };
    for (const Row& r : rows) {
        // Scoped to one iteration, so the build set for a row is released before the next row sets
        // its own.
        nb::test::ScopedBuild scoped(r.build);
        const std::string got = r.swap ? swap_route64(r.key) : (r.word_bits == 64 ? route64(r.key) : route32(r.key));
        EXPECT_EQ(got, r.want) << nb::build_values(r.build).name << " c" << r.word_bits << "i"
                               << (r.swap ? " swap" : "") << " key " << r.key;
    }
}

// The 32-bit and 64-bit limits describe the same sizes in bits, so each 32-bit limit is twice its
// 64-bit partner, except SSE41's first pair, 142 and 72. The last limit is the VST bound in words:
// 633318697598976 / 64 = 9895604649984 and 633318697598976 / 32 = 19791209299968. A change to one
// table normally needs the matching change in the other.
TEST(ConvolutionDispatch, TablesAndDescriptorsOfEveryBuild) {
    struct Row {
        BuildId build;
        std::vector<uint64_t> c32i, c64i;
        uint64_t bkt_bits32, bkt_bits64, fft_bits;
    } rows[] = {
        {BuildId::AVX2, {116, 20482, 19791209299968ull}, {58, 10241, 9895604649984ull}, 14848, 29696, 100663296},
        {BuildId::XOP, {116, 20482, 687500, 19791209299968ull}, {58, 10241, 343750, 9895604649984ull}, 14848, 29696,
         100663296},
        {BuildId::AVX, {116, 20482, 8589934592ull, 19791209299968ull}, {58, 10241, 4294967296ull, 9895604649984ull},
         14848, 29696, 17179869184ull},
        {BuildId::SSE41, {142, 20482, 8589934592ull, 19791209299968ull}, {72, 10241, 4294967296ull, 9895604649984ull},
         18432, 36864, 17179869184ull},
        {BuildId::SSE3, {108, 34818, 8589934592ull, 19791209299968ull}, {54, 17409, 4294967296ull, 9895604649984ull},
         13824, 27648, 17179869184ull},
    };
    for (const Row& r : rows) {
        const char* bname = nb::build_values(r.build).name;
        // Collecting the limits in table order lets one vector comparison check the number of
        // rows, their order and their values together.
        std::vector<uint64_t> got32, got64;
        for (const auto& row : conv_table_c32i(r.build)) got32.push_back(row.max_length);
        for (const auto& row : conv_table_c64i(r.build)) got64.push_back(row.max_length);
        EXPECT_EQ(got32, r.c32i) << bname;
        EXPECT_EQ(got64, r.c64i) << bname;
        const BuildConvolution& b = build_convolution(r.build);
        EXPECT_EQ(b.c32i.bkt.max_bits, r.bkt_bits32) << bname;
        EXPECT_EQ(b.c64i.bkt.max_bits, r.bkt_bits64) << bname;
        EXPECT_EQ(b.c64i.fft.max_bits, r.fft_bits) << bname;
        EXPECT_EQ(b.c64i.hnt.max_bits, 8795824586752ull) << bname;
        EXPECT_EQ(b.c32i.vst.max_bits, 633318697598976ull) << bname;
        EXPECT_STREQ(b.c64i.vst.description, "VST Algorithm");
        EXPECT_STREQ(b.c32i.fft.description2, "Floating-Point FFT");
        ASSERT_EQ(swap_conv_table_c64i(r.build).size(), 2u) << bname;
        // The first swap limit follows the build's fft_max_bits instead of a literal, so it moves
        // with that tuning value. The second is the same final bound as in the plain table.
        EXPECT_EQ(swap_conv_table_c64i(r.build)[0].max_length, nb::build_values(r.build).mul.fft_max_bits / 64);
        EXPECT_EQ(swap_conv_table_c32i(r.build)[1].max_length, 19791209299968ull);
    }
}

// The expected sizes fit together. For 58 words under AVX2 an operand takes 8 x 58 + 8 = 472
// bytes, rounded up to a multiple of 32 gives 480, and the memory is the scratch plus two
// operands: 3160 + 2 x 480 = 4120. Under SSE3 the rounding is to 16, so 9 words take 8 x 9 + 8 =
// 80 with no padding.
TEST(BKTTransform, SizesOfWorkedLengths) {
    struct Row {
        BuildId build;
        uint64_t length, word_bits, n, scratch, operand, memory;
    } rows[] = {
        {BuildId::AVX2, 58, 64, 58, 3160, 480, 4120},
        {BuildId::AVX2, 116, 32, 58, 3160, 480, 4120},
        {BuildId::AVX2, 9, 64, 9, 224, 96, 416},     // below both thresholds: 24n + 8
        {BuildId::SSE3, 9, 64, 9, 224, 80, 384},     // 16-byte alignment unit
        {BuildId::AVX2, 117, 32, 59, 3216, 480, 4176},  // ceil(117 x 32 / 64) = 59
        {BuildId::AVX2, 12, 64, 12, 16 * 12 + 8 * 12 + 24 * 12 + 8, 128, 584 + 256},
    };
    for (const Row& r : rows) {
        nb::test::ScopedBuild scoped(r.build);
        const BKT_Transform t(r.length, r.word_bits);
        EXPECT_EQ(t.n, r.n) << "length " << r.length;
        EXPECT_EQ(t.scratch_bytes, r.scratch) << "length " << r.length;
        EXPECT_EQ(t.operand_bytes, r.operand) << "length " << r.length;
        // length_bits keeps the requested length, not the rounded word count: 117 words of 32 bits
        // stay 3744 bits although n = 59 words would be 3776.
        EXPECT_EQ(t.length_bits, r.length * r.word_bits);
        const auto& set = build_convolution(r.build);
        // The estimator is asked in words of its own size, hence the choice of the 64-bit or
        // 32-bit set; 58 and 116 must both come to 4120 bytes.
        const uint64_t mem = r.word_bits == 64 ? set.c64i.bkt.memory(r.length, 1) : set.c32i.bkt.memory(r.length, 1);
        EXPECT_EQ(mem, r.memory) << "length " << r.length;
    }
}

// Products through the dispatch's BKT rows, against the reference, with exactly the scratch the
// estimator asks for.
TEST(ConvolutionDispatch, BKTProductsAndSquares) {
    std::mt19937_64 rng(77);
    // The sum of the lengths stops at 58 because longer products leave the BKT row. The test
    // therefore needs an active build whose BKT row reaches 58 words, as those of AVX2, XOP, AVX
    // and SSE41 do.
    for (uint64_t La = 1; La <= 57; La += 4) {
        for (uint64_t Lb = 1; La + Lb <= 58; Lb += 5) {
            const auto A = random_words(La, rng), B = random_words(Lb, rng);
            // Sized for each pair separately and with no slack, so an estimate that is too small
            // becomes an out-of-bounds write that a memory checker can report.
            std::vector<uint8_t> scratch(conv_memory_c64i(La + Lb, 1, false));
            std::vector<uint64_t> out(La + Lb);
            conv_mul_c64i(nullptr, out.data(), A.data(), La, B.data(), Lb, scratch.data(), 1);
            ASSERT_EQ(out, reference(A, B)) << "La=" << La << " Lb=" << Lb;
        }
    }
    // A 29-word square has 58 words, the longest length the loops above also reach.
    const auto X = random_words(29, rng);
    std::vector<uint8_t> scratch(conv_sqr_memory_c64i(29, 1, false));
    std::vector<uint64_t> out(58);
    conv_sqr_c64i(nullptr, out.data(), X.data(), 29, scratch.data(), 1);
    EXPECT_EQ(out, reference(X, X));
}

TEST(ConvolutionDispatch, WindowClippingDropsUnreachableWords) {
    std::mt19937_64 rng(78);
    const auto A = random_words(100, rng), B = random_words(10, rng);
    const auto full = reference(A, B);
    // To reach word 105, a word of A needs index at least 105 - 10 = 95, and a word of B at least
    // 105 - 100 = 5. Dropping 95 and 5 low words leaves 5 words of each and shifts the window by
    // 100, from [105, 110) to [5, 10).
    const MulWindow<uint64_t> w = clip_mul_window<uint64_t>(105, 110, A.data(), 100, B.data(), 10);
    EXPECT_EQ(w.A - A.data(), 95);
    EXPECT_EQ(w.B - B.data(), 5);
    EXPECT_EQ(w.La, 5u);
    EXPECT_EQ(w.Lb, 5u);
    EXPECT_EQ(w.start, 5u);
    EXPECT_EQ(w.end, 10u);
    // Ten words are enough because the product is routed by its clipped size, 5 + 5, and not by
    // the original 110.
    std::vector<uint8_t> scratch(conv_memory_c64i(10, 1, false));
    // Operands given shorter first: the longer becomes A.
    std::vector<uint64_t> out(5);
    // The clipped words lie wholly below the window but could still have carried into it, which is
    // why the result is checked with an allowance of 2 units and not for equality.
    conv_mul_window_c64i(nullptr, out.data(), 105, 110, B.data(), 10, A.data(), 100, scratch.data(), 1);
    EXPECT_TRUE(short_by_at_most_2(out, full, 105)) << "window [105, 110)";
    // A window from 0 to La+Lb is the whole product.
    std::vector<uint64_t> whole(110);
    std::vector<uint8_t> big(conv_memory_c64i(58, 1, false));
    // A plain try block is used because both the code and the message are checked. The case holds
    // only while no FFT engine is registered for the active build.
    try {
        conv_mul_window_c64i(nullptr, whole.data(), 0, 110, A.data(), 100, B.data(), 10, big.data(), 1);
        FAIL() << "110 words route to FFT, which has no engine here";
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.code, -4);
        EXPECT_STREQ(e.message, "No multiplication algorithm or transform size covers this length.");
    }
    std::vector<uint64_t> small(58);
    // 48 + 10 = 58 words fits the BKT row again. With start 0 there is nothing below the window to
    // drop, so the result must be exact.
    conv_mul_window_c64i(nullptr, small.data(), 0, 58, A.data(), 48, B.data(), 10, big.data(), 1);
    EXPECT_EQ(small, reference(std::vector<uint64_t>(A.begin(), A.begin() + 48), B));
}

TEST(ConvolutionDispatch, SquareWindowClipping) {
    std::mt19937_64 rng(79);
    const auto X = random_words(40, rng);
    const auto full = reference(X, X);
    // The drop is 70 - 40 = 30 words, and it applies to both factors of the square, so the window
    // moves down by 60: [70, 76) becomes [10, 16).
    const SqrWindow<uint64_t> w = clip_sqr_window<uint64_t>(70, 76, X.data(), 40);
    EXPECT_EQ(w.L, 10u);  // 30 low words dropped, then at most end words
    EXPECT_EQ(w.start, 10u);
    EXPECT_EQ(w.end, 16u);
    std::vector<uint64_t> out(6);
    std::vector<uint8_t> scratch(conv_memory_c64i(58, 1, false));
    conv_sqr_window_c64i(nullptr, out.data(), 70, 76, X.data(), 40, scratch.data(), 1);
    EXPECT_TRUE(short_by_at_most_2(out, full, 70)) << "square window [70, 76)";
}

TEST(BKTTransform, ForwardReuseZeroOperandAndFatalFree64BitPath) {
    std::mt19937_64 rng(80);
    alignas(64) unsigned char storage[256];
    // The transform is built in storage supplied by the caller, so nothing is deleted here and the
    // storage has to outlive t.
    ConvolutionTransform* t = conv_get_transform_c64i(storage, 40, 1, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name(), "BKT");
    // With null storage no transform is made and null comes back.
    EXPECT_EQ(conv_get_transform_c64i(nullptr, 40, 1, nullptr), nullptr);
    // The operand lengths add up to 40, the product length the transform was made for.
    const auto A = random_words(25, rng), B = random_words(15, rng), C = random_words(15, rng);
    // Each operand has its own buffer of operand_bytes because transformed operands must survive
    // later calls, while one scratch buffer serves the calls in turn.
    std::vector<uint8_t> ta(t->operand_bytes), tb(t->operand_bytes), tc(t->operand_bytes), s(t->scratch_bytes);
    t->forward(ta.data(), A.data(), 25, s.data());
    t->forward(tb.data(), B.data(), 15, s.data());
    t->forward(tc.data(), C.data(), 15, s.data());
    std::vector<uint64_t> out(40);
    t->inverse_fmul(ta.data(), tb.data(), out.data(), 0, 40, s.data());
    EXPECT_EQ(out, reference(A, B));
    // This works only if the previous inverse_fmul left ta unchanged, a rule that callers reusing
    // a transformed operand depend on.
    t->inverse_fmul(ta.data(), tc.data(), out.data(), 0, 40, s.data());  // A's transform reused
    EXPECT_EQ(out, reference(A, C));
    // The square of 15 words fills 30 of the 40 words available, so only that much is asked for
    // and compared.
    t->inverse_fsqr(tb.data(), out.data(), 0, 30, s.data());
    EXPECT_EQ(std::vector<uint64_t>(out.begin(), out.begin() + 30), reference(B, B));
    // A zero operand (length 0) gives a zero window.
    t->forward(tc.data(), C.data(), 0, s.data());
    // Filled with all ones so that a word the inverse fails to write would show up as nonzero.
    std::vector<uint64_t> win(7, ~0ull);
    t->inverse_fmul(ta.data(), tc.data(), win.data(), 3, 10, s.data());
    EXPECT_EQ(win, std::vector<uint64_t>(7, 0));
    alignas(64) unsigned char other[256];
    // The second storage is used twice, for 40 and then 41 words. Each comparison finishes before
    // the next transform overwrites it.
    EXPECT_TRUE(t->same_params(*conv_get_transform_c64i(other, 40, 1, nullptr)));
    EXPECT_FALSE(t->same_params(*conv_get_transform_c64i(other, 41, 1, nullptr)));
}

// A stand-in engine for the FFT rows: schoolbook over 32-bit words behind the transform interface. It
// exercises the seam, the generic transform products (64-bit forms through the 32-bit ones) and the
// estimators' running maximum.
class SchoolbookTransform : public ConvolutionTransform {
public:
    using ConvolutionTransform::forward;
    using ConvolutionTransform::inverse_fmul;
    using ConvolutionTransform::inverse_fsqr;
    // An operand holds a length entry plus up to bits / 32 words. The scratch must hold the whole
    // product, whose na + nb_ words may not exceed bits / 32.
    explicit SchoolbookTransform(uint64_t bits) {
        length_bits = bits;
        operand_bytes = 8 + 4 * (bits / 32);
        scratch_bytes = 8 * (bits / 32);
    }
    const char* name() const override { return "FFT"; }
    void forward(void* T, const uint32_t* in, uint64_t L, void*) override {
        auto* t = static_cast<uint32_t*>(T);
        // The length travels in the first entry because the inverse calls receive no operand
        // lengths. A length of 0 stores no words and makes the product zero.
        t[0] = static_cast<uint32_t>(L);
        for (uint64_t i = 0; i < L; ++i) t[1 + i] = in[i];
    }
    void inverse_fsqr(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) override {
        // Passing the same transform twice is fine, as inverse_fmul only reads its operands.
        inverse_fmul(T, T, out, start, end, scratch);
    }
    void inverse_fmul(void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end, void* scratch) override {
        const auto* a = static_cast<const uint32_t*>(T1);
        const auto* b = static_cast<const uint32_t*>(T2);
        auto* p = static_cast<uint32_t*>(scratch);
        const uint64_t na = a[0], nb_ = b[0];
        // The scratch arrives with arbitrary contents and the loop below accumulates into it, so
        // the product area has to be cleared first.
        for (uint64_t i = 0; i < na + nb_; ++i) p[i] = 0;
        for (uint64_t j = 0; j < nb_; ++j) {
            uint64_t c = 0;
            for (uint64_t i = 0; i < na; ++i) {
                // The sum fits 64 bits: (2^32 - 1)^2 + 2 x (2^32 - 1) = 2^64 - 1.
                c += static_cast<uint64_t>(a[1 + i]) * b[1 + j] + p[i + j];
                p[i + j] = static_cast<uint32_t>(c);
                c >>= 32;
            }
            p[j + na] = static_cast<uint32_t>(c);
        }
        // The full product is always computed, then the window is copied so that word start lands
        // at out[0].
        for (uint64_t i = start; i < end; ++i) out[i - start] = p[i];
    }
    bool same_params(const ConvolutionTransform& o) const override { return o.length_bits == length_bits; }
};

class SchoolbookEngine : public ConvolutionEngine {
public:
    uint64_t tables_size(uint64_t) const override { return 0; }
    void* build_tables(TwiddleTables&, uint64_t, void* buffer) const override { return buffer; }
    // Returning the bit count as a byte count gives the estimator checks easily predicted numbers:
    // 100 words of 64 bits ask for 6400 bytes.
    uint64_t memory(uint64_t bits, uint64_t) const override { return bits; }
    ConvolutionTransform* make_transform(const TwiddleTables*, void* storage, uint64_t bits,
                                         uint64_t) const override {
        // Placement new builds the transform in the caller's storage, which must be large and
        // aligned enough for SchoolbookTransform; null storage gives null.
        return storage ? new (storage) SchoolbookTransform(bits) : nullptr;
    }
};

TEST(ConvolutionEngineSeam, RegisteredEngineServesItsRowsAndEstimates) {
    // Static because registration passes a pointer, so the engine has to stay alive while it is
    // registered.
    static const SchoolbookEngine engine;
    nb::test::ScopedBuild scoped(BuildId::AVX2);
    EXPECT_THROW(conv_memory_c64i(100, 1, false), nm_exception);  // no engine yet: code -4
    register_fft_engine(BuildId::AVX2, &engine);
    // Running maximum: BKT at its own row end (58 words) against the FFT engine at 100 words.
    EXPECT_EQ(conv_memory_c64i(100, 1, false), std::max<uint64_t>(4120, 6400));
    // At 59 words the engine alone would ask for 3776 bytes, less than the 4120 of BKT at 58. The
    // running maximum returns 4120, so a buffer sized for one length also serves shorter ones.
    EXPECT_EQ(conv_memory_c64i(59, 1, false), std::max<uint64_t>(4120, 59 * 64));
    EXPECT_EQ(conv_memory_c64i(58, 1, true), 4120u);
    std::mt19937_64 rng(81);
    const auto A = random_words(70, rng), B = random_words(30, rng);
    std::vector<uint8_t> scratch(8192);
    std::vector<uint64_t> out(100);
    // 70 + 30 = 100 words falls into the AVX2 FFT row, so this product runs through the registered
    // engine and the 64-bit forms built on its 32-bit ones.
    conv_mul_c64i(nullptr, out.data(), A.data(), 70, B.data(), 30, scratch.data(), 1);
    EXPECT_EQ(out, reference(A, B));
    std::vector<uint64_t> win(20);
    conv_mulp_window_c64i(nullptr, win.data(), 80, 100, A.data(), 70, B.data(), 30, scratch.data(), 1);
    // Compared for equality with the product already checked above, without the allowance of 2
    // units that the clipped windows get.
    EXPECT_EQ(win, std::vector<uint64_t>(out.begin() + 80, out.end()) ) << "a window inside the product's top";
    std::vector<uint64_t> sq(140);
    conv_sqr_c64i(nullptr, sq.data(), A.data(), 70, scratch.data(), 1);
    EXPECT_EQ(sq, reference(A, A));
    // Taking the engine out again restores the state other tests count on, such as the expected -4
    // for 110 words.
    register_fft_engine(BuildId::AVX2, nullptr);
    EXPECT_THROW(conv_mul_c64i(nullptr, out.data(), A.data(), 70, B.data(), 30, scratch.data(), 1), nm_exception);
}

}  // namespace
