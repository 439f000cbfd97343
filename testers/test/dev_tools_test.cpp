// The developer tools' output against their fixed texts: the convolution table and partition plan
// printers on small fixture tables, the schoolbook rate lines under a scripted clock, and the VST
// timing tool's lines and thread splits.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "bignum/convolution_descriptors.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/test_build.h"
#include "series/series_plan.h"
#include "testers/dev_mul_bench.h"
#include "testers/dev_tables.h"
#include "testers/rate_report.h"

namespace {

using nb::test::without_escapes;

// Pins the text of the developer printers and timing tools. The printer tests feed small hand-made
// tables and compare the captured console output, and one of them also checks the colour codes.
// The rate tests install a scripted clock source for their scope, so that the rates come out as
// fixed numbers. The timing tool runs without that clock on typed answers, so its lines are
// matched by pattern and its measured seconds need only be positive.
std::string esc(char color) { return std::string(Console::color_escape(color)); }

const char* const kTableHead =
    "Decimal Digits/word: %s\n\n   Maximum Convolution Length  (words/digits)  -  Algorithm\n";

std::string head(const char* title, const char* digits) {
    char text[256];
    std::snprintf(text, sizeof text, kTableHead, digits);
    return std::string("Convolution Algorithm Table (") + title + ")\n\n" + text;
}

TEST(ConvTablePrinter, RowsShowLengthDigitsAndAlgorithm) {
    nb::test::ScopedBuild build(nb::BuildId::AVX2);
    const ConvolutionSetT<uint32_t>& c32 = build_convolution().c32i;
    const ConvolutionSetT<uint64_t>& c64 = build_convolution().c64i;
    {
        // Digits are words times digits per word, cut to an integer: 116 x 9.633 gives 1,117. The
        // 2^60 limit is not printed as it stands; its row shows a ceiling of 18,685,845,533,793
        // words.
        const ConvolutionTable_c32i table = {{116, &c32.bkt}, {20482, &c32.fft}, {uint64_t(1) << 60, &c32.vst}};
        Console::ScopedCapture cap;
        print_conv_table_c32i(table, "32-bit Word", kDigitsPerWord32);
        EXPECT_EQ(without_escapes(cap.text()),
                  head("32-bit Word", "9.633") +
                      "                 116  -                 1,117  -  BKT    (Basecase/Karatsuba)\n"
                      "              20,482  -               197,302  -  FFT    (Floating-Point FFT)\n"
                      "  18,685,845,533,793  -   180,000,000,000,496  -  VST    (VST Algorithm)\n\n\n");
        // The comparison above ignores colours, so one raw row is checked here for the colour
        // change around each column.
        EXPECT_NE(cap.text().find(esc('G') + "                 116" + esc('w') + "  -  " + esc('G') +
                                  "               1,117" + esc('w') + "  -  " + esc('T') +
                                  "BKT    (Basecase/Karatsuba)" + esc('w') + "\n"),
                  std::string::npos)
            << cap.text();
    }
    {
        // Words twice as wide halve the lengths: 58 words hold the same 1,117 digits as 116 above.
        // The largest 64-bit value is likewise shown as a ceiling, about half the 32-bit one.
        const ConvolutionTable_c64i table = {{58, &c64.bkt}, {~uint64_t(0), &c64.vst}};
        Console::ScopedCapture cap;
        print_conv_table_c64i(table, "64-bit Word", kDigitsPerWord64);
        EXPECT_EQ(without_escapes(cap.text()),
                  head("64-bit Word", "19.266") +
                      "                  58  -                 1,117  -  BKT    (Basecase/Karatsuba)\n"
                      "   9,342,922,766,896  -   180,000,000,000,487  -  VST    (VST Algorithm)\n\n\n");
    }
    {
        Console::ScopedCapture cap;
        // An empty table still prints its heading and the closing blank lines.
        print_conv_table_c64i({}, "64-bit Word", kDigitsPerWord64);
        EXPECT_EQ(without_escapes(cap.text()), head("64-bit Word", "19.266") + "\n\n");
    }
    Console::ScopedCapture cap;
    show_conv_table_c64i();
    const std::string text = without_escapes(cap.text());
    EXPECT_EQ(text.find(head("64-bit Word", "19.266")), 0u) << text;
    const size_t bkt = text.find("  BKT    (Basecase/Karatsuba)\n"), fft = text.find("  FFT    (Floating-Point FFT)\n"),
                 vst = text.find("  VST    (VST Algorithm)\n");
    // npos is the largest size_t, so a missing BKT or FFT row already fails the comparisons; a
    // missing VST row would pass them and needs its own check.
    EXPECT_TRUE(bkt < fft && fft < vst && vst != std::string::npos) << text;
}

SeriesPartition part(uint64_t words, uint64_t start, uint64_t end, uint8_t truncated) {
    SeriesPartition p;
    p.sum_words = words;
    p.start = start;
    p.end = end;
    p.truncated = truncated;
    return p;
}

// Terms is end minus start, so 999 - 600 gives 399. The number after yes or no is the percentage
// of the plan's terms that lie beyond b: (1,000 - 600) / 1,000 gives 40, then 0.1, and 0 for the
// last partition.
TEST(PartitionPlanPrinter, OneLinePerPartition) {
    SeriesPartitionPlan plan;
    plan.terms = 1000;
    plan.partitions = {part(1234567, 0, 600, 0), part(40, 600, 999, 1), part(3, 999, 1000, 1)};
    Console::ScopedCapture cap;
    print_eulergamma_param_table(plan);
    EXPECT_EQ(cap.text(),
              "0 : 1,000\n"
              "   #         Precision                 b             Terms  ASR\n"
              "   0         1,234,567               600               600   no  40\n"
              "   1                40               999               399  yes  0.1\n"
              "   2                 3             1,000                 1  yes  0\n");

    Console::ScopedCapture empty;
    print_eulergamma_param_table(SeriesPartitionPlan{});
    EXPECT_EQ(empty.text(), "0 : 0\n   #         Precision                 b             Terms  ASR\n");
}

TEST(PartitionPlanPrinter, IndicesPastFourColumnsPushTheRowRight) {
    SeriesPartitionPlan plan;
    plan.terms = 3 * 1001;
    // Partition i covers the terms from 3i up to 3i + 3, so the last ends at 3,003, the plan's
    // total. After partition 999, 3 of 3,003 terms remain, which is 0.0999001 percent.
    for (uint64_t i = 0; i < 1001; ++i) plan.partitions.push_back(part(7, 3 * i, 3 * i + 3, 0));
    Console::ScopedCapture cap;
    print_eulergamma_param_table(plan);
    EXPECT_NE(cap.text().find("\n 999                 7             3,000                 3   no  0.0999001\n"
                              "1,000                 7             3,003                 3   no  0\n"),
              std::string::npos);
}

// Wall-clock readings in seconds, one per call, the last one repeated.
class ScriptedClock : public ClockSource {
public:
    // Must hold at least one reading, since wall_time() falls back on the last element.
    std::vector<double> readings;
    size_t next = 0;
    explicit ScriptedClock(std::vector<double> r) : readings(std::move(r)) {}
    bool wall_time(WallTime& out) override {
        // next goes on counting after the list is used up, so a test can check the exact number of
        // clock calls.
        const double s = readings[std::min(next++, readings.size() - 1)];
        out.seconds = 1000 + int64_t(s);
        out.microseconds = int64_t((s - double(int64_t(s))) * 1e6 + 0.5);
        return true;
    }
    int64_t cpu_ticks() override { return 0; }
};

// clock is declared before previous so that it is already built when its address is installed. The
// destructor puts the old source back while clock still exists.
struct ScopedClock {
    ScriptedClock clock;
    ClockSource* previous;
    explicit ScopedClock(std::vector<double> r) : clock(std::move(r)), previous(set_clock_source(&clock)) {}
    ~ScopedClock() { set_clock_source(previous); }
};

TEST(SchoolbookRate, PrintsProductsPerSecondAfterTheSize) {
    {
        // 494 batches of 10,000 in 4 seconds: the clock says 1 s until the 494th batch ends.
        std::vector<double> r(1, 0.0);
        r.insert(r.end(), 493, 1.0);
        // 4,940,000 products over 4 seconds give 1.235e+06. The list has 495 readings, so the
        // report's closing call, the 496th, gets 4.0 again.
        r.push_back(4.0);
        ScopedClock clock(r);
        Console::ScopedCapture cap;
        bench_mul1<64>(2);
        EXPECT_EQ(cap.text(), "        bench_mul1<64>(    2):  1.235e+06       Multiplies / sec\n");
        EXPECT_EQ(clock.clock.next, 496u);  // start, 494 batch ends, the report's end
    }
    {
        // The first batch already ends at 5 s, so the run stops after 10,000 products: 10,000 / 5
        // gives 2000.
        ScopedClock clock({0.0, 5.0});
        Console::ScopedCapture cap;
        bench_mul1<32>(100);
        EXPECT_EQ(cap.text(), "        bench_mul1<32>(  100):  2000            Multiplies / sec\n");
    }
    {
        ScopedClock clock({0.0, 1.0});
        Console::ScopedCapture cap;
        { RateReport silent(nullptr, 0.5); }
        EXPECT_EQ(cap.text(), "");
    }
}

TEST(SchoolbookRate, AllSizesOfBothWordSizesInOrder) {
    std::vector<double> r;
    // Each run takes three readings: its start, the end of its single batch and the report's end.
    // That spans 10 seconds, so 10,000 products give 1000 per second. The 18 runs use 54 of the
    // 200 readings.
    for (int i = 0; i < 200; ++i) r.push_back(5.0 * i);
    ScopedClock clock(r);
    Console::ScopedCapture cap;
    bench_mul1_all();
    std::string expected;
    for (const char* bits : {"32", "64"}) {
        for (const char* n : {"    2", "    4", "    8", "   10", "   15", "   20", "   30", "   50", "  100"})
            expected += std::string("        bench_mul1<") + bits + ">(" + n + "):  1000            Multiplies / sec\n";
    }
    EXPECT_EQ(cap.text(), expected);
}

// Each step doubles the threads per instance and divides the total by that number, rounding up: 6
// threads at 4 each need 2 instances. The product may thus exceed the thread count, as with 1
// instance of 8 for 6 threads.
TEST(VstTimingSplit, ThreadsMoveIntoFewerInstances) {
    const struct {
        uint64_t threads;
        std::vector<std::pair<uint64_t, uint64_t>> splits;  // (instances, threads each)
    } rows[] = {{6, {{6, 1}, {3, 2}, {2, 4}, {1, 8}}},
                {5, {{5, 1}, {3, 2}, {2, 4}, {1, 8}}},
                {8, {{8, 1}, {4, 2}, {2, 4}, {1, 8}}},
                {2, {{2, 1}, {1, 2}}}};
    for (const auto& r : rows) {
        MulTimingSplit s{r.threads, 1};
        for (size_t i = 0; i < r.splits.size(); ++i) {
            EXPECT_EQ(s.instances, r.splits[i].first) << r.threads << " step " << i;
            EXPECT_EQ(s.threads_each, r.splits[i].second) << r.threads << " step " << i;
            s = next_mul_timing_split(s, r.threads);
        }
    }
}

// The answers are the memory limit, the thread count and the seconds, in that order. A last piece
// of output without a newline is kept as a line, and a final newline adds no empty one.
std::vector<std::string> tool_lines(const std::string& answers) {
    nb::test::ScopedBuild build(nb::BuildId::AVX2);
    Console::ScopedCapture cap;
    Console::ScopedInput in(answers);
    vst_mul_timing_tool();
    std::vector<std::string> lines;
    std::string text = without_escapes(cap.text());
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

TEST(VstTimingTool, OneLinePerLengthUntilALevelDoesNotFit) {
    const std::vector<std::string> lines = tool_lines("2M\n2\n0\n");
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0] + "|" + lines[1] + "|" + lines[2] + "|" + lines[3], "||Please Select a Memory Cap:|");
    EXPECT_EQ(lines[4], "Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)");
    EXPECT_EQ(lines[5], "Bytes: ");
    EXPECT_EQ(lines[6], "Threads: ");
    EXPECT_EQ(lines[7], "Benchmark time (in seconds): ");
    const std::regex timed(R"(f = [ \d]\d \| m =  \d \| k = [ \d]\d \| cbitlen = [ \d,]{17} \| )"
                           R"(tds/inst = [ \d]\d/[ \d]\d \| secs = [\d.e+-]+)");
    const std::regex skipped(R"(f = [ \d]\d \| m =  \d \| k = [ \d]\d \| Insufficient Memory)");
    const auto secs = [](const std::string& line) { return line.substr(line.find("secs = ") + 7); };
    // The measured time differs from run to run, so the expected text borrows it from the line
    // itself.
    EXPECT_EQ(lines[8], "f =  4 | m =  1 | k = 10 | cbitlen =            73,728 | tds/inst =  1/ 2 | secs = " +
                            secs(lines[8]));
    size_t timed_lines = 0, skipped_lines = 0;
    std::string previous_set;
    for (size_t i = 8; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        // The first 16 characters hold f and m, which together identify the set; the level k
        // starts at index 22.
        const std::string set = line.substr(0, 16);
        if (std::regex_match(line, skipped)) {
            ++skipped_lines;
        } else {
            ASSERT_TRUE(std::regex_match(line, timed)) << line;
            EXPECT_GT(std::stod(secs(line)), 0.0) << line;
            ++timed_lines;
        }
        // Levels of a set rise by one from the first; a set ends at its first level that does not fit.
        if (i > 8 && set == previous_set) {
            EXPECT_EQ(std::stoi(line.substr(22, 2)), std::stoi(lines[i - 1].substr(22, 2)) + 1) << line;
            EXPECT_FALSE(std::regex_match(lines[i - 1], skipped)) << lines[i - 1];
        }
        previous_set = set;
    }
    EXPECT_EQ(skipped_lines, 24u);  // every prime set runs out of 2 MiB
    EXPECT_GT(timed_lines, 24u);
}

// With a limit of 0 even a set's first level does not fit, so each set stops after one line and
// counting lines counts sets.
TEST(VstTimingTool, NoMemoryGivesEveryPrimeSetOneInsufficientLine) {
    const std::vector<std::string> lines = tool_lines("0\n3\n1\n");
    size_t sets = 0;
    for (size_t i = 8; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        EXPECT_NE(lines[i].find(" | Insufficient Memory"), std::string::npos) << lines[i];
        ++sets;
    }
    EXPECT_EQ(sets, 24u);
    EXPECT_EQ(lines[8], "f =  4 | m =  1 | k = 10 | Insufficient Memory");
    // The output may close with a blank line, in which case the last set is on the line before it.
    EXPECT_EQ(lines.back().empty() ? lines[lines.size() - 2] : lines.back(),
              "f =  9 | m =  7 | k =  9 | Insufficient Memory");
}

}  // namespace
