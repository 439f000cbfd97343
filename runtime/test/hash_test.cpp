/*
 * Checks the hash of word arrays modulo p = 2^61 - 1, and its helper arithmetic, against slow
 * reference code. An array stands for a number with its least significant word first; the hash is
 * that number's residue, with a seed that weighs as much as one more word above the top. The ref_
 * functions work this out by doublings and plain Horner steps, and the tests compare the m61_
 * functions with them or with values worked by hand. The random engines have fixed seeds, so a
 * failing case comes back on the next run.
 */
#include "runtime/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr uint64_t P = kM61;

// Reference arithmetic with additions and doublings only, independent of the 128-bit folding.
uint64_t ref_add(uint64_t a, uint64_t b) { return (a + b) % P; }  // a, b < p: no overflow
// Double-and-add from the top bit of b: r is doubled at each bit, and a is added where the bit is
// set. With b = 5, bits 101, r goes a, 2a, 5a. a is reduced first because ref_add needs both
// operands below p; b may be any 64-bit value.
uint64_t ref_mul(uint64_t a, uint64_t b) {
    a %= P;
    uint64_t r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        r = ref_add(r, r);
        if ((b >> bit) & 1) r = ref_add(r, a);
    }
    return r;
}
// Takes e multiplications of 64 steps each, so the exponent must stay small; a huge one is first
// brought down modulo 61 by the caller.
uint64_t ref_pow(uint64_t base, uint64_t e) {
    uint64_t r = 1;
    for (uint64_t i = 0; i < e; ++i) r = ref_mul(r, base);
    return r;
}
// (seed * R^count + sum w[i] R^i) mod p, from the top word down.
template <class Word>
uint64_t ref_hash(uint64_t radix, const std::vector<Word>& w, uint64_t seed) {
    // The seed starts as the value above the top word, and each round makes room for the next
    // lower word. Words {1, 2} with radix 10 and seed 3 go 3, 32, 321. With no words the result is
    // seed % p.
    uint64_t h = seed % P;
    for (size_t i = w.size(); i-- > 0;) h = ref_add(ref_mul(h, radix), static_cast<uint64_t>(w[i]) % P);
    return h;
}
const uint64_t kTwo32ModP = uint64_t(1) << 32;
// 2^64 = 2^3 * 2^61, and 2^61 is 1 modulo p, so the 64-bit radix shrinks to 8; 2^32 is below p and
// stays as it is.
const uint64_t kTwo64ModP = 8;

// About a quarter of the words are all ones and a quarter lie in p .. p + 15, where the residue is
// 0 to 15; uniform draws would hardly ever land on either.
std::vector<uint64_t> random_u64(std::mt19937_64& rng, size_t n) {
    std::vector<uint64_t> v(n);
    for (auto& x : v) {
        switch (rng() % 4) {  // mix of extreme and ordinary words
            case 0: x = ~uint64_t(0); break;
            case 1: x = P + (rng() % 16); break;
            default: x = rng();
        }
    }
    return v;
}
std::vector<uint32_t> random_u32(std::mt19937_64& rng, size_t n) {
    std::vector<uint32_t> v(n);
    for (auto& x : v) x = (rng() % 4 == 0) ? 0xffffffffu : static_cast<uint32_t>(rng());
    return v;
}

uint64_t hash64(const std::vector<uint64_t>& w, uint64_t seed = 0) {
    uint64_t h = 0;
    m61_hash_u64(&h, w.data(), w.size(), seed);
    return h;
}
uint64_t hash32(const std::vector<uint32_t>& w, uint64_t seed = 0) {
    uint64_t h = 0;
    m61_hash_u32(&h, w.data(), w.size(), seed);
    return h;
}

TEST(M61Hash, KnownSingleWords) {
    struct Case {
        uint64_t word, seed, expected;
    } cases[] = {
        {P, 0, 0},                           // p itself
        {~uint64_t(0), 0, 7},                // 2^64 - 1 = 8 - 1
        {uint64_t(1) << 61, 0, 1},           // 2^61 = 1
        {0, 1, 8},                           // seed scaled by 2^64 = 8
        {5, P - 1, ref_add(P - 8, 5)},       // -1 * 8 + 5
        {0, uint64_t(1) << 58, 1},           // 2^58 * 8 = 2^61 = 1
    };
    for (const auto& c : cases) {
        // A start value that differs from the expected results shows that the function overwrites
        // its output.
        uint64_t h = 99;
        m61_hash_u64(&h, &c.word, 1, c.seed);
        EXPECT_EQ(h, c.expected) << "word " << c.word << " seed " << c.seed;
    }
}

// With no words the seed is multiplied by R^0 = 1 and comes back unchanged, whatever the radix,
// and the array pointer may be null. h keeps the last result between calls, so a function that
// left its output alone would fail here.
TEST(M61Hash, EmptyArrayKeepsSeed) {
    uint64_t h = 0;
    m61_hash_u64(&h, nullptr, 0, 12345);
    EXPECT_EQ(h, 12345u);
    m61_hash_u32(&h, nullptr, 0, 777);
    EXPECT_EQ(h, 777u);
    m61_hash_u32_radix(&h, 10, nullptr, 0, 31);
    EXPECT_EQ(h, 31u);
    m61_hash_u64_radix(&h, 10, nullptr, 0, 32);
    EXPECT_EQ(h, 32u);
}

TEST(M61Hash, MatchesReferenceForEveryWordSize) {
    std::mt19937_64 rng(20240601);
    for (size_t n : {1u, 2u, 3u, 7u, 64u, 255u, 256u, 257u, 259u, 1000u, 4099u}) {
        const uint64_t seed = rng() % P;
        const auto w64 = random_u64(rng, n);
        const auto w32 = random_u32(rng, n);
        EXPECT_EQ(hash64(w64, seed), ref_hash(kTwo64ModP, w64, seed)) << "n " << n;
        EXPECT_EQ(hash32(w32, seed), ref_hash(kTwo32ModP, w32, seed)) << "n " << n;
    }
}

// p - 1 acts as -1, so with radix p - 1 the terms change sign from word to word. An all-ones word
// is 7 modulo p: n = 1 gives (-1)(-1) + 7 = 8, while for n = 100 the words cancel and the seed p -
// 1 is left.
TEST(M61Hash, AllOnesAndLargestSeedStayReduced) {
    for (size_t n : {1u, 5u, 100u}) {
        const std::vector<uint64_t> w64(n, ~uint64_t(0));
        const std::vector<uint32_t> w32(n, 0xffffffffu);
        const uint64_t h64 = hash64(w64, P - 1), h32 = hash32(w32, P - 1);
        EXPECT_LT(h64, P);
        EXPECT_LT(h32, P);
        EXPECT_EQ(h64, ref_hash(kTwo64ModP, w64, P - 1)) << "n " << n;
        EXPECT_EQ(h32, ref_hash(kTwo32ModP, w32, P - 1)) << "n " << n;
        uint64_t hr = 0;
        m61_hash_u64_radix(&hr, P - 1, w64.data(), n, P - 1);
        EXPECT_EQ(hr, ref_hash(P - 1, w64, P - 1)) << "n " << n;
    }
}

// The words of a 64-bit array read as twice as many 32-bit words give the same number.
TEST(M61Hash, SixtyFourBitWordsEqualTheirHalves) {
    std::mt19937_64 rng(7);
    const auto w64 = random_u64(rng, 33);
    std::vector<uint32_t> halves;
    for (uint64_t x : w64) {
        // The low half goes in first because index 0 is the least significant word: x = low + 2^32
        // * high.
        halves.push_back(static_cast<uint32_t>(x));
        halves.push_back(static_cast<uint32_t>(x >> 32));
    }
    const uint64_t seed = rng() % P;
    // A seed before 2 * 33 32-bit words weighs the same as before 33 64-bit words.
    EXPECT_EQ(hash64(w64, seed), hash32(halves, seed));
}

// The hash of the high piece is the value above the low piece, so passing it as the seed
// multiplies it by R^cut and puts it back in its place. With radix 10, words {1, 2, 3} and cut 1,
// the high piece gives 32 and the low one 32 * 10 + 1 = 321.
TEST(M61Hash, PiecesSeededFromTheTopEqualTheWhole) {
    std::mt19937_64 rng(99);
    for (int trial = 0; trial < 20; ++trial) {
        const size_t n = 1 + rng() % 40;
        // cut may be 0 or n, so either piece can be empty: an empty high piece yields the seed 0,
        // an empty low piece passes the high hash through.
        const size_t cut = rng() % (n + 1);  // low piece [0, cut), high piece [cut, n)
        const auto w64 = random_u64(rng, n);
        const auto w32 = random_u32(rng, n);
        const uint32_t radix32 = static_cast<uint32_t>(rng());
        const uint64_t radix64 = rng();
        SCOPED_TRACE("trial " + std::to_string(trial) + " n " + std::to_string(n) + " cut " + std::to_string(cut));

        uint64_t whole, high, split;
        m61_hash_u64(&whole, w64.data(), n, 0);
        m61_hash_u64(&high, w64.data() + cut, n - cut, 0);
        m61_hash_u64(&split, w64.data(), cut, high);
        EXPECT_EQ(split, whole);

        m61_hash_u32(&whole, w32.data(), n, 0);
        m61_hash_u32(&high, w32.data() + cut, n - cut, 0);
        m61_hash_u32(&split, w32.data(), cut, high);
        EXPECT_EQ(split, whole);

        m61_hash_u32_radix(&whole, radix32, w32.data(), n, 0);
        m61_hash_u32_radix(&high, radix32, w32.data() + cut, n - cut, 0);
        m61_hash_u32_radix(&split, radix32, w32.data(), cut, high);
        EXPECT_EQ(split, whole);

        m61_hash_u64_radix(&whole, radix64, w64.data(), n, 0);
        m61_hash_u64_radix(&high, radix64, w64.data() + cut, n - cut, 0);
        m61_hash_u64_radix(&split, radix64, w64.data(), cut, high);
        EXPECT_EQ(split, whole);
    }
}

TEST(M61Hash, TenWordsSplitInHalves) {
    std::mt19937_64 rng(10);
    const auto w = random_u64(rng, 10);
    uint64_t whole, high, split;
    m61_hash_u64(&whole, w.data(), 10, 0);
    m61_hash_u64(&high, w.data() + 5, 5, 0);
    m61_hash_u64(&split, w.data(), 5, high);
    EXPECT_EQ(split, whole);
}

TEST(M61HashRadix, PowerOfTwoRadixEqualsFixedRadix) {
    std::mt19937_64 rng(3);
    const auto w32 = random_u32(rng, 50);
    uint64_t r = 0;
    // Each step multiplies what was gathered by 0 before it adds the next word, so w32[0], added
    // last, is left; it is below p and needs no reduction.
    m61_hash_u32_radix(&r, 0, w32.data(), w32.size(), 0);  // radix 0: only the lowest word remains
    EXPECT_EQ(r, w32[0]);
    for (uint64_t seed : {uint64_t(0), uint64_t(1), P - 1}) {
        std::vector<uint64_t> as64(w32.begin(), w32.end());
        uint64_t h32 = 0, h64r = 0;
        m61_hash_u64_radix(&h64r, uint64_t(1) << 32, as64.data(), as64.size(), seed);
        EXPECT_EQ(hash32(w32, seed), h64r) << "seed " << seed;
        // m61_hash_u32_radix cannot take 2^32 itself; 2^32 - 1 against the reference instead.
        m61_hash_u32_radix(&h32, 0xffffffffu, w32.data(), w32.size(), seed);
        EXPECT_EQ(h32, ref_hash(0xffffffffu, w32, seed)) << "seed " << seed;
    }
}

TEST(M61HashRadix, DecimalDigitsGiveTheDecimalNumber) {
    // 10^19-radix words 1, 2, 3 (least significant first) stand for 3*10^38 + 2*10^19 + 1.
    const uint64_t ten19 = 10000000000000000000ull;
    const std::vector<uint64_t> w = {1, 2, 3};
    uint64_t h = 0;
    m61_hash_u64_radix(&h, ten19, w.data(), w.size(), 0);
    // 10^19 fits in 64 bits but is above p, about 2.3 * 10^18, so the function has to reduce the
    // radix itself; t is that residue.
    const uint64_t t = ten19 % P;
    EXPECT_EQ(h, ref_add(ref_add(ref_mul(3, ref_mul(t, t)), ref_mul(2, t)), 1));
    // 12345678901234567890123 = 1234 * 10^19 + 5678901234567890123 computed digit by digit
    const char* digits = "12345678901234567890123";
    uint64_t expect = 0;
    for (const char* c = digits; *c; ++c) expect = ref_add(ref_mul(expect, 10), uint64_t(*c - '0'));
    const std::vector<uint64_t> w2 = {5678901234567890123ull, 1234};
    m61_hash_u64_radix(&h, ten19, w2.data(), w2.size(), 0);
    EXPECT_EQ(h, expect);
}

TEST(M61HashRadix, RadixIsReducedFirst) {
    std::mt19937_64 rng(5);
    const auto w = random_u64(rng, 20);
    for (uint64_t small : {uint64_t(0), uint64_t(3), uint64_t(7), P - 1}) {
        uint64_t a = 0, b = 0;
        m61_hash_u64_radix(&a, small, w.data(), w.size(), 11);
        // small + P has the same residue as small and stays below 2^62, so the sum itself does not
        // overflow.
        m61_hash_u64_radix(&b, small + P, w.data(), w.size(), 11);
        EXPECT_EQ(a, b) << "radix " << small;
        EXPECT_EQ(a, ref_hash(small, w, 11)) << "radix " << small;
    }
    uint64_t all_ones = 0;
    // 2^64 - 1 = 8 - 1 modulo p, so this radix acts as 7.
    m61_hash_u64_radix(&all_ones, ~uint64_t(0), w.data(), w.size(), 0);
    EXPECT_EQ(all_ones, ref_hash(~uint64_t(0) % P, w, 0));
}

// The block form against plain Horner: counts around the block of 32 and long ones, bases at the edges (0
// and 1 make every power trivial, p - 1 and 2^61 + 5 the reduction of the base), all-ones words under the
// largest seed (the largest block sums), and pieces seeded from the top.
TEST(M61HashBase, MatchesPlainHornerForEveryCountAndBase) {
    std::mt19937_64 rng(61);
    for (uint64_t base : {uint64_t(0), uint64_t(1), uint64_t(2), P - 1, (uint64_t(1) << 61) + 5, rng() % P}) {
        for (size_t n : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 1000u, 4099u}) {
            for (bool ones : {false, true}) {
                const auto w = ones ? std::vector<uint32_t>(n, 0xffffffffu) : random_u32(rng, n);
                const uint64_t seed = ones ? P - 1 : rng() % P;
                uint64_t h = 0;
                m61_hash_u32_base(&h, base, w.data(), n, seed);
                EXPECT_EQ(h, ref_hash(base % P, w, seed)) << "base " << base << " n " << n << " ones " << ones;
                // For n = 0 and 1 the cut is 0 and the low piece is empty; 65 is cut into 21 and
                // 44, so the pieces meet inside a block.
                const size_t cut = n / 3;
                uint64_t high = 0, split = 0;
                m61_hash_u32_base(&high, base, w.data() + cut, n - cut, seed);
                m61_hash_u32_base(&split, base, w.data(), cut, high);
                EXPECT_EQ(split, h) << "base " << base << " n " << n << " cut " << cut;
            }
        }
    }
}

// Powers of 2 repeat after 61 steps, so exponents of 2 can be taken modulo 61: 8^21 = 2^63 = 2^2 =
// 4 and 8^-1 = 2^-3 = 2^58. For 32-bit words 2^-32 = 2^29, and four words give 2^128 = 2^6 = 64.
TEST(M61Power, KnownValues) {
    struct Case {
        uint64_t (*fn)(int64_t);
        int64_t e;
        uint64_t expected;
    } cases[] = {
        {m61_pow_radix64, 0, 1},
        {m61_pow_radix64, 1, 8},
        {m61_pow_radix64, -1, uint64_t(1) << 58},
        {m61_pow_radix64, 2, 64},
        {m61_pow_radix64, 20, uint64_t(1) << 60},   // 2^60
        {m61_pow_radix64, 21, 4},                   // 2^63 = 4
        {m61_pow_radix32, 0, 1},
        {m61_pow_radix32, 1, uint64_t(1) << 32},
        {m61_pow_radix32, 2, 8},
        {m61_pow_radix32, -1, uint64_t(1) << 29},
        {m61_pow_radix32, -2, uint64_t(1) << 58},
        {m61_word_power, 0, 1},
        {m61_word_power, 3, 512},
        {m61_word_power32, 0, 1},
        {m61_word_power32, 4, 64},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.e), c.expected) << "e " << c.e;
}

TEST(M61Power, MatchesRepeatedMultiplication) {
    for (int64_t e = 0; e <= 130; ++e) {
        EXPECT_EQ(m61_pow_radix64(e), ref_pow(8, e)) << e;
        EXPECT_EQ(m61_pow_radix32(e), ref_pow(kTwo32ModP, e)) << e;
        // Negative exponents are checked as powers of the inverses: 2^58 * 8 and 2^29 * 2^32 are
        // both 2^61 = 1.
        EXPECT_EQ(m61_pow_radix64(-e), ref_pow(uint64_t(1) << 58, e)) << -e;
        EXPECT_EQ(m61_pow_radix32(-e), ref_pow(uint64_t(1) << 29, e)) << -e;
    }
}

TEST(M61Power, InversesAndSums) {
    const int64_t es[] = {1, 2, 61, 1000003, int64_t(1) << 40, INT64_MAX, -5, INT64_MIN};
    for (int64_t e : es) {
        // -INT64_MIN does not fit an int64_t, so this value skips the pair checks and is checked
        // below through INT64_MAX.
        if (e != INT64_MIN) {
            EXPECT_EQ(ref_mul(m61_pow_radix64(e), m61_pow_radix64(-e)), 1u) << e;
            EXPECT_EQ(ref_mul(m61_pow_radix32(e), m61_pow_radix32(-e)), 1u) << e;
        }
        EXPECT_LT(m61_pow_radix64(e), P);
    }
    // 8^(-2^63) * 8^(2^63 - 1) * 8 = 1: the most negative exponent is inverted without overflow.
    EXPECT_EQ(ref_mul(ref_mul(m61_pow_radix64(INT64_MIN), m61_pow_radix64(INT64_MAX)), 8), 1u);
    // The order of 2 modulo p is 61, so 8^e depends only on e mod 61.
    EXPECT_EQ(m61_pow_radix64(INT64_MAX), ref_pow(8, uint64_t(INT64_MAX) % 61));
    EXPECT_EQ(ref_mul(m61_pow_radix64(1234), m61_pow_radix64(-34)), m61_pow_radix64(1200));
}

// Moving a number up by k words multiplies its hash by the word power of k.
TEST(M61Power, WordPowerScalesShiftedNumbers) {
    std::mt19937_64 rng(42);
    const auto w = random_u64(rng, 12);
    for (size_t k : {0u, 1u, 4u}) {
        // Zero words at the low end push w up by k places. One word 5 moved up one place is 5 *
        // 2^64, and its hash goes from 5 to 5 * 8 = 40.
        std::vector<uint64_t> shifted(k, 0);
        shifted.insert(shifted.end(), w.begin(), w.end());
        EXPECT_EQ(hash64(shifted), ref_mul(hash64(w), m61_word_power(int64_t(k)))) << k;
        EXPECT_EQ(hash64(w), ref_mul(hash64(shifted), m61_word_power(-int64_t(k)))) << k;
    }
    const auto w32 = random_u32(rng, 9);
    std::vector<uint32_t> shifted32(3, 0);
    shifted32.insert(shifted32.end(), w32.begin(), w32.end());
    EXPECT_EQ(hash32(shifted32), ref_mul(hash32(w32), m61_word_power32(3)));
}

TEST(M61Arithmetic, ProductsSumsDifferences) {
    std::mt19937_64 rng(8);
    for (int i = 0; i < 200; ++i) {
        // The first round takes the largest reduced operands: the product (-1)(-1) is 1, and the
        // sum 2p - 2 reduces to p - 2.
        const uint64_t a = (i == 0) ? P - 1 : rng() % P, b = (i == 0) ? P - 1 : rng() % P;
        EXPECT_EQ(m61_mul(a, b), ref_mul(a, b)) << a << " " << b;
        EXPECT_EQ(m61_add(a, b), ref_add(a, b)) << a << " " << b;
        EXPECT_EQ(m61_add(m61_sub(a, b), b), a) << a << " " << b;
    }
}

}  // namespace
