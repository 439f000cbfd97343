/*
 * Checks the string helpers: path joining, 16-bit and wide conversions, tabbed key and value
 * lines, fixed-width numbers, field readers and parsers, the splitting of a double, and the
 * console's array printing. Most tests are tables or short call sequences that stand alone. The
 * last two share a fixture that writes a real file in the working directory, rewinds it and reads
 * it back up to a delimiter.
 */
#include "runtime/strings.h"

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

TEST(PathAppend, AddsOneSeparatorOnlyWhenNeeded) {
    struct Row {
        const wchar_t* folder;
        const wchar_t* joined;
    };
    // Either slash at the end counts as a separator, so a folder ending in a backslash gets no '/'
    // after it. An empty folder gives the bare name, as "/x.txt" would point to the root.
    const Row rows[] = {
        {L"/data", L"/data/x.txt"},
        {L"/data/", L"/data/x.txt"},
        {L"C:\\out\\", L"C:\\out\\x.txt"},
        {L"", L"x.txt"},
        {L"rel", L"rel/x.txt"},
    };
    for (const Row& r : rows) EXPECT_EQ(path_append_w(r.folder, L"x.txt"), r.joined) << r.folder;
}

TEST(U16Conversions, UnitForUnitWithoutCombining) {
    // Built from a list of units so that the final 0 is part of the string and counts toward the
    // size of 5.
    const std::u16string u16 = {u'A', 0xD83D, 0xDE00, 0xFFFF, 0};
    const std::wstring w = u16_to_w_direct(u16);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0], L'A');
    EXPECT_EQ(static_cast<uint32_t>(w[1]), 0xD83Du);  // surrogates stay separate characters
    EXPECT_EQ(static_cast<uint32_t>(w[2]), 0xDE00u);
    EXPECT_EQ(static_cast<uint32_t>(w[3]), 0xFFFFu);  // zero-extended, not sign-extended
    EXPECT_EQ(w_to_u16_direct(w), u16);

    // Characters above 0xFFFF keep their low 16 bits and are not turned into surrogate pairs:
    // 0x1F600 becomes 0xF600. The conversion loses information here, unlike the round trip above.
    const std::wstring wide = {L'x', static_cast<wchar_t>(0x1F600), static_cast<wchar_t>(0x12345)};
    const std::u16string cut = w_to_u16_direct(wide);
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[1], char16_t{0xF600});
    EXPECT_EQ(cut[2], char16_t{0x2345});
}

TEST(U16Conversions, GuardedBufferHoldsLowUnits) {
    const std::wstring text = {L'N', L'b', static_cast<wchar_t>(0x10041)};
    char16_t* units = w_to_u16_buffer(nullptr, text);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units[0], u'N');
    EXPECT_EQ(units[1], u'b');
    EXPECT_EQ(units[2], char16_t{0x0041});
    check_guard_words(units);  // the block is a guarded one of the right size
    // The caller owns the returned buffer and gives it back with heap_free.
    heap_free(units);
    // Empty text yields the empty_block() pointer, so a caller cannot take null as the sign of
    // empty text.
    EXPECT_EQ(static_cast<void*>(w_to_u16_buffer(nullptr, L"")), empty_block());
}

TEST(KeyValueLines, KeyTabValueCrLf) {
    std::wstring text = L"Head\r\n";
    append_field_w(text, L"Constant:", L"Pi");
    append_field_i64_w(text, L"Depth:", -3);
    // The one value whose magnitude does not fit in int64_t, so formatting it by simple negation
    // would overflow.
    append_field_i64_w(text, L"Min:", INT64_MIN);
    // The field holds the double's bit pattern printed as a signed integer. 1.0 has exponent field
    // 1023 and a zero fraction, which gives 1023 * 2^52 = 4607182418800017408; -2.0 has the top
    // bit set and so prints as negative.
    append_field_f64_bits_w(text, L"Bits:", 1.0);
    append_field_f64_bits_w(text, L"Neg:", -2.0);
    append_crlf_w(text);
    EXPECT_EQ(text,
              L"Head\r\nConstant:\tPi\r\nDepth:\t-3\r\n"
              L"Min:\t-9223372036854775808\r\n"
              L"Bits:\t4607182418800017408\r\n"
              L"Neg:\t-4611686018427387904\r\n\r\n");
}

TEST(FixedWidthFields, Decimal20AndHex8) {
    EXPECT_EQ(u64_to_str20(12345), "00000000000000012345");
    EXPECT_EQ(u64_to_str20(0), std::string(20, '0'));
    // The largest 64-bit value has exactly 20 digits, so the fixed width holds every input without
    // cutting.
    EXPECT_EQ(u64_to_str20(~uint64_t{0}), "18446744073709551615");
    char digits[21];
    std::memset(digits, '#', sizeof digits);
    // 10^19 is above the signed 64-bit range, so signed arithmetic on the way would spoil the
    // digits.
    u64_to_digits20(digits, 10000000000000000000ull);
    EXPECT_EQ(std::string(digits, 20), "10000000000000000000");
    EXPECT_EQ(digits[20], '#');  // no terminator written

    struct Row {
        uint32_t value;
        const char* text;
    };
    const Row rows[] = {{0x1234ABCD, "1234abcd"}, {0, "00000000"}, {0xFFFFFFFF, "ffffffff"}, {0x0F, "0000000f"}};
    for (const Row& r : rows) {
        char hex[9];
        hex[8] = '#';
        format_hex8(hex, r.value);
        EXPECT_EQ(std::string(hex, 8), r.text);
        EXPECT_EQ(hex[8], '#');
        EXPECT_EQ(parse_hex8(r.text), r.value) << r.text;
    }
}

TEST(CStringReaders, ReadUntilWalksFields) {
    const char* text = "key\tva\rlue\n";
    std::string field;
    const char* pos = read_until_cstr(field, text, '\t');
    EXPECT_EQ(field, "key");
    // The result points just past the delimiter, ready for the next call: three letters and the
    // tab make 4.
    EXPECT_EQ(pos, text + 4);
    // Needed before each read, because the reader appends to the string.
    field.clear();
    pos = read_until_cstr(field, pos, '\n');
    EXPECT_EQ(field, "value");  // CR skipped
    EXPECT_EQ(*pos, '\0');
    field.clear();
    const char* end = read_until_cstr(field, pos, '\n');
    EXPECT_EQ(field, "");
    // At the terminator the position no longer moves, so a loop over fields must test for '\0'
    // itself or it will not end.
    EXPECT_EQ(end, pos);
    // Without the delimiter the text is appended to what the string held.
    std::string acc = "a";
    EXPECT_EQ(*read_until_cstr(acc, "bc", ';'), '\0');
    EXPECT_EQ(acc, "abc");
}

TEST(CStringReaders, DecimalParsers) {
    // Starts nonzero to show that the parser overwrites it, even when it finds no digit.
    uint64_t value = 99;
    const char* text = "12345x7";
    EXPECT_EQ(parse_decimal_end(text, value), text + 5);
    EXPECT_EQ(value, 12345u);
    const char* letter = "x";
    // An unmoved pointer is what tells "no digits" from a parsed zero, as the value is 0 in both
    // cases.
    EXPECT_EQ(parse_decimal_end(letter, value), letter);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(parse_digits_unchecked("907"), 907u);
    EXPECT_EQ(parse_digits_unchecked(""), 0u);
    // No character check is made: 1 * 10 + (':' - '0') = 10 + 10 = 20.
    EXPECT_EQ(parse_digits_unchecked("1:"), 20u);  // ':' counts as digit 10
    // The text is 2^64, which wraps around to 0 without any report of overflow.
    EXPECT_EQ(parse_digits_unchecked("18446744073709551616"), 0u);
}

TEST(SplitDouble, MantissaExponentSign) {
    struct Row {
        double x;
        uint64_t mantissa;
        int32_t exponent;
        uint8_t positive;
        int32_t field;
    };
    // The value is mantissa * 2^exponent. Normal numbers include the hidden bit and have exponent
    // = field - 1075, so 1.0 with field 1023 gives 2^52 and -52. With field 0, for zeros and
    // subnormals, there is no hidden bit and the exponent stays at -1074.
    const Row rows[] = {
        {1.0, uint64_t{1} << 52, -52, 1, 1023},
        {-0.0, 0, -1074, 0, 0},
        {0.0, 0, -1074, 1, 0},
        {-3.0, uint64_t{3} << 51, -51, 0, 1024},
        {std::numeric_limits<double>::denorm_min(), 1, -1074, 1, 0},
        {std::numeric_limits<double>::max(), (uint64_t{1} << 53) - 1, 971, 1, 2046},
    };
    for (const Row& r : rows) {
        uint64_t m = 0;
        int32_t e = 0;
        // Neither 0 nor 1, so a sign that was never written is noticed.
        uint8_t s = 7;
        EXPECT_EQ(split_double(r.x, m, e, s), r.field) << r.x;
        EXPECT_EQ(m, r.mantissa) << r.x;
        EXPECT_EQ(e, r.exponent) << r.x;
        EXPECT_EQ(s, r.positive) << r.x;
        // Both zeros are skipped, as they compare equal and would say nothing about the sign. For
        // the others the comparison is exact, since a mantissa below 2^53 converts to double
        // without rounding.
        if (r.x != 0) {
            EXPECT_EQ(std::ldexp(static_cast<double>(m), e) * (s ? 1 : -1), r.x);
        }
    }
}

TEST(WordArrays, BracesCommasAndColour) {
    const uint64_t words[] = {1, 20, 300};
    {
        Console::ScopedCapture cap;
        Console::println_u64_array(words, 3, ' ');
        Console::println_u64_array(words, 0, ' ');
        EXPECT_EQ(cap.text(), "{1,20,300}\n{}\n");
    }
    {
        Console::ScopedCapture cap;
        const uint64_t neg[] = {~uint64_t{0}, 5};
        // The colour is written before the brace and not reset afterwards, and the ' ' of the next
        // call adds no escape. The same word that prints as -1 here prints as 18446744073709551615
        // there.
        Console::print_i64_array(neg, 2, 'R');
        Console::print_u64_array(neg, 1, ' ');
        EXPECT_EQ(cap.text(), "\033[01;31m{-1,5}{18446744073709551615}");
    }
    {
        Console::ScopedCapture cap;
        const int32_t small[] = {-7, 0, 2147483647};
        Console::println_i32_array(small, 3, ' ');
        Console::println_i64_array(words, 1, ' ');
        // An empty array still writes its colour.
        Console::print_i32_array(small, 0, 'G');
        EXPECT_EQ(cap.text(), "{-7,0,2147483647}\n{1}\n\033[01;32m{}");
    }
}

class ReadUntilFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time in one directory from using
        // the same file.
        path_ = "nb_read_until_" + std::to_string(getpid()) + ".txt";
        // Widens char by char, which is enough because the name is plain ASCII.
        wpath_ = std::wstring(path_.begin(), path_.end());
    }
    // Runs before the fixture's members are destroyed, so file_ may still be open; POSIX allows
    // removing the name of an open file.
    void TearDown() override { std::remove(path_.c_str()); }

    void open_with(const std::string& bytes) {
        file_.create(wpath_, false);
        ASSERT_EQ(file_.write(bytes.data(), bytes.size()), bytes.size());
        // Writing leaves the position at the end, so without this the first read would meet the
        // end of the file at once.
        file_.seek_checked(0);
    }

    std::string path_;
    std::wstring wpath_;
    BasicFile file_;
};

TEST_F(ReadUntilFile, DropsCrAndConsumesDelimiter) {
    open_with("ab\r\ncd\tef\n");
    EXPECT_EQ(read_until(file_, '\n'), "ab");
    // Starts right after the newline taken by the read above; each call may use a different
    // delimiter.
    EXPECT_EQ(read_until(file_, '\t'), "cd");
    EXPECT_EQ(read_until(file_, '\n'), "ef");
}

TEST_F(ReadUntilFile, EndOfFileRaisesWithPath) {
    open_with("abc");
    // The exception is raised in a mode that prints before it throws, so the capture keeps the
    // message off the test output and lets the last check find it.
    Console::ScopedCapture cap;
    try {
        // The file has text but no newline, so the end is reached while a field is still open.
        // Unlike read_until_cstr, which returns what it has, this reader raises.
        read_until(file_, '\n');
        FAIL() << "no exception at the end of the file";
    } catch (const nm_exception& e) {
        EXPECT_STREQ(e.message, "Unexpected End of File");
        EXPECT_EQ(e.wtext, wpath_);
        EXPECT_STREQ(e.title, "Generic Exception");
        EXPECT_EQ(e.raise_mode, RAISE_PRINT_THROW);
    }
    EXPECT_NE(cap.text().find("Unexpected End of File"), std::string::npos) << cap.text();
}

}  // namespace
