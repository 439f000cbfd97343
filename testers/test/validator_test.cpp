/*
 * Runs the report validator on files in the working folder: a report is built in memory, signed
 * with append_validation_checksum, written as UTF-16 units and named to benchmark_validator
 * through scripted console input. Some accepted reports are checked in the test process with the
 * console captured. A refusal ends the process with status 1, so those cases run in a death-test
 * child, and the file must be in place before EXPECT_EXIT starts it.
 */
#include "testers/validator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "runtime/console.h"
#include "runtime/test_support/work_dir.h"
#include "testers/validation_checksum.h"

namespace {

// Everything up to the end line, without a checksum block. Total Time is 12.345 here whatever
// times the code carries, so a test can tell which of the two the validator shows.
std::wstring report_body(const std::wstring& version) {
    return L"\xFEFFValidation Version:    " + version +
           L"\r\n\r\nProgram:               numbrook\r\n\r\n\r\n"
           L"Constant:              Pi\r\nDecimal Digits:        1,000,000\r\n"
           L"Total Time:            12.345 seconds\r\n\r\nEvent Log:\r\nx\r\n\r\n----";
}

// Two bytes a character, low byte first, so the leading 0xFEFF becomes FF FE on disk, the UTF-16
// little-endian mark. Only the low 16 bits of a wchar_t are kept, enough for the characters used
// here.
void write_units(const char* name, const std::wstring& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    for (wchar_t c : text) {
        out.put(char(uint32_t(c) & 0xff));
        out.put(char((uint32_t(c) >> 8) & 0xff));
    }
}

std::wstring signed_report(const std::wstring& version, double t1, double t2) {
    std::wstring text = report_body(version);
    append_validation_checksum(text, t1, t2);
    return text;
}

// The file made `length` bytes long by the system: what lies past its text is a hole, no disk.
void extend_to(const char* name, uint64_t length) {
    const int fd = ::open(name, O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(length)), 0);
    ::close(fd);
}

// Runs the validator on the typed path in a child; its console goes to stderr.
void validate_in_child(const std::string& typed) {
    // A validator that waits on a pipe or reads gigabytes is ended (the test fails) instead of holding it.
    alarm(30);
    // EXPECT_EXIT matches its pattern against the child's stderr, so the console has to write
    // there.
    static Console::FileOutput err(stderr);
    static Console::ScriptedInput answer(typed + "\n");
    Console::set_output(&err);
    Console::set_input(&answer);
    benchmark_validator();
    // Reached only when the validator returns, which the tests read as a pass; a refusal has to
    // exit with status 1 before this.
    std::exit(0);
}

}  // namespace

// The suffix counts only with a name before it: ".txt" alone becomes ".txt.txt", and an empty
// answer becomes ".txt".
TEST(ValidatorPath, TxtIsAppendedUnlessPresentCaseSensitive) {
    struct Case {
        const wchar_t* typed;
        const wchar_t* opened;
    } cases[] = {
        {L"result", L"result.txt"}, {L"result.txt", L"result.txt"}, {L"result.TXT", L"result.TXT.txt"},
        {L".txt", L".txt.txt"},     {L"a.tx", L"a.tx.txt"},          {L"", L".txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(validation_file_path(c.typed), c.opened);
}

using ValidatorTest = WorkDirTest;

TEST_F(ValidatorTest, SignedReportPassesAndShowsTheTimesOfTheCode) {
    write_units("report.txt", signed_report(L"1.2", 1234.5678, 1300.0));
    Console::ScopedCapture capture;
    Console::ScopedInput input("report\n");
    benchmark_validator();
    const std::string& out = capture.text();
    EXPECT_NE(out.find("Validation Passed!"), std::string::npos) << out;
    EXPECT_NE(out.find("1234.57"), std::string::npos) << out;
    EXPECT_NE(out.find("1300"), std::string::npos) << out;
}

TEST_F(ValidatorTest, AcceptedVersionSpellings) {
    // 1.200004 is still accepted; RefusedReports holds the other side of the limit, 1.200005,
    // which is too new.
    for (const wchar_t* v : {L"1.20", L"1.200004"}) {
        write_units("report.txt", signed_report(v, 1, 2));
        Console::ScopedCapture capture;
        Console::ScopedInput input("report.txt\n");
        benchmark_validator();
        EXPECT_NE(capture.text().find("Validation Passed!"), std::string::npos);
    }
}

using ValidatorDeathTest = ValidatorTest;

TEST_F(ValidatorDeathTest, RefusedReports) {
    const std::wstring good = signed_report(L"1.2", 5, 6);
    std::wstring changed = good;
    // Same length, one digit different and the old checksum block kept, so only the code can give
    // the change away.
    changed.replace(changed.find(L"1,000,000"), 9, L"1,000,001");
    std::wstring unsigned_text = report_body(L"1.2");
    // The version cases are signed over their own text, so their codes match and the version alone
    // causes the refusal. A version that is no number is reported as too old.
    struct Case {
        const char* name;
        std::wstring units;
        const char* message;
    } cases[] = {
        {"one changed character", changed, "Validation Failed - File is either invalid or has been tampered with."},
        {"too old", signed_report(L"1.19", 5, 6), "This validation file version is too old."},
        {"not a number", signed_report(L"abc", 5, 6), "This validation file version is too old."},
        {"too new", signed_report(L"1.3", 5, 6), "This validation file version is too new."},
        {"slightly too new", signed_report(L"1.200005", 5, 6), "This validation file version is too new."},
        {"no checksum block", unsigned_text, "Invalid File"},
        {"no byte-order mark", good.substr(1), "Please re-save this validation file in UTF-16."},
    };
    for (const Case& c : cases) {
        write_units("report.txt", c.units);
        EXPECT_EXIT(validate_in_child("report.txt"), ::testing::ExitedWithCode(1), c.message) << c.name;
    }
}

TEST_F(ValidatorDeathTest, BlanksInTheCodeAreSkippedButALineBreakCounts) {
    std::wstring text = signed_report(L"1.2", 5, 6);
    // 12 is the length of the key with its three blanks, which puts code_at on the first hex
    // digit; the insertions below split the code after 20 of its 64 digits.
    std::size_t code_at = text.find(L"Checksum:   ") + 12;
    std::wstring spaced = text;
    spaced.insert(code_at + 20, L"  ");
    write_units("report.txt", spaced);
    EXPECT_EXIT(validate_in_child("report.txt"), ::testing::ExitedWithCode(0), "Validation Passed!");
    std::wstring broken = text;
    broken.insert(code_at + 20, L"\r\n");
    write_units("report.txt", broken);
    EXPECT_EXIT(validate_in_child("report.txt"), ::testing::ExitedWithCode(1), "Validation Failed");
}

// The code covers the text up to the end line only: whatever stands outside it must be the layout's
// own line ends and blanks, or the report is refused.
TEST_F(ValidatorDeathTest, NothingButTheLayoutOutsideTheChecksummedText) {
    const std::wstring good = signed_report(L"1.2", 5, 6);
    // Index of the first line end after "----": block + 2 lies between the two line ends, block +
    // 4 is the "C" of the key, and block + 13 is just past its colon.
    const std::size_t block = good.find(L"\r\n\r\nChecksum:");
    const std::size_t code_end = good.size() - 2;  // before the final "\r\n"
    // Inserts into a fresh copy, so the cases don't add up and positions taken from the signed
    // report stay right.
    auto at = [&](std::size_t pos, const std::wstring& insert) {
        std::wstring t = good;
        t.insert(pos, insert);
        return t;
    };
    const char* kTampered = "Validation Failed - File is either invalid or has been tampered with.";
    struct Case {
        const char* name;
        std::wstring units;
        int status;
        const char* message;
    } cases[] = {
        {"forged line before the code", at(block + 2, L"Decimal Digits:        10,000,000,000\r\n"), 1, kTampered},
        {"forged text right after the end line", at(block, L" 10,000,000,000"), 1, kTampered},
        {"forged line after the code", good + L"Decimal Digits:        10,000,000,000\r\n", 1, kTampered},
        {"text after the code on its line", at(code_end, L" x"), 1, kTampered},
        {"key not at the start of a line", at(block + 4, L" "), 1, kTampered},
        {"key without its colon", [&] {
             std::wstring t = good;
             t.erase(t.find(L"Checksum:") + 8, 1);
             return t;
         }(), 1, kTampered},
        {"file ends after the key", good.substr(0, block + 13), 1, "Invalid File"},
        {"more empty lines before the key", at(block, L"\r\n\r\n"), 0, "Validation Passed!"},
        {"blank lines and blanks after the code", good + L"\r\n  \r\n", 0, "Validation Passed!"},
        {"no line end after the code", good.substr(0, code_end), 0, "Validation Passed!"},
    };
    for (const Case& c : cases) {
        write_units("report.txt", c.units);
        EXPECT_EXIT(validate_in_child("report.txt"), ::testing::ExitedWithCode(c.status), c.message) << c.name;
    }
}

// Files no report can be, refused before a unit is read: by kind (a pipe would hold the open, a device
// never ends) and by a length beyond any report's (a signed report with a hole after it passes the
// reading as tampered with: at the bound it is read, one unit past it it is not).
TEST_F(ValidatorDeathTest, FilesRefusedUnread) {
    const std::wstring good = signed_report(L"1.2", 5, 6);
    struct Case {
        const char* name;
        void (*make)(const std::wstring& good);
        const char* message;
    } cases[] = {
        {"a named pipe", [](const std::wstring&) { ASSERT_EQ(mkfifo("report.txt", 0600), 0); },
         "Unable to open file.\n\nreport.txt\nIt is a named pipe, not a regular file.\n\nRe-attempting"},
        {"a folder", [](const std::wstring&) { ASSERT_EQ(mkdir("report.txt", 0700), 0); },
         "It is a folder, not a regular file.\n\nRe-attempting.*Unable to open file."},
        {"a link to a device", [](const std::wstring&) { ASSERT_EQ(symlink("/dev/zero", "report.txt"), 0); },
         "It is a character device, not a regular file.\n\nRe-attempting.*Unable to open file."},
        {"only a byte-order mark and 4 GiB of hole", [](const std::wstring&) {
             // Two bytes are written and the length is then set to 4 GiB, which would be 2^31
             // units to read if the length didn't stop it.
             write_units("report.txt", L"\xFEFF");
             extend_to("report.txt", uint64_t(4) << 30);
         }, "Invalid File"},
        {"a signed report one unit longer than the bound", [](const std::wstring& g) {
             write_units("report.txt", g);
             // A unit is two bytes, so + 2 is the smallest step past the bound that keeps whole
             // units.
             extend_to("report.txt", kLongestReportBytes + 2);
         }, "Invalid File"},
        {"a signed report as long as the bound", [](const std::wstring& g) {
             // The hole reads as zero units after the code. They aren't blanks of the layout, so
             // the file is read and then refused as tampered with, not as invalid.
             write_units("report.txt", g);
             extend_to("report.txt", kLongestReportBytes);
         }, "Validation Failed - File is either invalid or has been tampered with."},
    };
    for (const Case& c : cases) {
        // The case before may have left a pipe, a folder or a link under this name, and mkfifo,
        // mkdir and symlink fail on an existing one. For the link, rm removes the link itself, not
        // the device.
        ASSERT_EQ(std::system("rm -rf report.txt"), 0);
        c.make(good);
        EXPECT_EXIT(validate_in_child("report.txt"), ::testing::ExitedWithCode(1), c.message) << c.name;
    }
}
