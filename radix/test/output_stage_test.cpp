// The output stage end to end: conversion, verification, digit files, last digits, counts, binary hash,
// and the bounded retries under injected faults.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bignum/newton_invsqrt.h"
#include "radix/cbr_convert.h"
#include "radix/cbr_verify.h"
#include "radix/nbd_reader.h"
#include "radix/output_stage.h"
#include "radix/test/radix_test_util.h"
#include "runtime/console.h"
#include "runtime/hash.h"
#include "runtime/heap.h"
#include "runtime/test_support/test_build.h"

namespace fs = std::filesystem;

namespace {

// One output run into a folder that is removed with the session. The folder is named by process
// id, so two sessions alive in one test share it. digits is declared before s because s is built
// from it, and the results are read there afterwards.
struct Session {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    fs::path dir = fs::temp_directory_path() / ("nb_out_" + std::to_string(::getpid()));
    DigitResults digits;
    OutputSession s{digits};
    explicit Session(const radix_test::Tables& t, uint64_t dec, uint64_t hex = 0) {
        fs::create_directories(dir);
        s.tables = t.get();
        s.dec = dec;
        s.hex = hex;
        s.output_folder = dir.wstring();
        s.constant_name = "X";
        s.algorithm_name = "Test";
    }
    ~Session() { fs::remove_all(dir); }
    std::string file(const char* kind) const {
        std::ifstream f(dir / (std::string("X - ") + kind + " - Test.txt"), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

// 3 + 1/7 with `words` fraction words.
struct Number {
    std::vector<uint64_t> w;
    BigFloat f;
    Number(uint64_t int_word, std::vector<uint64_t> frac) : w(std::move(frac)) {
        // Counted before the integer word is appended, so exp covers the fraction alone: four
        // fraction words and a 3 give L = 5 and exp = -4. The append must precede bind, because it
        // can move the storage and changes the size.
        const int64_t words = int64_t(w.size());
        if (int_word != 0) w.push_back(int_word);
        f.bind(w.data(), w.size());
        f.L = w.size();
        f.exp = -words;
    }
};

// Horner's rule modulo 2^61 - 1: "314" goes 3, 31, 314. The text must hold digits only, so callers
// leave out the point.
uint64_t decimal_hash(const std::string& digits) {
    uint64_t h = 0;
    for (char c : digits) h = m61_add(m61_mul(h, 10), uint64_t(c - '0'));
    return h;
}

const radix_test::Tables& tables() {
    static radix_test::Tables t;
    return t;
}

class DecimalOutput : public ::testing::TestWithParam<uint64_t> {};

TEST_P(DecimalOutput, TwentyTwoSevenths) {
    const uint64_t dec = GetParam();
    Session ss(tables(), dec);
    // A 64-bit word is worth more than 19 decimal digits, so dec / 19 + 8 words leave spare ones
    // below the last digit asked for.
    Number x(3, radix_test::fraction_words(1, 7, dec / 19 + 8));
    Console::ScopedCapture quiet;
    convert_and_write_dec_B(ss.s, x.f);
    const std::string digits = radix_test::fraction_digits(1, 7, dec);
    ASSERT_EQ(ss.file("Dec"), "3." + digits);
    // Past 100 digits the start is a multiple of 50 that leaves 51 to 100 digits: 150 starts at
    // 50, 151 at 100. The test for dec <= 100 also keeps dec - 51 from wrapping.
    const uint64_t start = dec <= 100 ? 0 : (dec - 51) / 50 * 50;
    EXPECT_EQ(ss.digits.last_digits_start, start);
    EXPECT_EQ(std::string(ss.digits.last_digits), digits.substr(start));
    // The hash takes in the integer digit 3; the counts below cover the fraction only.
    EXPECT_EQ(ss.digits.binary_hash, decimal_hash("3" + digits));
    for (int d = 0; d < 10; d++)
        EXPECT_EQ(ss.digits.dec_counts[d], uint64_t(std::count(digits.begin(), digits.end(), char('0' + d)))) << d;
    EXPECT_NE(quiet.text().find("Verifying Base Conversion..."), std::string::npos);
}

// 100/101 and 150/151 lie on both sides of a change in the start rule; 18 ends inside the first
// 19-digit word and 95 exactly at the end of the fifth.
INSTANTIATE_TEST_SUITE_P(Counts, DecimalOutput, ::testing::Values(1, 18, 95, 100, 101, 150, 151, 1000, 20000));

TEST(LastDigits, StartRule) {
    DigitResults s;
    const std::string raw(200, 3);
    const std::pair<uint64_t, uint64_t> cases[] = {{100, 0}, {101, 50}, {150, 50}, {151, 100}, {5, 0}};
    for (auto [dec, start] : cases) {
        // The same result object is reused, so five digits after a longer text also show that the
        // end is set anew.
        fill_last_digits(s, raw.data(), dec);
        EXPECT_EQ(s.last_digits_start, start) << dec;
        EXPECT_EQ(std::string(s.last_digits).size(), dec - start) << dec;
    }
}

// Base-10^9 integers for the square-root check.
using Big = std::vector<uint64_t>;
// Cuts nine digits at a time from the end, least significant word first: "1234567890" gives
// {234567890, 1}.
Big from_decimal(const std::string& d) {
    Big b;
    for (size_t end = d.size(); end > 0; end = end > 9 ? end - 9 : 0)
        b.push_back(std::stoull(d.substr(end > 9 ? end - 9 : 0, end > 9 ? 9 : end)));
    return b;
}
Big mul(const Big& a, const Big& b) {
    Big r(a.size() + b.size() + 1, 0);
    for (size_t i = 0; i < a.size(); i++) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); j++) {
            // At most (10^9 - 1)^2 + 2 (10^9 - 1) = 10^18 - 1, so the sum fits in 64 bits.
            const uint64_t t = r[i + j] + a[i] * b[j] + carry;
            r[i + j] = t % 1000000000;
            carry = t / 1000000000;
        }
        for (size_t k = i + b.size(); carry; k++) {
            const uint64_t t = r[k] + carry;
            r[k] = t % 1000000000;
            carry = t / 1000000000;
        }
    }
    while (r.size() > 1 && r.back() == 0) r.pop_back();
    return r;
}
// The number with more words is taken as the larger, so neither may have zero words at the top;
// mul strips them from its result.
int cmp(const Big& a, const Big& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

TEST(DecimalOutputNewton, InverseSquareRootOfTwo) {
    const uint64_t dec = 800, p = dec / 19 + 6;
    Session ss(tables(), dec);
    std::vector<uint64_t> out(p + 8), tmp(4096), scratch(1 << 16);
    BigFloat y;
    y.bind(out.data(), out.size());
    ASSERT_EQ(nbm_invsqrt_udw_B(tables().get(), scratch.data(), scratch.size() * 8, y, 2, p, tmp.data(), tmp.size(), 1,
                                nullptr),
              0);
    Console::ScopedCapture quiet;
    convert_and_write_dec_B(ss.s, y);
    const std::string text = ss.file("Dec");
    ASSERT_EQ(text.substr(0, 2), "0.");
    // N = floor(10^dec / sqrt 2) exactly when 2 N^2 <= 10^(2 dec) < 2 (N+1)^2.
    const Big N = from_decimal(text.substr(2));
    Big N1 = N;
    // No carry is needed: even if this word became 10^9, its products still fit in 64 bits and mul
    // brings the result back into range.
    N1[0]++;
    const Big two{2};
    const Big limit = from_decimal("1" + std::string(2 * dec, '0'));
    EXPECT_LE(cmp(mul(two, mul(N, N)), limit), 0);
    EXPECT_GT(cmp(mul(two, mul(N1, N1)), limit), 0);
}

// Compressed output in a working heap: the writer borrows all the heap has free and must give it back
// before the verification, which runs while its files still wait for their commit.
TEST(DecimalOutput, CompressedFileInAWorkingHeap) {
    const uint64_t dec = 20000;
    Session ss(tables(), dec);
    AllocationHeap heap{};
    AllocationHeap::create(&heap, nullptr, 4 << 20);
    ss.s.heap = &heap;
    // No digit count here reaches this limit, so all digits go into file 0, the one read back
    // below.
    ss.s.digits_per_file = ~uint64_t(0);
    Number x(3, radix_test::fraction_words(1, 7, dec / 19 + 8));
    Console::ScopedCapture quiet;
    convert_and_write_dec_B(ss.s, x.f);
    AllocationHeap::destroy(&heap);
    EXPECT_EQ(quiet.text().find("Memory leak detected"), std::string::npos);
    CompressedDigitReader r((ss.dir / "X - Dec - Test - 0.nbd").wstring(), false, 4096);
    std::string digits(dec, 0);
    r.read(0, digits.data(), dec);
    EXPECT_EQ(digits, radix_test::fraction_digits(1, 7, dec));
}

TEST(HexOutput, OneSeventhInHex) {
    Session ss(tables(), 0, 40);
    Number x(3, radix_test::fraction_words(1, 7, 4));
    Console::ScopedCapture quiet;
    write_hex_digits_B(ss.s, x.f);
    std::string want = "3.";
    // 7 * 0x249 = 0xFFF, so 1/7 repeats the hexadecimal digits 249.
    for (int i = 0; i < 40; i++) want += "249"[i % 3];
    EXPECT_EQ(ss.file("Hex"), want);
    EXPECT_EQ(ss.digits.hex_counts[2] + ss.digits.hex_counts[4] + ss.digits.hex_counts[9], 40u);
    Session none(tables(), 0, 0);
    Console::ScopedCapture nothing;
    write_hex_digits_B(none.s, x.f);
    EXPECT_EQ(nothing.text(), "");
}

// Hook calls still to be damaged. With 1 only the first call is hit and a retry can succeed; with
// 1000 the fault outlasts the retries.
int g_flips = 0;
void flip_first(uint64_t* w, uint64_t n) {
    if (g_flips-- > 0) w[n / 2] ^= uint64_t(1) << 17;
}

TEST(Faults, FlippedPowerBitIsRetried) {
    Session ss(tables(), 2000);
    Number x(3, radix_test::fraction_words(1, 7, 2000 / 19 + 8));
    Console::ScopedCapture cap;
    g_flips = 1;
    cbr_verify_square_hook = flip_first;
    convert_and_write_dec_B(ss.s, x.f);
    // The hook is global and would otherwise stay in place for later tests.
    cbr_verify_square_hook = nullptr;
    EXPECT_NE(cap.text().find("Radix Conversion: Power Hash Mismatch"), std::string::npos);
    EXPECT_NE(cap.text().find("Verification Failed - Reattempting..."), std::string::npos);
    EXPECT_EQ(ss.file("Dec"), "3." + radix_test::fraction_digits(1, 7, 2000));
}

TEST(Faults, PowerTableFaultIsRetried) {
    Session ss(tables(), 2000);
    Number x(3, radix_test::fraction_words(1, 7, 2000 / 19 + 8));
    Console::ScopedCapture cap;
    g_flips = 1;
    // A zero bottom word that is not one: the level's zero-word count differs from the plan.
    cbr_power_table_hook = [](uint64_t* w, uint64_t) {
        if (g_flips-- > 0) w[0] ^= 1;
    };
    convert_and_write_dec_B(ss.s, x.f);
    cbr_power_table_hook = nullptr;
    EXPECT_NE(cap.text().find("Radix Conversion Failed - Reattempting..."), std::string::npos);
    EXPECT_EQ(ss.file("Dec"), "3." + radix_test::fraction_digits(1, 7, 2000));
}

// The decimal file is still under its temporary name while the conversion is verified.
TEST(Faults, DigitsAreNamedOnlyAfterTheVerification) {
    Session ss(tables(), 2000);
    Number x(3, radix_test::fraction_words(1, 7, 2000 / 19 + 8));
    Console::ScopedCapture cap;
    // The hook's lambda captures nothing, so what it needs must be static.
    static const Session* current;
    static int seen_final, seen_temporary;
    current = &ss;
    seen_final = seen_temporary = 0;
    cbr_verify_square_hook = [](uint64_t*, uint64_t) {
        for (const auto& e : fs::directory_iterator(current->dir))
            (e.path().filename() == "X - Dec - Test.txt" ? seen_final : seen_temporary)++;
    };
    convert_and_write_dec_B(ss.s, x.f);
    cbr_verify_square_hook = nullptr;
    EXPECT_EQ(seen_final, 0);
    // Shows that the hook ran while files were there; without this the zero count above would
    // prove nothing.
    EXPECT_GT(seen_temporary, 0);
    EXPECT_EQ(ss.file("Dec"), "3." + radix_test::fraction_digits(1, 7, 2000));
}

// A death test matches its pattern against the child's standard error, so the console is sent
// there. The scripted empty lines stand ready for a prompt. Both objects are static because the
// console is still using them after this returns.
void to_stderr() {
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    static Console::ScriptedInput enter(std::string("\n\n\n\n"));
    Console::set_input(&enter);
}

TEST(FaultsDeath, PersistentFailureEndsTheProgram) {
    Session ss(tables(), 2000);
    Number x(3, radix_test::fraction_words(1, 7, 2000 / 19 + 8));
    // The statement runs in a child process, so the hook and g_flips set there need no reset here.
    // The folder is on disk, so the parent can see what the child left.
    EXPECT_EXIT(
        {
            to_stderr();
            g_flips = 1000;
            cbr_verify_square_hook = flip_first;
            convert_and_write_dec_B(ss.s, x.f);
        },
        ::testing::ExitedWithCode(1), "Verification Failed: the failure repeated on every attempt.");
    // The digits were written before the verification gave up: they must not be left behind.
    EXPECT_TRUE(fs::is_empty(ss.dir));
    std::vector<uint64_t> big{1, 1};
    // Without an integer word the constructor sets exp to -2; setting it to zero moves both words
    // above the point.
    Number out_of_range(0, big);
    out_of_range.f.exp = 0;  // integer part of two words
    EXPECT_EXIT((to_stderr(), convert_and_write_dec_B(ss.s, out_of_range.f)), ::testing::ExitedWithCode(1),
                "Number is out of range.");
}

}  // namespace
