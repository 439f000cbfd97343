/*
 * Checks SwapFloat numbers, stored least significant word first, against words written out here or
 * computed with 128-bit arithmetic. Each test builds a Swap, which owns the descriptor, the work
 * buffer and the context that operations need. Numbers are created on its descriptor, changed in
 * place, and their words read back from the swap file with stored(). Small buffers make an
 * operation work in chunks, so that carries and runs cross chunk borders. A Swap has to outlive
 * its numbers, whose files live on its descriptor.
 */
#include "storage/swap_float.h"

#include <gtest/gtest.h>

#include <random>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/work_dir.h"
#include "storage/test/support/ram_swap.h"
#include "storage/test/support/swap_words.h"

using namespace swap_test;

namespace {

constexpr uint64_t kOnes = ~uint64_t(0);

// ctx holds the addresses of d and of the buffer's words, so a copy of a Swap would still work
// through the original's members.
struct Swap {
    RamSwapDescriptor d;
    std::vector<uint64_t> buffer;
    SwapContext ctx;

    explicit Swap(uint64_t buffer_words = 64) : buffer(buffer_words) {
        ctx.descriptor = &d;
        ctx.buffer = buffer.data();
        ctx.buffer_bytes = 8 * buffer_words;
        ctx.threads = 1;
    }
    // A number of the given words, with `spare` writable words above them.
    SwapFloat number(const Words& w, int64_t exp, uint8_t sign = 1, uint64_t spare = 4) {
        return SwapFloat::create_from_words(&d, nullptr, w.data(), w.size(), exp, sign, w.size() + spare);
    }
    void* buf() { return buffer.data(); }
    uint64_t bytes() const { return 8 * buffer.size(); }
};

// T is a byte offset and L a count of words. A zero has no words, so its file is not read.
Words stored(const SwapFloat& x) { return x.L ? read_file(*x.swap_file, x.T, x.L) : Words{}; }

}  // namespace

TEST(SwapFloat, ReadRangeZeroFillsOutsideTheStoredWords) {
    Swap s;
    const SwapFloat x = s.number({1, 2, 3}, -5);
    Words got(7, 99);
    // Word i stands at position exp + i, so 1, 2, 3 are at -5, -4, -3; a range of 7 from -7 has
    // two positions below them and two above. The 99s show that those are written as 0 and not
    // left alone.
    x.read_range(got.data(), -7, 7);
    EXPECT_EQ(got, (Words{0, 0, 1, 2, 3, 0, 0}));
    x.read_range(got.data(), -100, 7);
    EXPECT_EQ(got, Words(7, 0));
    EXPECT_EQ(x.read_word(-3), 3u);
    EXPECT_EQ(x.read_word(-2), 0u);

    const SwapFloat zero = SwapFloat::create_zero(&s.d, L"nbr_zero.sf");
    Words z(4, 99);
    zero.read_range(z.data(), -2, 4);
    EXPECT_EQ(z, Words(4, 0));
    EXPECT_TRUE(s.d.exists(L"nbr_zero.sf"));
}

TEST(SwapFloat, TopWordCleanUps) {
    struct Case {
        const char* what;
        Words words;
        int64_t exp;
        char op;  // 'n' normalize, 's' strip_l1s, 't' truncate_at
        int64_t pos;
        Words expect;
        int64_t expect_exp;
    };
    Words long_zero_top(3000, 0);
    long_zero_top[0] = 7;
    // Ones down to word 2, a zero at word 1: stripping the ones bares the zero, which goes too,
    // and leaves {9}.
    Words long_ones_top(3000, kOnes);
    long_ones_top[1] = 0;
    long_ones_top[0] = 9;
    const Case cases[] = {
        {"normalize drops zero top words", {4, 5, 0, 0}, 3, 'n', 0, {4, 5}, 3},
        {"normalize of all zeros is zero at exp 0", {0, 0, 0}, 12, 'n', 0, {}, 0},
        {"a zero run longer than the chunks", long_zero_top, -9, 'n', 0, {7}, -9},
        {"strip_l1s takes the zero under the ones too", {5, 0, kOnes, kOnes}, 0, 's', 0, {5}, 0},
        {"a long all-ones run", long_ones_top, 2, 's', 0, {9}, 2},
        {"strip_l1s of all ones is zero", {kOnes, kOnes}, 4, 's', 0, {}, 0},
        {"truncate_at exp gives zero", {1, 2, 3}, 5, 't', 5, {}, 0},
        {"truncate_at top changes nothing", {1, 2, 0}, 5, 't', 8, {1, 2, 0}, 5},
        {"truncate_at inside normalizes", {1, 0, 3}, 5, 't', 7, {1}, 5},
        {"truncate_at below the words", {1, 2}, 5, 't', -1, {}, 0},
    };
    for (uint64_t buffer : {1, 3, 4096}) {
        for (const Case& c : cases) {
            Swap s(buffer);
            // Starts negative (sign 0), so that a result of zero shows its sign set back to 1.
            SwapFloat x = s.number(c.words, c.exp, 0);
            if (c.op == 'n') x.normalize(s.buf(), s.bytes());
            if (c.op == 's') x.strip_l1s(s.buf(), s.bytes());
            // pos is a position, not an index: with exp 5, cutting {1, 0, 3} at 7 keeps positions
            // 5 and 6, and the 0 now on top is dropped too, leaving {1}.
            if (c.op == 't') x.truncate_at(s.buf(), s.bytes(), c.pos);
            EXPECT_EQ(stored(x), c.expect) << c.what << ", buffer " << buffer;
            EXPECT_EQ(x.exp, c.expect_exp) << c.what;
            EXPECT_EQ(x.sign, c.expect.empty() ? 1 : 0) << c.what;
        }
    }
}

TEST(SwapFloat, ComplementIsTwoToTheBitsMinusTheMagnitude) {
    Swap s(2);
    SwapFloat a = s.number({0, 5}, 0);
    a.complement_ip(s.buf(), s.bytes(), nullptr);
    // This is 2^128 - 5 * 2^64: the low zero word stays 0 and the first non-zero word is negated.
    EXPECT_EQ(stored(a), (Words{0, uint64_t(0) - 5}));
    SwapFloat z = s.number({0, 0, 0}, 0);
    z.complement_ip(s.buf(), s.bytes(), nullptr);
    // The complement of 0 is 2^192, which does not fit in three words; they stay 0 and are not
    // normalized away.
    EXPECT_EQ(stored(z), Words(3, 0));

    // Across many chunks: X + complement(X) = 2^(64 L) exactly.
    std::mt19937_64 rng(21);
    for (uint64_t buffer : {1, 7, 64}) {
        Words x = random_words(rng, 200, true);
        for (uint64_t i = 0; i < 37; i++) x[i] = 0;  // the first non-zero word lies in a later chunk
        Swap t(buffer);
        SwapFloat n = t.number(x, -3);
        n.complement_ip(t.buf(), t.bytes(), nullptr);
        const Words y = stored(n);
        unsigned __int128 carry = 0;
        for (uint64_t i = 0; i < 200; i++) {
            const unsigned __int128 sum = static_cast<unsigned __int128>(x[i]) + y[i] + carry;
            // With the carry, each word sums to 0 below the first non-zero word and to 2^64 from
            // there on. The last carry is the 1 of 2^12800.
            ASSERT_EQ(static_cast<uint64_t>(sum), 0u) << "word " << i << ", buffer " << buffer;
            carry = sum >> 64;
        }
        EXPECT_EQ(carry, 1u);
        EXPECT_EQ(n.L, 200u);
        EXPECT_EQ(n.exp, -3);
    }
}

TEST(SwapFloat, WordProductsAndSignedWords) {
    std::mt19937_64 rng(22);
    const Words x = random_words(rng, 50);
    for (uint64_t buffer : {2, 16, 1000}) {
        Swap s(buffer);
        SwapFloat a = s.number(x, 7);
        const uint64_t w = rng();
        a.mul_uW(s.ctx, w);
        Words expect = x;
        uint64_t carry = 0;
        for (uint64_t& v : expect) {
            // Cannot overflow: (2^64 - 1)^2 + 2^64 - 1 is 2^128 - 2^64.
            const unsigned __int128 t = static_cast<unsigned __int128>(v) * w + carry;
            v = static_cast<uint64_t>(t);
            carry = static_cast<uint64_t>(t >> 64);
        }
        if (carry) expect.push_back(carry);
        EXPECT_EQ(stored(a), expect) << "buffer " << buffer;
        EXPECT_EQ(a.exp, 7);
    }

    Swap s;
    SwapFloat a = s.number({5, 6}, 0);
    const uint64_t before = s.d.requests;
    a.mul_sW(-1, s.ctx);
    EXPECT_EQ(a.sign, 0);
    EXPECT_EQ(s.d.requests, before) << "-1 only flips the sign";
    a.mul_sW(-2, s.ctx);
    EXPECT_EQ(a.sign, 1);
    EXPECT_EQ(stored(a), (Words{10, 12}));
    a.mul_uW(s.ctx, 0);
    EXPECT_EQ(a.L, 0u);
    EXPECT_EQ(a.exp, 0);

    SwapFloat zero = SwapFloat::create_zero(&s.d, nullptr);
    zero.mul_sW(-3, s.ctx);
    EXPECT_EQ(zero.L, 0u);
    EXPECT_EQ(zero.sign, 1);
}

TEST(SwapFloat, AddWordAtAPosition) {
    Swap s;
    SwapFloat a = s.number({1, 2}, 3);
    a.add_ip(s.ctx, 9, 5);  // at exp + L: a new top word
    EXPECT_EQ(stored(a), (Words{1, 2, 9}));
    // At position 4: 2 + (2^64 - 1) = 2^64 + 1, so the word becomes 1 and the carry turns 9 into
    // 10.
    a.add_ip(s.ctx, kOnes, 4);
    EXPECT_EQ(stored(a), (Words{1, 1, 10}));

    SwapFloat ones = s.number({kOnes, kOnes, kOnes}, -1);
    ones.add_ip(s.ctx, 1, -1);
    EXPECT_EQ(stored(ones), (Words{0, 0, 0, 1}));
    EXPECT_EQ(ones.exp, -1);

    SwapFloat zero_top = s.number({4}, 0);
    zero_top.add_ip(s.ctx, 0, 1);
    EXPECT_EQ(zero_top.L, 1u) << "adding 0 above the number appends nothing";

    // Out of range: nm_error, number unchanged.
    for (int64_t pos : {-1, 6}) {
        SwapFloat b = s.number({1, 2}, 3);
        try {
            // Two words at exp 3 take a word at positions 3 to 5. This tries 2, just below, and 6,
            // which would leave a gap at 5; the loop's -1 only picks the first.
            b.add_ip(s.ctx, 1, pos < 0 ? 2 : 6);
            ADD_FAILURE() << "no error at " << pos;
        } catch (const nm_error& e) {
            EXPECT_STREQ(e.cause.message, "SwapFloat::add_ip(): Magnitude is out of range.");
            EXPECT_EQ(e.note, nullptr);
        }
        EXPECT_EQ(stored(b), (Words{1, 2}));
    }
    SwapFloat zero = SwapFloat::create_zero(&s.d, nullptr);
    // A zero refuses even position 0, which is its exp + L.
    EXPECT_THROW(zero.add_ip(s.ctx, 1, 0), nm_error);
}

TEST(SwapFloat, OwnershipMovesAndDeletesTheFile) {
    Swap s;
    {
        // The temporary Words lives until the end of this statement, so data() is valid during the
        // call. The file is made for the whole capacity: 6 words, 48 bytes.
        SwapFloat a = SwapFloat::create_from_words(&s.d, L"nbr_a.sf", Words{1, 2}.data(), 2, 0, 1, 6);
        EXPECT_EQ(a.owner->size, 48u);
        SwapFloat b = std::move(a);
        EXPECT_EQ(a.L, 0u);
        EXPECT_EQ(a.owner, nullptr);
        EXPECT_EQ(a.AL, 0u);
        EXPECT_EQ(b.L, 2u);
        EXPECT_TRUE(s.d.exists(L"nbr_a.sf"));
        { SwapFloat gone = std::move(a); }  // a moved-from number deletes nothing
        EXPECT_TRUE(s.d.exists(L"nbr_a.sf"));

        SwapFloat c = SwapFloat::create_zero(&s.d, L"nbr_c.sf");
        c = std::move(b);  // the target's own file goes first
        EXPECT_FALSE(s.d.exists(L"nbr_c.sf"));
        EXPECT_EQ(stored(c), (Words{1, 2}));
        c = std::move(c);
        EXPECT_EQ(c.L, 2u);

        c.rename_file(L"nbr_renamed.sf", true);
        EXPECT_TRUE(s.d.exists(L"nbr_renamed.sf"));
        EXPECT_FALSE(s.d.exists(L"nbr_a.sf"));
    }
    EXPECT_TRUE(s.d.store.empty());

    // A number whose file the checkpoint keeps leaves the file and its SwapFile object behind.
    std::unique_ptr<SwapFile> kept_object;
    {
        SwapFloat k = SwapFloat::create_from_words(&s.d, L"nbr_kept.sf", Words{3}.data(), 1, 0, 1, 1);
        k.owned = 0;
        // k.owner and kept_object now hold the same pointer. This works only because owned is 0,
        // which makes k let go of the object without deleting it; otherwise it would be deleted
        // twice.
        kept_object.reset(k.owner.get());
    }
    EXPECT_TRUE(s.d.exists(L"nbr_kept.sf"));
    kept_object.reset();
    EXPECT_FALSE(s.d.exists(L"nbr_kept.sf"));
}

TEST(SwapFloat, CheckpointLines) {
    Swap s;
    SwapFloat a = s.number({1, 2, 3}, -4, 0);
    a.T = 16;
    a.file = L"nbr_checkpoint7_0_Series.nsf";
    std::wstring text;
    a.append_fields(text);
    EXPECT_EQ(text,
              L"    file:\tnbr_checkpoint7_0_Series.nsf\r\n    T   :\t16\r\n    exp :\t-4\r\n    L   :\t3\r\n"
              L"    AL  :\t7\r\n    sign:\t0\r\n");
}

class SwapFloatDeath : public WorkDirTest {};

TEST_F(SwapFloatDeath, NoRoomForTheCarryWordEndsTheProgram) {
    Swap s;
    SwapFloat a = s.number({kOnes, kOnes}, 0, 1, 0);
    // EXPECT_EXIT runs this in a child process, so a is unchanged for the next check. It matches
    // stderr only, hence the console goes there first. (2^128 - 1) * 3 needs a third word, and a
    // has room for 2.
    EXPECT_EXIT((console_on_stderr(), a.mul_uW(s.ctx, 3)), ::testing::ExitedWithCode(1),
                "2  2(.|\n)*Invalid Function Parameters:");
    EXPECT_EXIT((console_on_stderr(), a.add_ip(s.ctx, 1, 0)), ::testing::ExitedWithCode(1),
                "SwapFloat::add_ip\\(\\)(.|\n)*Buffer Size  : 2\n    Required Size: 3");
}
