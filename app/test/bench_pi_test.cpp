/*
 * Checks the Pi benchmark's helpers: reading the final digits as a number, the memory line, the
 * two size menus and the argument parser. The console tests feed answers through ScopedInput,
 * collect the output in ScopedCapture and compare it, mostly after stripping the colour escapes.
 * The memory test replaces the system's answers with fixed ones through a probe that is put back
 * at the end of its scope. Chosen sizes are compared by address, so a setting must point into the
 * size tables themselves.
 */
#include "app/bench_pi.h"

#include <gtest/gtest.h>

#include <string>

#include "app/command_args.h"
#include "app/global_tables.h"
#include "runtime/console.h"
#include "runtime/test_support/console_text.h"
#include "runtime/sysinfo.h"

namespace {

// Pads on the left to the given width; longer text comes back whole, not cut.
std::string right(size_t width, const std::string& text) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The start of a size row, up to the memory figure.
// Built by appending: g++ 12 warns falsely (-Wrestrict) on a literal + std::string chain here.
std::string decimal_row(const char* k, const char* digits) {
    // The leading newline ties the match to the start of a line. The digits end at column 26 (3 +
    // 23), and 16 spaces lead up to the memory figure.
    std::string row(1, '\n');
    row.append(right(3, k)).append(right(23, digits)).append(16, ' ');
    return row;
}
std::string binary_row(const char* e, const char* size, const char* digits) {
    std::string row(1, '\n');
    row.append(right(3, e)).append("    ").append(size).append("   - ").append(right(17, digits)).append(12, ' ');
    return row;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches would count too;
    // "option: " cannot overlap itself, which makes the count the number of prompts.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(BenchPi, LastTenCharactersReadAsANumber) {
    const struct {
        const char* text;
        uint64_t value;
    } rows[] = {
        {"6191884322", 6191884322ull},
        {"14159265358979323846264338327950288419716191884322", 6191884322ull},
        {"0187751592", 187751592ull},  // a leading zero matches the stored number
        {"120187751592", 187751592ull},
        {"0000000000", 0},
        {"123456789", 0},  // shorter than ten
        {"", 0},
    };
    // Text shorter than ten characters yields 0, the same value as ten zeros, so the result alone
    // does not tell the two apart.
    for (const auto& r : rows) EXPECT_EQ(last_ten_digits_value(r.text), r.value) << "'" << r.text << "'";
}

// Answers of the system for the memory figures.
class FixedMemory : public SystemProbe {
public:
    explicit FixedMemory(int64_t free_pages) : free_(free_pages) {}
    int64_t online_processors() override { return 4; }
    int64_t page_size() override { return 4096; }
    // 16 GiB in pages of 4096 bytes, different from the 4 GiB of free pages used below, so a
    // figure taken from the wrong call would fail the test.
    int64_t physical_pages() override { return 1 << 22; }
    int64_t free_pages() override { return free_; }
    std::string meminfo_text() override { return ""; }

private:
    int64_t free_;
};

// Installs a probe for the current scope and restores the previous one. It does not own the probe,
// which must be declared first so that it is destroyed last.
class ScopedProbe {
public:
    explicit ScopedProbe(SystemProbe* p) : prev_(set_system_probe(p)) {}
    ~ScopedProbe() { set_system_probe(prev_); }

private:
    SystemProbe* prev_;
};

TEST(BenchPi, AvailableMemoryLineOnlyWhenKnown) {
    {
        FixedMemory none(0);
        ScopedProbe probe(&none);
        Console::ScopedCapture cap;
        // No free pages counts as unknown: the result is all ones, which sets no limit, and
        // nothing is printed.
        EXPECT_EQ(print_available_memory(), ~uint64_t(0));
        EXPECT_EQ(cap.text(), "");
    }
    {
        FixedMemory some(1 << 20);  // 4 GiB
        ScopedProbe probe(&some);
        Console::ScopedCapture cap;
        EXPECT_EQ(print_available_memory(), uint64_t(4) << 30);
        EXPECT_EQ(nb::test::without_escapes(cap.text()), "Available Memory:   4.00 GiB\n\n");
    }
}

TEST(BenchPi, DecimalMenuAsksAgainUntilARowOrZero) {
    // Row numbers start at 1 and the table at 0, so answer 3 selects element 2. In the second case
    // 17 and -1 are refused before 16 is taken, hence three prompts. Answer 0 returns 0 and leaves
    // the size null.
    const struct {
        const char* answers;
        int32_t result;
        const BenchSize* size;
        size_t prompts;
    } rows[] = {
        {"3\n", 1, &bench_sizes_decimal[2], 1},
        {"17\n-1\n16\n", 1, &bench_sizes_decimal[15], 3},
        {"0\n", 0, nullptr, 1},
    };
    for (const auto& r : rows) {
        BenchSettings settings;
        settings.threads = 2;
        Console::ScopedCapture cap;
        Console::ScopedInput in(r.answers);
        EXPECT_EQ(bench_size_menu_decimal(settings), r.result) << r.answers;
        EXPECT_EQ(settings.size, r.size) << r.answers;
        const std::string plain = nb::test::without_escapes(cap.text());
        EXPECT_EQ(count(plain, "option: "), r.prompts) << r.answers;
        EXPECT_NE(plain.find("Option      Decimal Digits          Approx. Memory Needed\n\n"), std::string::npos);
        EXPECT_NE(plain.find(decimal_row("1", "25,000,000")), std::string::npos) << plain;
        EXPECT_NE(plain.find(decimal_row("16", "2,500,000,000,000")), std::string::npos) << plain;
        EXPECT_NE(plain.find("\n  0     I prefer SuperPi sizes... (1M, 2M, 4M...)\n\n"), std::string::npos);
    }
}

TEST(BenchPi, DecimalMenuWarnsWhenItOpensWithNoThreads) {
    BenchSettings settings;
    settings.threads = 0;
    Console::ScopedCapture cap;
    Console::ScopedInput in("1\n");
    bench_size_menu_decimal(settings);
    EXPECT_NE(cap.text().find("Warning: Clipping threads to 1."), std::string::npos);
}

TEST(BenchPi, BinaryMenuTakesOnlyRowsTwentyToThirtySeven) {
    BenchSettings settings;
    Console::ScopedCapture cap;
    Console::ScopedInput in("0\n19\n38\n37\n");
    bench_size_menu_binary(settings);
    // The row number is the power of two and the table starts at 20, so row 37 is element 17 (37 -
    // 20). The answers 0, 19 and 38 are refused first, which makes four prompts.
    EXPECT_EQ(settings.size, &bench_sizes_binary[17]);
    const std::string plain = nb::test::without_escapes(cap.text());
    EXPECT_EQ(count(plain, "option: "), 4u);
    EXPECT_NE(plain.find(binary_row("20", "  1 M", "1,048,576")), std::string::npos) << plain;
    EXPECT_NE(plain.find(binary_row("29", "512 M", "536,870,912")), std::string::npos) << plain;
    EXPECT_NE(plain.find(binary_row("37", "128 G", "137,438,953,472")), std::string::npos) << plain;
}

TEST(BenchPi, WithoutASizeNothingIsComputed) {
    const std::vector<std::vector<std::string>> lines = {
        {"numbrook", "bench", "-T:4"},
        {"numbrook", "bench", "25M", "-T:1"},  // an upper-case decimal word is no size
    };
    for (const auto& line : lines) {
        BenchSettings settings = BenchSettings::with_online_processors();
        CommandArgs args(line);
        // Steps from the program name onto "bench", where the parser expects to start.
        args.next();
        Console::ScopedCapture cap;
        EXPECT_EQ(parse_bench_arguments(settings, args), 1);
        EXPECT_NE(cap.text().find("No benchmark size selected."), std::string::npos) << cap.text();
        EXPECT_EQ(settings.size, nullptr);
    }
    // A second parse of "25M" shows that the word is reported, not silently dropped.
    CommandArgs args({"numbrook", "bench", "25M"});
    args.next();
    BenchSettings settings;
    Console::ScopedCapture cap;
    parse_bench_arguments(settings, args);
    EXPECT_NE(cap.text().find("Skipping unrecognized command: 25M\n"), std::string::npos);
}

}  // namespace

