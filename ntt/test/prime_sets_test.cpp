// The prime sets checked from first principles: primality, the c·2^k + 1 form, root orders, the stored
// inverses, CRT basis and products; and the module line of every build.
#include "ntt/ntt64_prime_sets.h"

#include <gtest/gtest.h>

#include <string>

#include "ntt/test/support/ntt_test_support.h"
#include "runtime/console.h"
#include "runtime/test_support/test_build.h"

namespace {

using namespace ntt_test;

struct SetRow {
    const ntt64_prime_set_t* set;
    uint64_t odd, max_k;
    uint64_t c[3], k[3];  // p = c·2^k + 1, c odd
    // Compared with == and not within a tolerance, so the literal must round to exactly the stored
    // double.
    double constant;
};
// The order of the rows matters: the table of inverses in a later test is indexed by the same row
// number.
const SetRow kSets[] = {
    {&ntt64_set5, 5, 53, {505, 965, 575}, {54, 53, 53}, 15.327570596356775},
    {&ntt64_set3, 3, 54, {477, 429, 87}, {54, 54, 56}, 15.078042209683936},
    {&ntt64_set1, 1, 55, {197, 87, 131}, {55, 56, 55}, 29.88980714044884},
};

// Words of a little-endian number modulo p, by Horner from the top word.
uint64_t words_mod(const uint64_t* w, int n, uint64_t p) {
    uint64_t r = 0;
    // r stays below p, so r·2^64 + w[i] is below p·2^64 and fits 128 bits. For the words {5, 1}
    // and p = 7, r is 1 and then (2^64 + 5) mod 7 = 0.
    for (int i = n - 1; i >= 0; --i) r = uint64_t(((u128(r) << 64) + w[i]) % p);
    return r;
}

// a (n words) times one word.
std::vector<uint64_t> times_word(const std::vector<uint64_t>& a, uint64_t b) {
    // The extra word takes the last carry, so the result is one word longer even when that word is
    // 0.
    std::vector<uint64_t> r(a.size() + 1, 0);
    u128 carry = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // No overflow is possible: (2^64 - 1)^2 + (2^64 - 1) is still below 2^128, so the new
        // carry fits one word.
        const u128 t = u128(a[i]) * b + carry;
        r[i] = uint64_t(t);
        carry = t >> 64;
    }
    r[a.size()] = uint64_t(carry);
    return r;
}

TEST(PrimeSets, PrimesHaveTheStatedFormAndArePrime) {
    for (const SetRow& row : kSets) {
        const ntt64_prime_set_t& s = *row.set;
        EXPECT_EQ(s.count, 3);
        EXPECT_EQ(s.odd, row.odd);
        EXPECT_EQ(s.max_k, row.max_k);
        EXPECT_EQ(s.set_constant, row.constant);
        for (int i = 0; i < 3; ++i) {
            const uint64_t p = s.primes[i];
            SCOPED_TRACE(std::to_string(p));
            EXPECT_TRUE(is_prime(p));
            EXPECT_EQ(p, (row.c[i] << row.k[i]) + 1);
            EXPECT_EQ(row.c[i] % 2, 1u);
            // Between 2^62 and 2^63, 2p still fits a word, and 2^128 / p lies between 2^65 and
            // 2^66, which makes the high word of the reciprocal 2 or 3.
            EXPECT_GT(p, uint64_t(1) << 62);
            EXPECT_LT(p, uint64_t(1) << 63);
            EXPECT_EQ(p & 0xFFFFFFFFu, 1u);  // the lane-wise products rely on it
            // A root of order odd·2^max_k exists only if that order divides p - 1; for instance
            // 505·2^54 is 202 times 5·2^53.
            EXPECT_EQ((p - 1) % (row.odd << row.max_k), 0u);
        }
    }
    // The one prime the odd-3 and odd-1 sets share, with a root of its own in each.
    EXPECT_EQ(ntt64_set3.primes[2], ntt64_set1.primes[1]);
    // They have to differ: one has order 3·2^54 and the other 2^55.
    EXPECT_NE(ntt64_set3.roots[2], ntt64_set1.roots[1]);
}

TEST(PrimeSets, RootsHaveExactlyTheOrderOfTheSet) {
    for (const ntt64_prime_set_t* s : all_sets()) {
        const uint64_t n = uint64_t(s->odd) << s->max_k;
        for (int i = 0; i < s->count; ++i) {
            const uint64_t p = s->primes[i], r = s->roots[i];
            SCOPED_TRACE(std::to_string(p));
            EXPECT_TRUE(is_prime(p));
            // The order divides n by this line. The next line rules out the divisors of n / 2, and
            // the last check rules out those lacking the odd factor, which leaves n itself.
            EXPECT_EQ(powmod(r, n, p), 1u);
            EXPECT_EQ(powmod(r, n / 2, p), p - 1);  // no smaller power of two
            // For odd 1 the exponent n / odd is n, where the power is 1, so the check would fail.
            if (s->odd > 1) {
                EXPECT_NE(powmod(r, n / s->odd, p), 1u);  // the odd factor is prime
            }
        }
    }
}

TEST(PrimeSets, TestSetOfOddSevenIsOfTheModulesForm) {
    const ntt64_prime_set_t& s = test_set7();
    for (int i = 0; i < 3; ++i) {
        const uint64_t p = s.primes[i], c = (p - 1) >> 52;
        EXPECT_EQ(c % 7, 0u);
        EXPECT_EQ(c % 2, 1u);
        EXPECT_GT(p, uint64_t(1) << 62);
        EXPECT_LT(p, uint64_t(1) << 63);
        EXPECT_EQ(mulmod(s.inv_two_odd[i], 14, p), 1u);
    }
}

TEST(PrimeSets, StoredInversesCrtBasisAndProducts) {
    // With t = (p - 1) / (2·odd), the inverse of 2·odd is p - t, since 2·odd·(p - t) = 1 - p
    // modulo p. For p = 505·2^54 + 1 = 0x7e40000000000001, t is 0x0ca0000000000000 and the first
    // entry follows.
    const uint64_t inverses[3][3] = {{0x71a0000000000001, 0x6c90000000000001, 0x40b0000000000001},
                                     {0x6360000000000001, 0x5960000000000001, 0x4880000000000001},
                                     {0x3140000000000001, 0x2b80000000000001, 0x20c0000000000001}};
    for (int r = 0; r < 3; ++r) {
        const ntt64_prime_set_t& s = *kSets[r].set;
        // P by schoolbook from the primes.
        const std::vector<uint64_t> P = times_word(times_word({s.primes[0]}, s.primes[1]), s.primes[2]);
        ASSERT_EQ(P.size(), 3u);
        for (int w = 0; w < 3; ++w) EXPECT_EQ(s.modulus[w], P[w]) << w;
        EXPECT_EQ(s.modulus[3], 0u);
        for (int i = 0; i < 3; ++i) {
            const uint64_t p = s.primes[i];
            EXPECT_EQ(s.inv_two_odd[i], inverses[r][i]);
            EXPECT_EQ(mulmod(s.inv_two_odd[i], 2 * s.odd, p), 1u);
            // Each basis number takes three words, lowest first. It is 1 modulo its own prime and
            // 0 modulo the other two, so the sum of residue times basis number has the wanted
            // residue for each prime.
            const uint64_t* e = s.crt_basis + 3 * i;
            for (int j = 0; j < 3; ++j) EXPECT_EQ(words_mod(e, 3, s.primes[j]), i == j ? 1u : 0u) << i << j;
            // e_i < P, compared from the top word.
            bool below = false;
            // Equal words pass the decision to the next lower one; if all three are equal, below
            // stays false and the check fails.
            for (int w = 2; w >= 0 && !below; --w) {
                if (e[w] != P[w]) {
                    below = e[w] < P[w];
                    break;
                }
            }
            EXPECT_TRUE(below) << i;
        }
    }
}

TEST(PrimeSets, ModuleLineNamesTheKernelSetOfTheBuild) {
    const struct {
        nb::BuildId id;
        const char* tag;
        char color;
    } rows[] = {{nb::BuildId::AVX2, "i64v2_AVX2", 'P'},
                {nb::BuildId::XOP, "i64v1_XOP", 'P'},
                {nb::BuildId::AVX, "i64v1_SSE42", 'T'},
                {nb::BuildId::SSE41, "i64v0_x64", 'G'},
                {nb::BuildId::SSE3, "i64v0_x64", 'G'}};
    for (const auto& r : rows) {
        nb::test::ScopedBuild build(r.id);
        // The capture is opened anew for each row, so the text compared holds the line of one
        // build only.
        Console::ScopedCapture cap;
        print_info_NTT();
        const auto esc = [](char c) { return std::string(Console::color_escape(c)); };
        EXPECT_EQ(cap.text(), esc('w') + "NTT: " + esc(r.color) + r.tag + esc('w') + "\n");
    }
}

}  // namespace
