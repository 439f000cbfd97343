/*
 * Checks sums, differences and windowed differences of numbers held in swap files, against the
 * in-memory tier on the same words and against exact integer arithmetic. Each test puts its
 * operands into a RAM swap space, runs the operation with that space's context and reads the
 * result file back. The size of the space's buffer sets how many words one step handles, so tiny
 * buffers make carries and borrows cross steps. The failure test arms the space's countdown only
 * after the operands are written, and the parameter checks run in a child process because they end
 * the program.
 */
#include <gtest/gtest.h>

#include <random>

#include "runtime/test_support/console_text.h"
#include "runtime/test_support/work_dir.h"
#include "swapnum/swap_arith.h"
#include "swapnum/test/support/swap_numbers.h"

namespace {

// The largest word: adding any nonzero word to it carries, and a borrow through a zero word leaves
// it behind.
constexpr uint64_t kOnes = ~uint64_t(0);

using Op = void (*)(SwapFloat&, const SwapContext&, const wchar_t*, const SwapFloat&, const SwapFloat&, uint64_t);

// The magnitude is the sum of w[i] * 2^(64 (i + exp)), lowest word first; sign is 1 for positive
// and 0 for negative.
struct Operand {
    ref::Words w;
    int64_t exp;
    uint8_t sign;
};

// One operand in five is zero; the others have 1 to 40 words at exponents -30 to 30, so a pair may
// overlap fully, partly or not at all.
Operand random_operand(std::mt19937_64& rng) {
    const uint64_t n = rng() % 5 == 0 ? 0 : 1 + rng() % 40;
    Operand x{ref::random_words(rng, n, true), static_cast<int64_t>(rng() % 61) - 30, static_cast<uint8_t>(rng() & 1)};
    // Zero has one form, exponent 0 and sign 1, whatever was drawn above.
    if (n == 0) x.exp = 0, x.sign = 1;
    return x;
}

// The exact value of an operand as an integer of words from position `base` up.
ref::Words aligned(const Operand& x, int64_t base) {
    // base must not exceed x.exp, or the negative difference turns into a huge unsigned shift. An
    // operand at exponent 3 with base -2 moves up by 5 words.
    return ref::shift_words(x.w, static_cast<uint64_t>(x.exp - base));
}

}  // namespace

TEST(SwapSum, SumsAndDifferencesEqualTheInMemoryTier) {
    std::mt19937_64 rng(31);
    const uint64_t buffers[] = {16, 48, 160, 4096};  // 1, 3, 10 and 256 words per operand and step
    for (int t = 0; t < 400; t++) {
        // One b in eight is a copy of a, so that full cancellation to zero occurs, which
        // independent draws would hardly ever give.
        const Operand a = random_operand(rng), b = rng() % 8 == 0 ? a : random_operand(rng);
        const uint64_t p = 1 + rng() % 45;
        SwapSpace s(buffers[rng() % 4]);
        const SwapFloat A = s.number(a.w, a.exp, a.sign), B = s.number(b.w, b.exp, b.sign);
        const MemNumber ma(a.w, a.exp, a.sign), mb(b.w, b.exp, b.sign);
        for (const bool subtract : {false, true}) {
            SwapFloat r;
            MemNumber m({}, 0, 1, p + 4);
            if (subtract) {
                SwapFloatO::sub(r, s.ctx, L"nbr_r.sf", A, B, p);
                m.f.set_sub(ma.f, mb.f, p);
            } else {
                SwapFloatO::add(r, s.ctx, L"nbr_r.sf", A, B, p);
                m.f.set_add(ma.f, mb.f, p);
            }
            ASSERT_TRUE(same_number(r, m.f)) << "trial " << t << (subtract ? " sub" : " add") << ", p " << p;
            // Equality with the in-memory result would also hold if both tiers left a zero top
            // word, so normalization is checked by itself.
            EXPECT_TRUE(r.L == 0 || s.words(r).back() != 0) << "not normalized, trial " << t;
            // A, B and the result: a redone subtraction must not leave its first attempt behind.
            EXPECT_EQ(s.d.store.size(), 3u) << "trial " << t;
        }
    }
}

TEST(SwapSum, WithoutPrecisionTheSumIsExact) {
    std::mt19937_64 rng(32);
    for (int t = 0; t < 100; t++) {
        Operand a = random_operand(rng), b = random_operand(rng);
        // A zero operand would break the expected exponent below: its exponent 0 could pull base
        // down, while the result keeps the other operand's exponent.
        if (a.w.empty() || b.w.empty()) continue;
        a.sign = b.sign = 1;
        SwapSpace s(48);
        const SwapFloat A = s.number(a.w, a.exp), B = s.number(b.w, b.exp);
        SwapFloat sum, diff;
        SwapFloatO::add(sum, s.ctx, nullptr, A, B, 0);
        SwapFloatO::sub(diff, s.ctx, nullptr, A, B, 0);
        // Aligning to the lower exponent loses no word of either operand, and the result is
        // expected to start exactly there.
        const int64_t base = std::min(a.exp, b.exp);
        EXPECT_EQ(s.words(sum), ref::add(aligned(a, base), aligned(b, base))) << t;
        EXPECT_EQ(sum.exp, base);
        // The reference subtraction works on magnitudes, so the smaller is taken from the larger
        // and the order decides the sign; a tie counts as positive.
        const int c = ref::cmp(aligned(a, base), aligned(b, base));
        const ref::Words d =
            c >= 0 ? ref::sub(aligned(a, base), aligned(b, base)) : ref::sub(aligned(b, base), aligned(a, base));
        EXPECT_EQ(s.words(diff), d) << t;
        EXPECT_EQ(diff.sign, c >= 0 ? 1 : 0) << t;
        // A zero difference has exponent 0 rather than base, so the exponent is compared only for
        // a nonzero one.
        if (!d.empty()) {
            EXPECT_EQ(diff.exp, base);
        }
    }
}

TEST(SwapSum, EdgeCases) {
    SwapSpace s(4096);
    const ref::Words x = {7, 8, 9};
    SwapFloat X = s.number(x, 2), negX = s.number(x, 2, 0), zero = SwapFloat::create_zero(&s.d, nullptr);
    SwapFloat r;

    // x + (-x): zero at exp 0 with sign 1, found without a redo.
    SwapFloatO::add(r, s.ctx, nullptr, X, negX, 5);
    EXPECT_EQ(r.L, 0u);
    EXPECT_EQ(r.exp, 0);
    EXPECT_EQ(r.sign, 1);
    EXPECT_EQ(s.console.text().find("Mispredicted"), std::string::npos);

    // A positive a smaller than a negative b: one redo, |b| - |a| with b's sign.
    const SwapFloat small = s.number({5}, 2), big = s.number({1, 0, 0, 1}, 2, 0);
    SwapFloatO::add(r, s.ctx, L"nbr_sum.sf", small, big, 5);
    // 2^192 + 1 - 5 = 2^192 - 4: the low word is 2^64 - 4 = kOnes - 3, two words of ones follow,
    // and the fourth word is borrowed away.
    EXPECT_EQ(s.words(r), (ref::Words{kOnes - 3, kOnes, kOnes}));
    EXPECT_EQ(r.sign, 0);
    EXPECT_EQ(r.exp, 2);
    const std::string text = nb::test::without_escapes(s.console.text());
    EXPECT_NE(text.find("SwapFloatO::add(): Mispredicted subtraction. Redoing operation..."), std::string::npos);
    // The first and the last match coincide, so the redo was announced exactly once.
    EXPECT_EQ(text.find("Mispredicted"), text.rfind("Mispredicted"));
    EXPECT_TRUE(s.d.exists(L"nbr_sum.sf"));

    // Equal tops of all ones: one more word, 1.
    const SwapFloat ones = s.number({1, kOnes}, 0), ones2 = s.number({kOnes}, 1);
    nof_cdi_GFP::uadd(r, s.ctx, nullptr, ones, ones2, 0);
    // Position 1 holds kOnes + kOnes = 2^64 + (kOnes - 1), which leaves kOnes - 1 there and
    // carries 1 into a new top word.
    EXPECT_EQ(s.words(r), (ref::Words{1, kOnes - 1, 1}));

    // p = 3 keeps 4 window positions, 5 words after a carry.
    std::mt19937_64 rng(33);
    ref::Words ten = ref::random_words(rng, 10);
    // The operands fill positions -4 to 5, so the 4 kept ones start at 2. Tops of 1 + 1 cannot
    // carry out; the tops of kOnes set below always do.
    ten.back() = 1;
    nof_cdi_GFP::uadd(r, s.ctx, nullptr, s.number(ten, -4), s.number(ten, -4), 3);
    EXPECT_EQ(r.L, 4u);
    EXPECT_EQ(r.exp, 2);
    ten.back() = kOnes;
    nof_cdi_GFP::uadd(r, s.ctx, nullptr, s.number(ten, -4), s.number(ten, -4), 3);
    EXPECT_EQ(r.L, 5u);
    EXPECT_EQ(r.AL, 8u);

    // Zero and zero: an empty file under the name.
    SwapFloatO::add(r, s.ctx, L"nbr_zero.sf", zero, zero, 3);
    EXPECT_EQ(r.L, 0u);
    EXPECT_EQ(r.owner->size, 0u);
    EXPECT_TRUE(s.d.exists(L"nbr_zero.sf"));
}

TEST(SwapSum, AZeroOperandGivesTheOtherOrItsNegation) {
    // Below position 0 as well: the zero must not stretch the window up to position 0.
    struct Case {
        const char* what;
        bool subtract, zero_first;
        uint8_t sign;
        uint8_t expect_sign;
    };
    // Only a subtraction with the zero first flips the sign of x.
    const Case cases[] = {
        {"0 + x", false, true, 1, 1},  {"x + 0", false, false, 0, 0}, {"0 - x", true, true, 1, 0},
        {"0 - (-x)", true, true, 0, 1}, {"x - 0", true, false, 0, 0},
    };
    std::mt19937_64 rng(34);
    const ref::Words x = ref::random_words(rng, 12);
    for (const Case& c : cases) {
        for (const uint64_t p : {0u, 3u, 20u}) {
            SwapSpace s(64);
            // x fills positions -40 to -29. With p = 3, a window reaching down from position 0
            // would miss it entirely.
            const SwapFloat X = s.number(x, -40, c.sign), zero = SwapFloat::create_zero(&s.d, nullptr);
            SwapFloat r;
            const Op op = c.subtract ? SwapFloatO::sub : SwapFloatO::add;
            op(r, s.ctx, L"nbr_r.sf", c.zero_first ? zero : X, c.zero_first ? X : zero, p);
            // For p = 3, 5 of the 12 words stay, so the lowest 7 go and the exponent becomes -33;
            // p = 20 asks for more than there is and keeps all 12.
            const uint64_t kept = p == 0 ? 12 : std::min<uint64_t>(12, p + 2);
            EXPECT_EQ(s.words(r), ref::slice(x, 12 - kept, 12)) << c.what << ", p " << p;
            EXPECT_EQ(r.exp, -40 + static_cast<int64_t>(12 - kept)) << c.what;
            EXPECT_EQ(r.sign, c.expect_sign) << c.what;
            EXPECT_EQ(s.console.text().find("Mispredicted"), std::string::npos) << c.what;
        }
    }
}

TEST(SwapSum, WindowedDifferenceWrapsAndNormalizes) {
    std::mt19937_64 rng(35);
    for (int t = 0; t < 60; t++) {
        const Operand a{ref::random_words(rng, 1 + rng() % 30, true), static_cast<int64_t>(rng() % 20) - 10, 1};
        const Operand b{ref::random_words(rng, 1 + rng() % 30, true), static_cast<int64_t>(rng() % 20) - 10, 1};
        // The window is the c + 1 words just below pos. It may cut through the operands, lie in a
        // gap or miss both.
        const int64_t pos = static_cast<int64_t>(rng() % 40) - 15;
        const uint64_t c = rng() % 25;
        const uint8_t sign = rng() & 1;
        SwapSpace s(16 + 16 * (rng() % 4));
        SwapFloat r;
        SwapFloatO::rsub(r, s.ctx, L"nbr_rs.sf", s.number(a.w, a.exp), s.number(b.w, b.exp), pos, c, sign);
        MemNumber m({}, 0, 1, c + 2);
        m.f.set_rsub(MemNumber(a.w, a.exp).f, MemNumber(b.w, b.exp).f, pos, c, sign);
        ASSERT_TRUE(same_number(r, m.f)) << t;
        // The file is sized for the c + 1 window words plus 4, however many top words cancel.
        EXPECT_EQ(r.AL, c + 5);
    }
    // a < b on the window: the difference modulo 2^(64 (c+1)).
    SwapSpace s(4096);
    SwapFloat r;
    SwapFloatO::rsub(r, s.ctx, nullptr, s.number({1, 5}, 0), s.number({2, 5}, 0), 2, 1, 0);
    // The window is words 0 and 1, where 1 - 2 gives -1, that is 2^128 - 1 modulo 2^128: two words
    // of ones.
    EXPECT_EQ(s.words(r), (ref::Words{kOnes, kOnes}));
    EXPECT_EQ(r.sign, 0);
    SwapFloatO::rsub(r, s.ctx, nullptr, s.number({1, 5}, 0), s.number({1, 5}, 0), 2, 1, 0);
    EXPECT_EQ(r.L, 0u);
    // A zero result takes sign 1 although sign 0 was passed.
    EXPECT_EQ(r.sign, 1);
}

TEST(SwapSum, SmallBuffersWarnAndStillGiveTheSum) {
    std::mt19937_64 rng(36);
    const ref::Words a = ref::random_words(rng, 700), b = ref::random_words(rng, 650);
    SwapSpace s(2 << 20);
    SwapFloat r;
    SwapFloatO::add(r, s.ctx, nullptr, s.number(a, 0), s.number(b, 3), 100);
    const std::string text = nb::test::without_escapes(s.console.text());
    // The report shows the buffer's bytes and the window length p + 1 = 101.
    EXPECT_NE(text.find("2097152  101"), std::string::npos) << text;
    EXPECT_NE(text.find("nof_cdi_GFP::uadd(): Buffer size is very small.\nExpect possible performance degradation."),
              std::string::npos);
    MemNumber m({}, 0, 1, 104);
    m.f.set_add(MemNumber(a, 0).f, MemNumber(b, 3).f, 100);
    EXPECT_TRUE(same_number(r, m.f));

    // Twice the buffer with the same operands must stay silent, which places the warning's limit
    // between the two sizes.
    SwapSpace quiet(4 << 20);
    SwapFloat d;
    SwapFloatO::sub(d, quiet.ctx, nullptr, quiet.number(a, 0), quiet.number(b, 3), 100);
    EXPECT_EQ(quiet.console.text().find("Buffer size"), std::string::npos);
}

TEST(SwapSum, AFailedRequestLeavesNoFileBehind) {
    std::mt19937_64 rng(37);
    const ref::Words a = ref::random_words(rng, 40), b = ref::random_words(rng, 45);
    // Every request of the operation fails in turn; a positive a below a negative b takes the redo path.
    for (uint64_t k = 1;; k++) {
        SwapSpace s(48);
        const SwapFloat A = s.number(a, 0), B = s.number(b, 0, 0);
        // Armed only now, so that writing the operands is not counted.
        s.d.fail_at = k;
        SwapFloat r;
        try {
            SwapFloatO::add(r, s.ctx, L"nbr_sum.sf", A, B, 30);
        } catch (const nm_exception&) {
            // r is still alive here, so a count of two also shows that it holds no file of the
            // failed attempt.
            EXPECT_EQ(s.d.store.size(), 2u) << "request " << k;
            EXPECT_FALSE(s.d.exists(L"nbr_sum.sf")) << "request " << k;
            continue;
        }
        // When the operation gets through, k must be larger than its number of requests, so the
        // countdown has not run out; 0 would mean that a failure was swallowed.
        EXPECT_NE(s.d.fail_at, 0u) << "the last failure point passed unnoticed";
        break;
    }
}

class SwapSumDeath : public WorkDirTest {};

TEST_F(SwapSumDeath, ABufferUnderSixteenBytesEndsTheProgram) {
    // One step needs a word of each operand, 16 bytes, and this buffer holds a single word.
    SwapSpace s(8);
    const SwapFloat A = s.number({1}, 0), B = s.number({2}, 0);
    SwapFloat r;
    // The statement runs in a child process, so A, B and r are unchanged for the next check. The
    // console goes to stderr there because that is the output the pattern is matched against. The
    // 5 is p + 1; in the check below, 7 is c + 1.
    EXPECT_EXIT((console_on_stderr(), SwapFloatO::add(r, s.ctx, nullptr, A, B, 4)), ::testing::ExitedWithCode(1),
                "8  5(.|\n)*Invalid Function Parameters:");
    EXPECT_EXIT((console_on_stderr(), SwapFloatO::rsub(r, s.ctx, nullptr, A, B, 3, 6, 1)),
                ::testing::ExitedWithCode(1), "8  7(.|\n)*Invalid Function Parameters:");
}
