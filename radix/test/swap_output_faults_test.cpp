// Faults in the swap-mode output stage: a damaged word in a swap-level product, a power or the result is
// either caught and the step redone, or it ends the program; never does a digit file appear under its
// final name with wrong digits. Errors of any swap request leave no swap file of the stage behind, and
// neither does a fatal end (checked on swap files in folders, after the death test's process is gone).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "radix/cbr_convert_swap.h"
#include "radix/cbr_plan_swap.h"
#include "radix/cbr_verify.h"
#include "radix/cbr_verify_swap.h"
#include "radix/test/support/swap_fixture.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/test_build.h"
#include "runtime/test_support/work_dir.h"
#include "storage/raid_descriptor.h"
#include "swapnum/test/support/swap_numbers.h"

using namespace swap_radix_test;

namespace {

constexpr uint64_t kDec = 50000, kWords = 2700, kM = kDec / 19 + 3;

// The damage the hook does: at which stage, to which word of the range, how many times (-1: always).
struct Damage {
    CbrSwapStage stage;
    enum Where { kTop, kMiddle, kBottomZero } where;
    int times;
};
Damage g_damage;
int g_seen = 0;

void damage(CbrSwapStage stage, SwapFile* file, uint64_t offset, uint64_t words) {
    if (stage != g_damage.stage) return;
    g_seen++;
    if (g_damage.times == 0) return;
    if (g_damage.times > 0) g_damage.times--;
    uint64_t at = g_damage.where == Damage::kTop ? words - 1 : g_damage.where == Damage::kMiddle ? words / 2 : 0;
    uint64_t w = 0;
    file->read(offset + 8 * at, 8, &w);
    // A zero bottom word becomes non-zero and the other way round: the level's zero words change.
    if (g_damage.where == Damage::kBottomZero) w = w == 0 ? 1 : 0;
    else w ^= uint64_t(1) << 61;
    file->write(offset + 8 * at, 8, &w);
}

struct ScopedHook {
    explicit ScopedHook(Damage d) {
        g_damage = d;
        g_seen = 0;
        cbr_swap_hook = damage;
    }
    ~ScopedHook() { cbr_swap_hook = nullptr; }
};

class SwapFaults : public ::testing::Test {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    void SetUp() override { tables(); }
};

// Damage that the overlap digits or the power's zero words show: the conversion runs again and the digits
// are right.
TEST_F(SwapFaults, CaughtInTheConversionAndRedone) {
    struct Row {
        Damage damage;
        const char* report;
    };
    const Row rows[] = {
        {{CbrSwapStage::kMiddleProduct, Damage::kTop, 1}, "nmd_CBRv2_ci_btrf_S(): Overlap Mismatch"},
        {{CbrSwapStage::kPowerSquare, Damage::kBottomZero, 1}, "Radix Conversion Failed - Reattempting..."},
    };
    const std::vector<uint64_t> w = random_words(kWords, 3);
    const std::string want = decimal_text(w, 0, kDec);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.report);
        RamSwapDescriptor d;
        d.set_minIO(4096);
        SwapFloat x = store_fraction(d, w);
        Stage st(temp_dir("redo"), &d, kDec, 0, least_memory(kM, 4096, 2));
        Console::ScopedCapture out;
        {
            ScopedHook hook(row.damage);
            convert_and_write_dec_S(st.s, x);
            EXPECT_GT(g_seen, 1) << "the stage ran the damaged step once more";
        }
        EXPECT_NE(out.text().find(row.report), std::string::npos);
        EXPECT_NE(out.text().find("Radix Conversion Failed - Reattempting..."), std::string::npos);
        EXPECT_EQ(st.text("Dec"), want);
        EXPECT_EQ(d.store.size(), 1u);
    }
}

// A damaged square of the verification's powering: the power's hash shows it and the verification runs
// again.
TEST_F(SwapFaults, CaughtInTheVerificationAndRedone) {
    const std::vector<uint64_t> w = random_words(kWords, 4);
    RamSwapDescriptor d;
    d.set_minIO(4096);
    SwapFloat x = store_fraction(d, w);
    Stage st(temp_dir("verify"), &d, kDec, 0, least_memory(kM, 4096, 2));
    Console::ScopedCapture out;
    static int flips;
    flips = 1;
    cbr_verify_square_hook = [](uint64_t* words, uint64_t n) {
        if (flips-- > 0) words[n / 2] ^= 1 << 9;
    };
    convert_and_write_dec_S(st.s, x);
    cbr_verify_square_hook = nullptr;
    EXPECT_NE(out.text().find("Radix Conversion: Power Hash Mismatch"), std::string::npos);
    EXPECT_NE(out.text().find("Verification Failed - Reattempting..."), std::string::npos);
    EXPECT_EQ(st.text("Dec"), decimal_text(w, 0, kDec));
    EXPECT_EQ(d.store.size(), 1u);
}

// The last square on swap (and its product by R: n is odd), where the working memory cannot hold it in
// memory: the power's hash, checked against (R mod p)^n, agrees unless the square was damaged. This
// memory is too small for the product that follows, so the attempt ends with 0x10000000 either way.
TEST_F(SwapFaults, PoweringOnSwapIsChecked) {
    const uint64_t n = 7001, memory = 200000;
    RamSwapDescriptor d;
    d.set_minIO(4096);
    SwapFloat x = store_fraction(d, random_words(n, 4));
    nb::test::AlignedBuffer mem(memory);
    for (int times : {0, 1}) {
        SCOPED_TRACE(times);
        uint64_t B = 0;
        Console::ScopedCapture out;
        ScopedHook hook({CbrSwapStage::kVerifySquare, Damage::kMiddle, times});
        EXPECT_EQ(CBR_verify_S(&d, tables().get(), kR, n, x.swap_file, 8 * n, n, &B, mem.p, memory, 2, nullptr),
                  0x10000000);
        EXPECT_EQ(g_seen, 1);
        EXPECT_EQ(out.text().find("Radix Conversion: Power Hash Mismatch") != std::string::npos, times == 1);
        EXPECT_EQ(d.store.size(), 1u);
    }
}

// An error at any swap request (swapnum's failing RAM swap space): the exception leaves the stage, and with
// it every file the stage made (swap files and digit files); only x is left.
TEST_F(SwapFaults, AnErrorAtAnySwapRequestLeavesOnlyX) {
    const uint64_t dec = 20000, words = 1100, m = dec / 19 + 3;
    const std::vector<uint64_t> w = random_words(words, 6);
    const uint64_t memory = least_memory(m, 4096, 2);
    FailingRamSwap d;
    d.set_minIO(4096);
    SwapFloat x = store_fraction(d, w, 3);
    const fs::path dir = temp_dir("fail");
    auto run = [&] {
        Stage st(dir, &d, dec, 3000, memory);
        Console::ScopedCapture quiet;
        write_hex_digits_S(st.s, x);
        convert_and_write_dec_S(st.s, x);
        return files_of(st.dir);
    };
    const uint64_t start = d.requests;
    const auto files = run();
    const uint64_t total = d.requests - start;
    ASSERT_EQ(files.size(), 2u);
    ASSERT_GT(total, 20u);
    for (uint64_t k = 1; k <= total; k += 1 + total / 40) {
        SCOPED_TRACE(k);
        d.fail_at = k;
        Stage st(dir, &d, dec, 3000, memory);
        bool thrown = false;
        try {
            Console::ScopedCapture quiet;
            write_hex_digits_S(st.s, x);
            convert_and_write_dec_S(st.s, x);
        } catch (const nm_exception& e) {
            thrown = true;
            EXPECT_EQ(e.code, EIO);
        }
        // The hexadecimal file may be complete; no decimal file, finished or not.
        for (const auto& [name, bytes] : files_of(st.dir)) EXPECT_EQ(name, "X - Hex - Test.txt");
        d.fail_at = 0;
        EXPECT_TRUE(thrown);
        EXPECT_EQ(d.store.size(), 1u);
        EXPECT_EQ(d.files.size(), 1u);
    }
    // A digit file that cannot be created: the stage's swap files go as well.
    Stage st(dir, &d, dec, 0, memory);
    st.s.output_folder = (dir / "missing").wstring();
    Console::ScopedCapture quiet;
    EXPECT_THROW(convert_and_write_dec_S(st.s, x), nm_exception);
    EXPECT_EQ(d.store.size(), 1u);
}

// On swap files in folders: the fatal ends leave neither digit files nor swap files but x's. The death
// tests run in a fresh process (the swap transforms' thread pool does not survive a fork), which
// configures the same folders, found through the environment, and stores its own copy of x.
class SwapFaultsOnDisk : public ::testing::Test {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    RaidDescriptor d;
    std::string dir;
    bool child = false;
    std::optional<SwapFloat> x;
    // Small: every request is a disk transfer.
    static constexpr uint64_t kDiskDec = 10000, kDiskM = kDiskDec / 19 + 3;
    const std::vector<uint64_t> w = random_words(kDiskM, 8);

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        tables();
        const char* shared = std::getenv("NB_SWAP_FAULTS_DIR");
        child = shared != nullptr;
        dir = child ? shared : (fs::temp_directory_path() / ("nb_swap_faults_" + std::to_string(::getpid()))).string();
        if (!child) {
            fs::remove_all(dir);
            ::setenv("NB_SWAP_FAULTS_DIR", dir.c_str(), 1);
        }
        ASSERT_EQ(d.config.add_group(kRaid0), nullptr);
        for (const char* f : {"/d0", "/d1"}) {
            fs::create_directories(dir + f);
            ASSERT_EQ(d.config.add_path(0, a_to_w_direct(dir + f)), nullptr);
        }
        d.config.compute_block_sizes();
        d.config.set_buffer_size(1 << 20);
        d.allocate_buffers(nullptr);
        ASSERT_TRUE(d.ready);
        x.emplace(SwapFloat::create_from_words(&d, child ? L"nbr_x_child.sf" : L"nbr_x.sf", w.data(), w.size(),
                                               -int64_t(w.size()), 1, w.size()));
    }
    void TearDown() override {
        x.reset();
        ::unsetenv("NB_SWAP_FAULTS_DIR");
        fs::remove_all(dir);
    }

    // The files in the swap folders by name, but the copies of x that death tests' processes stored.
    std::set<std::string> swap_files() const {
        std::set<std::string> names;
        for (const char* f : {"/d0", "/d1"})
            for (const auto& e : fs::recursive_directory_iterator(dir + f))
                if (e.is_regular_file() && e.path().filename() != "nbr_x_child.sf")
                    names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(SwapFaultsOnDisk, FatalEndsLeaveOnlyX) {
    const std::set<std::string> only_x = swap_files();
    ASSERT_EQ(only_x, std::set<std::string>{"nbr_x.sf"});
    const uint64_t memory = least_memory(kDiskM, d.minIO_logical, 2);
    {
        auto plan = std::make_unique<CBRv2_swap_ap_t>();
        CBR_plan_init_S(plan.get(), nullptr, kR, kDiskM, memory - cbr_swap_fixed_bytes(), d.minIO_logical, 2);
        EXPECT_LT(plan->mem_levels, plan->total_levels);
    }
    struct Row {
        Damage damage;
        const char* message;
    };
    const Row rows[] = {
        // The result damaged after the conversion: only the verification can see it.
        {{CbrSwapStage::kOutput, Damage::kMiddle, 1}, "Base Conversion Failed: Checksum Mismatch"},
        // A fault on every attempt, in a product or in a power.
        {{CbrSwapStage::kMiddleProduct, Damage::kMiddle, -1}, "the failure repeated on every attempt"},
        {{CbrSwapStage::kPowerSquare, Damage::kBottomZero, -1}, "the failure repeated on every attempt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const fs::path out = fs::path(dir) / "out";
        EXPECT_EXIT(
            {
                console_on_stderr();
                Stage st(out, &d, kDiskDec, 1000, memory);
                ScopedHook hook(row.damage);
                write_hex_digits_S(st.s, *x);
                convert_and_write_dec_S(st.s, *x);
            },
            ::testing::ExitedWithCode(1), row.message);
        // The hexadecimal file was complete before the decimal step began; no decimal file may be there.
        const auto files = files_of(out);
        EXPECT_EQ(files.size(), 1u);
        EXPECT_EQ(files.count("X - Hex - Test.txt"), 1u);
        EXPECT_EQ(swap_files(), only_x);
        fs::remove_all(out);
    }
    const fs::path out = fs::path(dir) / "out";
    EXPECT_EXIT(
        {
            console_on_stderr();
            Stage st(out, &d, kDiskDec, 0, memory / 2);
            convert_and_write_dec_S(st.s, *x);
        },
        ::testing::ExitedWithCode(1), "Radix Conversion: .* bytes of working memory needed, .* bytes given.");
    EXPECT_EQ(swap_files(), only_x);
}

TEST_F(SwapFaults, NumbersOutOfRangeAreRefused) {
    // Two integer words; a value below 2^-64 (its top word at position -2).
    RamSwapDescriptor d;
    const std::vector<uint64_t> two{5, 1, 1};
    SwapFloat wide = SwapFloat::create_from_words(&d, L"nbr_w.sf", two.data(), 3, -1, 1, 3);
    SwapFloat tiny = SwapFloat::create_from_words(&d, L"nbr_t.sf", two.data(), 1, -2, 1, 1);
    const fs::path out = temp_dir("range");
    for (const SwapFloat* x : {&wide, &tiny}) {
        EXPECT_EXIT(
            {
                console_on_stderr();
                Stage st(out, &d, 10, 10, 1 << 24);
                write_hex_digits_S(st.s, *x);
            },
            ::testing::ExitedWithCode(1), "Number is out of range.");
        EXPECT_EXIT(
            {
                console_on_stderr();
                Stage st(out, &d, 10, 10, 1 << 24);
                convert_and_write_dec_S(st.s, *x);
            },
            ::testing::ExitedWithCode(1), "Number is out of range.");
    }
    fs::remove_all(out);
}

// No hexadecimal digits asked for: nothing printed, nothing written.
TEST_F(SwapFaults, NoHexadecimalDigits) {
    RamSwapDescriptor d;
    SwapFloat x = store_fraction(d, random_words(10, 1));
    Stage st(temp_dir("nohex"), &d, 10, 0, 1 << 24);
    Console::ScopedCapture out;
    write_hex_digits_S(st.s, x);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(files_of(st.dir).empty());
}

}  // namespace
