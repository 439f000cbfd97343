// Carry chains and residues in runs on several threads against the one-thread chains, with carries
// and borrows that cross every run boundary; and the sums of BigFloat and ExactFloatR that use them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bignum/basic_int.h"
#include "bignum/bigfloat.h"
#include "bignum/exact_float.h"
#include "bignum/parallel_words.h"
#include "bignum/test/support/num.h"
#include "runtime/hash.h"

namespace {

using Words = std::vector<uint64_t>;
// Runs the threaded word kernels beside the one-thread kernels on the same operands and compares
// words, carries and residues, with the one-thread result as the reference. fill builds the
// operands, and kMin scales the lengths so that they fall below, at and above the point where work
// is split into runs. The BigFloat and ExactFloatR tests repeat the comparison one level up, where
// the last argument of the sum selects one thread or eight. Fixed seeds give the same draws on
// each run.
constexpr uint64_t kMin = nb_words_mt::kMinParallelWords;

enum class Pattern { random, carry_through, borrow_through };

// a and b of n words. carry_through: a + b = 2^(64n) exactly from a carry born in word 0 (every run
// boundary is crossed by a carry that no run saw coming); borrow_through: a - b borrows from the top.
void fill(Pattern p, uint64_t n, Words& a, Words& b, std::mt19937_64& rng) {
    a.assign(n, 0);
    b.assign(n, 0);
    switch (p) {
        case Pattern::random:
            for (uint64_t i = 0; i < n; i++) a[i] = rng(), b[i] = rng();
            break;
        case Pattern::carry_through:
            for (uint64_t i = 0; i < n; i++) a[i] = ~uint64_t(0);
            b[0] = 1;
            break;
        case Pattern::borrow_through:
            // With a = 0 and b = 1, word 0 becomes all ones and borrows; no higher word of a can
            // absorb the borrow, so the difference is n words of ones with a borrow of 1 out of
            // the top.
            b[0] = 1;
            break;
    }
}

TEST(ParallelWords, ChainsAndResiduesMatchTheOneThreadForms) {
    std::mt19937_64 rng(2024);
    const uint64_t sizes[] = {kMin - 1, kMin, 3 * kMin + 5, 200003};
    const uint64_t threads[] = {1, 2, 3, 8, 100};
    for (Pattern p : {Pattern::random, Pattern::carry_through, Pattern::borrow_through}) {
        for (uint64_t n : sizes) {
            Words a, b;
            fill(p, n, a, b, rng);
            Words add_ref(n), sub_ref(n);
            const uint64_t c_ref = nb_words::add_n(add_ref.data(), a.data(), b.data(), n, uint64_t(0));
            const uint64_t br_ref = nb_words::sub_n(sub_ref.data(), a.data(), b.data(), n, uint64_t(0));
            uint64_t h_ref;
            m61_hash_u64(&h_ref, a.data(), n, 0);
            for (uint64_t t : threads) {
                SCOPED_TRACE(::testing::Message() << "pattern " << int(p) << " n " << n << " threads " << t);
                Words out(n);
                EXPECT_EQ(nb_words_mt::add_n(out.data(), a.data(), b.data(), n, t), c_ref);
                EXPECT_EQ(out, add_ref);
                EXPECT_EQ(nb_words_mt::sub_n(out.data(), a.data(), b.data(), n, t), br_ref);
                EXPECT_EQ(out, sub_ref);
                // In place, as the merges use it.
                Words x = a;
                // x is operand and output at once, so a run that overwrote a word still needed as
                // input would give a wrong sum here, though the calls above pass.
                EXPECT_EQ(nb_words_mt::add_n(x.data(), x.data(), b.data(), n, t), c_ref);
                EXPECT_EQ(x, add_ref);
                // Taken over a, because x now holds the sum and h_ref belongs to a.
                EXPECT_EQ(nb_words_mt::hash_words(a.data(), n, t), h_ref);
            }
        }
    }
    // The carry pattern does cross the runs: its sum is 0 with a carry out.
    Words a, b, out(3 * kMin + 5);
    fill(Pattern::carry_through, out.size(), a, b, rng);
    // Word 0 gives ~0 + 1 = 0 and carries 1. A higher run adds zeros to ones, makes no carry of
    // its own, and turns to 0 only when the carry from below is passed through it.
    EXPECT_EQ(nb_words_mt::add_n(out.data(), a.data(), b.data(), out.size(), 8), 1u);
    EXPECT_EQ(out, Words(out.size(), 0));
}

TEST(ParallelWords, RunsSplitEvenlyOnAlignedStarts) {
    const nb_words_mt::Runs one = nb_words_mt::split_runs(kMin - 1, 8, 1);
    EXPECT_EQ(one.count, 1u);
    // An even split would be 125000 words a run, which is not a multiple of 128 (976 * 128 =
    // 124928), so the inner starts have to move to aligned positions. start holds count + 1
    // entries, the last being the end of the words.
    const nb_words_mt::Runs r = nb_words_mt::split_runs(1000000, 8, 128);
    ASSERT_EQ(r.count, 8u);
    EXPECT_EQ(r.start[0], 0u);
    EXPECT_EQ(r.start[8], 1000000u);
    for (uint64_t i = 1; i < 8; i++) {
        EXPECT_EQ(r.start[i] % 128, 0u);
        EXPECT_GT(r.start[i], r.start[i - 1]);
    }
    // Short numbers take fewer runs than threads, so that no run is tiny.
    EXPECT_EQ(nb_words_mt::split_runs(2 * kMin, 8, 1).count, 4u);
}

using bignum_test::Num;

TEST(ParallelWords, BigFloatSumsOnThreadsEqualTheOneThreadSums) {
    std::mt19937_64 rng(77);
    const uint64_t n = 5 * kMin + 17;
    struct Case {
        Pattern pattern;
        int64_t exp_b;  // b's words start this far above a's
        uint8_t sign_b;
        uint64_t p;
    };
    // The second case spans n + 1000 words but has room for only p + 4 = n - 496, so low words
    // must be cut, and the cut has to be the same on one thread and on eight.
    const Case cases[] = {{Pattern::random, 0, 1, n}, {Pattern::random, 1000, 1, n - 500},
                          {Pattern::random, 3, 0, n + 10}, {Pattern::carry_through, 0, 1, n + 2},
                          {Pattern::borrow_through, 0, 0, n}, {Pattern::random, 0, 0, 2 * kMin}};
    for (const Case& c : cases) {
        Words aw, bw;
        fill(c.pattern, n, aw, bw, rng);
        bw.back() |= 1;  // keep b's top word non-zero
        // In the borrow case a is now 2^63 in its top word over zeros, and b is 1 in its top and
        // bottom words. a - b is then ones in the words below the top and 2^63 - 2 in the top
        // word, the borrow having crossed them all.
        aw.back() |= uint64_t(1) << 63;
        Num a(aw, 0, 1, 2), b(bw, c.exp_b, c.sign_b, 2);
        // Subtracting flips the effective sign of b, so each case runs once as a sum of magnitudes
        // and once as a difference.
        for (bool subtract : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "pattern " << int(c.pattern) << " exp_b " << c.exp_b << " sign_b "
                                              << int(c.sign_b) << " p " << c.p << " subtract " << subtract);
            Num one(Words{}, 0, 1, c.p + 4), many(Words{}, 0, 1, c.p + 4);
            if (subtract) {
                one.f.set_sub(a.f, b.f, c.p, 1);
                many.f.set_sub(a.f, b.f, c.p, 8);
            } else {
                one.f.set_add(a.f, b.f, c.p, 1);
                many.f.set_add(a.f, b.f, c.p, 8);
            }
            // Fatal on a mismatch, because the word comparison below reads one.f.L words from both
            // results.
            ASSERT_EQ(many.f.L, one.f.L);
            EXPECT_EQ(many.f.exp, one.f.exp);
            EXPECT_EQ(many.f.sign, one.f.sign);
            EXPECT_TRUE(std::equal(one.f.T, one.f.T + one.f.L, many.f.T));
        }
    }
    // In place (the result over an operand's words) stays on one thread and stays right.
    Words aw, bw;
    fill(Pattern::random, n, aw, bw, rng);
    // ref is a second copy of aw: x loses its operand words when the sum is written over them.
    Num x(aw, 0, 1, 4), y(bw, 0, 1, 2), ref(aw, 0, 1, 4);
    Num expect(Words{}, 0, 1, n + 4);
    expect.f.set_add(ref.f, y.f, n + 2, 1);
    x.f.set_add(x.f, y.f, n + 2, 8);
    ASSERT_EQ(x.f.L, expect.f.L);
    EXPECT_TRUE(std::equal(expect.f.T, expect.f.T + expect.f.L, x.f.T));
}

TEST(ParallelWords, ExactSumsInPlaceKeepWordsAndResidues) {
    std::mt19937_64 rng(5);
    const uint64_t n = 4 * kMin + 3;
    for (Pattern p : {Pattern::random, Pattern::carry_through}) {
        Words aw, bw;
        fill(p, n, aw, bw, rng);
        aw.back() |= 1;
        // b loses off words at the bottom and starts off words higher, so both operands end at the
        // same top and the lowest off words of a have no partner.
        for (uint64_t off : {uint64_t(0), uint64_t(7)}) {
            SCOPED_TRACE(::testing::Message() << "pattern " << int(p) << " offset " << off);
            const uint64_t lb = n - off;
            auto exact = [&](Words& buf, const Words& w, int64_t exp) {
                ExactFloatR x;
                x.bind(buf.data(), buf.size());
                std::copy(w.begin(), w.end(), buf.begin());
                x.L = w.size();
                x.exp = exp;
                m61_hash_u64(&x.hash, buf.data(), w.size(), 0);
                // The residue belongs to the value, not just its words, so the words' residue is
                // scaled by the power for exp.
                x.hash = m61_mul(x.hash, m61_word_power(exp));
                return x;
            };
            Words b_words(bw.begin(), bw.begin() + lb);
            b_words.back() |= 1;
            // The sum needs at most n + 1 words. b is only read, so its buffer has no spare word.
            Words ab1(n + 2), ab8(n + 2), bb(lb);
            ExactFloatR one = exact(ab1, aw, 0), many = exact(ab8, aw, 0);
            const ExactFloatR b = exact(bb, b_words, int64_t(off));
            one.add(b, 1);
            many.add(b, 8);
            ASSERT_EQ(many.L, one.L);
            EXPECT_EQ(ab8, ab1);
            EXPECT_EQ(many.hash, one.hash);
            uint64_t fresh;
            m61_hash_u64(&fresh, many.T, many.L, 0);
            // The sum starts at exponent 0, so the residue of its words needs no scaling before it
            // is compared.
            EXPECT_EQ(fresh, many.hash % kM61);
            one.sub(b, 1);
            many.sub(b, 8);
            ASSERT_EQ(many.L, one.L);
            EXPECT_TRUE(std::equal(one.T, one.T + one.L, many.T));
            // In the carry pattern the sum grew to n + 1 words, so the subtraction must also drop
            // the top word that became zero.
            ASSERT_EQ(many.L, n);
            EXPECT_TRUE(std::equal(aw.begin(), aw.end(), many.T));
        }
    }
}

}  // namespace
