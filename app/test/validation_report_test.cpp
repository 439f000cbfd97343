/*
 * Checks the validation report from its small helpers up to the file on disk, with made-up digits
 * and figures in place of a computation. The early tests call the row layout, the file name and
 * the username reader directly. The report tests share a fixture that fills a session with fixed
 * results; a test may change some of its fields and must do so before the text is built, because
 * the builder reads them from the session. Expected digits come from the same position formula
 * that fills the session, so a shifted or lost digit shows up as a text difference.
 */
#include "app/validation_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "app/compute_parameters.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/work_dir.h"
#include "runtime/console.h"
#include "storage/checkpoint.h"
#include "session/compute_session.h"
#include "storage/test/support/path_kinds.h"

namespace {

// Digit i (from position 0) of a made-up result: independent of any computation.
char digit_at(uint64_t i) { return char('0' + (i * 7 + i / 10) % 10); }

// Covers positions start to dec - 1, so the length is dec - start, and the string is empty when
// start is not below dec.
std::string digits_from(uint64_t start, uint64_t dec) {
    std::string s;
    for (uint64_t i = start; i < dec; i++) s += digit_at(i);
    return s;
}

// Writes the low byte of each unit first and adds no byte order mark, so a test file holds exactly
// the units given. Binary mode leaves the line ends as written.
void write_utf16(const char* name, const std::u16string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    for (char16_t c : text) {
        out.put(char(c & 0xff));
        out.put(char(c >> 8));
    }
}

}  // namespace

// Rows hold 50 digits and begin at a multiple of 50; the last row may be shorter. Above 100 digits
// the last full or partial row is shown with the full row before it, except that 1051 gives 50
// digits and then 1.
TEST(LastDigitRows, StartAndRowLayout) {
    struct Case {
        uint64_t dec;
        uint64_t start;                 // first position shown
        std::vector<std::size_t> sizes; // digits per row
        std::vector<uint64_t> counts;   // count at the end of each row
    } cases[] = {
        {100, 0, {50, 50}, {50, 100}},
        {57, 0, {50, 7}, {50, 57}},
        {1000, 900, {50, 50}, {950, 1000}},
        {1025, 950, {50, 25}, {1000, 1025}},
        {1050, 950, {50, 50}, {1000, 1050}},
        {1051, 1000, {50, 1}, {1050, 1051}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dec);
        // Worked for 1025: (1025 - 51) / 50 = 19 in whole numbers, times 50 is 950. The first
        // branch also keeps the unsigned subtraction from wrapping for sizes below 51.
        const uint64_t stored_from = k.dec <= 100 ? 0 : (k.dec - 51) / 50 * 50;
        const std::string text = digits_from(stored_from, k.dec);
        const auto rows = last_digit_rows(k.dec, stored_from, text.c_str());
        ASSERT_EQ(rows.size(), k.sizes.size());
        std::string joined;
        for (std::size_t r = 0; r < rows.size(); r++) {
            EXPECT_EQ(rows[r].digits.size(), k.sizes[r]);
            EXPECT_EQ(rows[r].count, k.counts[r]);
            joined += rows[r].digits;
        }
        // Compared with the start written in the table, so an error in the stored_from formula
        // cannot hide itself.
        EXPECT_EQ(joined, digits_from(k.start, k.dec));
    }
}

// Five digits are stored for positions 900 to 904. The other 95 places must be filled up, so both
// rows keep their full width of 50 and their counts stay meaningful.
TEST(LastDigitRows, MissingDigitsShowAsQuestionMarks) {
    const auto rows = last_digit_rows(1000, 900, "12345");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].digits.substr(0, 6), "12345?");
    EXPECT_EQ(rows[1].digits, std::string(50, '?'));
}

TEST(ValidationFileName, GroupedDigitsAndShortName) {
    EXPECT_EQ(validation_file_name("Pi", 50000000), L"Validation - Pi - 50,000,000.txt");
    EXPECT_EQ(validation_file_name("Golden Ratio", 100), L"Validation - Golden Ratio - 100.txt");
}

using UsernameTest = WorkDirTest;

// The value is taken from the second line on, with the spaces after the colon dropped and the line
// end cut off. A line starting with # is passed over, a tab makes the value invalid, and 1001
// characters is the longest value accepted.
TEST_F(UsernameTest, ValueFromTheFile) {
    struct Case {
        std::u16string text;
        std::wstring user;
    } cases[] = {
        {u"Username: Alice", L"Invalid Username"},  // the first line is never matched
        {u"# my name\r\nUsername: Alice\r\n", L"Alice"},
        {u"x\nUsername:   Bob Smith\r\nmore", L"Bob Smith"},
        {u"x\nUsername: Bob\tSmith\r\n", L"Invalid Username"},
        {u"x\nUsername", L"Invalid Username"},
        {u"x\nUser", L"Invalid Username"},
        {u"x\n# Username: no\nUsername: yes", L"yes"},
        {u"x\nU-s-e-r-n-a-m-e: Carol", L"Carol"},  // other characters are skipped inside the key
        {u"x\nUsername: " + std::u16string(1001, u'a'), std::wstring(1001, L'a')},
        {u"x\nUsername: " + std::u16string(1002, u'a'), L"Invalid Username"},
    };
    for (const Case& k : cases) {
        // Cut to 40 characters so that the two rows of over 1000 letters do not flood a failure
        // message. The texts are ASCII, so narrowing them loses nothing.
        SCOPED_TRACE(std::string(k.text.begin(), k.text.begin() + std::min<std::size_t>(k.text.size(), 40)));
        write_utf16("Username.txt", k.text);
        EXPECT_EQ(read_username(), k.user);
    }
}

// The first check needs a folder without the file, so it must come before the write. The temporary
// stream closes at the end of its statement, so the text is on disk when it is read.
TEST_F(UsernameTest, MissingOrEightBitFile) {
    EXPECT_EQ(read_username(), L"\"Username.txt\" Not found.");
    std::ofstream("Username.txt") << "x\nUsername: Alice\n";
    EXPECT_NE(read_username(), L"Alice");
}

// The report is never held up by what stands at the name: a pipe blocked the open, a device never ended.
TEST_F(UsernameTest, NotARegularFileIsInvalid) {
    for (const PathKind& kind : kNotRegularFiles) {
        SCOPED_TRACE(kind.what);
        ASSERT_EQ(kind.make("Username.txt"), 0);
        EXPECT_EQ(read_username(), L"Invalid Username");
        // Clears the name, since the next kind is made at the same place.
        ASSERT_EQ(std::remove("Username.txt"), 0);
    }
}

namespace {

// A session with made-up results, as the output stage would leave them.
class ReportTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        params.init_defaults();
        ASSERT_EQ(params.set_dec(1025), nullptr);
        params.option_T("1");
        session = std::make_unique<ComputeSession>(params.session_settings(), params.planned_resources(), &checkpoint);
        DigitResults& digits = session->digits;
        // Matches the row start for 1025 digits, so the 75 stored digits fill one row of 50 and
        // one of 25.
        digits.last_digits_start = 950;
        const std::string tail = digits_from(950, 1025);
        // One byte more than the digits, to take the terminating zero along.
        std::memcpy(digits.last_digits, tail.c_str(), tail.size() + 1);
        for (int i = 0; i < 10; i++) digits.dec_counts[i] = 100 + i;
        for (int i = 0; i < 16; i++) digits.hex_counts[i] = 50 + i;
        digits.binary_hash = 1234567890123;
        session->stopwatch.stop();
        // Set after the stop, so these fixed times are the ones the report shows and not measured
        // ones.
        session->stopwatch.wall_seconds = 2.5;
        // Zero stands for no CPU time known: the report then prints both CPU figures as not
        // available.
        session->stopwatch.cpu_seconds = 0;
        session->total_time = 3.25;
        session->time_end = L"end";
    }
    // Checks the name and digit count on every call, then widens the text unit by unit so that it
    // can be compared with wide literals.
    std::wstring report(bool complete) {
        const ValidationReport r = build_validation_text(*session, complete);
        EXPECT_EQ(r.constant_name, "Pi");
        EXPECT_EQ(r.digits, 1025u);
        return std::wstring(r.text.begin(), r.text.end());
    }
    ComputeParameters params;
    Checkpoint checkpoint{false};
    // Declared last and so destroyed first: the session was given the address of the checkpoint
    // above.
    std::unique_ptr<ComputeSession> session;
};

bool has(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

}  // namespace

TEST_F(ReportTest, LayoutOfACompleteRun) {
    const std::wstring t = report(true);
    // Searching backwards from position 0 can match nowhere else, so this tests the beginning of
    // the text. The hexadecimal escape takes every hex digit that follows; it ends here because V
    // is not one.
    EXPECT_EQ(t.rfind(L"\xFEFFValidation Version:    1.2\r\n\r\nProgram:               numbrook\r\n\r\n\r\n"
                      L"User:                  \"Username.txt\" Not found.\r\n\r\n\r\nProcessor(s):          ",
                      0),
              0u);
    EXPECT_TRUE(has(t, L"\r\n\r\nProgram Version:       0.6.7 Build 9457 (Linux - x64 AVX2 ~ Zephro)\r\n"
                       L"Constant:              Pi\r\nAlgorithm:             Chudnovsky"));
    // 1025 decimal digits correspond to 1025 / log10(16), about 851.2 hexadecimal digits, shown as
    // 852.
    EXPECT_TRUE(has(t, L"Decimal Digits:        1,025\r\nHexadecimal Digits:    852\r\n"
                       L"Threading Mode:        1 threads\r\nComputation Mode:      Ram Only\r\n"
                       L"Working Memory:        "));
    EXPECT_TRUE(has(t, L"Logical Disk Usage:    0 bytes  ( 0 bytes )\r\n\r\nStart Date:            "));
    EXPECT_TRUE(has(t, L"\r\nEnd Date:              end\r\n\r\nComputation Time:      2.500 seconds\r\n"
                       L"Total Time:            3.250 seconds\r\n\r\n"
                       L"CPU Utilization:           Not Available\r\n"
                       L"Multi-core Efficiency:     Not Available\r\n\r\nLast Digits:\r\n"));
    const std::string row1 = digits_from(950, 1000), row2 = digits_from(1000, 1025);
    std::wstring rows;
    // In a full row each group of ten is followed by a space, the last one too, and then comes the
    // running count. The short row below has groups of 10, 10 and 5, with no space at its end and
    // no count.
    for (int g = 0; g < 5; g++) rows += std::wstring(row1.begin() + 10 * g, row1.begin() + 10 * g + 10) + L" ";
    rows += L" :  1,000\r\n";
    rows += std::wstring(row2.begin(), row2.begin() + 10) + L" " + std::wstring(row2.begin() + 10, row2.begin() + 20) +
            L" " + std::wstring(row2.begin() + 20, row2.end()) + L"\r\n\r\n";
    EXPECT_TRUE(has(t, L"Last Digits:\r\n" + rows + L"Dec Counts: {100,101,102,103,104,105,106,107,108,109}\r\n"
                       L"Hex Counts: {50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65}\r\n\r\n"
                       L"Binary Hash: Floor(bin * 10^dec) mod (2^61 - 1) = 1234567890123\r\n\r\n"
                       L"Timer Sanity Check:        "));
    EXPECT_TRUE(has(t, L"\r\nFrequency Sanity Check:    Disabled in this version of numbrook\r\n"
                       L"ECC Recovered Errors:      0\r\n\r\nEvent Log:\r\n"));
    EXPECT_TRUE(has(t, L"\r\n----\r\n\r\nChecksum:   "));
    EXPECT_FALSE(has(t, L"since last checkpoint"));
    EXPECT_FALSE(has(t, L"Ziru-Dara"));
    EXPECT_EQ(t.substr(t.size() - 2), L"\r\n");
}

// The same session as a complete run; the flag alone brings in the remark on the total time and
// turns the timer check off.
TEST_F(ReportTest, ResumedRun) {
    const std::wstring t = report(false);
    EXPECT_TRUE(has(t, L"Total Time:            3.250 seconds (since last checkpoint)\r\n"));
    EXPECT_TRUE(has(t, L"Timer Sanity Check:        Disabled due to checkpoint restart\r\n"));
}

TEST_F(ReportTest, CpuFiguresAndHexadecimalOutputOff) {
    session->stopwatch.cpu_seconds = 5;
    session->cpu_count = 4;
    session->hex = 0;
    const std::wstring t = report(true);
    // 5 CPU seconds over the 2.5 wall seconds of the fixture give 200 %, and shared among 4 cores
    // 50 %.
    EXPECT_TRUE(has(t, L"CPU Utilization:           200.000 %\r\nMulti-core Efficiency:     50.000 %\r\n"));
    EXPECT_TRUE(has(t, L"Hexadecimal Digits:    Disabled\r\n"));
    EXPECT_FALSE(has(t, L"Hex Counts"));
}

// An empty brand and zeros mean that detection failed; none of them may be printed as a figure.
TEST_F(ReportTest, UnknownMachineFacts) {
    session->cpu_brand.clear();
    session->cpu_count = 0;
    session->physical_memory = 0;
    session->cpu_frequency = 0;
    const std::wstring t = report(true);
    EXPECT_TRUE(has(t, L"Processor(s):          Unable to Detect\r\nLogical Cores:         Unable to Detect\r\n"
                       L"Physical Memory:       Unable to Detect\r\nCPU Frequency:         Unable to Detect\r\n\r\n"));
}

TEST_F(ReportTest, FileIsLittleEndianWithByteOrderMark) {
    {
        Console::ScopedCapture capture;
        write_validation_file(build_validation_text(*session, true));
        // Escape sequences are removed first, since they could stand inside the text searched for.
        EXPECT_NE(nb::test::without_escapes(capture.out.text).find("\nResult File: Validation - Pi - 1,025.txt\n"),
                  std::string::npos);
    }
    std::ifstream in("Validation - Pi - 1,025.txt", std::ios::binary);
    char bom[4] = {};
    in.read(bom, 4);
    // Converted to unsigned because a plain char may be signed, and 0xFF would then compare as -1.
    EXPECT_EQ(uint8_t(bom[0]), 0xFF);
    EXPECT_EQ(uint8_t(bom[1]), 0xFE);
    // The letter comes before its zero byte, which confirms the byte order for the text as well as
    // for the mark.
    EXPECT_EQ(bom[2], 'V');
    EXPECT_EQ(bom[3], '\0');
}
