// ExactFloat and BasicInt: residues derived from the operands must keep matching the residue of the
// words (check_hash) through long random sequences; edge cases of the word arithmetic; capacity checks.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bignum/convolution.h"
#include "bignum/exact_float.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"

namespace {

// Member order matters: the build is set first, and scratch is constructed before params because
// params takes its address and its size in bytes.
struct Env {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    std::vector<uint64_t> scratch = std::vector<uint64_t>(1 << 14);
    MulParams params{nullptr, scratch.data(), scratch.size() * 8, 1};
};

// Builds the value whose word i has weight 2^(64 (i + exp)). The extra words leave room for later
// in-place growth, and set_length comes last, once the words are in place.
ExactFloatO make(const std::vector<uint64_t>& w, int64_t exp, uint64_t extra = 4) {
    ExactFloatO x;
    x.allocate(w.size() + extra);
    for (size_t i = 0; i < w.size(); i++) x.T[i] = w[i];
    x.set_length(w.size(), exp);
    return x;
}

std::vector<uint64_t> random_words(std::mt19937_64& rng, uint64_t n, bool runs) {
    std::vector<uint64_t> w(n);
    // With runs set, about a third of the words are all ones, which makes carries and borrows
    // travel across several words.
    for (auto& x : w) x = runs && rng() % 3 == 0 ? ~uint64_t(0) : rng();
    // The top word must not be zero, as a number's length counts up to its top nonzero word. n has
    // to be at least 1, since back() on an empty vector is undefined.
    if (w.back() == 0) w.back() = 1;
    return w;
}

void to_stderr() {
    // The death tests match text on stderr, so console output is sent there, and scripted newlines
    // stand ready for prompts. Both objects are static because the console is given their
    // addresses.
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    static Console::ScriptedInput enter(std::string("\n\n\n"));
    Console::set_input(&enter);
}

}  // namespace

TEST(ExactFloatResidue, StaysEqualToTheWordsThroughARandomSequence) {
    Env env;
    const uint64_t seed = 918273;
    std::mt19937_64 rng(seed);
    ExactFloatO acc = make(random_words(rng, 3, true), 0);
    for (int step = 0; step < 400; step++) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step << " L " << acc.L);
        // b gets 1 to 8 words and an exponent within 2 of acc's, so the two ranges often overlap
        // only in part.
        ExactFloatO b = make(random_words(rng, 1 + rng() % 8, true), acc.exp + int64_t(rng() % 5) - 2);
        // An op 1 or 2 whose size condition fails falls through to the last branch, as op 5 does,
        // so those steps drop low zero words instead.
        const int op = static_cast<int>(rng() % 6);
        if (op == 0) {
            acc.add(b);
        } else if (op == 1 && acc.top() > b.top() + 1) {
            // The guard keeps b's top at least two positions below acc's, which makes the
            // difference positive; sub ends the program on a zero or negative result.
            acc.sub(b);
        } else if (op == 2 && acc.L + b.L <= 58) {
            ExactFloatO r;
            r.allocate(acc.L + b.L);
            r.set_mul(env.params, acc, b);
            acc = std::move(r);
        } else if (op == 3) {
            ExactFloatO r;
            r.allocate(acc.L + 2);
            r.set_efp(acc);
            r.mp2(int64_t(rng() % 200) - 100);
            acc = std::move(r);
        } else if (op == 4) {
            // In place: b inside acc's positions, below its top word so a difference stays positive.
            ExactFloatO r;
            r.allocate(acc.L + 4);
            r.set_efp(acc);
            ExactFloatR& rr = r;
            if (acc.L >= 2) {
                const uint64_t n = 1 + rng() % (acc.L - 1);
                // With acc at positions 0 to 4 and n = 3, part starts at 5 - 1 - 3 = 1 and covers
                // 1 to 3, staying below acc's top word.
                ExactFloatO part = make(random_words(rng, n, true), acc.top() - 1 - int64_t(n));
                if (rng() % 2 == 0)
                    rr += part;
                else
                    rr -= part;
            }
            acc = std::move(r);
        } else {
            acc.drop_low_zero_words();
        }
        ASSERT_EQ(acc.check_hash(), 0u) << "op " << op << " b.L " << b.L << " b.exp " << b.exp << " acc.exp " << acc.exp;
        if (acc.L > 40 || acc.exp > 1000 || acc.exp < -1000) {  // sizes in the BKT range, bounded exponents
            ExactFloatO r;
            r.allocate(8);
            // Or-ing in 1 keeps the restarted value nonzero.
            r.set_uW_exp(acc.T[acc.L - 1] | 1, int64_t(rng() % 7) - 3);
            acc = std::move(r);
        }
    }
    // Writing to T directly leaves the stored residue as it was, so the recomputed one no longer
    // agrees.
    acc.T[0] ^= 1;  // a flipped bit shows
    EXPECT_NE(acc.check_hash(), 0u);
}

TEST(ExactFloatEdges, AdditionLayoutsAndCarries) {
    Env env;
    // Disjoint ranges: zero words between, no carry word.
    ExactFloatO a = make({5}, 3), b = make({7}, 0);
    a.add(b);
    ASSERT_EQ(a.L, 4u);
    EXPECT_EQ(a.exp, 0);
    EXPECT_EQ(a.T[0], 7u);
    EXPECT_EQ(a.T[1], 0u);
    EXPECT_EQ(a.T[2], 0u);
    EXPECT_EQ(a.T[3], 5u);
    EXPECT_EQ(a.check_hash(), 0u);
    // A carry through all-ones words ends in a new top word 1.
    ExactFloatO c = make({~0ull, ~0ull, ~0ull}, -1), d = make({1}, -1);
    c.add(d);
    ASSERT_EQ(c.L, 4u);
    EXPECT_EQ(c.T[3], 1u);
    EXPECT_EQ(c.T[0] | c.T[1] | c.T[2], 0u);
    EXPECT_EQ(c.check_hash(), 0u);
}

TEST(ExactFloatEdges, SubtractionDropsZeroTopWords) {
    Env env;
    // The upper words cancel to zero, so the length must shrink from 3 to 1.
    ExactFloatO a = make({9, 4, 4}, 0), b = make({2, 4, 4}, 0);
    a.sub(b);
    ASSERT_EQ(a.L, 1u);
    EXPECT_EQ(a.T[0], 7u);
    EXPECT_EQ(a.check_hash(), 0u);
}

TEST(ExactFloatEdges, HalvingMovesTheWordBelowTheUnit) {
    Env env;
    ExactFloatO a = make({1}, 0);
    a.mp2(-1);
    ASSERT_EQ(a.L, 1u);
    // One half is 2^63 x 2^-64, so the word becomes 2^63 and the exponent drops to -1.
    EXPECT_EQ(a.T[0], uint64_t(1) << 63);
    EXPECT_EQ(a.exp, -1);
    EXPECT_EQ(a.hash, (uint64_t(1) << 60));  // 1/2 mod 2^61-1
}

TEST(ExactFloatEdges, DropLowZeroWordsMovesWholeAlignmentGroups) {
    struct Case {
        nb::BuildId build;
        uint64_t zeros;
        uint64_t moved;
    };
    for (const Case& c : {Case{nb::BuildId::AVX2, 5, 4}, Case{nb::BuildId::AVX2, 3, 0},
                          Case{nb::BuildId::SSE3, 3, 2}, Case{nb::BuildId::SSE41, 5, 4}}) {
        nb::test::ScopedBuild build(c.build);
        std::vector<uint64_t> w(c.zeros, 0);
        w.push_back(11);
        ExactFloatO a = make(w, 2);
        const uint64_t h = a.hash;
        a.drop_low_zero_words();
        // T moves away from base only by whole alignment groups: with groups of 4 words, 5 zeros
        // move it by 4 and 3 zeros not at all, while SSE3's groups of 2 turn 3 zeros into 2. The
        // exponent rises by the same amount, so value and residue stay the same.
        EXPECT_EQ(static_cast<uint64_t>(a.T - a.base), c.moved) << c.zeros;
        EXPECT_EQ(a.exp, 2 + int64_t(c.moved));
        EXPECT_EQ(a.hash, h);
        EXPECT_EQ(a.check_hash(), 0u);
    }
}

// EXPECT_EXIT runs its statement in a child process, so a, b and small keep their values for the
// checks that follow.
TEST(ExactFloatDeath, CapacityAndValueErrorsEndTheProgram) {
    Env env;
    ExactFloatO a = make({1, 2}, 0), b = make({3}, 5);
    ExactFloat small;
    uint64_t words[3];
    small.bind(words, 3);
    // The sum spans 6 positions and needs a carry word: 7.
    EXPECT_EXIT((to_stderr(), small.set_add(a, b)), ::testing::ExitedWithCode(1),
                "Location: ExactFloat::set_add\\(\\)\n    Buffer Size  : 3\n    Required Size: 7");
    // The size is checked before the sign matters, and it asks for the same 7 words as the
    // addition.
    EXPECT_EXIT((to_stderr(), small.set_sub(b, a)), ::testing::ExitedWithCode(1),
                "Location: ExactFloat::set_sub\\(\\)\n    Buffer Size  : 3\n    Required Size: 7");
    small.bind(words, 2);
    EXPECT_EXIT((to_stderr(), small.set_mul(env.params, a, a)), ::testing::ExitedWithCode(1),
                "Location: ExactFloat::set_mul\\(\\)\n    Buffer Size  : 2\n    Required Size: 4");
    ExactFloat full;
    full.bind(words, 2);
    full.T[0] = 1;
    full.T[1] = 1;
    full.set_length(2, 0);
    // Doubling {1, 1} would still fit in two words, yet mp2 refuses: it requires room for a carry
    // word whatever the value is.
    EXPECT_EXIT((to_stderr(), full.mp2(1)), ::testing::ExitedWithCode(1), "Location: ExactFloat::mp2\\(\\)");
    EXPECT_EXIT((to_stderr(), a.sub(b)), ::testing::ExitedWithCode(1),
                "A negative value was encountered.\nLocation|Location: ExactFloatO::sub\\(\\)");
    // Equal operands: a zero result is an error of its own, separate from the negative one.
    ExactFloatO c = make({1, 2}, 0);
    EXPECT_EXIT((to_stderr(), c.sub(a)), ::testing::ExitedWithCode(1), "Zero was encountered.");
}
