/*
 * Pins the exact text of the number formatters, the values read back by the parsers, and the
 * console wrappers that print formatted numbers. Most tests are tables of input and expected text,
 * with rows chosen on both sides of a rounding step, a unit change or the 64-bit limit. Printing
 * tests capture the console and compare the colour escapes as well as the returned length. Scaled
 * figures take four characters, padded with a leading blank where three digits have no point.
 */
#include "runtime/text_format.h"

#include "runtime/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

constexpr uint64_t kMax = ~uint64_t{0};
// Its magnitude, 2^63, does not fit int64_t, so a formatter that simply negated the value would
// overflow.
constexpr int64_t kMinI64 = INT64_MIN;

struct BytesRow {
    uint64_t value;
    const char* text;
};

TEST(FormatBytes, UnitsAndRoundingSteps) {
    // A unit is left as soon as its figure would need four digits. 1000 bytes are 0.977 KiB and
    // print as 0.98. 1023487 bytes are 999.499 KiB and stay at 999, while 1023488 are 999.5, which
    // would round to 1000 and so become 0.98 MiB. Likewise 10239 bytes are 9.999 KiB and lose a
    // decimal to become 10.0.
    const BytesRow rows[] = {
        {0, "0 bytes"},
        {999, "999 bytes"},
        {1000, "0.98 KiB"},
        {1023, "1.00 KiB"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {10234, "9.99 KiB"},
        {10239, "10.0 KiB"},
        {99949, "97.6 KiB"},
        {102349, " 100 KiB"},
        {1023487, " 999 KiB"},
        {1023488, "0.98 MiB"},
        {1023999, "0.98 MiB"},
        {1048064, "1.00 MiB"},
        {1048576, "1.00 MiB"},
        {1000000000, " 954 MiB"},
        {uint64_t{1} << 40, "1.00 TiB"},
        {uint64_t{3} << 50, "3.00 PiB"},
        {uint64_t{1} << 60, "1.00 EiB"},
        {kMax, "16.0 EiB"},
    };
    for (const BytesRow& r : rows) EXPECT_EQ(format_u64_bytes(r.value), r.text) << "value " << r.value;
}

struct StyleRow {
    int64_t value;
    NumberStyle style;
    const char* text;
};

TEST(FormatNumber, SignedStyles) {
    // In the combined style the sign appears in both parts: 1234 / 1024 = 1.205, which rounds to
    // 1.21. The rows at -999 and -1000 check that the sign is not counted as a digit when commas
    // are placed.
    const StyleRow rows[] = {
        {-2048, kStyleBytes, "-2.00 KiB"},
        {kMinI64, kStyleGrouped, "-9,223,372,036,854,775,808"},
        {kMinI64, kStylePlain, "-9223372036854775808"},
        {-5, 7, "-5"},  // unknown style behaves as plain
        {-1234, kStyleGroupedBytes, "-1,234 (-1.21 KiB)"},
        {999, kStyleGrouped, "999"},
        {0, kStyleGrouped, "0"},
        {-999, kStyleGrouped, "-999"},
        {-1000, kStyleGrouped, "-1,000"},
        {INT64_MAX, kStyleGrouped, "9,223,372,036,854,775,807"},
    };
    for (const StyleRow& r : rows) EXPECT_EQ(format_i64(r.value, r.style), r.text) << r.value << " style " << r.style;
}

TEST(FormatNumber, UnsignedStyles) {
    EXPECT_EQ(format_u64(1048576, kStyleGroupedBytes), "1,048,576 (1.00 MiB)");
    EXPECT_EQ(format_u64(1234567, kStyleGrouped), "1,234,567");
    EXPECT_EQ(format_u64(1234567, kStylePlain), "1234567");
    EXPECT_EQ(format_u64(1234567, -1), "1234567");
    EXPECT_EQ(format_u64(kMax, kStyleGrouped), "18,446,744,073,709,551,615");
    EXPECT_EQ(format_u64(1536, kStyleBytes), "1.50 KiB");
    EXPECT_EQ(format_u64_crlf(1000, kStyleGrouped), "1,000\r\n");
    EXPECT_EQ(format_i64_crlf(-7, kStylePlain), "-7\r\n");
}

// Grouping checked against the plain digits: dropping the commas gives them back, and every group
// after the first has three digits.
TEST(FormatNumber, GroupingKeepsDigitsInThrees) {
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 2000; ++i) {
        // The random shift of 0 to 63 bits spreads the values over short and long numbers.
        // Unshifted, nearly all of them would have 19 or 20 digits.
        const uint64_t v = rng() >> (rng() % 64);
        const std::string grouped = format_u64_grouped(v);
        std::string digits;
        // first_group stays npos until a comma is seen, then holds the number of digits before it.
        // For 1,234,567 it becomes 1, the second comma finds 3 digits since the first, and 3 more
        // are left at the end.
        size_t since_comma = 0, first_group = std::string::npos;
        for (char c : grouped) {
            if (c == ',') {
                if (first_group == std::string::npos) first_group = since_comma;
                else ASSERT_EQ(since_comma, 3u) << grouped;
                since_comma = 0;
            } else {
                digits.push_back(c);
                ++since_comma;
            }
        }
        ASSERT_EQ(digits, std::to_string(v)) << "seed 20240611 value " << v;
        // Values below 1000 have no comma and nothing more to check. For the others the last group
        // is tested here, since no comma follows it to trigger the check in the loop.
        if (first_group != std::string::npos) {
            ASSERT_GE(first_group, 1u);
            ASSERT_LE(first_group, 3u);
            ASSERT_EQ(since_comma, 3u) << grouped;
        }
    }
}

struct RoundedRow {
    uint64_t value;
    int32_t mode;
    const char* text;
};

TEST(FormatBytesRounded, ModesUpDownAndBitRun) {
    // Down cuts the remaining digits, and up raises the last shown digit for any remainder: 10241
    // bytes are 10.001 KiB, giving 10.0 or 10.1. The bit-run mode first rounds at a long run of
    // one bits and then cuts. 1023999 becomes 1024000, or 1000 KiB, which is 0.976 MiB and prints
    // as 0.97. 0b1111110111111 is 8127; its upper run carries to 8192, exactly 8 KiB. 1023 stays
    // at 0.99 in this mode even though all its bits are ones.
    const RoundedRow rows[] = {
        {999, kRoundUp, "999 bytes"},
        {1000, kRoundDown, "0.97 KiB"},
        {1000, kRoundBitRun, "0.97 KiB"},
        {1000, kRoundUp, "0.98 KiB"},
        {1023, kRoundDown, "0.99 KiB"},
        {1023, kRoundBitRun, "0.99 KiB"},
        {1023, kRoundUp, "1.00 KiB"},
        {1024, kRoundDown, "1.00 KiB"},
        {(uint64_t{1} << 30) - 1, kRoundDown, "0.99 GiB"},
        {(uint64_t{1} << 30) - 1, kRoundUp, "1.00 GiB"},
        {(uint64_t{1} << 30) - 1, kRoundBitRun, "1.00 GiB"},
        {(uint64_t{1} << 33) - 4096, kRoundDown, "7.99 GiB"},
        {(uint64_t{1} << 33) - 4096, kRoundBitRun, "8.00 GiB"},
        {1023999, kRoundDown, " 999 KiB"},
        {1023999, kRoundUp, "0.98 MiB"},
        {1023999, kRoundBitRun, "0.97 MiB"},
        {kMax, kRoundDown, "15.9 EiB"},
        {kMax, kRoundUp, "16.0 EiB"},
        {kMax, 5, "15.9 EiB"},  // unknown mode truncates
        {10 * 1024 + 1, kRoundDown, "10.0 KiB"},
        {10 * 1024 + 1, kRoundUp, "10.1 KiB"},
        {1536, kRoundDown, "1.50 KiB"},
        // A five-one run is not rounded; the first run of six is, even with a longer one below it.
        {0b11111011ull << 20, kRoundBitRun, " 251 MiB"},
        {0b0111111'0'111111ull, kRoundBitRun, "8.00 KiB"},
        {0b0111111'0'111111ull, kRoundDown, "7.93 KiB"},
    };
    for (const RoundedRow& r : rows)
        EXPECT_EQ(format_u64_bytes_rounded(r.value, r.mode), r.text) << "value " << r.value << " mode " << r.mode;
}

// Values above the 64-bit product limit take the pre-shift; a bit run there may carry past the limit,
// which must still give the mathematically right unit text.
TEST(FormatBytesRounded, CarryPastProductLimitStaysExact) {
    // The limit itself (16.38 PiB) ends in a run of six ones that carries it 17 past the limit.
    EXPECT_EQ(format_u64_bytes_rounded(18446744073709551ull, kRoundBitRun), "16.3 PiB");
    // The limit is 2^64 / 1000 rounded down, the largest value that can be multiplied by 1000 in
    // 64 bits. It is 16.384 PiB, so the 17 bytes added by the bit run cannot change the text.
    EXPECT_EQ(format_u64_bytes_rounded(18446744073709551ull, kRoundDown), "16.3 PiB");
    // 2^64 - 2^11: pre-shift gives 2^54 - 2, whose run rounds to 2^54 = 16 EiB exactly.
    EXPECT_EQ(format_u64_bytes_rounded(kMax - 2047, kRoundBitRun), "16.0 EiB");
    // 1000 EiB is not representable; 999.x PiB is the largest PiB text and rounds across to EiB.
    EXPECT_EQ(format_u64_bytes_rounded(uint64_t{1000} << 50, kRoundDown), "0.97 EiB");
}

struct Fixed3Row {
    double x;
    const char* text;
};

TEST(FormatFixed3, HalfUpToThreeDecimals) {
    // Rounding has to carry into the whole part, as when 59.99951 gives 60.000, and zeros right
    // after the point must be kept, as when 0.05 gives 0.050.
    const Fixed3Row rows[] = {
        {0, "0.000"},       {0.0004, "0.000"},        {0.0015, "0.002"},  {12.9996, "13.000"},
        {59.99951, "60.000"}, {-0.5, "-0.500"},       {0.0999, "0.100"},  {0.05, "0.050"},
        {1.007, "1.007"},   {123456.25, "123456.250"}, {3600.0, "3600.000"},
    };
    for (const Fixed3Row& r : rows) EXPECT_EQ(format_fixed3(r.x), r.text) << r.x;
    EXPECT_EQ(format_fixed3_w(-2.25), L"-2.250");
}

TEST(FormatFloat, StreamNotations) {
    EXPECT_EQ(format_fixed(3, 5400.0), "5400.000");
    EXPECT_EQ(format_fixed(2, 2.3451), "2.35");
    EXPECT_EQ(format_fixed(2, 0.125), "0.12");  // exact tie: the stream rounds to even
    EXPECT_EQ(format_fixed(0, 7.6), "8");
    EXPECT_EQ(format_fixed_crlf(1, 0.25), "0.2\r\n");  // ties to even in binary: 0.25 is exact
    // format_fixed takes a number of decimals, but format_f64 takes significant digits. With 3 of
    // them, 1234.5 has an exponent of 3, not below the precision, so the stream switches to
    // scientific notation.
    EXPECT_EQ(format_f64(3, 1234.5), "1.23e+03");
    EXPECT_EQ(format_f64(6, 0.5), "0.5");
    EXPECT_EQ(format_f64_crlf(4, 3.14159), "3.142\r\n");
}

TEST(FormatWide, WideTwinsAndAppend) {
    EXPECT_EQ(format_u64_bytes_rounded_w(1023, kRoundUp), L"1.00 KiB");
    std::wstring text = L"Digits:\t";
    // Appends behind the text already there instead of replacing it.
    append_i64_grouped_w(text, -1234567);
    EXPECT_EQ(text, L"Digits:\t-1,234,567");
}

// One text with its three readings: bare leading digits, a count with suffixes in powers of 1000,
// and a size with suffixes in powers of 1024.
struct ParseRow {
    const char* text;
    uint64_t decimal, count, size;
};

TEST(ParseNumbers, DecimalCountAndSize) {
    // A count needs its suffix directly after the digits, so 10 K and 1.5M count as 10 and 1. A
    // size also accepts blanks and a fraction: 1.5M is 3 * 2^19. A fraction of a byte is rounded
    // up, so 1.0001K, or 1024.1 bytes, gives 1025, but without a suffix the fraction is dropped
    // and 3.7 gives 3. A B is a suffix for counts alone. 2^64 - 1 itself reads the same as a
    // number that is too large.
    const ParseRow rows[] = {
        {"50M", 50, 50000000, 50ull << 20},
        {"2b", 2, 2000000000, 2},
        {"1T", 1, 1000000000000ull, 1ull << 40},
        {"7k", 7, 7000, 7 << 10},
        {"3m", 3, 3000000, 3 << 20},
        {"10 K", 10, 10, 10 << 10},
        {"1.5M", 1, 1, 3 << 19},
        {"M", 0, 0, 0},
        {"", 0, 0, 0},
        {" 12", 0, 0, 0},
        {"-5", 0, 0, 0},
        {"1.5K", 1, 1, 1536},
        {"1.0001K", 1, 1, 1025},
        {"2 G", 2, 2, 1ull << 31},
        {"2   g", 2, 2, 1ull << 31},
        {"12", 12, 12, 12},
        {"3.7", 3, 3, 3},
        {"1e", 1, 1, 1ull << 60},
        {"4p", 4, 4, 4ull << 50},
        {"0.5t", 0, 0, 1ull << 39},
        {".5K", 0, 0, 512},
        {"9X", 9, 9, 9},
        {"5Kb", 5, 5000, 5 << 10},
        // Beyond 64 bits, by the digits or by the suffix, everything reads as all ones: nothing wraps
        // onto a small number a setter would accept.
        {"18446744073709551615", kMax, kMax, kMax},
        {"18446744073709551616", kMax, kMax, kMax},
        {"18446744073709551617K", kMax, kMax, kMax},
        {"18446744073709552616", kMax, kMax, kMax},
        {"18446744073710m", 18446744073710ull, kMax, kMax},
        {"18446744073709551m", 18446744073709551ull, kMax, kMax},
        {"18446744073709551k", 18446744073709551ull, 18446744073709551000ull, kMax},
        {"15E", 15, 15, 15ull << 60},
        {"15.5e", 15, 15, 31ull << 59},
        {"16E", 16, 16, kMax},
        {"18446744073709551616T", kMax, kMax, kMax},
    };
    for (const ParseRow& r : rows) {
        EXPECT_EQ(parse_decimal(r.text), r.decimal) << "'" << r.text << "'";
        EXPECT_EQ(parse_count_kmbt(r.text), r.count) << "'" << r.text << "'";
        EXPECT_EQ(parse_size_kmgtpe(r.text), r.size) << "'" << r.text << "'";
        // The parsers take a std::string as well as a C string, and both forms must agree.
        const std::string s = r.text;
        EXPECT_EQ(parse_decimal(s), r.decimal) << "'" << r.text << "'";
        EXPECT_EQ(parse_count_kmbt(s), r.count) << "'" << r.text << "'";
        EXPECT_EQ(parse_size_kmgtpe(s), r.size) << "'" << r.text << "'";
    }
}

// The largest products that still fit, and the first that do not: 18,446,744,073,709,551 K is
// 18,446,744,073,709,551,000 < 2^64 - 1; 16383.5 P is 2^64 - 2^49 and 16384 P is 2^64.
TEST(ParseNumbers, SuffixProductsAtTheEdgeOf64Bits) {
    EXPECT_EQ(parse_count_kmbt("18446744073709551K"), 18446744073709551000ull);
    EXPECT_EQ(parse_count_kmbt("18446744073709552K"), kNumberTooLarge);
    // The product is 2 * 10^19, past the limit of about 1.84 * 10^19. Wrapped, it would look like
    // a believable 1.55 * 10^18.
    EXPECT_EQ(parse_count_kmbt("20000000000000000K"), kNumberTooLarge);
    EXPECT_EQ(parse_size_kmgtpe("16383.5p"), (16383ull << 50) + (1ull << 49));
    EXPECT_EQ(parse_size_kmgtpe("16384p"), kNumberTooLarge);
    // 4097 * 2^60 is 2^72 + 2^60, which would wrap to exactly 2^60, so the overflow has to be
    // noticed before the product is used.
    EXPECT_EQ(parse_size_kmgtpe("4097E"), kNumberTooLarge);
    EXPECT_EQ(saturating_mul_add(kNumberTooLarge, 1, 0), kNumberTooLarge);
    // 2^32 * 2^31 + 2^63 - 2 = 2^64 - 2, the largest result that can still be told apart from the
    // too-large mark.
    EXPECT_EQ(saturating_mul_add(1ull << 32, 1ull << 31, (1ull << 63) - 2), kNumberTooLarge - 1);
}

// The wrappers in the table share one signature, value then colour, so a plain function pointer
// can hold any of them.
struct PrintRow {
    std::size_t (*print)(uint64_t, char);
    uint64_t value;
    const char* text;
};

TEST(PrintWrappers, FormatThenPrintInColour) {
    const PrintRow rows[] = {
        {Console::print_u64, 1234567, "1234567"},
        {Console::println_u64, 1234567, "1234567\n"},
        {Console::print_u64_grouped, 1234567, "1,234,567"},
        {Console::println_u64_grouped, 1234567, "1,234,567\n"},
        {Console::print_u64_bytes, 1536, "1.50 KiB"},
        {Console::println_u64_bytes, 1536, "1.50 KiB\n"},
        {Console::print_u64_grouped_bytes, 1536, "1,536 (1.50 KiB)"},
        {Console::println_u64_grouped_bytes, 1536, "1,536 (1.50 KiB)\n"},
    };
    for (const PrintRow& r : rows) {
        Console::ScopedCapture cap;
        const std::size_t n = r.print(r.value, 'G');
        // G writes its escape before the text, and nothing resets the colour afterwards.
        EXPECT_EQ(cap.text(), std::string("\033[01;32m") + r.text) << r.text;
        // The returned length covers the text and its newline but not the escape bytes.
        EXPECT_EQ(n, std::string(r.text).size()) << r.text;
    }
    Console::ScopedCapture cap;
    // The blank colour adds no escape, so the four outputs run together in the capture. The
    // lengths are those of -1,234, of -5 with its newline, of 1.50, and of 0.667 with its newline.
    EXPECT_EQ(Console::print_i64_grouped(-1234, ' '), 6u);
    EXPECT_EQ(Console::println_i64(-5, ' '), 3u);
    EXPECT_EQ(Console::print_fixed(2, ' ', 1.5), 4u);
    EXPECT_EQ(Console::println_f64(3, ' ', 2.0 / 3), 6u);
    EXPECT_EQ(cap.text(), "-1,234-5\n1.500.667\n");
}

TEST(PrintWrappers, DurationInSecondsAndHours) {
    {
        Console::ScopedCapture cap;
        // 5400 / 3600 = 1.5 hours. Unlike the number wrappers, a coloured duration ends with a
        // second escape that sets the colour again.
        Console::print_duration('Y', 5400);
        EXPECT_EQ(cap.text(), "\033[01;33m5400.000 seconds  ( 1.500 hours )\033[01;37m");
    }
    {
        Console::ScopedCapture cap;
        // The newline comes before the closing escape. 0.25 seconds are about 0.00007 hours, which
        // shows as 0.000.
        Console::println_duration('T', 0.25);
        EXPECT_EQ(cap.text(), "\033[01;36m0.250 seconds  ( 0.000 hours )\n\033[01;37m");
    }
    {
        // A blank colour writes no escape at all.
        Console::ScopedCapture cap;
        Console::println_duration(' ', 36);
        EXPECT_EQ(cap.text(), "36.000 seconds  ( 0.010 hours )\n");
    }
}

}  // namespace
