// Series leaves against the definitions P(a,b) = sum sigma^(k-a-1) R(a,k-1) p(k) Q(k,b), Q = prod q,
// R = prod r, computed by a plain reference big integer, plus the known small values.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "runtime/console.h"
#include "runtime/hash.h"
#include "series/leaves.h"

namespace {

// ---- Reference: unsigned big integers of 64-bit limbs ----
using Big = std::vector<uint64_t>;

// Drops zero top words, so zero is the empty vector and each value has one form. The tests compare
// Big values with plain vector equality, which would call 5 and {5, 0} different without this.
void trim(Big& x) {
    while (!x.empty() && x.back() == 0) x.pop_back();
}
Big big(uint64_t v) {
    Big x{v};
    trim(x);
    return x;
}
// Schoolbook product, one row per word of a. The sum in t cannot overflow: (2^64-1)^2 + 2(2^64-1)
// is exactly 2^128-1. An empty operand yields zero after the trim.
Big mul(const Big& a, const Big& b) {
    Big r(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            const unsigned __int128 t = static_cast<unsigned __int128>(a[i]) * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<uint64_t>(t);
            carry = static_cast<uint64_t>(t >> 64);
        }
        // Earlier rows reached only index i + b.size() - 1, so this word is still zero and the
        // carry can be stored instead of added.
        r[i + b.size()] = carry;
    }
    trim(r);
    return r;
}
Big mul(const Big& a, uint64_t v) { return mul(a, big(v)); }
Big add(const Big& a, const Big& b) {
    // One word more than the longer operand. The loop stops before it, and it takes the final
    // carry.
    Big r(std::max(a.size(), b.size()) + 1, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i) {
        const unsigned __int128 t = static_cast<unsigned __int128>(i < a.size() ? a[i] : 0) +
                                    (i < b.size() ? b[i] : 0) + carry;
        r[i] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
    r.back() = carry;
    trim(r);
    return r;
}
Big sub(const Big& a, const Big& b) {  // a >= b
    Big r = a;
    uint64_t borrow = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const uint64_t bi = i < b.size() ? b[i] : 0;
        // When the difference goes below zero the 128-bit value wraps and its upper half becomes
        // non-zero, which is how the next line detects the borrow.
        const unsigned __int128 t = static_cast<unsigned __int128>(r[i]) - bi - borrow;
        r[i] = static_cast<uint64_t>(t);
        borrow = (t >> 64) != 0 ? 1 : 0;
    }
    trim(r);
    return r;
}
// Shifts by doubling once per bit, so 5 shifted by 3 goes 10, 20, 40. Slow, but it needs no code
// for carrying bits across words.
Big shl(const Big& a, unsigned bits) {
    Big r = a;
    for (unsigned i = 0; i < bits; ++i) r = add(r, r);
    return r;
}
Big pow_big(uint64_t v, int e) {
    Big r = big(1);
    for (int i = 0; i < e; ++i) r = mul(r, v);
    return r;
}
// Horner's rule with the highest coefficient first: {40, 56, 19} at k = 2 gives 40, then 136, then
// 291. Coefficients are unsigned, so a polynomial with negative ones needs separate subtractions
// by the caller.
Big poly(std::initializer_list<uint64_t> coef, uint64_t k) {
    Big r;
    for (uint64_t c : coef) r = add(mul(r, k), big(c));
    return r;
}

// One term of a series. Where the summand has r(k) as a factor, p already includes it, because the
// sum multiplies p(k) only by the r values of earlier terms.
struct Term {
    Big p, q, r;
};
using TermFn = std::function<Term(uint64_t k)>;

struct Ref {
    Big P, Q, R;
};

// Evaluates the definition directly, multiplying each p(k) by all r before it and all q after it.
// For ArcCoth(2) on [0,2) the terms have q = 12, 20 and r = 3, 5, so P = 1*20 + 3*1 = 23, Q = 240
// and R = 15.
Ref reference(const TermFn& term, bool alternating, uint64_t a, uint64_t b) {
    std::vector<Term> t;
    // The range [a, b) stands for the terms k = a+1 to b, so a = 0 starts at k = 1.
    for (uint64_t k = a + 1; k <= b; ++k) t.push_back(term(k));
    Ref out{{}, big(1), big(1)};
    for (const Term& x : t) {
        out.Q = mul(out.Q, x.q);
        out.R = mul(out.R, x.r);
    }
    // Big has no sign, so positive and negative terms are summed apart. The sign follows the
    // position within the range, not k itself: the first term of a range counts as positive even
    // when its k is even.
    Big plus, minus;
    Big r_before = big(1);
    for (size_t i = 0; i < t.size(); ++i) {
        Big v = mul(r_before, t[i].p);
        for (size_t j = i + 1; j < t.size(); ++j) v = mul(v, t[j].q);
        ((alternating && (i & 1)) ? minus : plus) = add((alternating && (i & 1)) ? minus : plus, v);
        // Updated after use, so that term i sees the r product of the terms before it and not its
        // own r.
        r_before = mul(r_before, t[i].r);
    }
    // Needs plus >= minus, which holds while the terms shrink along the range.
    out.P = sub(plus, minus);
    return out;
}

Big words_of(const BasicInt& x) { return Big(x.words, x.words + x.L); }

uint64_t residue(const Big& x) {
    uint64_t h = 0;
    m61_hash_u64(&h, x.data(), x.size(), 0);
    return h;
}

// Five leaf buffers.
struct Leaf {
    // The buffers start with a non-zero pattern, so a word that a leaf forgets to write or reads
    // too early gives a wrong result instead of passing as zero.
    explicit Leaf(uint64_t words = 512) {
        for (int i = 0; i < 5; ++i) {
            mem[i].assign(words, 0xdeadbeefdeadbeefull);
            v[i]->bind(mem[i].data(), words);
        }
    }
    std::vector<uint64_t> mem[5];
    BasicIntR P, Q, R, T1, T2;
    // Lets tests pick a buffer by index, in the order P, Q, R, T1, T2. The pointers refer to this
    // object's own members, so a copied Leaf would still point into the original; pass it by
    // reference.
    BasicIntR* v[5] = {&P, &Q, &R, &T1, &T2};
};

// The carried hash is compared with a residue taken from the reference words, so words and hash
// are checked independently. A leaf with correct words but a wrongly combined hash still fails.
void expect_matches(const BasicIntR& x, const Big& ref, const char* what, const std::string& ctx) {
    EXPECT_EQ(words_of(x), ref) << what << " " << ctx;
    EXPECT_TRUE(x.L == 0 || x.words[x.L - 1] != 0) << what << " top word " << ctx;
    EXPECT_EQ(x.hash, residue(ref)) << what << " residue " << ctx;
}

using Runner = std::function<void(Leaf&, uint64_t, uint64_t)>;

// One leaf with its formula and its limits. max_terms bounds the random range length, and has_r is
// false for the leaves that take no R buffer, whose R must not be compared.
struct SeriesCase {
    const char* name;
    bool alternating;
    bool has_r;
    uint64_t max_terms;
    TermFn term;
    Runner run;
    uint64_t last_k = 1ull << 41;  // the series is only summed up to this term
};

// Shared by the random test and the known-value test. The function-local static keeps the returned
// pointer valid after the call.
const Series_ArcSinlemn* lemn_half() {
    static const Series_ArcSinlemn s(1, 2);
    return &s;
}

// The series objects are static because the runners built here hold references to them and are
// called after this function has returned.
std::vector<SeriesCase> cases() {
    static const Series_ArcCoth coth2(2), coth_big(4294967295u), coth_mid(3000000000u);
    static const Series_ArcSinlemn lemn(7, 137);
    static const Series_EulerGamma_BM_C c3(3), c30(30);
    static const Series_Zeta3_AZ2 az2;
    static const Series_Zeta3_AZ1 az1;
    static const Series_Catalan_Lupas lupas;
    auto slot5 = [](const nb_BSS_P2B3_Type0& s) {
        return [&s](Leaf& l, uint64_t a, uint64_t b) { s.BSR_End(l.P, l.Q, l.R, l.T1, l.T2, a, b); };
    };
    auto arccoth = [](uint64_t x2) {
        return [x2](uint64_t k) { return Term{big(1), mul(big(x2), 2 * k + 1), big(2 * k + 1)}; };
    };
    // Takes the fourth powers of numerator and denominator: 7/137 gives 2401 and 352275361. For
    // 1/2 at k = 1, r = 1*1*1 = 1 and q = 2*5*16 = 160, as the known-value table states.
    auto lemn_term = [](uint64_t num4, uint64_t den4) {
        return [=](uint64_t k) {
            Big r = mul(mul(big(4 * k - 3), 2 * k - 1), num4);
            return Term{r, mul(mul(big(2 * k), 4 * k + 1), den4), r};
        };
    };
    // q(k) is k * 2^(2K+5). With K = 30 that is already 2^65 at k = 1, too large for one word, so
    // the shift is done on a Big.
    auto c_term = [](unsigned K) {
        return [=](uint64_t k) {
            Big r = pow_big(2 * k - 1, 3);
            return Term{r, shl(big(k), 2 * K + 5), r};
        };
    };
    return {
        {"ArcCoth(2)", false, true, 15, arccoth(4), slot5(coth2)},
        {"ArcCoth(2^32-1)", false, true, 15, arccoth(coth_big.x2), slot5(coth_big)},
        {"ArcCoth(3e9)", false, true, 15, arccoth(coth_mid.x2), slot5(coth_mid)},
        {"ArcSinlemn(7/137)", false, true, 7, lemn_term(2401, 352275361), slot5(lemn)},
        {"ArcSinlemn(1/2)", false, true, 7, lemn_term(1, 16), slot5(*lemn_half())},
        {"C K=3", false, true, 7, c_term(3), slot5(c3), 16},
        {"C K=30", false, true, 7, c_term(30), slot5(c30), 1ull << 31},
        {"Zeta3 AZ2", true, true, 5,
         [](uint64_t k) {
             // At k = 1 this gives r = 1, q = 125*343*4*5*24 = 20580000 and p = 1523508, the sum
             // of the coefficients.
             Big r = mul(pow_big(k, 5), pow_big(2 * k - 1, 3));
             Big q = mul(mul(mul(mul(pow_big(4 * k + 1, 3), pow_big(4 * k + 3, 3)), 3 * k + 1), 3 * k + 2), 24);
             return Term{mul(poly({126392, 412708, 531578, 336367, 104000, 12463}, k), r), q, r};
         },
         slot5(az2)},
        {"Zeta3 AZ1", true, true, 11,
         [](uint64_t k) {
             // At k = 2, r = 32, the polynomial is 820 + 500 + 77 = 1397, p = 44704 and q = 10^5.
             Big r = pow_big(k, 5);
             return Term{mul(poly({205, 250, 77}, k), r), pow_big(4 * k + 2, 5), r};
         },
         slot5(az1)},
        {"Catalan Lupas", true, true, 9,
         [](uint64_t k) {
             // At k = 1, r = 32, p = 115*32 = 3680 and q = 25*49 = 1225.
             Big r = mul(mul(pow_big(k, 3), 32), 2 * k - 1);
             return Term{mul(poly({40, 56, 19}, k), r), mul(pow_big(4 * k + 1, 2), pow_big(4 * k + 3, 2)), r};
         },
         slot5(lupas)},
        {"exp(1)", false, false, 15, [](uint64_t k) { return Term{big(1), big(k), big(1)}; },
         [](Leaf& l, uint64_t a, uint64_t b) { E_Taylor1_BSR_small(l.P, l.Q, a, b); }},
        {"exp(-1)", true, false, 15, [](uint64_t k) { return Term{big(1), big(k), big(1)}; },
         [](Leaf& l, uint64_t a, uint64_t b) { E_Taylor2_BSR_small(l.P, l.Q, a, b); }},
    };
}

TEST(SeriesLeaves, EveryLeafMatchesTheDefinitionOnRandomRanges) {
    // The seed is fixed, so a failing range comes up again on the next run.
    std::mt19937_64 rng(20240611);
    for (const SeriesCase& c : cases()) {
        for (int trial = 0; trial < 40; ++trial) {
            const uint64_t len = 1 + rng() % c.max_terms;
            // Around 2^29 too, where a leaf may leave its one-word factors for word loops.
            const uint64_t starts[] = {0, rng() % 1000, rng() % 100000000, (1ull << 40) + rng() % 1000,
                                       (1ull << 29) - rng() % 16};
            // The modulus keeps a + len within last_k. With last_k = 16 and len = 7 it is 10, so a
            // is at most 9 and the last term at most 16. Each of the five kinds of start gets 8 of
            // the 40 trials.
            const uint64_t a = starts[trial % 5] % (c.last_k - len + 1);
            const std::string ctx = std::string(c.name) + " [" + std::to_string(a) + ", " + std::to_string(a + len) + ")";
            Leaf l;
            c.run(l, a, a + len);
            const Ref ref = reference(c.term, c.alternating, a, a + len);
            expect_matches(l.P, ref.P, "P", ctx);
            expect_matches(l.Q, ref.Q, "Q", ctx);
            if (c.has_r) expect_matches(l.R, ref.R, "R", ctx);
        }
    }
}

// Words are listed lowest first, so {0, 2} is 2^65. Values must have no zero top word, since they
// are compared as Big.
struct KnownValues {
    const char* name;
    uint64_t a, b;
    std::vector<uint64_t> P, Q, R;  // single-word values, or the words of larger ones
};

// Literal values that do not pass through reference(), so an error in the formulas above cannot
// hide here. AZ1 on [0,2), for instance, is 532*100000 - 1*44704 = 53155296.
TEST(SeriesLeaves, KnownSmallValues) {
    const Series_ArcCoth coth2(2);
    const Series_Zeta3_AZ1 az1;
    const Series_Zeta3_AZ2 az2;
    const Series_Catalan_Lupas lupas;
    const Series_EulerGamma_BM_C c3(3), c30(30);
    const std::pair<const nb_BSS_P2B3_Type0*, KnownValues> rows[] = {
        {&coth2, {"ArcCoth(2) [0,2)", 0, 2, {23}, {240}, {15}}},
        {&coth2, {"ArcCoth(2) [0,3)", 0, 3, {659}, {6720}, {105}}},
        {&coth2, {"ArcCoth(2) one term", 4, 5, {1}, {44}, {11}}},
        {&az1, {"AZ1 k=1", 0, 1, {532}, {7776}, {1}}},
        {&az1, {"AZ1 [0,2)", 0, 2, {53155296}, {777600000}, {32}}},
        {&az2, {"AZ2 k=1", 0, 1, {1523508}, {20580000}, {1}}},
        {&az2, {"AZ2 [0,2)", 0, 2, {1986764913277920}, {26838004596480000}, {864}}},
        {&lupas, {"Lupas k=1", 0, 1, {3680}, {1225}, {32}}},
        {&lupas, {"Lupas [0,2)", 0, 2, {28916064}, {12006225}, {24576}}},
        {lemn_half(), {"ArcSinlemn(1/2) k=1", 0, 1, {1}, {160}, {1}}},
        {&c3, {"C K=3 k=1", 0, 1, {1}, {2048}, {1}}},
        {&c30, {"C K=30 k=1", 0, 1, {1}, {0, 2}, {1}}},
    };
    for (const auto& [series, v] : rows) {
        Leaf l;
        series->BSR_End(l.P, l.Q, l.R, l.T1, l.T2, v.a, v.b);
        expect_matches(l.P, v.P, "P", v.name);
        expect_matches(l.Q, v.Q, "Q", v.name);
        expect_matches(l.R, v.R, "R", v.name);
    }
    // P leaves out the k = 0 term of the exponential: [0,5) gives 120+60+20+5+1 = 206 over 120.
    // For exp(-1) on [9,11) the first term is positive again, so P = 11 - 1 = 10.
    const KnownValues e_rows[] = {
        {"exp(1) [0,2)", 0, 2, {3}, {2}, {}},      {"exp(1) [0,5)", 0, 5, {206}, {120}, {}},
        {"exp(1) one term", 6, 7, {1}, {7}, {}},   {"exp(-1) [0,3)", 0, 3, {4}, {6}, {}},
        {"exp(-1) [0,4)", 0, 4, {15}, {24}, {}},   {"exp(-1) two terms", 9, 11, {10}, {110}, {}},
    };
    for (const KnownValues& v : e_rows) {
        Leaf l;
        // The row name selects the leaf, so the text "(-1)" in it matters and is more than a
        // label.
        if (std::string(v.name).find("(-1)") != std::string::npos) {
            E_Taylor2_BSR_small(l.P, l.Q, v.a, v.b);
        } else {
            E_Taylor1_BSR_small(l.P, l.Q, v.a, v.b);
        }
        expect_matches(l.P, v.P, "P", v.name);
        expect_matches(l.Q, v.Q, "Q", v.name);
    }
}

// The argument 99980001 is 9999 squared, which both variants accept, so their words and hashes can
// be compared directly on the same nine terms.
TEST(SeriesLeaves, ArcCothLargeVariantGivesTheSmallVariantsValues) {
    for (uint64_t a : {0ull, 17ull, 1000000ull}) {
        Leaf s, l;
        ArcCoth_BSR_End_small(s.P, s.Q, s.R, 99980001, a, a + 9);
        ArcCoth_BSR_End_large(l.P, l.Q, l.R, 99980001, a, a + 9);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(words_of(*s.v[i]), words_of(*l.v[i])) << a;
            EXPECT_EQ(s.v[i]->hash, l.v[i]->hash) << a;
        }
    }
}

TEST(SeriesLeaves, HuventTermCarriesTheGeometricFactorInItsExponent) {
    // Values beyond 64 bits are built from decimal pieces, the leading digits times 1000 plus the
    // last three. An empty entry means no literal is given, and only the polynomial below checks
    // that k.
    const std::pair<uint64_t, Big> expected_h[] = {
        {1, big(2366024559591756959ull)},
        {2, add(mul(big(10139827797672289744ull), 1000), big(375))},
        {1000, {}},
    };
    for (const auto& [k, h_given] : expected_h) {
        std::vector<uint64_t> pm(32), qm(32);
        ExactFloatR P, Q;
        P.bind(pm.data(), 32);
        Q.bind(qm.data(), 32);
        // The range [k-1, k) holds the single term k.
        Catalan_Huvent_BSR_End(P, Q, k - 1, k);
        Big d = big(1);
        for (uint64_t f : {2 * k + 1, 4 * k + 1, 4 * k + 3, 6 * k + 1, 6 * k + 5, 12 * k + 1, 12 * k + 5, 12 * k + 7,
                           12 * k + 11})
            d = mul(d, pow_big(f, 2));
        // The leading thirteen coefficients of H are non-negative and go through poly(). The
        // remaining four are negative, so the loop after it continues Horner's rule with
        // subtraction.
        Big h = poly({4636372233093120, 37721048963088384, 140614334152704000, 318025249742389248,
                      486920573914447872, 532937589964406784, 428868733241327616, 256653109156773888,
                      113872382317283328, 36670081182465024, 8098743309464448, 1029713994232704, 5572409156528},
                     k);
        for (uint64_t c : {24153149527360ull, 4419704161120ull, 360406957080ull, 11728430425ull}) h = sub(mul(h, k), big(c));
        if (!h_given.empty()) {
            EXPECT_EQ(h, h_given) << k;
        }
        if (k == 2) {
            EXPECT_EQ(d, add(mul(big(7405091594763753515ull), 1000), big(625)));
        }
        if (k == 1) {
            EXPECT_EQ(d, big(609687750899252025ull));
        }
        EXPECT_EQ(Big(Q.T, Q.T + Q.L), d) << k;
        EXPECT_EQ(Q.exp, 0);
        // P = H 2^(-6k): its words are H shifted up by -6k - 64 exp bits.
        const int64_t s = -6 * static_cast<int64_t>(k) - 64 * P.exp;
        // These must stop the test before the cast to unsigned, where a negative shift would
        // become a huge loop count in shl().
        ASSERT_GE(s, 0);
        ASSERT_LT(s, 64);
        EXPECT_EQ(Big(P.T, P.T + P.L), shl(h, static_cast<unsigned>(s))) << k;
        EXPECT_EQ(P.hash, P.compute_hash()) << k;
        EXPECT_EQ(Q.hash, Q.compute_hash()) << k;
    }
}

// Runs inside the child process of a death test, because EXPECT_EXIT matches its pattern against
// stderr. The scripted newlines answer the wait for ENTER on the fatal path. Both objects are
// static so that they outlive this call.
void to_stderr() {
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    static Console::ScriptedInput enter(std::string("\n\n\n"));
    Console::set_input(&enter);
}

TEST(SeriesLeavesDeathTest, ShortBuffersNameTheLeaf) {
    const Series_Catalan_Lupas lupas;
    const Series_Zeta3_AZ2 az2;
    // Only the capacity that the number reports is lowered; the memory behind it keeps its 512
    // words. The index which follows Leaf::v, so 0 is P, 1 is Q and 2 is R.
    auto run_short = [](const nb_BSS_P2B3_Type0& s, int which, uint64_t al, uint64_t a, uint64_t b) {
        to_stderr();
        Leaf l;
        l.v[which]->set_AL(al);
        s.BSR_End(l.P, l.Q, l.R, l.T1, l.T2, a, b);
    };
    // The pattern is the name of the inner routine that must detect the shortage. Its parentheses
    // are escaped because the text is a regular expression.
    EXPECT_EXIT(run_short(lupas, 0, 6, 0, 1), ::testing::ExitedWithCode(1), "Catalan_Lupas_BSR_End1\\(\\)");
    EXPECT_EXIT(run_short(az2, 2, 7, 0, 1), ::testing::ExitedWithCode(1), "Zeta3_AZ2_BSR_End_R1\\(\\)");
    EXPECT_EXIT(run_short(az2, 1, 8, 0, 1), ::testing::ExitedWithCode(1), "Zeta3_AZ2_BSR_End_Q1\\(\\)");
    EXPECT_EXIT(
        {
            to_stderr();
            Leaf l;
            l.R.set_AL(4);
            ArcCoth_BSR_End_small(l.P, l.Q, l.R, 4, 0, 4);
        },
        ::testing::ExitedWithCode(1), "ArcCoth_BSR_End_small\\(\\)");
    // Calls the inner routine directly with five terms, whereas the other tests reach the exp(1)
    // leaf through E_Taylor1_BSR_small.
    EXPECT_EXIT(
        {
            to_stderr();
            Leaf l;
            l.Q.set_AL(4);
            E_Taylor1_BSR_End_PQ1(l.P, l.Q, 0, 5);
        },
        ::testing::ExitedWithCode(1), "E_Taylor1_BSR_End_PQ1\\(\\)");
}

}  // namespace
