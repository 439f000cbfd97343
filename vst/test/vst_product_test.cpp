// Products through the VST engine against a schoolbook reference, for every prime count and odd factor.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "vst/vst_lengths.h"
#include "support/vst_fixture.h"

using namespace vst_test;

namespace {

// k and odd are used twice by the test, to build the row and to pick its tables, so a single Case
// keeps the two in step.
struct Case {
    int64_t k, odd, L;
    uint64_t threads;
};
// GoogleTest prints the parameter of a failing case through this operator. It finds it by argument
// lookup, so it has to stay in the namespace of Case.
std::ostream& operator<<(std::ostream& o, const Case& c) {
    return o << c.k << "/" << c.odd << "/" << c.L << " on " << c.threads << " threads";
}

std::vector<Case> all_classes() {
    std::vector<Case> v;
    // Six values of k times four odd factors give 24 cases. The thread count is 1, 2 or 4 by (k +
    // odd) % 3: 4/1 gives 5 % 3 = 2 and so 4 threads, 4/3 gives 2, 5/1 gives 1. Each k meets all
    // three counts.
    for (int64_t k = 4; k <= 9; k++)
        for (int64_t odd : {1, 3, 5, 7}) v.push_back({k, odd, odd == 1 ? 10 : 9, uint64_t(1) << ((k + odd) % 3)});
    return v;
}

class VstProduct : public ::testing::TestWithParam<Case> {};

TEST_P(VstProduct, ProductAndSquareEqualSchoolbook) {
    const Case c = GetParam();
    // The seed depends only on the class (4/1 gives 401), so a failing case repeats with the same
    // operands.
    std::mt19937_64 rng(uint64_t(c.k * 100 + c.odd));
    VST_Transform t(row(c.k, c.odd, c.L), c.threads, &tables_for(int(c.k), int(c.odd)));
    const uint64_t words = t.capacity_bits / 32;
    // The lengths differ by six words, yet together still come to twice words / 2, so the product
    // fits the capacity.
    const auto a = random_words(rng, words / 2 - 3), b = random_words(rng, words / 2 + 3);
    Buffer scratch(2 * t.operand_bytes + t.scratch_bytes + 64);
    std::vector<uint32_t> out(a.size() + b.size());
    t.mul(out.data(), a.data(), a.size(), b.data(), b.size(), scratch.data());
    EXPECT_EQ(out, schoolbook(a, b)) << "k " << c.k << " odd " << c.odd << " threads " << t.threads;
    std::vector<uint32_t> sq(2 * a.size());
    // The square reuses the scratch that the product has just written, so a result that depended
    // on its earlier contents would show here.
    t.sqr(sq.data(), a.data(), a.size(), scratch.data());
    EXPECT_EQ(sq, schoolbook(a, a)) << "k " << c.k << " odd " << c.odd;
}

INSTANTIATE_TEST_SUITE_P(EveryClass, VstProduct, ::testing::ValuesIn(all_classes()));

// Past the largest length the search refuses with the size code, and its report says so in words.
TEST(VstLengths, BeyondTheLargestLengthIsRefusedInWords) {
    vst_length_t len;
    // The limit itself must still be accepted; one bit more, below, must throw.
    vst_find_length(len, vst_max_bits);
    EXPECT_GE(uint64_t(len.bits), vst_max_bits);
    // Capture has to begin before the throwing call, or the report would be missed.
    Console::ScopedCapture report;
    try {
        vst_find_length(len, vst_max_bits + 1);
        ADD_FAILURE() << "no exception";
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.code, -4);
    }
    EXPECT_NE(report.text().find("Error Code: -4\nNo multiplication algorithm or transform size covers this length.\n"),
              std::string::npos)
        << report.text();
}

TEST(VstProductEdges, AllOnesOperandsFillTheCapacity) {
    // Largest point values and a product that uses every word of the capacity.
    VST_Transform t(row(4, 1, 10), 2, &tables_for(4, 1));
    const uint64_t words = t.capacity_bits / 32;
    // With n words of ones the square is 2^(64n) - 2^(32n+1) + 1. For n = 2 its words, lowest
    // first, are 1, 0, fffffffe, ffffffff.
    std::vector<uint32_t> a(words / 2, 0xffffffffu);
    Buffer scratch(2 * t.operand_bytes + t.scratch_bytes);
    std::vector<uint32_t> out(words);
    t.sqr(out.data(), a.data(), a.size(), scratch.data());
    EXPECT_EQ(out, schoolbook(a, a));
}

TEST(VstProductEdges, ZeroAndUnbalancedOperands) {
    std::mt19937_64 rng(7);
    VST_Transform t(row(6, 3, 9), 1, &tables_for(6, 3));
    Buffer scratch(2 * t.operand_bytes + t.scratch_bytes);
    // Five words against all the rest: the lengths add up to exactly the capacity.
    const auto a = random_words(rng, 5), b = random_words(rng, t.capacity_bits / 32 - 5);
    std::vector<uint32_t> out(a.size() + b.size());
    t.mul(out.data(), a.data(), a.size(), b.data(), b.size(), scratch.data());
    EXPECT_EQ(out, schoolbook(a, b));
    std::vector<uint32_t> zero(5, 0);
    // Filled with ones so that a word the product fails to write shows up as nonzero.
    std::vector<uint32_t> z(zero.size() + b.size(), 1);
    t.mul(z.data(), zero.data(), zero.size(), b.data(), b.size(), scratch.data());
    EXPECT_EQ(z, std::vector<uint32_t>(z.size(), 0));
}

TEST(VstProductEdges, WindowDiffersOnlyByUnitsAtItsLowestWord) {
    std::mt19937_64 rng(11);
    VST_Transform t(row(5, 1, 10), 4, &tables_for(5, 1));
    Buffer scratch(2 * t.operand_bytes + t.scratch_bytes);
    const auto a = random_words(rng, 1400), b = random_words(rng, 1600);
    const auto full = schoolbook(a, b);
    for (uint64_t start : {uint64_t(0), uint64_t(1), uint64_t(191), uint64_t(777), uint64_t(1536), uint64_t(2990)}) {
        // The end drops by start % 3 words, so some windows also stop short of the top: start 191
        // ends at 2998 of 3000, while 2990 keeps the full end.
        const uint64_t end = start + 10 < full.size() ? full.size() - (start % 3) : full.size();
        std::vector<uint32_t> w(end - start);
        t.mul_window(w.data(), start, end, a.data(), a.size(), b.data(), b.size(), scratch.data());
        // Window value minus the exact words, as a signed integer in units of the lowest word.
        __int128 diff = 0, scale = 1;
        bool far = false;
        for (uint64_t i = start; i < end; i++) {
            const int64_t d = int64_t(w[i - start]) - int64_t(full[i]);
            // Weighing the low three words together keeps a carry from looking like a large error:
            // window words 0, 1 against exact ffffffff, 0 give -ffffffff + 2^32 = 1. A fourth
            // word, scaled by 2^96, could overflow the 128-bit sum.
            if (i - start < 3) diff += d * scale, scale <<= 32;
            else if (d != 0 && !(i + 1 == end)) far = true;
        }
        EXPECT_FALSE(far) << "start " << start;
        EXPECT_LE(diff < 0 ? -diff : diff, 2) << "start " << start;
        if (start == 0) {
            EXPECT_EQ(diff, 0);
        }
    }
}

// The FFT product is the reference here: schoolbook at these lengths is slow.
TEST(VstCrt, MulpEqualsThePlainProduct) {
    std::mt19937_64 rng(5);
    for (auto [k, odd, L] : {std::tuple{6, 1, 11}, std::tuple{7, 3, 10}, std::tuple{8, 5, 10}, std::tuple{4, 7, 10}}) {
        VST_Transform t(row(k, odd, L), 2, &tables_for(k, odd));
        const uint64_t m = t.capacity_bits / 32;
        Buffer scratch(t.operand_bytes * 5 / 2 + t.scratch_bytes + 64);
        // Two of these pairs have an operand longer than m words, and the products reach 2m words,
        // twice the transform's capacity.
        for (auto [la, lb] : {std::pair{m, m}, std::pair{m / 3, m + m / 2}, std::pair{uint64_t(1), 2 * m - 1}}) {
            const auto a = random_words(rng, la), b = random_words(rng, lb);
            std::vector<uint32_t> out(la + lb);
            t.CRT_mulp(out.data(), 0, la + lb, a.data(), la, b.data(), lb, scratch.data());
            EXPECT_EQ(out, fft_product(a, b)) << "k " << k << " odd " << odd << " La " << la << " Lb " << lb;
        }
        // The operand 2^N (a single 1 at word m) takes the negation path.
        std::vector<uint32_t> big(m + 1, 0);
        // Multiplying by this operand shifts a up by m words, so the low m words of the product
        // are zero.
        big[m] = 1;
        const auto a = random_words(rng, m - 1);
        std::vector<uint32_t> out(a.size() + big.size());
        t.CRT_mulp(out.data(), 0, out.size(), a.data(), a.size(), big.data(), big.size(), scratch.data());
        EXPECT_EQ(out, fft_product(a, big)) << "k " << k << " odd " << odd;
    }
}

TEST(VstCheck, FlippedResidueIsCaughtByTheRedundancyCheck) {
    std::mt19937_64 rng(3);
    VST_Transform t(row(5, 3, 9), 1, &tables_for(5, 3));
    Buffer scratch(2 * t.operand_bytes + t.scratch_bytes);
    // Half the capacity in words, so that the square still fits and the changed residue is the
    // only reason to throw.
    const auto a = random_words(rng, t.capacity_bits / 64);
    // The transform of a goes to the start of the scratch, and the work area begins after two
    // operands' space, so it doesn't overlap the residues altered below.
    t.forward(scratch.data(), a.data(), a.size(), static_cast<char*>(scratch.data()) + 2 * t.operand_bytes);
    uint64_t* T = static_cast<uint64_t*>(scratch.data());
    T[123] ^= uint64_t(1) << 40;  // one residue moved by 2^40
    std::vector<uint32_t> out(2 * a.size());
    EXPECT_THROW(t.inverse_fsqr(T, out.data(), 0, out.size(), static_cast<char*>(scratch.data()) + 2 * t.operand_bytes),
                 nm_exception);
}

}  // namespace
