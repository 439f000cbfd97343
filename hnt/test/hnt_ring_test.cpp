// Ring primitives against the reference arithmetic: every named primitive over random and special
// elements for several ring sizes, word and bit exponents, and the worked values of the normal form.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hnt/hnt_ring.h"
#include "hnt/test/support/ring_ref.h"

namespace {

using hnt_test::Elem;
using hnt_test::Ring;

// A row of the primitive table: run calls one primitive on copies and want computes the same
// outputs with the reference ring, both in the order x, y, u, z. An empty Elem in want means that
// this output is not compared; inputs that a primitive must leave alone are listed with their old
// value, so an accidental write to them fails.
struct Case {
    const char* name;
    // Runs the primitive on copies of x and y, returns its outputs in the order: x, y, u, z.
    std::function<void(Elem& x, Elem& y, Elem& u, Elem& z, uint64_t n, uint64_t e1, uint64_t e3)> run;
    // Expected x, y, u, z (unused outputs: empty).
    std::function<std::vector<Elem>(const Ring& r, const Elem& x, const Elem& y, uint64_t e1, uint64_t e3)> want;
    // Says how run reads e1 and e3. The formulas in want turn them into bits with bits(), so a
    // word exponent of 3 is checked against 2^96.
    bool words;  // exponents in words (else bits)
    // The test then adds n words or R bits to the drawn e3, which for n = 8 gives word exponents 8
    // to 15. The formula in want is the same for both ranges.
    bool hi;     // e3 in [R, 2R)
};

// Bit exponent of a primitive's argument.
uint64_t bits(bool words, uint64_t e) { return words ? 32 * e : e; }

std::vector<Case> cases() {
    using V = std::vector<Elem>;
    std::vector<Case> c;
    // Works in place: x ends as the sum and y as the difference, both taken from the old values; u
    // and z are not used.
    c.push_back({"add_sub", [](Elem& x, Elem& y, Elem&, Elem&, uint64_t n, uint64_t, uint64_t) { hnt_add_sub(x.data(), y.data(), n); },
                 [](const Ring& r, const Elem& x, const Elem& y, uint64_t, uint64_t) { return V{r.add(x, y), r.sub(x, y), {}, {}}; },
                 true, false});
    c.push_back({"add_sub_to", [](Elem& x, Elem& y, Elem&, Elem& z, uint64_t n, uint64_t, uint64_t) { hnt_add_sub_to(x.data(), y.data(), n, z.data()); },
                 [](const Ring& r, const Elem& x, const Elem& y, uint64_t, uint64_t) { return V{r.add(x, y), y, {}, r.sub(x, y)}; },
                 true, false});
    // Each shift primitive has a word and a bit form with the same formula. The closures capture
    // w, and further down hi, f and q, by value because they are called after these loops have
    // ended.
    for (bool w : {true, false}) {
        c.push_back({w ? "dif2_word" : "dif2_bit",
                     [w](Elem& x, Elem& y, Elem&, Elem& z, uint64_t n, uint64_t e, uint64_t) {
                         (w ? hnt_dif2_word : hnt_dif2_bit)(x.data(), y.data(), n, e, z.data());
                     },
                     [w](const Ring& r, const Elem& x, const Elem& y, uint64_t e, uint64_t) {
                         // The twiddle is applied after the subtraction and to the difference
                         // only; the sum replaces x without a shift, and y must keep its value.
                         return V{r.add(x, y), y, {}, r.mul(r.sub(x, y), r.pow2(bits(w, e)))};
                     },
                     w, false});
        c.push_back({w ? "dit2_word" : "dit2_bit",
                     [w](Elem& x, Elem& y, Elem&, Elem& z, uint64_t n, uint64_t e, uint64_t) {
                         (w ? hnt_dit2_word : hnt_dit2_bit)(x.data(), y.data(), n, e, z.data());
                     },
                     [w](const Ring& r, const Elem& x, const Elem& y, uint64_t e, uint64_t) {
                         // This is the inverse twiddle: 2^(32n) = -1, so 2^(64n) = 1 and 2^(64n -
                         // e) is 2^-e. For n = 4 and e = 32 the factor is 2^224, and 2^224·2^32 =
                         // 2^256 = 1.
                         const Elem v = r.mul(y, r.pow2(64 * r.n - bits(w, e)));
                         return V{r.add(x, v), y, {}, r.sub(x, v)};
                     },
                     w, false});
        for (bool hi : {false, true}) {
            c.push_back({hi ? (w ? "dif2_both_word_hi" : "dif2_both_bit_hi") : (w ? "dif2_both_word" : "dif2_both_bit"),
                         [w, hi](Elem& x, Elem& y, Elem& u, Elem& z, uint64_t n, uint64_t e1, uint64_t e3) {
                             auto f = w ? (hi ? hnt_dif2_both_word_hi : hnt_dif2_both_word)
                                        : (hi ? hnt_dif2_both_bit_hi : hnt_dif2_both_bit);
                             f(x.data(), y.data(), n, e1, e3, u.data(), z.data());
                         },
                         [w](const Ring& r, const Elem& x, const Elem& y, uint64_t e1, uint64_t e3) {
                             return V{x, y, r.mul(r.add(x, y), r.pow2(bits(w, e1))), r.mul(r.sub(x, y), r.pow2(bits(w, e3)))};
                         },
                         w, hi});
            c.push_back({hi ? (w ? "dit2_both_word_hi" : "dit2_both_bit_hi") : (w ? "dit2_both_word" : "dit2_both_bit"),
                         [w, hi](Elem& x, Elem& y, Elem& u, Elem& z, uint64_t n, uint64_t e1, uint64_t e3) {
                             auto f = w ? (hi ? hnt_dit2_both_word_hi : hnt_dit2_both_word)
                                        : (hi ? hnt_dit2_both_bit_hi : hnt_dit2_both_bit);
                             f(x.data(), y.data(), n, e1, e3, u.data(), z.data());
                         },
                         [w](const Ring& r, const Elem& x, const Elem& y, uint64_t e1, uint64_t e3) {
                             // Even in the hi forms e3 stays below 2R = 64n bits, so the unsigned
                             // subtractions below cannot wrap; a word exponent of 2n - 1 leaves
                             // 32.
                             const uint64_t R2 = 64 * r.n;
                             const Elem a = r.mul(x, r.pow2(R2 - bits(w, e1))), cc = r.mul(y, r.pow2(R2 - bits(w, e3)));
                             return V{x, y, r.add(a, cc), r.sub(a, cc)};
                         },
                         w, hi});
        }
        c.push_back({w ? "mul_pow2_word" : "mul_pow2_bit",
                     [w](Elem& x, Elem&, Elem&, Elem& z, uint64_t n, uint64_t e, uint64_t) {
                         (w ? hnt_mul_pow2_word : hnt_mul_pow2_bit)(x.data(), n, e, z.data());
                     },
                     [w](const Ring& r, const Elem& x, const Elem& y, uint64_t e, uint64_t) {
                         return V{x, y, {}, r.mul(x, r.pow2(bits(w, e)))};
                     },
                     w, false});
        c.push_back({w ? "mul_negpow2_word" : "mul_negpow2_bit",
                     [w](Elem& x, Elem&, Elem&, Elem& z, uint64_t n, uint64_t e, uint64_t) {
                         (w ? hnt_mul_negpow2_word : hnt_mul_negpow2_bit)(x.data(), n, e, z.data());
                     },
                     [w](const Ring& r, const Elem& x, const Elem& y, uint64_t e, uint64_t) {
                         return V{x, y, {}, r.neg(r.mul(x, r.pow2(bits(w, e))))};
                     },
                     w, false});
        using Psi = void (*)(const uint32_t*, uint64_t, uint64_t, uint32_t*);
        const Psi word_q[4] = {hnt_mul_psi_word_q0, hnt_mul_psi_word_q1, hnt_mul_psi_word_q2, hnt_mul_psi_word_q3};
        const Psi bit_q[4] = {hnt_mul_psi_bit_q0, hnt_mul_psi_bit_q1, hnt_mul_psi_bit_q2, hnt_mul_psi_bit_q3};
        // Indexed by w, so the bit row must come first (false is 0). The names must begin with
        // psi, because the test recognises the forms with the halved exponent range by that
        // prefix.
        static const char* const names[2][4] = {{"psi_bit_q0", "psi_bit_q1", "psi_bit_q2", "psi_bit_q3"},
                                                {"psi_word_q0", "psi_word_q1", "psi_word_q2", "psi_word_q3"}};
        for (int q = 0; q < 4; ++q) {
            const Psi f = w ? word_q[q] : bit_q[q];
            c.push_back({names[w][q], [f](Elem& x, Elem&, Elem&, Elem& z, uint64_t n, uint64_t e, uint64_t) { f(x.data(), n, e, z.data()); },
                         [w, q](const Ring& r, const Elem& x, const Elem& y, uint64_t e, uint64_t) {
                             // The quarters written out: x·(±2^a ± 2^(a+R/2)).
                             const uint64_t a = bits(w, e), h = 16 * r.n;
                             const Elem lo = r.pow2(a), hi = r.pow2(a + h);
                             // Each quarter is the one before times 2^h, using 2^(2h) = 2^R = -1:
                             // (2^(a+h) - 2^a)·2^h = -2^a - 2^(a+h) leads from q0 to q1, the next
                             // step gives q2 = -q0, and the last q3 = -q1.
                             const Elem m = q == 0 ? r.sub(hi, lo) : q == 1 ? r.neg(r.add(lo, hi)) : q == 2 ? r.sub(lo, hi) : r.add(lo, hi);
                             return V{x, y, {}, r.mul(x, m)};
                         },
                         w, false});
        }
    }
    return c;
}

TEST(HntRing, EveryPrimitiveMatchesTheReference) {
    std::mt19937_64 rng(7);
    for (uint64_t n : {4, 8, 12, 20, 36}) {
        const Ring r{n};
        const uint64_t R = 32 * n;
        for (const Case& c : cases()) {
            const bool psi = std::string(c.name).rfind("psi", 0) == 0;
            for (int trial = 0; trial < 40; ++trial) {
                const Elem x0 = r.random(rng), y0 = r.random(rng);
                // Exponents: word forms below n (psi: below n/2), bit forms off multiples of 32.
                uint64_t limit = c.words ? (psi ? n / 2 : n) : (psi ? R / 2 : R);
                auto draw = [&]() {
                    uint64_t e = rng() % limit;
                    // A bit exponent on a word boundary is pushed up by 1 to 31 bits. It stays
                    // below limit, which is itself a multiple of 32: with n = 4 and limit 128, 96
                    // becomes 97 to 127.
                    if (!c.words && e % 32 == 0) e += 1 + rng() % 31;
                    return e % limit ? e : (c.words ? 0 : 1);
                };
                // The first trial pins e1 to the smallest value of its form, 0 words or 1 bit; e3
                // is drawn in every trial.
                uint64_t e1 = trial == 0 ? (c.words ? 0 : 1) : draw(), e3 = draw();
                if (c.hi) e3 += c.words ? n : R;
                // want is computed from x0 and y0 afterwards, so the primitive gets copies. u and
                // z need their full n + 1 words beforehand, since the primitives write through raw
                // pointers.
                Elem x = x0, y = y0, u = r.zero(), z = r.zero();
                c.run(x, y, u, z, n, e1, e3);
                const std::vector<Elem> want = c.want(r, x0, y0, e1, e3);
                const Elem* got[4] = {&x, &y, &u, &z};
                for (int k = 0; k < 4; ++k)
                    if (!want[k].empty()) {
                        EXPECT_EQ(*got[k], want[k]) << c.name << " n " << n << " e1 " << e1 << " e3 " << e3 << " output " << k;
                    }
            }
        }
    }
}

TEST(HntRing, HalfBitPowersAndTheirInverses) {
    std::mt19937_64 rng(11);
    for (uint64_t n : {4, 12, 16}) {
        const Ring r{n};
        // Checks the reference ring itself first, since the expectations below rest on its psi.
        EXPECT_EQ(r.mul(r.psi(), r.psi()), r.pow2(1)) << "psi^2 = 2, n " << n;
        for (int trial = 0; trial < 60; ++trial) {
            const Elem x = r.random(rng);
            // The first four trials take the quarter points of psi's order 128n: 0, 32n, 64n and
            // 96n, where psi^(64n) = 2^(32n) = -1. The others are random below 128n.
            const uint64_t e = trial < 4 ? uint64_t(trial) * 32 * n : rng() % (128 * n);
            Elem z = r.zero(), back = r.zero();
            hnt_mul_psi(x.data(), n, e, z.data());
            EXPECT_EQ(z, r.mul(x, r.psi_pow(e))) << "n " << n << " e " << e;
            hnt_mul_psi_inv(z.data(), n, e, back.data());
            EXPECT_EQ(back, x) << "n " << n << " e " << e;
        }
    }
}

TEST(HntRing, WorkedValuesOfTheNormalForm) {
    const uint64_t n = 4;
    const Ring r{n};
    const Elem minus1 = {0, 0, 0, 0, 1};
    {  // (-1) + (-1) = -2 = 2^R - 1; (-1) - (-1) = 0.
        Elem x = minus1, y = minus1;
        hnt_add_sub(x.data(), y.data(), n);
        // The raw sum is 2·2^128; taking off the modulus 2^128 + 1 once leaves 2^128 - 1, so the
        // overflow word is clear again.
        EXPECT_EQ(x, (Elem{~0u, ~0u, ~0u, ~0u, 0}));
        EXPECT_EQ(y, r.zero());
    }
    {  // 0 - 1 = -1, stored as the overflow word.
        Elem x = r.zero(), y = {1, 0, 0, 0, 0};
        hnt_add_sub(x.data(), y.data(), n);
        EXPECT_EQ(y, minus1);
    }
    {  // w = 0 copies the overflow word; (-1)·2^32 = -2^32.
        Elem z = r.zero();
        hnt_mul_pow2_word(minus1.data(), n, 0, z.data());
        EXPECT_EQ(z, minus1);
        hnt_mul_pow2_word(minus1.data(), n, 1, z.data());
        // -2^32 is stored as 2^128 + 1 - 2^32: a 1 in word 0 and all ones in words 1 to 3.
        EXPECT_EQ(z, (Elem{1, ~0u, ~0u, ~0u, 0}));
    }
    {  // psi^1 is the q0 word form with w = n/4; twice on 1 gives 2. psi^(64n) = -1.
        Elem one = {1, 0, 0, 0, 0}, a = r.zero(), b = r.zero();
        // With n = 4 this multiplies by 2^96 - 2^32. The square of that is 2^192 - 2·2^128 + 2^64
        // = -2^64 + 2 + 2^64 = 2.
        hnt_mul_psi_word_q0(one.data(), n, n / 4, a.data());
        hnt_mul_psi_word_q0(a.data(), n, n / 4, b.data());
        EXPECT_EQ(b, (Elem{2, 0, 0, 0, 0}));
        hnt_mul_psi(one.data(), n, 64 * n, a.data());
        EXPECT_EQ(a, minus1);
    }
    {  // Two-twiddle forms with s1 = s3 = 0 are a plain sum and difference.
        std::mt19937_64 rng(3);
        const Elem x = r.random(rng), y = r.random(rng);
        Elem u = r.zero(), z = r.zero();
        hnt_dif2_both_word(x.data(), y.data(), n, 0, 0, u.data(), z.data());
        EXPECT_EQ(u, r.add(x, y));
        EXPECT_EQ(z, r.sub(x, y));
    }
}

}  // namespace
