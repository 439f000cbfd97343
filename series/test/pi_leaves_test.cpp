// The Pi leaves against the single-term values, the published two-term values and a sequential
// schoolbook accumulation of the same sums.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "runtime/console.h"
#include "series/series_classes.h"
#include "series/test/support/ref_int.h"

namespace {

using ref::Int;

// The order here is r, p, q, unlike the P, Q, R order of the buffers, and the brace initialisers
// below depend on it.
struct Terms {
    Int r, p, q;
};

// Stores the low word first and trims, so a value below 2^64 has one word and compares equal to an
// Int made from 64 bits.
Int from_u128(unsigned __int128 v) {
    Int r;
    r.w = {uint64_t(v), uint64_t(v >> 64)};
    r.trim();
    return r;
}

// At k = 1, r = 1*1*5 = 5 and p = 5*(545140134 + 13591409) = 2793657715. The cast to 128 bits
// comes before the multiplication because the product with k passes 2^64 at the larger starts used
// below.
Terms chudnovsky(uint64_t k) {
    const Int r = ref::mul(ref::mul(Int(6 * k - 5), Int(2 * k - 1)), Int(6 * k - 1));
    const Int p = ref::mul(r, from_u128((unsigned __int128)545140134 * k + 13591409));
    const Int q = ref::mul(ref::mul(ref::mul(Int(k), Int(k)), Int(k)), Int(10939058860032000ull));
    return {r, p, q};
}

// At k = 1, r = 1*1*3 = 3 and p = 3*(26390 + 1103) = 82479.
Terms ramanujan(uint64_t k) {
    const Int r = ref::mul(ref::mul(Int(4 * k - 3), Int(2 * k - 1)), Int(4 * k - 1));
    const Int p = ref::mul(r, from_u128((unsigned __int128)26390 * k + 1103));
    const Int q = ref::mul(ref::mul(ref::mul(Int(k), Int(k)), Int(k)), Int(3073907232ull));
    return {r, p, q};
}

// P, Q, R of [a, b) term by term: P(a,k) = P(a,k-1) q(k) +/- R(a,k-1) p(k).
Terms accumulate(Terms (*term)(uint64_t), bool alternating, uint64_t a, uint64_t b) {
    // Starts from the first term, so the range must not be empty: b > a is required.
    Terms acc = term(a + 1);
    for (uint64_t k = a + 2; k <= b; k++) {
        const Terms t = term(k);
        // Both products need the values from before this term, so they are formed before P, Q and
        // R change. For Ramanujan on [0,2) this is 82479*24591257856 + 3*5657715 =
        // 2028262373678169.
        const Int left = ref::mul(acc.p, t.q), right = ref::mul(acc.r, t.p);
        // The exponent k - a - 1 counts from the start of the range, so its first term is positive
        // and the second is subtracted when the series alternates.
        acc.p = (alternating && ((k - a - 1) & 1)) ? ref::sub(left, right) : ref::add(left, right);
        acc.q = ref::mul(acc.q, t.q);
        acc.r = ref::mul(acc.r, t.r);
    }
    return acc;
}

// Five numbers, each bound to its own memory, used in the order P, Q, R and then two scratch
// buffers. The vectors must live as long as the numbers bound to them.
struct Buffers {
    std::vector<uint64_t> mem[5];
    BasicIntR v[5];
    explicit Buffers(uint64_t words) {
        for (int i = 0; i < 5; i++) {
            mem[i].assign(words, 0);
            v[i].bind(mem[i].data(), words);
        }
    }
};

Int value(const BasicIntR& x) { return Int::from_words(x.words, x.L); }

// The sign rule comes from the series object's own alternating flag, so the leaf and the reference
// sum agree on which series is meant. The scratch buffers are not inspected.
void expect_leaf(const nb_BSS_P2B3_Type0& s, Terms (*term)(uint64_t), uint64_t a, uint64_t b) {
    Buffers buf(256);
    s.BSR_End(buf.v[0], buf.v[1], buf.v[2], buf.v[3], buf.v[4], a, b);
    const Terms want = accumulate(term, s.alternating != 0, a, b);
    const char* names[] = {"P", "Q", "R"};
    const Int* wanted[] = {&want.p, &want.q, &want.r};
    for (int i = 0; i < 3; i++) {
        const BasicIntR& x = buf.v[i];
        EXPECT_EQ(value(x).w, wanted[i]->w) << names[i] << " of [" << a << ", " << b << ")";
        EXPECT_TRUE(x.L == 0 || x.words[x.L - 1] != 0) << names[i];
        EXPECT_EQ(x.hash, wanted[i]->residue()) << names[i] << " of [" << a << ", " << b << ")";
    }
}

TEST(PiLeaves, OneTermAtKEqualsOne) {
    struct Row {
        const nb_BSS_P2B3_Type0* s;
        uint64_t P, Q, R;
    };
    Series_Pi_Chudnovsky chud;
    Series_Pi_Ramanujan ram;
    for (const Row& r : {Row{&chud, 2793657715ull, 10939058860032000ull, 5}, Row{&ram, 82479, 3073907232ull, 3}}) {
        Buffers buf(8);
        r.s->BSR_End(buf.v[0], buf.v[1], buf.v[2], buf.v[3], buf.v[4], 0, 1);
        const uint64_t want[] = {r.P, r.Q, r.R};
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(buf.v[i].L, 1u) << i;
            EXPECT_EQ(buf.v[i].words[0], want[i]) << i;
            // These values are small enough to be their own residue, so the hash must equal the
            // word itself.
            EXPECT_EQ(buf.v[i].hash, want[i]) << i;
        }
    }
}

TEST(PiLeaves, TwoTermsMatchThePublishedValues) {
    Series_Pi_Chudnovsky chud;
    Buffers c(16);
    chud.BSR_End(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], 0, 2);
    // The second term is subtracted here: 2793657715*87512470880256000 - 1155*1103871677, which
    // ends in 065.
    EXPECT_EQ(ref::to_decimal(value(c.v[0])), "244479889433338740603253065");
    EXPECT_EQ(ref::to_decimal(value(c.v[1])), "957304069945956794936328192000000");
    // R is the product of r(1) = 5 and r(2) = 7*3*11 = 231.
    EXPECT_EQ(ref::to_decimal(value(c.v[2])), "1155");
    EXPECT_EQ(c.v[0].hash, 2077695322331039315ull);
    EXPECT_EQ(c.v[1].hash, 1522585392735834552ull);
    EXPECT_EQ(c.v[2].hash, 1155u);

    Series_Pi_Ramanujan ram;
    Buffers r(16);
    ram.BSR_End(r.v[0], r.v[1], r.v[2], r.v[3], r.v[4], 0, 2);
    EXPECT_EQ(ref::to_decimal(value(r.v[0])), "2028262373678169");
    EXPECT_EQ(ref::to_decimal(value(r.v[1])), "75591245367535214592");
    EXPECT_EQ(ref::to_decimal(value(r.v[2])), "315");
}

TEST(PiLeaves, EveryRangeUpToTheLeafSizeMatchesTheSequentialSum) {
    Series_Pi_Chudnovsky chud;
    Series_Pi_Ramanujan ram;
    // Starts include indices whose linear factor needs two words (k > 2^64 / 545140134, 2^64 / 26390).
    const uint64_t starts[] = {0, 1, 6, 999, uint64_t(1) << 36, uint64_t(1) << 50};
    for (uint64_t a : starts) {
        // The limit is exclusive, so the longest range tested has leaf_terms - 1 terms.
        for (uint64_t n = 1; n < chud.leaf_terms; n++) expect_leaf(chud, chudnovsky, a, a + n);
        for (uint64_t n = 1; n < ram.leaf_terms; n++) expect_leaf(ram, ramanujan, a, a + n);
    }
}

TEST(PiLeaves, TwoWordLinearFactorAddsAWordToP) {
    Series_Pi_Ramanujan ram;
    // Here R takes about 156 bits, or three words, and the linear factor about 65 more, which
    // brings P to four words.
    const uint64_t k = (uint64_t(1) << 50) + 1;  // 26390 k + 1103 >= 2^64
    Buffers buf(8);
    ram.BSR_End(buf.v[0], buf.v[1], buf.v[2], buf.v[3], buf.v[4], k - 1, k);
    EXPECT_GT(buf.v[0].L, buf.v[2].L);  // L starts at R.L + 2 and drops the zero top word
    EXPECT_EQ(value(buf.v[0]).w, ramanujan(k).p.w);
}

// The fatal paths write to the console and wait for ENTER.
void to_stderr() {
    // Static, so the console can still use both objects after this function has returned and the
    // leaf fails.
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    static Console::ScriptedInput enter(std::string("\n\n\n"));
    Console::set_input(&enter);
}

TEST(PiLeavesDeathTest, ShortResultBuffersStopWithTheirLocation) {
    // In this style the child process runs the test program afresh up to the death statement, so
    // it does not inherit the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each row shortens one result buffer and names the routine that must stop. Chudnovsky reports
    // P and R from one shared routine, while Ramanujan has a separate one for each.
    struct Row {
        bool chudnovsky;
        int shortened;  // 0 P, 1 Q, 2 R
        uint64_t capacity;
        const char* location;
    } rows[] = {
        {true, 2, 2, "Pi_Chudnovsky_BSR_End_PR1\\(\\)"}, {true, 0, 4, "Pi_Chudnovsky_BSR_End_PR1\\(\\)"},
        {true, 1, 3, "Pi_Chudnovsky_BSR_End_Q1\\(\\)"},  {false, 2, 2, "Pi_Ramanujan_BSR_End_R1\\(\\)"},
        {false, 0, 4, "Pi_Ramanujan_BSR_End_P1\\(\\)"},  {false, 1, 3, "Pi_Ramanujan_BSR_End_Q1\\(\\)"},
    };
    Series_Pi_Chudnovsky chud;
    Series_Pi_Ramanujan ram;
    for (const Row& r : rows) {
        // The two series have different types, so one side is cast to the common base to give the
        // conditional expression a single type and bind the reference without a copy.
        const nb_BSS_P2B3_Type0& s = r.chudnovsky ? static_cast<const nb_BSS_P2B3_Type0&>(chud) : ram;
        EXPECT_EXIT(
            {
                to_stderr();
                Buffers buf(8);
                buf.v[r.shortened].AL = r.capacity;
                s.BSR_End(buf.v[0], buf.v[1], buf.v[2], buf.v[3], buf.v[4], 0, 1);
            },
            ::testing::ExitedWithCode(1), r.location);
    }
}

}  // namespace
