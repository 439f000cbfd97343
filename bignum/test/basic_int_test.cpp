// BasicInt on its own, in both word sizes: the R (caller's buffer) and O (owned array) operations against
// reference big-integer arithmetic, the residue derived from the operands against an independent residue
// of the value, division by a small word, value errors and buffer checks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bignum/basic_int.h"
#include "bignum/test/support/ref_arith.h"
#include "runtime/console.h"
#include "runtime/exception.h"

namespace {

using ref::Words;

// Two draws in five give edge words, all ones for k = 0 and zero for k = 1, so long carry chains
// and inner zero words turn up often. The remaining three take the low bits of a fresh draw. A
// zero top word is replaced by 1, so a vector of n words really has length n; n = 0 gives an empty
// vector.
template <typename Word>
std::vector<Word> random_vec(std::mt19937_64& rng, uint64_t n) {
    std::vector<Word> w(n);
    for (auto& x : w) {
        const uint64_t k = rng() % 5;
        x = k == 0 ? Word(~Word(0)) : k == 1 ? Word(0) : static_cast<Word>(rng());
    }
    if (n > 0 && w.back() == 0) w.back() = 1;
    return w;
}

// Both word sizes are packed into the same reference form, so one set of ref functions serves as
// the oracle for uint32_t and uint64_t.
template <typename Word>
Words value(const BasicIntT<Word>& x) {
    return ref::pack(x.words, x.L);
}

// x points into buf, so x is usable only while buf's storage stays in place. The extra words above
// the number are filled with 0x5a rather than zero. At least one is needed by the in-place += and
// -=, which ask for a word above the number.
template <typename Word>
struct Owned {
    std::vector<Word> buf;
    BasicIntRT<Word> x;
    explicit Owned(const std::vector<Word>& w, uint64_t extra = 2) : buf(w.size() + extra, Word(0x5a)) {
        std::copy(w.begin(), w.end(), buf.begin());
        x.bind(buf.data(), buf.size());
        x.set_length(w.size());
    }
};

// The result has its own array, so it can be returned although tmp and its buffer end with this
// call.
template <typename Word>
BasicIntOT<Word> owned(const std::vector<Word>& w) {
    BasicIntOT<Word> r;
    Owned<Word> tmp(w);
    r.add(tmp.x, BasicIntT<Word>{});  // a copy through the owned addition
    return r;
}

// The number is consistent: its residue equals the reference residue of its value, and the words are
// normalised (non-zero top word).
template <typename Word>
::testing::AssertionResult consistent(const BasicIntT<Word>& x, const Words& want) {
    // The value is compared first, so a residue failure below means that the words were right and
    // only the derived residue was wrong.
    if (ref::cmp(value(x), want) != 0)
        return ::testing::AssertionFailure() << "value " << ref::hex(value(x)) << "\nwant  " << ref::hex(want);
    if (x.hash != ref::residue(want)) return ::testing::AssertionFailure() << "hash " << x.hash;
    if (x.check_hash() != 0) return ::testing::AssertionFailure() << "check_hash " << x.check_hash();
    if (x.L > 0 && x.words[x.L - 1] == 0) return ::testing::AssertionFailure() << "zero top word";
    return ::testing::AssertionSuccess();
}

// EXPECT_EXIT matches what the child process writes to stderr, so the console is pointed there.
// The scripted newlines answer prompts that wait for enter. Both objects are static because the
// console is given their addresses and uses them after this function has returned.
void to_stderr() {
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    static Console::ScriptedInput enter(std::string("\n\n\n"));
    Console::set_input(&enter);
}

template <typename Word>
class BasicIntTyped : public ::testing::Test {};
using WordTypes = ::testing::Types<uint32_t, uint64_t>;
TYPED_TEST_SUITE(BasicIntTyped, WordTypes);

}  // namespace

TYPED_TEST(BasicIntTyped, RandomSequenceKeepsValueAndResidue) {
    using Word = TypeParam;
    const uint64_t seed = 6061 + sizeof(Word);
    std::mt19937_64 rng(seed);
    BasicIntOT<Word> acc = owned(random_vec<Word>(rng, 3));
    Words want = value(acc);
    for (int step = 0; step < 500; step++) {
        const int op = static_cast<int>(rng() % 7);
        SCOPED_TRACE(::testing::Message() << "word bits " << 8 * sizeof(Word) << " seed " << seed << " step "
                                          << step << " op " << op << " L " << acc.L);
        // b has between 1 and min(acc.L + 1, 9) words. With acc.L = 3 the length is 1 to 4, so b
        // can be one word longer than the accumulator.
        const std::vector<Word> bw = random_vec<Word>(rng, 1 + rng() % std::min<uint64_t>(acc.L + 1, 9));
        Owned<Word> b(bw);
        const Words bv = value(b.x);
        if (op == 0) {  // in place in a caller's buffer
            Owned<Word> r(std::vector<Word>(acc.words, acc.words + acc.L), 1);
            // The residue accumulated over the earlier steps is carried in, so the operation
            // derives its new residue from it and a drift would persist into later steps.
            r.x.hash = acc.hash;
            // The in-place sum rejects an operand longer than the number itself. The step is
            // skipped with acc and want both unchanged.
            if (r.x.L < b.x.L) continue;
            r.x += b.x;
            want = ref::add(want, bv);
            ASSERT_TRUE(consistent(r.x, want));
            acc = owned(std::vector<Word>(r.x.words, r.x.words + r.x.L));
        } else if (op == 1 && ref::cmp(want, bv) > 0) {
            Owned<Word> r(std::vector<Word>(acc.words, acc.words + acc.L), 1);
            r.x.hash = acc.hash;
            // The branch requires want > bv strictly, because a difference of zero or below is
            // reported as a value error instead of being stored.
            r.x -= b.x;
            want = ref::sub(want, bv);
            ASSERT_TRUE(consistent(r.x, want));
            acc = owned(std::vector<Word>(r.x.words, r.x.words + r.x.L));
        } else if (op == 2 && acc.L < 40) {
            // The length limit bounds the growth: at most 39 + 9 = 48 words come out of a product.
            // Beyond it the step falls through to the final check with nothing changed.
            acc.mul(b.x);
            want = ref::mul(want, bv);
        } else if (op == 3) {
            acc += b.x;
            want = ref::add(want, bv);
        } else if (op == 4 && ref::cmp(want, bv) > 0) {
            acc -= b.x;
            want = ref::sub(want, bv);
        } else if (op == 5) {
            BasicIntOT<Word> r;
            r.add(b.x, acc);  // shorter operand first
            acc = std::move(r);
            want = ref::add(want, bv);
        } else if (op == 6 && acc.L > 1) {
            // The remainder of the draw is 0 to 0xfffffffe, so d covers 1 to 0xffffffff and cannot
            // be zero.
            const uint32_t d = static_cast<uint32_t>(1 + rng() % 0xffffffffull);
            const uint64_t h = acc.hash;
            const uint64_t rem = acc.divide_uW(d);
            // ref::divide replaces want by its quotient and returns the remainder, so this line
            // also moves the reference forward.
            EXPECT_EQ(rem, ref::divide(want, d));
            EXPECT_EQ(acc.hash, h) << "division leaves the residue alone";
            // After the division the stored residue still belongs to the dividend. It must be
            // recomputed here or the check at the end of the step would fail.
            acc.rehash();
        }
        ASSERT_TRUE(consistent(acc, want));
    }
}

TYPED_TEST(BasicIntTyped, SchoolbookProductAtEveryLength) {
    using Word = TypeParam;
    std::mt19937_64 rng(123 + sizeof(Word));
    for (uint64_t la = 1; la <= 45; la += 4)
        for (uint64_t lb : {uint64_t(1), uint64_t(2), uint64_t(7), uint64_t(20), uint64_t(33)}) {
            SCOPED_TRACE(::testing::Message() << "La " << la << " Lb " << lb);
            Owned<Word> a(random_vec<Word>(rng, la)), b(random_vec<Word>(rng, lb));
            std::vector<Word> out(la + lb + 1, Word(0x77));
            BasicIntRT<Word> r;
            // Only la + lb words are declared to r, although out has one more. That last word
            // keeps 0x77 and serves as a guard.
            r.bind(out.data(), la + lb);
            r.set_mulB(a.x, b.x);
            EXPECT_TRUE(consistent(r, ref::mul(value(a.x), value(b.x))));
            EXPECT_EQ(out[la + lb], Word(0x77)) << "wrote past the product";
        }
}

TYPED_TEST(BasicIntTyped, DivisionBySmallWords) {
    using Word = TypeParam;
    // The worked value: 25 / 10 gives 2, remainder 5.
    Owned<Word> x(std::vector<Word>{25});
    EXPECT_EQ(x.x.divide_uW(10), 5u);
    EXPECT_EQ(x.x.L, 1u);
    EXPECT_EQ(x.buf[0], Word(2));
    std::mt19937_64 rng(55);
    for (uint32_t d : {1u, 2u, 3u, 10u, 0x10000u, 0xfffffffbu, 0xffffffffu}) {
        Owned<Word> y(random_vec<Word>(rng, 6));
        Words want = value(y.x);
        const uint64_t rem = y.x.divide_uW(d);
        EXPECT_EQ(rem, ref::divide(want, d)) << d;
        EXPECT_EQ(ref::cmp(value(y.x), want), 0) << d;
        // The length drops by at most one word.
        EXPECT_GE(y.x.L, 5u);
    }
    try {
        x.x.divide_uW(0);
        ADD_FAILURE() << "no exception";
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.code, 0);
        EXPECT_STREQ(e.message, "Divide by zero.");
    }
}

TYPED_TEST(BasicIntTyped, CarriesBorrowsAndSmallMembers) {
    using Word = TypeParam;
    const Word ones = Word(~Word(0));
    // The carry runs through all-ones words past b's length: one more word.
    Owned<Word> a(std::vector<Word>{ones, ones, ones});
    Owned<Word> one(std::vector<Word>{1});
    a.x += one.x;
    const std::vector<Word> all_ones{ones, ones, ones};
    // a was overwritten by the sum, so the reference starts from a separate copy of the operand.
    // The sum is W^3, the words {0, 0, 0, 1}.
    EXPECT_TRUE(consistent(a.x, ref::add(ref::pack(all_ones.data(), 3), Words{1})));
    EXPECT_EQ(a.x.L, 4u);
    // A difference that differs only in the low word drops every zero top word.
    Owned<Word> c(std::vector<Word>{9, 4, 6}), d(std::vector<Word>{2, 4, 6});
    // {9, 4, 6} - {2, 4, 6} is {7, 0, 0}, which must be stored with length 1.
    c.x -= d.x;
    EXPECT_EQ(c.x.L, 1u);
    EXPECT_TRUE(consistent(c.x, Words{7}));
    // set_uW(0) still has one word; set_length_strip drops zero top words.
    Owned<Word> z(std::vector<Word>{5, 0, 0});
    EXPECT_EQ(z.x.L, 3u);
    z.x.set_length_strip(3);
    EXPECT_EQ(z.x.L, 1u);
    z.x.set_uW(0);
    EXPECT_EQ(z.x.L, 1u);
    EXPECT_EQ(z.x.hash, 0u);
    // set_bui copies words and residue.
    std::vector<Word> out(4);
    BasicIntRT<Word> copy;
    copy.bind(out.data(), 4);
    copy.set_bui(c.x);
    EXPECT_TRUE(consistent(copy, Words{7}));
    // A flipped bit shows in check_hash.
    out[0] ^= 4;
    EXPECT_NE(copy.check_hash(), 0u);
}

TEST(BasicIntOwned, SubtractionAndAdditionIntoNewArrays) {
    std::mt19937_64 rng(9);
    const uint64_t ones = ~uint64_t(0);
    Owned<uint64_t> a(std::vector<uint64_t>{ones, ones}), b(std::vector<uint64_t>{1});
    BasicIntO s;
    s.add(a.x, b.x);
    EXPECT_TRUE(consistent(s, Words{0, 0, 1}));
    EXPECT_EQ(s.AL, 4u);  // max length + 2
    BasicIntO t;
    t.sub(s, b.x);
    EXPECT_TRUE(consistent(t, Words{ones, ones}));
    // A new result moves into a new array.
    const uint64_t* before = t.words;
    t -= b.x;
    EXPECT_NE(t.words, before);
    EXPECT_TRUE(consistent(t, Words{ones - 1, ones}));
}

TEST(BasicIntInfo, AdditionModuleLines) {
    Console::ScopedCapture cap;
    print_info_ADDv2();
    const std::string W = "\033[01;37m";
    EXPECT_EQ(cap.text(), W + "ADDv2_c32i      " + W + "C++ 64-bit Integer" + W + "\n" + W + "ADDv2_c64i      " + W +
                              "Emulation via c32i" + W + "\n\n");
}

TEST(BasicIntDeath, BufferChecksAndValueErrors) {
    Owned<uint64_t> a(std::vector<uint64_t>{1, 2, 3}, 0), b(std::vector<uint64_t>{4, 5}, 0);
    Owned<uint64_t> big(std::vector<uint64_t>{1, 2, 3, 4}, 0);
    std::vector<uint64_t> out(8);
    BasicIntR r;
    r.bind(out.data(), 4);
    // The comma expression runs inside the child process, so neither the console redirection nor a
    // changed operand reaches this process, and a and b can be used again below. The product needs
    // 3 + 2 = 5 words.
    EXPECT_EXIT((to_stderr(), r.set_mulB(a.x, b.x)), ::testing::ExitedWithCode(1),
                "Location: BasicIntR::set_mulB\\(\\)\n    Buffer Size  : 4\n    Required Size: 5");
    r.bind(out.data(), 2);
    EXPECT_EXIT((to_stderr(), r.set_bui(a.x)), ::testing::ExitedWithCode(1),
                "Location: BasicInt::set_bui\\(\\)\n    Buffer Size  : 2\n    Required Size: 3");
    // In-place sums need the word above the number.
    EXPECT_EXIT((to_stderr(), a.x += b.x), ::testing::ExitedWithCode(1),
                "Location: BasicIntR::operator\\+=\\(\\)\n    Buffer Size  : 3\n    Required Size: 4");
    EXPECT_EXIT((to_stderr(), a.x -= b.x), ::testing::ExitedWithCode(1),
                "Location: BasicIntR::operator-=\\(\\)\n    Buffer Size  : 3\n    Required Size: 4");
    // These have the default two spare words, so the buffer checks pass and the value checks are
    // reached: f is longer than c, e is larger only in its top word, and d is equal.
    Owned<uint64_t> c(std::vector<uint64_t>{1, 2, 3}), d(std::vector<uint64_t>{1, 2, 3});
    Owned<uint64_t> e(std::vector<uint64_t>{1, 2, 4}), f(std::vector<uint64_t>{1, 2, 3, 4});
    EXPECT_EXIT((to_stderr(), c.x -= f.x), ::testing::ExitedWithCode(1), "A negative value was encountered.");
    EXPECT_EXIT((to_stderr(), c.x -= e.x), ::testing::ExitedWithCode(1), "A negative value was encountered.");
    EXPECT_EXIT((to_stderr(), c.x -= d.x), ::testing::ExitedWithCode(1), "Zero was encountered.");
    EXPECT_EXIT((to_stderr(), c.x += f.x), ::testing::ExitedWithCode(1), "Invalid Function Parameters");
    BasicIntO o;
    EXPECT_EXIT((to_stderr(), o.sub(c.x, f.x)), ::testing::ExitedWithCode(1),
                "BasicIntO::sub\\(\\)");
    EXPECT_EXIT((to_stderr(), o.sub(c.x, d.x)), ::testing::ExitedWithCode(1), "Zero was encountered.");
    EXPECT_EXIT((to_stderr(), o.sub(c.x, e.x)), ::testing::ExitedWithCode(1), "A negative value was encountered.");
}
