/*
 * Checks the console functions that print a label and a value, or a value aligned in a column, for
 * text and for numbers in several formats. The cases are tables of rows, each with a call and its
 * exact expected output, colour escapes included. One checker runs the call under a capture, then
 * compares the text and the returned count, which leaves the escapes out so that callers can line
 * up columns by it.
 */
#include "runtime/label_lines.h"

#include "runtime/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The colour letter of a call picks one of these for the value, while labels are printed in kW; a
// blank as the letter prints no escapes at all.
const std::string kW = "\033[01;37m";
const std::string kG = "\033[01;32m";
const std::string kT = "\033[01;36m";
const std::string kY = "\033[01;33m";

// The characters a user sees: the text without its colour escapes (each "\033[NN;NNm" is 8 bytes).
std::size_t visible_length(const std::string& s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\033') {
            // Seven more bytes here and one from the loop step pass over the 8-byte escape. A
            // newline does count, so "abc 1\n" has length 6.
            i += 7;
            continue;
        }
        ++n;
    }
    return n;
}

struct LineRow {
    const char* name;
    // The call is stored and not run while the table is built, so its output falls inside the
    // capture that check_rows opens.
    std::function<std::size_t()> print;
    std::string expected;
};

void check_rows(const LineRow* begin, const LineRow* end) {
    for (const LineRow* r = begin; r != end; ++r) {
        Console::ScopedCapture cap;
        const std::size_t n = r->print();
        EXPECT_EQ(cap.text(), r->expected) << r->name;
        EXPECT_EQ(n, visible_length(r->expected)) << r->name << ": returned count";
    }
}

// A width of w leaves room for w - 1 characters of the label, and column w is blank, so label and
// value cannot run together. "Threads:" at width 8 loses its colon, "Longlabel" at 5 becomes "Long
// ", and at width 1 nothing of the label is left.
TEST(LabelLines, PaddedLabelIsFittedToTheWidthWithABlankLastColumn) {
    const LineRow rows[] = {
        {"colon replaced by the forced blank",
         [] { return Console::print_label_value_padded(8, "Threads:", "4", 'G'); }, kW + "Threads " + kG + "4" + kW},
        {"short label padded", [] { return Console::print_label_value_padded(8, "Mem", "4", ' '); }, "Mem     4"},
        {"width one is a single blank", [] { return Console::print_label_value_padded(1, "X", "v", ' '); }, " v"},
        {"long label cut", [] { return Console::print_label_value_padded(5, "Longlabel", "v", ' '); }, "Long v"},
        {"label exactly the width", [] { return Console::println_label_value_padded(4, "abcd", "1", ' '); },
         "abc 1\n"},
        {"wide value", [] { return Console::println_label_value_padded_w(6, "Path", L"/x", 'T'); },
         kW + "Path  " + kT + "/x" + kW + "\n"},
        {"width 16", [] { return Console::print_label16_value("Threads", "8", ' '); }, "Threads         8"},
        {"width 16 wide", [] { return Console::println_label16_value_w("Folder", L"out", ' '); },
         "Folder          out\n"},
        {"module listing line", [] { return ConsoleIO_module_info(); },
         kW + "Console IO      " + kG + "Color Codes" + kW + "\n"},
    };
    check_rows(std::begin(rows), std::end(rows));
}

// The width is a minimum: longer text is printed whole. After a coloured text no escape follows,
// so the colour holds for whatever is printed next.
TEST(LabelLines, AlignedTextKeepsItsColourAndNeverCuts) {
    const LineRow rows[] = {
        {"right, padded", [] { return Console::print_align_right(5, "123", ' '); }, "  123"},
        {"right, too long", [] { return Console::print_align_right(2, "123", ' '); }, "123"},
        {"right, exact", [] { return Console::println_align_right(3, "123", ' '); }, "123\n"},
        {"left, padded", [] { return Console::print_align_left(5, "ab", ' '); }, "ab   "},
        {"left, too long", [] { return Console::println_align_left(1, "ab", ' '); }, "ab\n"},
        {"colour stays set", [] { return Console::print_align_right(4, "1", 'G'); }, kG + "   1"},
    };
    check_rows(std::begin(rows), std::end(rows));
}

// The width applies to the label, and the formatted number follows uncut. Byte counts below 1024
// stay plain and larger ones are scaled: 1536 / 1024 prints as 1.50 KiB. The integer given with a
// floating-point value counts significant digits, not decimals: 3.14159265 with 4 is 3.142, and
// 0.5 with 2 stays 0.5. In the unit forms the padding follows the number and comes before the
// unit, which goes back to kW when a colour was set.
TEST(LabelLines, NumberFamiliesFormatThenPrint) {
    const LineRow rows[] = {
        {"plain", [] { return Console::println_label_i64("Digits", -42, ' '); }, "Digits: -42\n"},
        {"plain coloured", [] { return Console::print_label_i64("errno", 13, 'G'); },
         kW + "errno: " + kG + "13" + kW},
        {"grouped", [] { return Console::print_label_i64_grouped("N", 1234567, ' '); }, "N: 1,234,567"},
        {"grouped line", [] { return Console::println_label_i64_grouped("N", -1000, ' '); }, "N: -1,000\n"},
        {"bytes", [] { return Console::print_label_i64_bytes("Mem", 2048, ' '); }, "Mem: 2.00 KiB"},
        {"bytes line", [] { return Console::println_label_i64_bytes("Mem", 512, ' '); }, "Mem: 512 bytes\n"},
        {"grouped bytes", [] { return Console::println_label_i64_grouped_bytes("Mem", 1048576, ' '); },
         "Mem: 1,048,576 (1.00 MiB)\n"},
        {"padded", [] { return Console::println_label_i64_padded(10, "Threads:", 8, ' '); }, "Threads:  8\n"},
        {"grouped padded", [] { return Console::print_label_i64_grouped_padded(6, "Size", -1234567, ' '); },
         "Size  -1,234,567"},
        {"bytes padded", [] { return Console::print_label_i64_bytes_padded(5, "Buf", 1536, ' '); }, "Buf  1.50 KiB"},
        {"grouped bytes padded",
         [] { return Console::println_label_i64_grouped_bytes_padded(4, "M", 3145728, ' '); },
         "M   3,145,728 (3.00 MiB)\n"},
        {"grouped unit padded",
         [] { return Console::println_label_i64_grouped_unit_padded(9, "Digits:", 1000000, "digits", 'Y'); },
         kW + "Digits:  " + kY + "1,000,000 digits" + kW + "\n"},
        {"f64 padded", [] { return Console::print_label_f64_padded(8, "Ratio", 4, ' ', 3.14159265); },
         "Ratio   3.142"},
        {"label16", [] { return Console::println_label16_i64("Cores", 16, ' '); }, "Cores           16\n"},
        {"label16 grouped", [] { return Console::print_label16_i64_grouped("Words", 65536, ' '); },
         "Words           65,536"},
        {"label16 bytes", [] { return Console::println_label16_i64_bytes("Buffer", 1536, 'T'); },
         kW + "Buffer          " + kT + "1.50 KiB" + kW + "\n"},
        {"label16 grouped unit", [] { return Console::println_label16_i64_grouped_unit("Memory", 12345, "MiB", ' '); },
         "Memory          12,345 MiB\n"},
        {"label16 f64", [] { return Console::println_label16_f64("Speed", 3, ' ', 0.125); },
         "Speed           0.125\n"},
        {"i64 right", [] { return Console::println_i64_align_right(6, -42, ' '); }, "   -42\n"},
        {"grouped right", [] { return Console::print_i64_grouped_align_right(12, 1234567, ' '); }, "   1,234,567"},
        {"f64 left", [] { return Console::print_f64_align_left(8, 3, ' ', 2.5); }, "2.5     "},
        {"f64 left unit", [] { return Console::print_f64_align_left_unit(8, "GB/s", 3, 'G', 12.5); },
         kG + "12.5    " + kW + "GB/s"},
        {"f64 left unit line", [] { return Console::println_f64_align_left_unit(6, "s", 2, 'T', 0.25); },
         kT + "0.25  " + kW + "s\n"},
        {"f64 left unit blank colour", [] { return Console::println_f64_align16_unit("s", 2, ' ', 0.5); },
         "0.5" + std::string(13, ' ') + "s\n"},
    };
    check_rows(std::begin(rows), std::end(rows));
}

}  // namespace
