/*
 * Runs whole computations in the working folder and checks the digit files, the console text and
 * the validation report they leave. The expected digits come from a separate fixed-point
 * computation: FixedPoint supplies the arithmetic, add_arctan sums a series with it and
 * reference_pi_digits turns the limbs into text. The validator ends its process on a bad report,
 * so it is run in a child and judged by exit status and stderr. The last tests set up swap-mode
 * failures and check that the run stops without leaving its usual files.
 */
#include "app/compute_driver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/compute_parameters.h"
#include "app/custom_menu.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/work_dir.h"
#include "app/validation_report.h"
#include "runtime/console.h"
#include "storage/checkpoint.h"
#include "session/compute_session.h"
#include "testers/validator.h"
#include "constants/constant_registry.h"
#include "runtime/exception.h"
#include "constants/constant_classes.h"

namespace {

// Decimal digits of Pi after the point by Machin's formula, 16 atan(1/5) - 4 atan(1/239), in fixed
// point with limbs of 10^9: an independent reference, simple and slow on purpose.
class FixedPoint {
public:
    explicit FixedPoint(std::size_t limbs) : v(limbs, 0) {}
    std::vector<uint32_t> v;  // v[0] is the integer part, then 9 digits per limb
    // Small enough for the 64-bit steps below: a remainder under 57,121 (239 squared) times 10^9
    // stays near 5.7 * 10^13.
    static constexpr uint64_t kBase = 1000000000;

    // Puts 1 in the integer limb and divides the whole number. For d = 5 the integer limb becomes
    // 0 and the remainder 1 makes the next limb 200,000,000.
    void set_reciprocal(uint64_t d) {
        std::fill(v.begin(), v.end(), 0);
        v[0] = 1;
        divide(d);
    }
    // Long division from the most significant limb down. The remainder is below d, so each
    // quotient is below 10^9 and fits its limb; what remains after the last limb is dropped.
    void divide(uint64_t d) {
        uint64_t rem = 0;
        for (uint32_t& limb : v) {
            const uint64_t cur = rem * kBase + limb;
            limb = uint32_t(cur / d);
            rem = cur % d;
        }
    }
    bool is_zero() const {
        for (uint32_t limb : v)
            if (limb != 0) return false;
        return true;
    }
    // Works from the last limb up so that each carry reaches the next more significant limb. A
    // negative result borrows whole units of 10^9: 3 - 2 * 4 = -5 becomes 999,999,995 with a carry
    // of -1. Since k is at most 16 here, the borrowing loop stays short.
    void add_scaled(const FixedPoint& o, uint64_t k, bool subtract) {
        int64_t carry = 0;
        for (std::size_t i = v.size(); i-- > 0;) {
            int64_t x = int64_t(v[i]) + (subtract ? -1 : 1) * int64_t(o.v[i]) * int64_t(k) + carry;
            carry = 0;
            while (x < 0) x += int64_t(kBase), carry--;
            carry += x / int64_t(kBase);
            v[i] = uint32_t(x % int64_t(kBase));
        }
    }
};

// sum += sign * k * atan(1/x)
void add_arctan(FixedPoint& sum, uint64_t x, uint64_t k, bool subtract) {
    FixedPoint power(sum.v.size()), term(sum.v.size());
    power.set_reciprocal(x);
    // atan(1/x) = 1/x - 1/(3x^3) + 1/(5x^5) - ... The loop ends once the power has shrunk below
    // the last limb and reads as zero.
    for (uint64_t n = 1; !power.is_zero(); n += 2) {
        term = power;
        term.divide(n);
        // n / 2 is 0, 1, 2 for n = 1, 3, 5, so every second term is negative; subtract flips the
        // sign of all of them.
        const bool negative = ((n / 2) % 2 == 1) != subtract;
        sum.add_scaled(term, k, negative);
        power.divide(x * x);
    }
}

std::string reference_pi_digits(std::size_t count) {
    // One limb holds the integer part and the rest leave spare digits for the truncation errors.
    // For 50 digits this is 9 limbs, 72 digits after the point, of which 22 are spare.
    FixedPoint pi(count / 9 + 4);
    add_arctan(pi, 5, 16, false);
    add_arctan(pi, 239, 4, true);
    std::string digits;
    for (std::size_t i = 1; i < pi.v.size(); i++) {
        char limb[10];
        // The zero padding matters: a limb of 5 has to give "000000005", or all later digits would
        // shift.
        std::snprintf(limb, sizeof limb, "%09u", pi.v[i]);
        digits += limb;
    }
    return digits.substr(0, count);
}

// A file that cannot be opened gives an empty string, which the test without hexadecimal output
// relies on.
std::string file_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::wstring units_of(const std::string& bytes) {
    std::wstring w;
    // Joins two bytes into one unit, low byte first. The casts stop a byte above 127 from being
    // extended with its sign, and an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) w += wchar_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    return w;
}

// The validator ends the process on a refused report: it runs in a child whose console goes to stderr.
void validate_in_child(const std::string& typed) {
    static Console::FileOutput err(stderr);
    static Console::ScriptedInput answer(typed + "\n\n");
    Console::set_output(&err);
    Console::set_input(&answer);
    benchmark_validator();
    // Reached only if the validator returns, so status 0 stands for a report it accepted.
    std::exit(0);
}

}  // namespace

// Checks the reference itself before the other tests lean on it.
TEST(ReferencePi, MachinGivesTheFirstKnownDigits) {
    EXPECT_EQ(reference_pi_digits(50), "14159265358979323846264338327950288419716939937510");
}

using DriverTest = WorkDirTest;
using DriverDeathTest = WorkDirTest;

TEST_F(DriverDeathTest, SmallPiRunEndToEndWithItsReport) {
    ComputeParameters params;
    params.init_defaults();
    ASSERT_EQ(params.set_dec(12345), nullptr);
    // A fixed count, so the thread lines expected below do not depend on the machine.
    params.option_T("2");
    char last[101];
    // Every byte is filled, the last one too, so the run has to write both the digits and the
    // ending null.
    std::memset(last, 'x', sizeof last);
    std::string out;
    {
        Console::ScopedCapture capture;
        const double seconds = params.run(last, nullptr);
        out = nb::test::without_escapes(capture.out.text);
        EXPECT_GE(seconds, 0.0);
    }

    const std::string pi = reference_pi_digits(12345);
    const std::string text = file_bytes("Pi - Dec - Chudnovsky.txt");
    // Stops the test on a short file, and prints the console text to show why.
    ASSERT_GE(text.size(), 2 + pi.size()) << out;
    EXPECT_EQ(text.substr(0, 2), "3.");
    EXPECT_EQ(text.substr(2, pi.size()), pi);

    // The last digits shown start at 12,250 (floor((12345 - 51) / 50) * 50).
    EXPECT_STREQ(last, pi.substr(12250).c_str());
    EXPECT_NE(out.find("Last Digits:  Pi\n"), std::string::npos) << out;
    EXPECT_NE(out.find(pi.substr(12250, 10) + " " + pi.substr(12260, 10) + " "), std::string::npos);
    // A row holds 50 digits in groups of ten and is labelled with the position it ends at. The
    // first row therefore ends at 12,300, and the second holds the remaining 45 digits, its last
    // group just five long.
    EXPECT_NE(out.find(" :  12,300\n" + pi.substr(12300, 10) + " "), std::string::npos) << out;
    EXPECT_NE(out.find(pi.substr(12340, 5) + "\n"), std::string::npos);

    for (const char* line : {"Constant:   Pi\n", "Decimal Digits:       12,345\n", "Threads:    2\n",
                             "Mode:       Ram Only\n", "Begin Computation:\n", "Total Computation Time:",
                             "Total Time (with output + verify):", "CPU Utilization:", "Multi-core Efficiency:",
                             "Result File: Validation - Pi - 12,345.txt\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // The minimum I/O size belongs to swap mode, so a memory-mode run must not print it.
    EXPECT_EQ(out.find("Min I/O:"), std::string::npos);

    // The hexadecimal digits begin 243F6A8885A308D3 (Pi = 3.243F6A88...).
    const std::string hex = file_bytes("Pi - Hex - Chudnovsky.txt");
    // "3." and 16 digits make 18 characters. They are turned to upper case so that either letter
    // case in the file passes.
    std::string hex_upper = hex.substr(0, 18);
    for (char& ch : hex_upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(hex_upper, "3.243F6A8885A308D3") << hex.substr(0, 40);

    const std::string report = file_bytes("Validation - Pi - 12,345.txt");
    ASSERT_GE(report.size(), 2u);
    // The report is UTF-16 with the low byte first, and FF FE is its byte order mark.
    EXPECT_EQ(uint8_t(report[0]), 0xFF);
    EXPECT_EQ(uint8_t(report[1]), 0xFE);
    const std::wstring units = units_of(report);
    EXPECT_EQ(units.rfind(L"\xFEFFValidation Version:    1.2\r\n", 0), 0u);
    EXPECT_NE(units.find(L"Decimal Digits:        12,345\r\n"), std::wstring::npos);
    EXPECT_NE(units.find(L"Threading Mode:        2 threads\r\n"), std::wstring::npos);
    EXPECT_NE(units.find(L"Timer Sanity Check:        "), std::wstring::npos);
    EXPECT_EQ(units.find(L"(since last checkpoint)"), std::wstring::npos);

    // The name is typed without ".txt", which the validator adds.
    EXPECT_EXIT(validate_in_child("Validation - Pi - 12,345"), testing::ExitedWithCode(0), "Validation Passed!");
    // One changed character in the digits is caught.
    std::string edited = report;
    // "Last Digits:" and its line end are 14 units, so this is the byte offset of the first digit
    // after the heading. Units are two bytes each, hence the doubling.
    const std::size_t at = 2 * units.find(L"Last Digits:\r\n") + 2 * 14;
    edited[at] = edited[at] == '1' ? '2' : '1';
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child reads it.
    std::ofstream("edited.txt", std::ios::binary) << edited;
    EXPECT_EXIT(validate_in_child("edited"), testing::ExitedWithCode(1), "Validation Failed");
}

TEST_F(DriverTest, HexadecimalOutputOffWritesNoHexFile) {
    ComputeParameters params;
    params.init_defaults();
    ASSERT_EQ(params.set_dec(1000), nullptr);
    // Must come after set_dec, because setting the decimal count turns hexadecimal output on
    // again.
    ASSERT_EQ(params.set_hex(0), nullptr);
    params.option_T("1");
    std::string out;
    {
        Console::ScopedCapture capture;
        params.run(nullptr, nullptr);
        out = nb::test::without_escapes(capture.out.text);
    }
    EXPECT_NE(out.find("Hexadecimal Digits:   Disabled\n"), std::string::npos) << out;
    // Empty stands for a missing file here, see file_bytes.
    EXPECT_TRUE(file_bytes("Pi - Hex - Chudnovsky.txt").empty());
    const std::string pi = reference_pi_digits(1000);
    EXPECT_EQ(file_bytes("Pi - Dec - Chudnovsky.txt").substr(2, 1000), pi);
    // dec = 1,000: two full rows from 900, ending at 950 and 1,000.
    EXPECT_NE(out.find(pi.substr(940, 10) + "  :  950\n"), std::string::npos) << out;
    EXPECT_NE(out.find(pi.substr(990, 10) + "  :  1,000\n"), std::string::npos) << out;
    const std::wstring units = units_of(file_bytes("Validation - Pi - 1,000.txt"));
    EXPECT_NE(units.find(L"Hexadecimal Digits:    Disabled\r\n"), std::wstring::npos);
    EXPECT_EQ(units.find(L"Hex Counts: {"), std::wstring::npos);
    EXPECT_NE(units.find(L"Threading Mode:        1 threads\r\n"), std::wstring::npos);
}

// An error in the swap-mode driver passes out of the run: no checkpoint, no digits, no report.
TEST_F(DriverTest, SwapModeDriverErrorPassesOutAndLeavesNoFiles) {
    ComputeParameters params;
    params.init_defaults();
    ASSERT_EQ(params.set_constant(0, 2), nullptr);
    ASSERT_EQ(params.set_dec(1000000), nullptr);
    ASSERT_EQ(params.set_mode(1), nullptr);
    // Swap mode reserves (and zero-fills) the whole memory cap, which defaults to all there is.
    apply_memory_cap(params, 64u << 20);
    // Sqrt(2) with a swap-mode driver that fails at once.
    struct FailingSwapSqrt : nbr_Sqrt {
        FailingSwapSqrt() : nbr_Sqrt(2) {}
        void run_S(uint32_t, ComputeSession&) const override {
            throw nm_exception(nm_code::invalid_state, "driver failed");
        }
    };
    delete params.constant;
    params.constant = new FailingSwapSqrt();
    Console::ScopedCapture capture;
    EXPECT_THROW(params.run(nullptr, nullptr), nm_exception);
    // good() is false when the file could not be opened, which is how these three lines show that
    // it was not made.
    EXPECT_FALSE(std::ifstream("numbrook Checkpoint File.txt").good());
    EXPECT_FALSE(std::ifstream("Sqrt(2) - Dec - Newton.txt").good());
    EXPECT_FALSE(std::ifstream("Validation - Sqrt(2) - 1,000,000.txt").good());
}

// Swap folders the user gave that make no valid configuration (a RAID 3 group of one path, as a checkpoint
// may still carry) end the run: swapping into the working folder instead would fill another disk.
TEST_F(DriverDeathTest, SwapModeNeverFallsBackFromTheUsersFolders) {
    ComputeParameters params;
    params.init_defaults();
    ASSERT_EQ(params.set_dec(1000000), nullptr);
    ASSERT_EQ(params.set_mode(1), nullptr);
    apply_memory_cap(params, 64u << 20);
    // The folder exists, so the one-path group is the only thing wrong with the configuration.
    ASSERT_EQ(mkdir("d", 0755), 0);
    // Built through the configuration directly, because the "-swap" option refuses a single RAID 3
    // path and would never get this far.
    ASSERT_EQ(params.swap_config.config.add_group(kRaid3), nullptr);
    ASSERT_EQ(params.swap_config.config.add_path(0, L"d"), nullptr);
    ASSERT_FALSE(params.swap_config.is_valid());
    EXPECT_EXIT(
        {
            console_on_stderr();
            params.run(nullptr, nullptr);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "does not fall back to the working folder");
    // The child ran in this same folder, so a swap folder made by it would be seen from here.
    struct stat st {};
    EXPECT_NE(stat("nbs-00-0", &st), 0) << "a swap folder was made in the working folder";
}
