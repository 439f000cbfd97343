// Modular redundancy checks: intact numbers pass, a damaged word is reported with its difference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/hash.h"
#include "series/modular_check.h"

namespace {

// Owns the words that x is bound to, so a test can damage x by writing to words while x.hash keeps
// its old value.
struct Number {
    std::vector<uint64_t> words;
    ExactFloat x;
    Number(std::vector<uint64_t> w, int64_t exp) : words(std::move(w)) {
        x.bind(words.data(), words.size());
        x.L = words.size();
        x.exp = exp;
        // Must come last, since the residue depends on the words, the length and the exponent set
        // above.
        x.hash = fresh_residue(x);
    }
};

// Residue of the bare words, without the scaling for an exponent that fresh_residue() applies.
uint64_t residue_of(const std::vector<uint64_t>& w) {
    uint64_t h;
    m61_hash_u64(&h, w.data(), w.size(), 0);
    return h;
}

// Covers zero, positive and negative exponents and a number with no words. The log pointer is
// null, and a passing check must print nothing.
TEST(ModularCheck, IntactNumbersPassWhateverTheirExponent) {
    Console::ScopedCapture out;
    Number a({1, 2, 3}, 0), b({0xffffffffffffffffull, 7}, 5), c({}, 0), d({9}, -3);
    EXPECT_NO_THROW(check_residues_x2(nullptr, 0, 10, a.x, b.x));
    EXPECT_NO_THROW(check_residues_x3(nullptr, 0, 10, a.x, b.x, c.x));
    EXPECT_NO_THROW(check_residues_x4(nullptr, 0, 10, a.x, b.x, c.x, d.x));
    EXPECT_EQ(out.text(), "");
}

// An exponent of 3 means three zero words below the stored ones, so the residue of {5, 6} is
// multiplied by that of 2^(64*3).
TEST(ModularCheck, ResidueOfAShiftedNumberIsScaledByItsWordPower) {
    Number b({5, 6}, 3);
    EXPECT_EQ(fresh_residue(b.x), m61_mul(residue_of({5, 6}), m61_pow_radix64(3)));
    // Stated against the value with three zero words below: the same number.
    EXPECT_EQ(fresh_residue(b.x), residue_of({0, 0, 0, 5, 6}));
}

TEST(ModularCheck, DamagedSecondNumberIsReportedWithItsDifference) {
    Console::ScopedCapture out;
    EventLog log;
    Number a({11, 12}, 0), b({21, 22, 23}, 2);
    // Saved because the expected report is the carried residue minus the one recomputed from the
    // damaged words.
    const uint64_t before = b.x.hash;
    b.words[1] += 4;  // a word flipped after the residue was carried
    try {
        check_residues_x2(&log, 1234567, 9876543210ull, a.x, b.x);
        FAIL() << "no exception";
    } catch (const nb_BSRModularCheckFailed& e) {
        const uint64_t d = m61_sub(before, fresh_residue(b.x));
        // Guards the test itself: with a zero difference the damage would be invisible to the
        // check.
        ASSERT_NE(d, 0u);
        const std::string report = "Modular Redundancy Check Failed:\na = 1,234,567\nb = 9,876,543,210\nhashA = 0"
                                   "\nhashB = " + std::to_string(d) + "\n";
        EXPECT_EQ(e.text, report);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(out.text().find(report), std::string::npos);
    }
    // The log line gives the range without thousands separators, unlike the console report and the
    // exception text.
    EXPECT_NE(log.text.find("\tModular Redundancy Check Failed: 1234567 : 9876543210\r\n"), std::string::npos)
        << log.text;
}

TEST(ModularCheck, ThreeAndFourNumberChecksNameEveryDifference) {
    Console::ScopedCapture out;
    Number a({1}, 0), b({2}, 0), c({3}, 0), d({4, 4}, 1);
    // Changing the hash instead of a word makes the reported difference exactly 5, while the three
    // intact numbers report 0.
    c.x.hash = m61_add(c.x.hash, 5);  // carried residue off by 5
    try {
        check_residues_x4(nullptr, 0, 8, a.x, b.x, c.x, d.x);
        FAIL() << "no exception";
    } catch (const nb_BSRModularCheckFailed& e) {
        EXPECT_EQ(e.text, "Modular Redundancy Check Failed:\na = 0\nb = 8\nhashA = 0\nhashB = 0\nhashC = 5\nhashD = 0\n");
    }
    // Repairs c first, so the three-number check can fail only because of b.
    c.x.hash = m61_sub(c.x.hash, 5);
    b.x.hash = m61_sub(b.x.hash, 1);
    EXPECT_THROW(check_residues_x3(nullptr, 0, 8, a.x, b.x, c.x), nb_BSRModularCheckFailed);
}

TEST(ModularCheck, ProgressLinesShowIndexAndPercentage) {
    EventLog log;
    struct Row {
        uint64_t index, done, total;
        const char* tail;
    } rows[] = {{3, 250, 1000, "Series:  ( 3 ) 25.000%\r\n"}, {12, 0, 7, "Series:  ( 12 ) 0.000%\r\n"},
                {0, 1, 3, "Series:  ( 0 ) 33.333%\r\n"}};
    for (const Row& r : rows) {
        log.text.clear();
        log_progress(&log, "Series: ", r.index, r.done, r.total);
        const std::string& t = log.text;
        // Without this a shorter log text would make the unsigned subtraction below wrap and
        // substr() throw.
        ASSERT_GE(t.size(), std::string(r.tail).size());
        // Only the end of the line is compared; of what precedes it, just the number of tabs is
        // checked.
        EXPECT_EQ(t.substr(t.size() - std::string(r.tail).size()), r.tail);
        EXPECT_EQ(std::count(t.begin(), t.end(), '\t'), 2);
    }
    log_progress(nullptr, "Series: ", 1, 1, 2);  // no log: nothing happens
}

}  // namespace
