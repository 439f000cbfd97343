// Test Swap Multiply: its sizing, its screen and menu, and its products through the real HNT and VST
// out-of-core transforms, on a RAM swap space and on a RAID 0 group of two folders. The product's residue is
// checked against residues of the operands computed here from the test pattern, a spoiled product and a
// corrupted read of the product file give "Test Failed" (status 1), and no "nbr_" file is left behind, also
// when any request of a test fails.
#include "testers/swap_mul_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fft/fft_transform.h"
#include "hnt/hnt_swap_transform.h"
#include "hnt/hnt_transform.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/table_holder.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/test_build.h"
#include "runtime/test_support/work_dir.h"
#include "storage/swap_records.h"
#include "storage/test/support/faulty_path_files.h"
#include "storage/test/support/swap_words.h"
#include "swapnum/test/support/swap_numbers.h"
#include "vst/vst_swap_transform.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace {

using nb::test::without_escapes;

void register_engines() {
    register_fft_engines();
    register_vst_engines();
    register_hnt_engines();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The residue of the pattern words first ... first + n - 1 read as one number, computed here.
uint64_t pattern_residue(uint64_t first, uint64_t n) {
    std::vector<uint64_t> w(n);
    for (uint64_t j = 0; j < n; j++) w[j] = test_pattern_u64(first + j);
    return swap_test::residue(w, swap_test::radix64());
}

uint64_t mul_mod(uint64_t a, uint64_t b) {
    return uint64_t(static_cast<unsigned __int128>(a) * b % swap_test::kM61);
}

// The value after "label: " on its line.
std::string value_after(const std::string& text, const std::string& label) {
    const size_t at = text.find(label + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + label.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

// Forwards to a real transform and flips one bit of the product it writes.
class SpoiledTransform : public SwapTransform {
public:
    explicit SpoiledTransform(SwapTransform& real) : t(real) {
        work_bytes = real.work_bytes;
        operand_bytes = real.operand_bytes;
    }
    void forward_c32i(SwapFile* T, uint64_t To, SwapFile* in, uint64_t io, uint64_t L, void* b, uint64_t n,
                      StatusLine* s) override {
        t.forward_c32i(T, To, in, io, L, b, n, s);
    }
    void forward_c64i(SwapFile* T, uint64_t To, SwapFile* in, uint64_t io, uint64_t L, void* b, uint64_t n,
                      StatusLine* s) override {
        t.forward_c64i(T, To, in, io, L, b, n, s);
    }
    void pointwise_sqr(SwapFile* o, uint64_t oo, SwapFile* i, uint64_t io, void* b, uint64_t n,
                       StatusLine* s) override {
        t.pointwise_sqr(o, oo, i, io, b, n, s);
    }
    void pointwise_mul(SwapFile* A, uint64_t Ao, SwapFile* B, uint64_t Bo, void* b, uint64_t n,
                       StatusLine* s) override {
        t.pointwise_mul(A, Ao, B, Bo, b, n, s);
    }
    void inverse_c32i(SwapFile* T, uint64_t To, SwapFile* out, uint64_t oo, uint64_t start, uint64_t end, void* b,
                      uint64_t n, StatusLine* s) override {
        t.inverse_c32i(T, To, out, oo, start, end, b, n, s);
        spoil(out, oo);
    }
    void inverse_c64i(SwapFile* T, uint64_t To, SwapFile* out, uint64_t oo, uint64_t start, uint64_t end, void* b,
                      uint64_t n, StatusLine* s) override {
        t.inverse_c64i(T, To, out, oo, start, end, b, n, s);
        spoil(out, oo);
    }
    bool same_params(const SwapTransform& other) const override { return t.same_params(other); }

private:
    static void spoil(SwapFile* out, uint64_t offset) {
        uint64_t w;
        out->read(offset + 8 * 17, 8, &w);
        w ^= uint64_t(1) << 40;
        out->write(offset + 8 * 17, 8, &w);
    }
    SwapTransform& t;
};

// The out-of-core plan of a 2N-word product over the tables of an N-word test, with a work block of the
// least memory it takes.
struct Plan {
    TwiddleTables tables{};
    TableHolder tables_block;
    SwapTransformHolder holder;
    std::unique_ptr<nb::test::AlignedBuffer> work;

    Plan(uint64_t N, uint64_t threads) {
        allocate_twiddle_tables(tables, tables_block, N * 128);
        conv_get_swap_transform_c64i(holder, 2 * N, 0, 4096, threads, &tables);
        work = std::make_unique<nb::test::AlignedBuffer>(holder.transform->work_bytes);
    }
    SwapTransform& transform() { return *holder.transform; }
    void* block() { return work->p; }
    uint64_t bytes() { return holder.transform->work_bytes; }
};

class SwapMulTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { register_engines(); }
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
};

TEST_F(SwapMulTest, SizingFollowsTheDigitsTheTypeAndTheMemoryCap) {
    SwapMulTestSettings s;
    s.init_defaults();
    EXPECT_EQ(s.words, 51906126u);  // 10^9 log2(10) / 64 + 1000, its fraction 0.48 dropped
    for (const auto& [digits, words] : {std::pair<uint64_t, uint64_t>{0, 1000}, {50000, 3595}, {10000000, 520051}}) {
        s.digits = digits;
        s.set_digits();
        EXPECT_EQ(s.words, words) << digits;
        EXPECT_EQ(s.memTW, twiddle_tables_bytes(words * 128)) << digits;
    }

    s.digits = 50000;
    s.set_digits();
    EXPECT_NE(dynamic_cast<HNT_SwapTransform*>(s.plan.transform), nullptr);
    s.memory_cap = 1;
    s.update_sizes(nullptr);
    const uint64_t least = s.memory_cap;
    EXPECT_EQ(least, s.ML + s.Osize);  // raised to what the plan needs
    EXPECT_EQ(s.Osize, s.memIO + s.memTW);
    EXPECT_GE(s.ML, s.plan.transform->work_bytes);
    const uint64_t T = s.plan.transform->operand_bytes;
    EXPECT_EQ(s.disk_needed, 16 * s.words + T);
    s.type = 1;
    s.update_sizes(nullptr);
    EXPECT_EQ(s.disk_needed, 2 * (T + 4 * s.words));
    EXPECT_EQ(s.memory_cap, least);  // only the disk figure moves

    s.memory_cap = least + (64u << 20);
    s.update_sizes(nullptr);
    EXPECT_EQ(s.ML, s.memory_cap - s.Osize);  // the plan gets everything the cap leaves

    s.digits = 10000000;
    s.set_digits();
    EXPECT_NE(dynamic_cast<VST_SwapTransform*>(s.plan.transform), nullptr);
}

TEST_F(SwapMulTest, ScreenRowsAndTheStartLine) {
    SwapMulTestSettings s;
    s.init_defaults();
    s.digits = 50000;
    s.threads = 1;
    s.set_digits();
    {
        Console::ScopedCapture cap;
        EXPECT_TRUE(swap_mul_test_settings_screen(s));
        const std::string out = without_escapes(cap.text());
        const std::string expected =
            "Current Settings: (select option # to change setting)\n\n"
            "  1     Test Type:          Square (N x N -> 2N)\n\n"
            "  2     Decimal Digits:     50,000\n"
            "        Internal Words:     3,595\n\n"
            "  3     Multi-Threading:    1 thread\n\n"
            "  4     View Swap Configuration\n"
            "  5     Change Swap Configuration\n\n"
            "  6     Min I/O Size         256 KiB  per smallest unit. (  256 KiB global )\n\n";
        EXPECT_EQ(out.substr(0, expected.size()), expected) << out;
        EXPECT_NE(out.find("\n\n\n  0     Start Computation!\n"), std::string::npos) << out;
    }
    s.memory_cap = uint64_t(1) << 63;
    Console::ScopedCapture cap;
    EXPECT_FALSE(swap_mul_test_settings_screen(s));
    const std::string out = without_escapes(cap.text());
    EXPECT_NE(out.find("  0     Cannot Start: 64-bit is required to use more than 2GB of memory.\n"), std::string::npos);
    EXPECT_EQ(out.find("Start Computation!"), std::string::npos);
}

struct Outcome {
    bool passed;
    std::string text;
};

template <typename Test>
Outcome run_test(Test test, SwapDescriptor& swap, SwapTransform& t, uint64_t N, Plan& plan) {
    Console::ScopedCapture cap;
    const bool passed = test(swap, t, N, plan.block(), plan.bytes());
    return {passed, without_escapes(cap.text())};
}

// Each length on both sides of the out-of-core table's HNT/VST boundary (10241 product words).
TEST_F(SwapMulTest, SquaresAndProductsMatchTheOperandsResidues) {
    for (const uint64_t N : {uint64_t(3595), uint64_t(8000)}) {
        Plan plan(N, 2);
        const uint64_t rA = pattern_residue(0, N), rB = pattern_residue(N, N);
        const uint64_t T = plan.transform().operand_bytes;
        RamSwapDescriptor ram;

        const Outcome sq = run_test(test_swap_square, ram, plan.transform(), N, plan);
        EXPECT_TRUE(sq.passed) << N << "\n" << sq.text;
        EXPECT_EQ(value_after(sq.text, "Actual Hash  "), std::to_string(mul_mod(rA, rA))) << N;
        EXPECT_EQ(value_after(sq.text, "Expected Hash"), std::to_string(mul_mod(rA, rA))) << N;
        EXPECT_NE(sq.text.find("\nTest Succeeded\n"), std::string::npos);
        for (const char* title : {"Generating operand A:\n", "Hashing operand A:\n", "Forward Transform A:\n",
                                  "Inverse Transform C:\n", "Hashing operand C:\n", "Compute Time:  ", "Total Time:    "})
            EXPECT_EQ(count(sq.text, title), 1u) << title;
        EXPECT_TRUE(ram.store.empty());
        // Each file goes as soon as it is used up: at most one transform file beside the product.
        EXPECT_EQ(ram.peak_bytes, T + 16 * N) << N;

        RamSwapDescriptor ram2;
        const Outcome mul = run_test(test_swap_multiply, ram2, plan.transform(), N, plan);
        EXPECT_TRUE(mul.passed) << N << "\n" << mul.text;
        EXPECT_NE(rA, rB);  // B continues the pattern where A stops
        EXPECT_EQ(value_after(mul.text, "Actual Hash  "), std::to_string(mul_mod(rA, rB))) << N;
        EXPECT_EQ(count(mul.text, "Forward Transform B:\n"), 1u);
        EXPECT_TRUE(ram2.store.empty());
        // Both operands and one transform, one operand and both transforms, or a transform and the product.
        EXPECT_EQ(ram2.peak_bytes, std::max({16 * N + T, 8 * N + 2 * T, T + 16 * N})) << N;
    }
}

TEST_F(SwapMulTest, ASpoiledProductFailsTheTest) {
    const uint64_t N = 3595;
    Plan plan(N, 2);
    SpoiledTransform spoiled(plan.transform());
    RamSwapDescriptor ram;
    for (auto test : {test_swap_square, test_swap_multiply}) {
        const Outcome o = run_test(test, ram, spoiled, N, plan);
        EXPECT_FALSE(o.passed);
        EXPECT_NE(o.text.find("\nTest Failed\n"), std::string::npos) << o.text;
        EXPECT_EQ(o.text.find("Succeeded"), std::string::npos);
        EXPECT_NE(value_after(o.text, "Actual Hash  "), value_after(o.text, "Expected Hash"));
        EXPECT_TRUE(ram.store.empty());
    }
}

// Every request of a whole test failing in turn: the error leaves the test, and so do all of its files.
TEST_F(SwapMulTest, AFailedRequestLeavesNoFileBehind) {
    const uint64_t N = 3595;
    Plan plan(N, 2);
    for (auto test : {test_swap_square, test_swap_multiply}) {
        FailingRamSwap ram;
        const uint64_t never = uint64_t(1) << 60;
        ram.fail_at = never;  // counts the plain requests down without reaching them
        ASSERT_TRUE(run_test(test, ram, plan.transform(), N, plan).passed);
        const uint64_t requests = never - ram.fail_at;
        ASSERT_GT(requests, 10u);
        for (uint64_t k = 1; k <= requests; k++) {
            ram.fail_at = k;
            Console::ScopedCapture cap;
            EXPECT_THROW(test(ram, plan.transform(), N, plan.block(), plan.bytes()), nm_exception) << k;
            EXPECT_TRUE(ram.store.empty()) << k;
        }
        ram.fail_at = 0;
    }
}

// The whole run on a RAID 0 group of two folders: success, then a corrupted read of the product file.
class SwapMulRun : public WorkDirTest {
protected:
    static void SetUpTestSuite() { register_engines(); }
    nb::test::ScopedBuild build{nb::BuildId::AVX2};

    void configure(SwapMulTestSettings& s, int32_t type, uint64_t digits) {
        s.init_defaults();
        s.type = type;
        s.threads = 2;
        s.digits = digits;
        s.memory_cap = 0;
        for (const char* d : {"d0", "d1"}) std::filesystem::create_directory(dir + "/" + d);
        ASSERT_EQ(s.raid.config.configure_raid0({a_to_w_direct(dir + "/d0"), a_to_w_direct(dir + "/d1")}), nullptr);
        s.memIO = s.raid.buffer_total();
        s.raid.set_minIO(s.minIO);
        s.set_digits();
    }
    std::vector<std::string> swap_files() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.path().filename().string().rfind("nbr_", 0) == 0) found.push_back(e.path().string());
        return found;
    }
};

TEST_F(SwapMulRun, RaidZeroOfTwoFoldersPassesAndACorruptedProductFails) {
    for (int32_t type : {0, 1}) {
        SwapMulTestSettings s;
        configure(s, type, 50000);
        Console::ScopedCapture cap;
        EXPECT_EQ(s.run(), 0) << type;
        EXPECT_NE(without_escapes(cap.text()).find("\nTest Succeeded\n"), std::string::npos) << cap.text();
        EXPECT_EQ(s.raid.minIO_logical, 2 * s.minIO);  // two groups
        EXPECT_TRUE(swap_files().empty());
    }
    // Path files are read in whole blocks of 256 KiB and the fault flips the middle byte of a read: the
    // product must reach past it in the first group's block.
    SwapMulTestSettings s;
    configure(s, 0, 200000);
    ASSERT_GT(16 * s.words, 131072u);
    ScopedPathFaults faults;
    faults.layer.add({PathFault::Call::kRead, "nbr_C.sf", PathFault::Effect::kCorrupt});
    Console::ScopedCapture cap;
    EXPECT_EQ(s.run(), 1);
    EXPECT_GT(faults.layer.hits(), 0u);
    EXPECT_NE(without_escapes(cap.text()).find("\nTest Failed\n"), std::string::npos);
    EXPECT_TRUE(swap_files().empty());
}

// The entry and the menu, with the swap configuration left empty: the run uses the default path (the
// working folder) and leaves nothing there.
// What an interrupted test leaves on the swap paths is removed by the stale-file rule of the next start.
TEST_F(SwapMulRun, TheTestsFilesAreStaleSwapFiles) {
    struct Recording : RamSwapDescriptor {
        std::set<std::wstring> created;
        std::unique_ptr<SwapFile> create_file(uint64_t bytes, const wchar_t* name) override {
            created.insert(name);
            return RamSwapDescriptor::create_file(bytes, name);
        }
    } ram;
    const uint64_t N = 3595;
    Plan plan(N, 2);
    ASSERT_TRUE(run_test(test_swap_multiply, ram, plan.transform(), N, plan).passed);
    EXPECT_EQ(ram.created, (std::set<std::wstring>{L"nbr_A.sf", L"nbr_B.sf", L"nbr_Ta.sf", L"nbr_Tb.sf", L"nbr_C.sf"}));
    for (const std::wstring& name : ram.created) std::ofstream(dir + "/" + w_to_a_direct(name)) << "left behind";
    remove_left_swap_files(a_to_w_direct(dir));
    EXPECT_TRUE(swap_files().empty());
}

TEST_F(SwapMulRun, EntryAndMenuWalkedWithScriptedAnswers) {
    const std::string answers =
        "\n"                   // the notice's pause
        "9\n"                  // out of range: asked again
        "1\n1\n"               // multiply
        "2\n50000\n"           // digits
        "3\n0\n257\n2\n"       // threads: 0 and 257 refused
        "4\n\n"                // view: none set
        "6\n0\n"               // minimum I/O: 0 becomes 4096
        "7\n1\n"               // memory cap: raised to what the test needs
        "0\n";
    Console::ScopedCapture cap;
    Console::ScopedInput in(answers);
    EXPECT_EQ(swap_mul_test_entry(), 0);
    const std::string out = without_escapes(cap.text());
    EXPECT_EQ(out.find("This is developer-only feature that has been enabled to aid those attempting\n"), 0u) << out;
    EXPECT_NE(out.find("are uncharted territory.\n\n\nPress ENTER to continue . . ."), std::string::npos);
    EXPECT_NE(out.find("   1    Multiply (N x N -> 2N digits)\n"), std::string::npos);
    EXPECT_EQ(count(out, "Please choose a number between 1 and 256.\n"), 2u);
    EXPECT_NE(out.find("\n\nNo swap configuration set. Will use default path.\n\nPress ENTER"), std::string::npos);
    EXPECT_NE(out.find("  6     Min I/O Size        4.00 KiB  per smallest unit. ( 4.00 KiB global )"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  1     Test Type:          Multiply (N x N -> 2N)\n"), std::string::npos);
    EXPECT_NE(out.find("  3     Multi-Threading:    2 threads\n"), std::string::npos);
    EXPECT_NE(out.find("Generating operand B:\n"), std::string::npos);
    EXPECT_NE(out.find("\nTest Succeeded\n"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(dir + "/nbs-00-0"));
    EXPECT_TRUE(swap_files().empty());
}

}  // namespace
