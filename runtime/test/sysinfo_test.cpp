/*
 * Checks the memory, processor-count and brand-string queries, plus the low-memory warning built
 * on them. The fixture swaps a fake probe in for the real one, so each figure can be set through a
 * plain field and the next query reads it. The installed probe is shared state, which is why it is
 * put back after each fixture test. The last two tests run without the fixture and ask the real
 * machine, so they check only bounds that hold everywhere.
 */
#include "runtime/sysinfo.h"

#include "runtime/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class FakeProbe : public SystemProbe {
public:
    int64_t online_processors() override { return processors; }
    int64_t page_size() override { return page; }
    int64_t physical_pages() override { return phys; }
    int64_t free_pages() override { return free; }
    std::string meminfo_text() override { return meminfo; }

    int64_t processors = 6;
    int64_t page = 4096;
    int64_t phys = 4 * 1024 * 1024;  // 16 GiB
    int64_t free = 1000;
    std::string meminfo;
};

// set_system_probe hands back the probe it replaces. TearDown must reinstall that one, because the
// fake is a member of the fixture and dies with it.
class SysinfoTest : public ::testing::Test {
protected:
    void SetUp() override { previous = set_system_probe(&probe); }
    void TearDown() override { set_system_probe(previous); }

    FakeProbe probe;
    SystemProbe* previous = nullptr;
};

struct MeminfoCase {
    const char* name;
    std::string text;
    uint64_t expected;  // bytes
};

TEST_F(SysinfoTest, AvailableMemoryPrefersTheKernelsFigure) {
    const uint64_t free_bytes = 1000 * 4096;
    // The page fallback is 1000 * 4096 = 4,096,000 bytes. The capped figure is 2^54 - 1 kB, or
    // 2^64 - 1024 bytes: it still fits 64 bits but lies above the cap. Digits that do not fit 64
    // bits count as no figure at all and fall back to the pages.
    const MeminfoCase cases[] = {
        {"kernel figure", "MemTotal:       16318480 kB\nMemFree:          812344 kB\nMemAvailable:    9876543 kB\n"
                          "Buffers:          123456 kB\n",
         9876543ull * 1024},
        {"first line", "MemAvailable: 7 kB\n", 7 * 1024},
        {"no such line (old kernel)", "MemTotal: 16318480 kB\nMemFree: 812344 kB\n", free_bytes},
        {"unreadable", "", free_bytes},
        {"not a number", "MemAvailable:   lots kB\n", free_bytes},
        {"no unit", "MemAvailable:   12345\n", free_bytes},
        {"key inside another line", "XMemAvailable: 5 kB\nMemFree: 1 kB\n", free_bytes},
        {"huge figure capped", "MemAvailable: 18014398509481983 kB\n", kAvailableMemoryCap},
        {"overflowing digits", "MemAvailable: 999999999999999999999999 kB\n", free_bytes},
    };
    for (const MeminfoCase& c : cases) {
        probe.meminfo = c.text;
        EXPECT_EQ(available_physical_memory(), c.expected) << c.name;
    }
}

TEST_F(SysinfoTest, FreePagesProductIsCapped) {
    // The meminfo text is empty here, so the figure is free pages times page size: 2^50 * 2^12 =
    // 2^62, which must come back uncut.
    probe.free = int64_t(1) << 50;  // 2^62
    EXPECT_EQ(available_physical_memory(), 1ull << 62);
    probe.free = 0x7800000000000;  // 0x7800000000000000 bytes, above the cap
    EXPECT_EQ(available_physical_memory(), kAvailableMemoryCap);
}

TEST_F(SysinfoTest, TotalMemoryAndProcessorsComeFromTheProbe) {
    // 2^22 pages of 2^12 bytes are 2^34 bytes, the 16 GiB of the fake's defaults.
    EXPECT_EQ(total_physical_memory(), 16ull << 30);
    probe.phys = int64_t(1) << 48;
    probe.page = int64_t(1) << 15;  // 2^63: above the available-memory cap, not capped here
    EXPECT_EQ(total_physical_memory(), 1ull << 63);
    EXPECT_EQ(logical_processor_count(), 6);
}

TEST_F(SysinfoTest, InsufficientMemoryWarningOnlyBelowTheNeed) {
    probe.meminfo = "MemAvailable: 1 kB\n";
    {
        Console::ScopedCapture capture;
        // 1 kB is 1024 bytes, so a need equal to the available memory stays silent and 1025 is the
        // first to warn.
        warn_insufficient_memory(1024);
        warn_insufficient_memory(10);
        EXPECT_EQ(capture.text(), "");
    }
    {
        // The empty first line answers the ENTER prompt. The second is a marker that must still be
        // unread afterwards.
        Console::ScopedInput input("\nnext line\n");
        Console::ScopedCapture capture;
        warn_insufficient_memory(1025);
        const std::string& t = capture.text();
        EXPECT_NE(t.find("Warning:\nThere is insufficient available memory to perform this operation.\n\n"
                         "Insufficient memory may lead to virtual memory thrashing which can cause severe\n"
                         "performance degradation and/or system unresponsiveness.\n"),
                  std::string::npos)
            << t;
        EXPECT_NE(t.find("Press ENTER to continue . . ."), std::string::npos) << t;
        EXPECT_EQ(t.substr(t.size() - 2), "\n\n");
        // Exactly one line was read.
        EXPECT_EQ(Console::read_line(' '), "next line");
    }
    // An unknown figure (0) never warns.
    probe.meminfo = "";
    // With no meminfo text and no free pages the figure is 0, so even the largest possible need
    // prints nothing.
    probe.free = 0;
    Console::ScopedCapture capture;
    warn_insufficient_memory(~uint64_t(0));
    EXPECT_EQ(capture.text(), "");
}

// Zero-pads the text to the fixed 48 bytes and cuts anything longer. strlen stops at the first
// zero byte, so inputs with a zero inside are built by hand.
std::string buffer48(const char* text) {
    std::string b(48, '\0');
    std::memcpy(b.data(), text, std::min<size_t>(std::strlen(text), 48));
    return b;
}

TEST(CollapseSpaces, LeadingDroppedRunsMadeOneTrailingKept) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {buffer48("  Intel(R)  Core(TM)   i7-9700  CPU  "), buffer48("Intel(R) Core(TM) i7-9700 CPU ")},
        {buffer48("AMD Ryzen 9"), buffer48("AMD Ryzen 9")},
        {buffer48("                "), buffer48("")},
        {std::string(48, 'x'), std::string(48, 'x')},
        {std::string(47, ' ') + "z", buffer48("z")},
        // A zero byte is not a blank: the blank after it is kept once.
        {std::string("AB\0  C", 6) + std::string(42, '\0'), std::string("AB\0 C", 5) + std::string(43, '\0')},
    };
    for (const Case& c : cases) {
        char b[48];
        // Every input must be exactly 48 bytes long, since the copy reads that many whatever the
        // string's size.
        std::memcpy(b, c.in.data(), 48);
        collapse_spaces48(b);
        // Comparing all 48 bytes also proves that the tail freed by the collapse is filled with
        // zeros.
        EXPECT_EQ(std::string(b, 48), c.out) << "'" << c.in.c_str() << "'";
    }
}

TEST(BrandString, IsCollapsedText) {
    // Every x86-64 processor has the brand leaves; the text comes back collapsed and without zeros.
    const std::string brand = cpu_brand_string();
    // Must stop the test on failure, because front() on an empty string is undefined.
    ASSERT_FALSE(brand.empty());
    EXPECT_LE(brand.size(), 48u);
    EXPECT_EQ(brand.find('\0'), std::string::npos);
    EXPECT_EQ(brand.find("  "), std::string::npos) << brand;
    EXPECT_NE(brand.front(), ' ') << brand;
}

TEST(SystemQueries, OperatingSystemFiguresAreSane) {
    EXPECT_GE(logical_processor_count(), 1);
    const uint64_t total = total_physical_memory();
    const uint64_t available = available_physical_memory();
    EXPECT_GT(total, 0u);
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);
}

}  // namespace
