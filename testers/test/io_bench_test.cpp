// The I/O Performance Analysis on a swap space in memory: the file follows the memory the run really uses,
// every pass touches the bytes it should and no more, the streaming files are gone afterwards (also after a
// failed request), and the verdict and notes that the measured figures call for.
#include "testers/io_bench.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/folder_holder.h"
#include "runtime/test_support/test_build.h"
#include "runtime/test_support/work_dir.h"
#include "swapnum/test/support/swap_numbers.h"
#include "testers/vst_streaming.h"
#include "vst/vst_lengths.h"
#include "vst/vst_swap_transform.h"
#include "vst/vst_transform.h"

namespace {

using nb::test::without_escapes;

constexpr uint64_t kMiB = 1048576;

// A RAM swap space with I/O buffers of 8 MiB, so the analysis raises a smaller memory to 16 MiB.
class BufferedRamSwap : public FailingRamSwap {
public:
    uint64_t buffer_total() const override { return 8 * kMiB; }
};

class IOBench : public ::testing::Test {
protected:
    static void SetUpTestSuite() { register_vst_engines(); }
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    BufferedRamSwap ram;  // outlives every settings record of a test

    // As "-M:4M -minIO:4K -T:2" would leave it: the memory is raised to 16 MiB at the refresh.
    void configure(IOBenchSettings& s) {
        s.init_from_params(&ram, 4 * kMiB, 2);
        s.set_min_io(4096);
        s.refresh();
    }
    const RamSwapDescriptor::Bytes& file(const wchar_t* name) { return *ram.store.at(name); }
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(IOBench, TheFileFollowsTheMemoryTheRunUses) {
    IOBenchSettings s;
    configure(s);
    EXPECT_EQ(s.memory, 16 * kMiB);
    EXPECT_EQ(s.file_size, 128 * kMiB);  // 8 x the raised memory, not 8 x 4 MiB
    EXPECT_EQ(ram.minIO_logical, 4096u);

    IOBenchSettings d;
    d.init_defaults();
    EXPECT_GE(d.memory, 2 * d.own_descriptor.buffer_total());
    EXPECT_GE(d.file_size, 8 * d.memory);
    EXPECT_EQ(d.minIO, 262144u);

    for (const auto& [typed, stored] : {std::pair<uint64_t, uint64_t>{0, 4096}, {100, 4096}, {4096, 4096},
                                        {5000, 5000}, {kMiB, kMiB}}) {
        d.set_min_io(typed);
        EXPECT_EQ(d.minIO, stored) << typed;
    }
    d.set_memory(~uint64_t(0));
    EXPECT_EQ(d.memory, uint64_t(INT64_MAX));
    EXPECT_EQ(d.file_size, ~uint64_t(0));  // saturated, not wrapped round to a small file
}

// Sequential passes write 0x55 over the first 2 x memory bytes; strided passes write 0x77 into blocks
// 0, 1, 8, 9, 16, 17 ... of the minimum I/O size across the first 8 x memory bytes; the rest stays as the
// fresh file was (0xA5). Block 0 of the strided passes lies at offset 0, block 8 at 8 c.
TEST_F(IOBench, PassesTouchExactlyTheirBlocksAndTheStreamingFilesGo) {
    {
        IOBenchSettings s;
        configure(s);
        Console::ScopedCapture cap;
        s.run();
        const std::string out = without_escapes(cap.text());
        for (const char* line : {"Sequential Write:         ", "Sequential Read:          ", "Threshold Strided Write:  ",
                                 "Threshold Strided Read:   ", "VST Streaming: ", "\n    Computation:  ",
                                 "\n    Disk I/O   :  ", "\n    Ratio      :  ", "\nNotes:\n\n"})
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        EXPECT_EQ(count(out, "/s  "), 4u * 2 + 2) << out;
        EXPECT_EQ(count(out, "    50%"), 4u) << out;  // the status line may show its own "50%" when slow

        ASSERT_EQ(ram.store.size(), 1u);  // the streaming files are gone, the test file stays with the record
        const auto& bytes = file(L"nbr_benchtest.sf");
        ASSERT_EQ(bytes.size(), 128 * kMiB);
        const uint64_t c = 4096;
        uint64_t wrong = 0;
        for (uint64_t b = 0; b < bytes.size() / c; b++) {
            const unsigned char expected = b % 8 < 2 ? 0x77 : b * c < 2 * s.memory ? 0x55 : 0xA5;
            if (bytes[b * c] != expected || bytes[b * c + c - 1] != expected) wrong++;
        }
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_TRUE(ram.store.empty());  // the record deletes its test file
}

// Each thread has its own areas in the streaming plan: a memory that suits two threads is too small for many,
// and the streaming pass stopped the analysis with a bare code after the other passes had run. The refresh
// raises the memory to what the plan the run will choose needs (the file following it), as a swap run
// raises its working memory to the least its computation needs.
TEST_F(IOBench, TheMemoryIsRaisedToWhatTheStreamingPlanNeedsWithTheThreads) {
    RamSwapDescriptor bare;  // no I/O buffers: nothing else raises the memory
    uint64_t previous = 0;
    for (uint64_t threads : {1, 2, 16, 64, 256}) {
        IOBenchSettings s;
        s.init_from_params(&bare, 4 * kMiB, threads);
        s.set_min_io(4096);
        s.refresh();
        // The plan the streaming pass builds for this memory, as it builds it.
        vst_length_t len;
        vst_find_length(len, vst_streaming_length(s.memory, threads));
        const VST_SwapTransform plan(len, s.memory, 0, threads, nullptr);
        EXPECT_GE(s.memory, plan.pointwise_min_bytes()) << threads;
        EXPECT_GE(s.memory, 4 * kMiB) << threads;
        EXPECT_GE(s.memory, previous) << threads;  // more threads never need less
        EXPECT_EQ(s.file_size, 8 * s.memory) << threads;
        previous = s.memory;
    }
    EXPECT_GT(previous, 4 * kMiB);  // 256 threads need more than 4 MiB

    IOBenchSettings s;
    s.init_from_params(&bare, 4 * kMiB, 2);
    s.set_min_io(4096);
    s.refresh();
    Console::ScopedCapture cap;
    EXPECT_NO_THROW(s.run());
    EXPECT_NE(without_escapes(cap.text()).find("\nNotes:\n"), std::string::npos);
    EXPECT_EQ(bare.store.size(), 1u);
}

// A caller that runs without the refresh: the streaming pass still refuses a memory too small for its plan,
// after the sequential and strided figures and before any streaming file exists, and says why in words.
TEST_F(IOBench, AMemoryTooSmallForTheStreamingPlanIsRefusedWithItsFigures) {
    RamSwapDescriptor bare;
    IOBenchSettings s;
    s.init_from_params(&bare, 4 * kMiB, 64);
    s.set_min_io(4096);
    s.refresh();
    s.memory = 4 * kMiB;
    Console::ScopedCapture cap;
    try {
        s.run();
        ADD_FAILURE() << "no exception";
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.code, int32_t(0x10000000));
    }
    const std::string out = without_escapes(cap.text());
    EXPECT_NE(out.find("Threshold Strided Read:   "), std::string::npos);
    EXPECT_NE(out.find("The work memory is too small for the out-of-core transform.\n"
                       "    Work Memory  : 4,194,304 (4.00 MiB)\n    Required     : "),
              std::string::npos)
        << out;
    EXPECT_EQ(bare.store.size(), 1u);
}

// Requests 1 to 8 are the sequential and strided passes; 9 to 14 prepare the streaming files and 15 to 20
// are the two cycles, each beside the computation thread.
TEST_F(IOBench, AFailedStreamingRequestLeavesNoStreamingFile) {
    for (uint64_t fail_at : {9, 14, 15, 20}) {
        IOBenchSettings s;
        configure(s);
        ram.fail_at = fail_at;
        Console::ScopedCapture cap;
        EXPECT_THROW(s.run(), nm_exception) << fail_at;
        EXPECT_NE(cap.text().find("VST Streaming: "), std::string::npos) << fail_at;  // the failure hit there
        EXPECT_EQ(ram.store.size(), 1u) << fail_at;
        EXPECT_EQ(ram.store.count(L"nbr_benchtest.sf"), 1u) << fail_at;
        ram.fail_at = 0;
    }
}

// The menu on the RAM swap space: every item but the memory (whose least value would make the run slow here)
// and then the run.
TEST_F(IOBench, MenuWalkedWithScriptedAnswers) {
    IOBenchSettings s;
    configure(s);
    Console::ScopedCapture cap;
    Console::ScopedInput in("10\n3\n0\n300\n3\n4\n0\n2\n7\n5\n\n6\n0\n");
    EXPECT_EQ(s.menu(), 0);
    const std::string out = without_escapes(cap.text());
    const std::string first =
        "\n\nI/O Performance Analysis:\n\n"
        "Enter # to change option:\n\n"
        "   1  Memory:          16.0 MiB\n"
        "      Swap file Size:   128 MiB\n"
        "   3  Threads:    2\n"
        "\n"
        "   4  Normalized Min I/O Size:    4.00 KiB\n"
        "      Global     Min I/O Size:    4.00 KiB\n"
        "\n"
        "   5  View Swap-File Configuration\n"
        "   6  Change Swap-File Configuration\n"
        "\n"
        "   0  Start I/O Performance Analysis!\n\n"
        "option: ";
    EXPECT_EQ(out.substr(0, first.size()), first) << out;
    EXPECT_EQ(s.threads, 3u);  // 0 and 300 asked again
    EXPECT_EQ(count(out, "Threads: "), 3u + 7);
    EXPECT_EQ(s.minIO, 4096u);  // 0 raised
    EXPECT_EQ(count(out, "Enter a minimum sequential access size: (e.g. 256KB, 2MB, etc...)\nBytes: "), 1u);
    EXPECT_EQ(count(out, "Press ENTER to continue . . ."), 1u);
    EXPECT_EQ(count(out, "I/O Performance Analysis:"), 7u);  // 2, 7 and the rest only redraw
    EXPECT_NE(out.find("\nNotes:\n\n"), std::string::npos);
}

struct NoteRow {
    double w, r, write_speed, read_speed;
    const char* first_note;  // null: no note on the strided ratios
    bool balance_note;
};

TEST(IOBenchVerdict, NotesFollowTheStridedRatiosAndTheBalance) {
    const char* low = "  - The threshold non-sequential I/O bandwidth is too low.";
    const char* somewhat = "  - The threshold non-sequential I/O bandwidth is somewhat low.";
    const char* high = "  - Your threshold non-sequential I/O bandwidth is very high.";
    const NoteRow rows[] = {
        {0.1, 0.3, 100, 100, low, false},       {0.3, 0.1, 100, 100, low, false},
        {0.2, 0.6, 100, 100, somewhat, false},  {0.6, 0.24, 100, 100, somewhat, false},
        {0.6, 0.7, 100, 100, high, false},      {0.5, 0.7, 100, 100, nullptr, false},
        {0.3, 0.6, 100, 100, nullptr, false},   {0.3, 0.6, 100, 200, nullptr, false},
        {0.3, 0.6, 100, 200.5, nullptr, true},  {0.1, 0.1, 100, 300, low, true},
    };
    for (const NoteRow& r : rows) {
        Console::ScopedCapture cap;
        print_io_notes(r.w, r.r, r.write_speed, r.read_speed);
        const std::string out = without_escapes(cap.text());
        const std::string name = std::to_string(r.w) + " " + std::to_string(r.r) + " " + std::to_string(r.read_speed);
        for (const char* note : {low, somewhat, high})
            EXPECT_EQ(out.find(note) != std::string::npos, note == r.first_note) << name << "\n" << out;
        if (r.first_note) {
            const bool raise = r.first_note != high;
            EXPECT_NE(out.find(std::string("    It is recommended to ") + (raise ? "increase" : "decrease") +
                               " the \"Min I/O Size\" setting and re-run\n    this benchmark.\n\n"),
                      std::string::npos)
                << name << "\n" << out;
        }
        EXPECT_EQ(out.find("  - Your write bandwidth is significantly lower than your read bandwidth.") !=
                      std::string::npos,
                  r.balance_note)
            << name;
        if (!r.first_note && !r.balance_note) {
            EXPECT_EQ(out, "") << name;
        }
    }
}

TEST(IOBenchVerdict, GradesAndTheirVerdicts) {
    const struct {
        double ratio;
        char grade;
        const char* first_line;  // null: no verdict
    } rows[] = {
        {0.0, 'R', "  - The overall I/O bandwidth is very poor compared to the CPU performance.\n"},
        {0.49, 'R', "  - The overall I/O bandwidth is very poor compared to the CPU performance.\n"},
        {0.5, 'Y', "  - The overall I/O speed is unable to keep up with the CPU(s).\n"},
        {1.0, 'G', "  - The overall I/O speed is barely able to keep up with the CPU(s).\n"},
        {1.5, 'T', nullptr},
        {2.0, 'T', nullptr},
        {3.0, 'B', "  - This machine has sufficient disk bandwidth to handle any computation\n"},
        {std::nan(""), 'B', "  - This machine has sufficient disk bandwidth to handle any computation\n"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(io_streaming_grade(r.ratio), r.grade) << r.ratio;
        Console::ScopedCapture cap;
        print_io_verdict(r.grade);
        const std::string out = without_escapes(cap.text());
        if (!r.first_line) {
            EXPECT_EQ(out, "") << r.ratio;
            continue;
        }
        EXPECT_EQ(out.find(r.first_line), 0u) << r.ratio << "\n" << out;
        const bool advice = r.grade != 'B';
        EXPECT_EQ(out.find("    at least double the compute speed. (Ratio > 2.0)\n\n\n") != std::string::npos, advice)
            << out;
    }
}

TEST(IOBenchVerdict, SpeedColours) {
    const std::string G = std::string(Console::color_escape('G')), Y = std::string(Console::color_escape('Y'));
    const std::string t = std::string(Console::color_escape('t')), R = std::string(Console::color_escape('R'));
    const std::string T = std::string(Console::color_escape('T')), B = std::string(Console::color_escape('B'));
    const struct {
        uint64_t speed;
        std::string start;
        bool wtf;
    } speeds[] = {{536870911, R, false},     {536870912, Y, false},     {1073741824, G, false},
                  {2147483647, G, false},    {2147483648, T, false},    {4294967296, B, false},
                  {17179869183, B, false},   {17179869184, B, true}};
    for (const auto& s : speeds) {
        Console::ScopedCapture cap;
        print_io_speed(s.speed);
        EXPECT_EQ(cap.text().find(s.start), 0u) << s.speed;
        EXPECT_EQ(cap.text().find("/s  " + T + "WTF?!?!") != std::string::npos, s.wtf) << s.speed;
    }
    const struct {
        double ratio;
        std::string start;
    } ratios[] = {{0.1249, R}, {0.125, Y}, {0.2499, Y}, {0.25, G}, {0.5, G}, {0.5001, t}};
    for (const auto& r : ratios) {
        Console::ScopedCapture cap;
        print_io_speed_ratio(1000, r.ratio);
        EXPECT_EQ(cap.text().find(r.start), 0u) << r.ratio;
        EXPECT_NE(without_escapes(cap.text()).find("/s  "), std::string::npos);
    }
}

}  // namespace

// The analysis writes its test file into the swap folders: beside a computation that holds one of them it
// refuses to start, naming the folder, and writes nothing there.
using IOBenchFolders = WorkDirTest;

TEST_F(IOBenchFolders, NeverRunsBesideAComputationInItsSwapFolders) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    ASSERT_EQ(mkdir("d1", 0775), 0);
    IOBenchSettings s;
    ASSERT_EQ(s.own_descriptor.config.configure_raid0({L"d0", L"d1"}), nullptr);
    nb::test::FolderHolder holder;
    ASSERT_TRUE(holder.hold("d1/nbs-01-0"));
    EXPECT_EXIT(
        {
            console_on_stderr();
            s.init_from_params(&s.own_descriptor, 4 * kMiB, 1);
            s.run();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "Another computation is using the swap folder " + dir + "/d1/nbs-01-0");
    EXPECT_NE(access("d0/nbs-00-0/nbr_benchtest.sf", F_OK), 0);
}
