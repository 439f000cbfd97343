/*
 * Checks the setters of ComputeParameters, the figures derived from them and the way they are
 * saved to and restored from a checkpoint. Most setters return null when they accept a value and a
 * message when they refuse it, and a refused value must leave the settings as they were. Two
 * made-up constants with simple memory formulas let the memory and swap rules be compared with
 * figures worked out here. The file tests write a section, in some cases after editing its text,
 * and read it back in a child process, since a bad checkpoint ends the program with status 1.
 */
#include "app/compute_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "constants/constant_registry.h"
#include "runtime/console.h"
#include "runtime/file.h"
#include "runtime/sysinfo.h"
#include "storage/checkpoint.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/work_dir.h"
#include "vst/vst_tables.h"

namespace {

// The logarithm of 10 to base 16: how many hexadecimal digits one decimal digit is worth.
constexpr double kLog16 = 0.8304820237218407;

// A constant with simple, known memory figures and a swap-mode implementation, so the swap-mode
// rules of the setters can be checked against figures computed here.
class FakeSwapConstant : public nbr_Constant {
public:
    // Index 1 is a valid algorithm that has no swap mode, which the mode rules need.
    FakeSwapConstant() { algorithm_count = 2; }
    std::string short_name() const override { return "Fake"; }
    std::string algorithm_short_name(uint32_t, uint64_t) const override { return "Plain"; }
    bool get_memory_B(uint32_t index, uint64_t p, uint64_t, uint64_t threads, uint64_t* bytes) const override {
        if (!index_valid(index)) return false;
        // The figure changes with precision, algorithm and threads, so a setter that forgets to
        // estimate again is caught. For p = 7, algorithm 0 and 3 threads it is 59. A null pointer
        // asks only whether the index is valid.
        if (bytes != nullptr) *bytes = p * 8 * (index + 1) + threads;
        return true;
    }
    // Algorithm 1 has no swap mode. The least memory is p words, the budgeted one min(budget, 10 p).
    bool get_memory_S(uint32_t index, uint64_t p, uint64_t dec, uint64_t ML, uint64_t, uint64_t,
                      uint64_t* memory, uint64_t* disk) const override {
        if (index != 0) return false;
        // Zero precision asks whether the algorithm has a swap mode at all; the outputs are left
        // untouched.
        if (p == 0) return true;
        // ML = 0 asks for the least memory. That answer reports 7 more bytes of disk, so a test
        // can tell which of two answers a disk figure came from. A budget below the least is
        // handed back as it is, which leaves it to the settings to raise it.
        const uint64_t least = p * 8;
        *memory = ML == 0 ? least : std::min(ML, 10 * least);
        *disk = dec * 3 + (ML == 0 ? 7 : 0);
        return true;
    }
    // Remembers the precision last announced, so tests can see that a refusal announces the old
    // one again.
    void update_for_precision(uint64_t p) override { last_p = p; }
    uint64_t last_p = 0;
};

class ParametersTest : public ::testing::Test {
protected:
    void SetUp() override { c.init_defaults(); }
    // Replaces Pi by the fake constant, keeping the settings.
    FakeSwapConstant& use_fake() {
        delete c.constant;
        auto* fake = new FakeSwapConstant;
        c.constant = fake;
        // Without this the memory figures would still be those of Pi.
        c.update_memory();
        return *fake;
    }
    ComputeParameters c;
};

// Truncates and adds one: 100 digits give 83.04..., so 84.
uint64_t expected_hex(uint64_t dec) { return uint64_t(double(dec) * kLog16) + 1; }

}  // namespace

TEST_F(ParametersTest, Defaults) {
    EXPECT_EQ(c.constant_id, 3);
    ASSERT_NE(c.constant, nullptr);
    EXPECT_EQ(c.constant->short_name(), "Pi");
    EXPECT_EQ(c.algorithm_count(), 2);
    EXPECT_EQ(c.param, 2u);
    EXPECT_EQ(c.algorithm, 0);
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.dec, 50000000u);
    // 50,000,000 * 0.8304820... = 41,524,101.18..., so 41,524,102. The precision below is that
    // divided by 16, rounded down, plus 2: 2,595,256 + 2.
    EXPECT_EQ(c.hex, 41524102u);
    EXPECT_EQ(c.p, 2595258u);
    EXPECT_TRUE(c.path.empty());
    EXPECT_EQ(c.digits_per_file, 0);
    EXPECT_EQ(c.minIO, 262144u);
    // With no swap folders the logical size is the same as the physical one.
    EXPECT_EQ(c.swap_config.minIO_logical, 262144u);
    EXPECT_EQ(c.swap_config.minIO_physical, 262144u);
    EXPECT_FALSE(c.swap_config.is_valid());
    uint64_t cores = uint64_t(logical_processor_count());
    // The default is the processor count held to the same 1 to 256 as the thread option.
    EXPECT_EQ(c.tds, std::min<uint64_t>(std::max<uint64_t>(cores, 1), 256));
    EXPECT_EQ(c.memTW, twiddle_tables_bytes((c.p + 100) * 128));
    EXPECT_EQ(c.memIO, 0u);
    EXPECT_EQ(c.Fsize, 0u);
    // Osize is the tables plus the I/O buffers, and in memory mode there are no buffers.
    EXPECT_EQ(c.Osize, c.memTW);
    uint64_t estimate = 0;
    ASSERT_TRUE(c.constant->get_memory_B(0, c.p, c.dec, c.tds, &estimate));
    EXPECT_EQ(c.ML, estimate);
    EXPECT_EQ(c.Msize, estimate);
}

// The accepted range runs from 100 to 90,000,000,000,050, and both ends are tried together with
// their refused neighbours. The largest 64-bit value makes sure that the check does not wrap
// around.
TEST_F(ParametersTest, DecimalSettingsKeepTheDerivedFiguresOrRestoreEverything) {
    struct Case {
        uint64_t value;
        bool accepted;
    } cases[] = {
        {100, true},         {99, false},      {0, false}, {1000, true}, {1262611, true},
        {90000000000050ull, true}, {90000000000051ull, false}, {~uint64_t(0), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        c.init_defaults();
        const char* error = c.set_dec(k.value);
        if (k.accepted) {
            EXPECT_STREQ(error, nullptr);
            EXPECT_EQ(c.dec, k.value);
            EXPECT_EQ(c.hex, expected_hex(k.value));
            EXPECT_EQ(c.p, expected_hex(k.value) / 16 + 2);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_STREQ(error, "# of digits is out of range");
            EXPECT_EQ(c.dec, 50000000u);
            EXPECT_EQ(c.hex, 41524102u);
            EXPECT_EQ(c.p, 2595258u);
        }
    }
    c.init_defaults();
    // Plain numbers this time, so that the formulas above are not only compared with themselves:
    // 84 hexadecimal digits, and 84 / 16 = 5 plus 2 makes 7.
    ASSERT_EQ(c.set_dec(100), nullptr);
    EXPECT_EQ(c.hex, 84u);
    EXPECT_EQ(c.p, 7u);
}

// The constant is told each new precision and may keep state for it. If it were left on a refused
// one, it would no longer agree with p.
TEST_F(ParametersTest, RefusedDecimalTellsTheConstantItsOldPrecisionAgain) {
    FakeSwapConstant& fake = use_fake();
    ASSERT_EQ(c.set_dec(5000), nullptr);
    const uint64_t p = c.p;
    EXPECT_EQ(fake.last_p, p);
    EXPECT_NE(c.set_dec(50), nullptr);
    EXPECT_EQ(fake.last_p, p);
    EXPECT_EQ(c.dec, 5000u);
}

// A memory estimate that fails (as one past 64 bits does) for 7 threads, for algorithm 1 and for a
// precision of 40,001 to 59,999 words or of 100,000 words or more; the swap-mode figures are the fake's.
class RefusingConstant : public FakeSwapConstant {
public:
    bool get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const override {
        // How the cases below meet these limits: the starting 1,300,000 digits give p = 67,478,
        // which passes; 1,000,000 digits give 51,907, inside the refused band; 1,700,000
        // hexadecimal digits give 106,252, past the upper limit.
        if (threads == 7 || index == 1 || (p > 40000 && p < 60000) || p >= 100000) return false;
        return FakeSwapConstant::get_memory_B(index, p, dec, threads, bytes);
    }
};

// A setting refused by the memory estimate gives back every value it or the rules it set off changed: the
// mode an algorithm without swap mode dropped, the compression a small digit count turned off, the
// derived figures, the threads.
TEST_F(ParametersTest, ARefusedSettingGivesBackEveryValue) {
    // Swap mode estimates nothing in memory: the threads are refused in memory mode only.
    const struct {
        const char* what;
        int32_t mode;
        // All setters are brought to one form, null or a message. set_threads returns a number, so
        // its row turns anything but 0 into a text.
        std::function<const char*(ComputeParameters&)> set;
    } cases[] = {
        {"threads", 0, [](ComputeParameters& p) { return p.set_threads(7) == 0 ? nullptr : "refused"; }},
        {"algorithm", 1, [](ComputeParameters& p) { return p.set_algorithm(1); }},
        {"decimal digits", 1, [](ComputeParameters& p) { return p.set_dec(1000000); }},
        {"hexadecimal digits", 1, [](ComputeParameters& p) { return p.set_hex(1700000); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        c.init_defaults();
        delete c.constant;
        // Put in after init_defaults, which makes a constant of its own.
        c.constant = new RefusingConstant;
        ASSERT_EQ(c.set_dec(1300000), nullptr);
        // Gives the digit setters something to lose: 1,000,000 decimal digits are too few for this
        // setting and would turn it off.
        ASSERT_EQ(c.set_digits_per_file(1000000), nullptr);
        ASSERT_EQ(c.set_threads(3), 0);
        c.mode = k.mode;  // set_mode refuses swap mode for this few digits; the rules only look at the value
        ASSERT_STREQ(c.update_memory(), nullptr);
        // Copies only the values part of the settings, not the pointer to the constant, so nothing
        // is owned twice.
        const ComputeValues before = c;
        Console::ScopedCapture quiet;
        EXPECT_NE(k.set(c), nullptr);
        EXPECT_EQ(c.mode, k.mode);
        EXPECT_EQ(c.digits_per_file, 1000000);
        EXPECT_EQ(c.tds, 3u);
        EXPECT_EQ(c.p, before.p);
        // The lines above name the likely culprits when something fails; this one covers every
        // other value. The cast picks the comparison of the values alone.
        EXPECT_TRUE(static_cast<const ComputeValues&>(c) == before);
        // The constant has to be back on the old precision as well.
        EXPECT_EQ(static_cast<RefusingConstant*>(c.constant)->last_p, before.p);
    }
}

TEST_F(ParametersTest, HexSettings) {
    ASSERT_EQ(c.set_dec(2000000), nullptr);
    const uint64_t p = c.p, ml = c.ML;
    // Zero turns off the hexadecimal output and nothing else; digits, precision and memory stay as
    // they were.
    ASSERT_EQ(c.set_hex(0), nullptr);
    EXPECT_EQ(c.hex, 0u);
    EXPECT_EQ(c.dec, 2000000u);
    EXPECT_EQ(c.p, p);
    EXPECT_EQ(c.ML, ml);

    // Any other count also sets the decimal digits: 1,000,000 / 0.8304820... = 1,204,119.98,
    // rounded down. The precision is 1,000,000 / 16 + 2 = 62,502.
    ASSERT_EQ(c.set_hex(1000000), nullptr);
    EXPECT_EQ(c.hex, 1000000u);
    EXPECT_EQ(c.dec, 1204119u);
    EXPECT_EQ(c.p, 62502u);

    // 82 hexadecimal digits make 98 decimal ones: refused, and the old decimal count is derived again.
    EXPECT_STREQ(c.set_hex(82), "# of digits is out of range");
    EXPECT_EQ(c.dec, 1204119u);
    // The count is worked out again from the decimal digits, not copied back. Here both agree:
    // 1,204,119 digits give 999,999.18..., so 1,000,000.
    EXPECT_EQ(c.hex, expected_hex(1204119));
}

TEST_F(ParametersTest, EveryDecimalSettingTurnsHexadecimalOutputBackOn) {
    ASSERT_EQ(c.set_hex(0), nullptr);
    ASSERT_EQ(c.set_dec(1000000), nullptr);
    // 1,000,000 digits give 830,482.02..., so 830,483.
    EXPECT_EQ(c.hex, 830483u);
}

// Both digit counts must reach 2^20 = 1,048,576. The hexadecimal one is the smaller: 1,262,610
// decimal digits make 1,048,575 and just miss it, while 1,262,611 make exactly 1,048,576.
TEST_F(ParametersTest, CompressionThreshold) {
    struct Case {
        uint64_t dec;
        bool kept;
    } cases[] = {{1048575, false}, {1048576, false}, {1262610, false}, {1262611, true}, {5000000, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dec);
        c.init_defaults();
        // Accepted at the default 50,000,000 digits. The lower count set next then resets it to 0
        // without reporting an error.
        ASSERT_EQ(c.set_digits_per_file(-1), nullptr);
        ASSERT_EQ(c.set_dec(k.dec), nullptr);
        EXPECT_EQ(c.digits_per_file, k.kept ? -1 : 0);
    }
    // With hexadecimal output off only the decimal count matters.
    c.init_defaults();
    ASSERT_EQ(c.set_dec(1048576), nullptr);
    ASSERT_EQ(c.set_hex(0), nullptr);
    EXPECT_EQ(c.set_digits_per_file(-1), nullptr);
}

// The first limit is on the digits per file, 1,000,000 at least, and the second on the total
// number of digits. 0 passes at any total, and a negative number is stored as given.
TEST_F(ParametersTest, DigitsPerFile) {
    struct Case {
        uint64_t dec;
        int64_t n;
        const char* error;
    } cases[] = {
        {2000000, 999999, "Too few digits per file."}, {2000000, 1000000, nullptr}, {2000000, -1, nullptr},
        {2000000, 0, nullptr},        {1000000, 1000000, "Too few digits to compress."},
        {1000000, 0, nullptr},        {2000000, -2, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.dec << " " << k.n);
        c.init_defaults();
        ASSERT_EQ(c.set_dec(k.dec), nullptr);
        // How the output is split must not change the working memory, so this is compared after
        // accepted and refused values alike.
        const uint64_t ml = c.ML;
        const char* error = c.set_digits_per_file(k.n);
        if (k.error == nullptr) {
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(c.digits_per_file, k.n);
        } else {
            EXPECT_STREQ(error, k.error);
            EXPECT_EQ(c.digits_per_file, 0);
        }
        EXPECT_EQ(c.ML, ml);
    }
}

TEST_F(ParametersTest, AlgorithmSetting) {
    uint64_t ramanujan = 0;
    // Estimated before the change, so the last line can show that ML moved to the figure of
    // algorithm 1.
    ASSERT_TRUE(c.constant->get_memory_B(1, c.p, c.dec, c.tds, &ramanujan));
    EXPECT_STREQ(c.set_algorithm(2), "Invalid Algorithm");
    EXPECT_STREQ(c.set_algorithm(-1), "Invalid Algorithm");
    EXPECT_EQ(c.algorithm, 0);
    ASSERT_EQ(c.set_algorithm(1), nullptr);
    EXPECT_EQ(c.algorithm, 1);
    EXPECT_EQ(c.ML, ramanujan);
}

TEST_F(ParametersTest, ModeRules) {
    EXPECT_STREQ(c.set_mode(2), "Invalid Mode");
    EXPECT_STREQ(c.set_mode(-1), "Invalid Mode");
    EXPECT_EQ(c.mode, 0);

    // From here on the fake is used, because it is known which of its algorithms has a swap mode.
    use_fake();
    ASSERT_EQ(c.set_dec(999999), nullptr);
    EXPECT_STREQ(c.set_mode(1), "Too few digits for swap mode.");
    ASSERT_EQ(c.set_dec(10000000), nullptr);
    ASSERT_EQ(c.set_mode(1), nullptr);
    EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(c.set_dec(10000000), nullptr);
    EXPECT_EQ(c.mode, 1);
    // Lowering the digits while in swap mode is not refused: the setting is accepted and the mode
    // falls back to 0. Ten million digits keep the mode, one digit less drops it.
    EXPECT_EQ(c.set_dec(9999999), nullptr);
    EXPECT_EQ(c.mode, 0);

    // An algorithm without swap mode drops back to memory mode.
    ASSERT_EQ(c.set_dec(20000000), nullptr);
    ASSERT_EQ(c.set_mode(1), nullptr);
    ASSERT_EQ(c.set_algorithm(1), nullptr);
    EXPECT_EQ(c.mode, 0);
    // The same text as for an unknown mode number, although here it is the algorithm that does not
    // allow it.
    EXPECT_STREQ(c.set_mode(1), "Invalid Mode");
}

TEST_F(ParametersTest, MemoryModeWorkingMemoryIsTheEstimateWhateverTheCap) {
    use_fake();
    // No limit to speak of, far too little and far more than needed: the cap must not matter in
    // memory mode. The casts give the list a single type, which the loop needs.
    for (uint64_t cap : {uint64_t(0), uint64_t(1000), uint64_t(1) << 40}) {
        SCOPED_TRACE(cap);
        c.set_memory_cap(cap);
        ASSERT_EQ(c.set_dec(123456), nullptr);
        EXPECT_EQ(c.ML, c.p * 8 + c.tds);
        EXPECT_EQ(c.Msize, c.ML);
        EXPECT_EQ(c.Fsize, 0u);
        EXPECT_EQ(c.memIO, 0u);
        EXPECT_EQ(c.Osize, twiddle_tables_bytes((c.p + 100) * 128));
    }
}

TEST_F(ParametersTest, SwapModeWorkingMemoryFollowsTheCapButNeverBelowTheLeast) {
    use_fake();
    ASSERT_EQ(c.set_dec(20000000), nullptr);
    // The least memory by the fake's own formula.
    const uint64_t least = c.p * 8;
    const uint64_t tw = twiddle_tables_bytes((c.p + 100) * 128);
    const uint64_t io = c.swap_config.buffer_total();

    // Leaves exactly three times the least for the work once buffers and tables are taken off,
    // which lies inside the range the fake accepts.
    c.set_memory_cap(io + tw + 3 * least);
    ASSERT_EQ(c.set_mode(1), nullptr);
    EXPECT_EQ(c.memIO, io);
    EXPECT_EQ(c.Osize, io + tw);
    EXPECT_EQ(c.ML, 3 * least);
    // Msize stays at the least even when the cap allows more.
    EXPECT_EQ(c.Msize, least);
    EXPECT_EQ(c.Fsize, c.dec * 3);  // the first (budgeted) answer's disk figure

    // Half the least remains, so ML is raised to the least.
    c.set_memory_cap(io + tw + least / 2);
    EXPECT_EQ(c.ML, least);
    // The cap is now smaller than buffers and tables together. Taking them off must not wrap
    // around to a huge budget.
    c.set_memory_cap(1);
    EXPECT_EQ(c.ML, least);
}

TEST_F(ParametersTest, MinimumIoSize) {
    EXPECT_EQ(c.set_minIO(1000), nullptr);
    // Raised to one page of 4,096 bytes, while the swap configuration keeps the 1,000 that was
    // asked for.
    EXPECT_EQ(c.minIO, 4096u);
    EXPECT_EQ(c.swap_config.minIO_physical, 1000u);
    EXPECT_EQ(c.swap_config.minIO_logical, 1000u);  // no groups: the size itself
    EXPECT_EQ(c.set_minIO(1 << 20), nullptr);
    EXPECT_EQ(c.minIO, 1u << 20);
}

// Takes the text after the colon; an empty text stands for "-T" alone. The return value is 0 even
// when the count was clipped, so the warning is the one sign of it.
TEST_F(ParametersTest, ThreadOption) {
    struct Case {
        const char* parameter;
        uint64_t threads;
        const char* warning;
    } cases[] = {
        {"0", 1, "Warning: Clipping threads to 1."},
        {"", 1, "Warning: Clipping threads to 1."},
        {"abc", 1, "Warning: Clipping threads to 1."},
        {"1000", 256, "Warning: Clipping threads to 256."},
        {"12abc", 12, nullptr},
        {"256", 256, nullptr},
        {"1", 1, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.parameter);
        Console::ScopedCapture capture;
        EXPECT_EQ(c.option_T(k.parameter), 0);
        EXPECT_EQ(c.tds, k.threads);
        // Colour codes are removed first, so they cannot split the text that is searched for.
        const std::string plain = nb::test::without_escapes(capture.out.text);
        if (k.warning != nullptr) {
            EXPECT_NE(plain.find(k.warning), std::string::npos) << plain;
        } else {
            EXPECT_EQ(plain.find("Warning"), std::string::npos) << plain;
        }
    }
}

TEST_F(ParametersTest, MemoryOptionSetsTheCap) {
    use_fake();
    EXPECT_EQ(c.option_M("2.5G"), nullptr);
    // 2.5 * 2^30 = 2,684,354,560.
    EXPECT_EQ(c.memory_cap, 2684354560u);
    EXPECT_EQ(c.ML, c.p * 8 + c.tds);  // memory mode: the estimate
}

// The run reserves ML plus 1 MiB and an alignment unit, beside Osize; the allocator and the reports count
// in signed 64 bits. A cap whose sums leave that range was reserved as a negative size: it is refused, in
// either order of "-M" and "-mode:swap", and every cap accepted keeps the sums in range.
TEST_F(ParametersTest, MemoryCapsWhoseSumsOverflowAreRefused) {
    use_fake();
    ASSERT_EQ(c.set_dec(20000000), nullptr);
    const auto sums_fit = [&] {
        using u128 = unsigned __int128;
        // Summed in 128 bits, since in 64 bits the check could wrap around itself and pass.
        return u128(c.ML) + 1048576 + 4096 + c.Osize <= u128(INT64_MAX);
    };
    for (bool swap_first : {true, false}) {
        SCOPED_TRACE(swap_first);
        // The settings are shared by both passes, so each begins in memory mode with a cap of 1
        // GiB.
        ASSERT_EQ(c.set_mode(0), nullptr);
        ASSERT_EQ(c.set_memory_cap(uint64_t(1) << 30), nullptr);
        if (swap_first) {
            ASSERT_EQ(c.set_mode(1), nullptr);
        }
        const uint64_t ml = c.ML;
        // "16E" is 2^64 and does not fit 64 bits at all, and "8E" is 2^63, one past the signed
        // range. "7.5E" is 15 above the largest accepted cap, and the last entry is just 1 above
        // it.
        for (const char* typed : {"16E", "15E", "8E", "7.5E", "99999999999999999999", "8646911284551352306"}) {
            EXPECT_STREQ(c.option_M(typed), "Parameter out of range") << typed;
            EXPECT_EQ(c.memory_cap, uint64_t(1) << 30) << typed;
            EXPECT_EQ(c.ML, ml) << typed;
        }
        for (const char* typed : {"8646911284551352305", "7E", "1G"}) {
            ASSERT_EQ(c.option_M(typed), nullptr) << typed;
            // In the second pass the cap comes first and swap mode after it, so the sums are
            // checked once the mode has picked up the cap.
            if (!swap_first) {
                ASSERT_EQ(c.set_mode(1), nullptr);
            }
            EXPECT_TRUE(sums_fit()) << typed << ": ML " << c.ML << ", Osize " << c.Osize;
            if (!swap_first) {
                // Back to memory mode, so that the next cap is again set before the mode.
                ASSERT_EQ(c.set_mode(0), nullptr);
            }
        }
    }
}

using ParametersFileTest = WorkDirTest;

TEST_F(ParametersFileTest, OutputPath) {
    ComputeParameters c;
    c.init_defaults();
    EXPECT_EQ(c.set_output_path(L"."), nullptr);
    EXPECT_EQ(c.path, L".");
    EXPECT_STREQ(c.set_output_path(L"./no/such/folder"), "Unable to write to path.");
    // A refused folder leaves the one chosen before.
    EXPECT_EQ(c.path, L".");
    // Null clears the folder.
    EXPECT_EQ(c.set_output_path(nullptr), nullptr);
    EXPECT_TRUE(c.path.empty());
}

// The section is read back by the position of its lines as well as by their labels, so the order
// and the padding of the labels are part of the format.
TEST_F(ParametersFileTest, SectionLayout) {
    ComputeParameters c;
    c.init_defaults();
    ASSERT_EQ(c.set_dec(3000000), nullptr);
    ASSERT_EQ(c.set_digits_per_file(-1), nullptr);
    const std::wstring text = c.checkpoint_section();
    const std::wstring rule(64, L'=');
    EXPECT_EQ(text.rfind(L"\r\n" + rule + L"\r\n==> Compute Parameters\r\n\r\n", 0), 0u);
    EXPECT_NE(text.find(L"\r\nconstant_id       :\t3\r\nparam             :\t2\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"\r\ndec               :\t3000000\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"\r\ndigits_per_file   :\t-1\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"\r\npath              :\t\r\n"), std::wstring::npos);
    const std::size_t minio = text.find(L"minIO             :");
    const std::size_t raid = text.find(L"Ziru-Dara 0/3 Settings");
    const std::size_t ml = text.find(L"ML                :");
    EXPECT_LT(minio, raid);
    EXPECT_LT(raid, ml);
    // The cap is not saved, so a resumed run cannot take it from the checkpoint.
    EXPECT_EQ(text.find(L"memory_cap"), std::wstring::npos);
    EXPECT_NE(text.find(L"Fsize             :\t0\r\n"), std::wstring::npos);
}

// Nearly every setting is moved off its default first. The reader starts from the defaults, so a
// value it failed to restore would show as a difference.
TEST_F(ParametersFileTest, SectionRoundTripThroughTheCheckpointFile) {
    ComputeParameters c;
    c.init_defaults();
    ASSERT_EQ(c.set_constant(3, 0), nullptr);  // the defaults hold parameter 2
    ASSERT_EQ(c.set_algorithm(1), nullptr);
    ASSERT_EQ(c.set_dec(4000000), nullptr);
    ASSERT_EQ(c.set_digits_per_file(2000000), nullptr);
    ASSERT_EQ(c.set_output_path(L"."), nullptr);
    c.option_T("3");
    c.set_minIO(8192);
    {
        Checkpoint out(false);
        c.write_checkpoint_section(out);
        // Writing must leave the position behind the section, ready for whatever is written next.
        EXPECT_EQ(out.next_frame, out.frame_count());
        out.write();
    }
    Checkpoint in(true);
    // The section stands in frame 1, and reading it moves the position on to 2.
    in.next_frame = 1;
    ComputeParameters r;
    r.init_defaults();
    r.read_checkpoint_section(in);
    EXPECT_EQ(in.next_frame, 2u);
    EXPECT_EQ(r.constant_id, 3);
    EXPECT_EQ(r.param, 0u);
    EXPECT_EQ(r.constant->long_name(), c.constant->long_name());
    EXPECT_EQ(r.algorithm, 1);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.dec, 4000000u);
    EXPECT_EQ(r.hex, c.hex);
    EXPECT_EQ(r.p, c.p);
    EXPECT_EQ(r.path, L".");
    EXPECT_EQ(r.digits_per_file, 2000000);
    EXPECT_EQ(r.tds, 3u);
    EXPECT_EQ(r.minIO, 8192u);
    EXPECT_EQ(r.ML, c.ML);
    EXPECT_EQ(r.memTW, c.memTW);
    EXPECT_EQ(r.Osize, c.Osize);
    EXPECT_EQ(r.Msize, c.Msize);
    EXPECT_EQ(r.Fsize, c.Fsize);
    // Compares the whole text as well, which covers the fields not listed above.
    EXPECT_EQ(r.checkpoint_section(), c.checkpoint_section());
}

namespace {

// The key is the label with its padding and colon, exactly as the section prints it.
struct Field {
    const wchar_t* key;
    const wchar_t* value;
};

// A checkpoint file holding a written section with some fields' values replaced.
void write_section_with(std::initializer_list<Field> fields) {
    ComputeParameters c;
    c.init_defaults();
    std::wstring text = c.checkpoint_section();
    for (const Field& f : fields) {
        const std::size_t at = text.find(f.key);
        ASSERT_NE(at, std::wstring::npos);
        const std::size_t tab = text.find(L'\t', at);
        const std::size_t end = text.find(L"\r\n", tab);
        // Replaces what lies between the tab and the line end, so the layout stays valid and the
        // value is the only thing wrong.
        text.replace(tab + 1, end - tab - 1, f.value);
    }
    Checkpoint out(false);
    out.push_text_frame(text);
    out.write();
}

// Runs in a child process. Status 0 is reached only if the section was accepted, as a refused one
// exits with 1 before it gets there.
void read_back() {
    console_on_stderr();
    Checkpoint in(true);
    in.next_frame = 1;
    ComputeParameters r;
    r.init_defaults();
    r.read_checkpoint_section(in);
    std::exit(0);
}

}  // namespace

using ParametersFileDeathTest = ParametersFileTest;

TEST_F(ParametersFileDeathTest, RestoredValuesAreCheckedLikeTheSetters) {
    const wchar_t* id = L"constant_id       :";
    const wchar_t* param = L"param             :";
    struct Case {
        std::initializer_list<Field> fields;
        const char* message;
    } cases[] = {
        // The folder and the reason, so the user knows what to put back.
        {{{L"path              :", L"./missing/folder"}},
         "Unable to write to path\\.\n/.*/missing/folder: No such file or directory"},
        {{{id, L"10"}}, "Invalid"},
        {{{id, L"0"}, {param, L"4"}}, "This is a perfect square."},
        {{{id, L"4"}, {param, L"1"}}, "Parameter out of range"},
        {{{L"dec               :", L"50"}}, "Invalid Checkpoint"},
        {{{L"tds               :", L"0"}}, "Invalid Checkpoint"},
        {{{L"mode              :", L"7"}}, "Invalid Checkpoint"},
        {{{L"algorithm         :", L"5"}}, "Invalid Checkpoint"},
        {{{L"p                 :", L"4"}}, "Invalid Checkpoint"},
        // More digits than the stored precision holds (50,000,000 digits: p 2,595,258 words, which holds
        // up to 50,000,013 digits), with the hexadecimal count kept or turned off.
        {{{L"dec               :", L"1000000000000000"}}, "Invalid Checkpoint"},
        {{{L"dec               :", L"1000000000000000"}, {L"hex               :", L"0"}}, "Invalid Checkpoint"},
        {{{L"dec               :", L"50000014"}}, "Invalid Checkpoint"},
        // 10^15 digits with the precision and hexadecimal count forged to match: beyond the constant's
        // largest, which making the constant would clip instead of refusing.
        {{{L"dec               :", L"1000000000000000"},
          {L"hex               :", L"830482023721841"},
          {L"p                 :", L"51905126482617"}},
         "Invalid Checkpoint"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        write_section_with(k.fields);
        // The message is matched as a regular expression, which is why the full stops in some rows
        // are escaped.
        EXPECT_EXIT(read_back(), testing::ExitedWithCode(1), k.message);
    }
}

// A folder the result goes to that no longer takes a file (here: removed after it was chosen) ends the run
// before it computes, naming the folder and the reason; a fresh run says nothing was computed, a resumed
// one that its checkpoint is kept.
TEST_F(ParametersFileDeathTest, ResultFoldersAreTriedBeforeTheRun) {
    ComputeParameters params;
    params.init_defaults();
    ASSERT_EQ(mkdir("out", 0755), 0);
    ASSERT_EQ(params.set_output_path(L"out"), nullptr);
    params.check_result_folders(false);  // both take a file: nothing happens
    ASSERT_EQ(rmdir("out"), 0);
    // The comma runs both calls inside the child, so the message goes to the stderr that is
    // matched. A check that simply returned would fail the test, since the child has to exit.
    EXPECT_EXIT((console_on_stderr(), params.check_result_folders(false)), testing::ExitedWithCode(1),
                "Unable to write to path\\.\n/.*/out: No such file or directory\nMake that folder writable \\(or "
                "choose another\\) and start again; nothing was computed\\.");
    EXPECT_EXIT((console_on_stderr(), params.check_result_folders(true)), testing::ExitedWithCode(1),
                "/.*/out: No such file or directory\n.*the checkpoint is kept\\.");
}

// Two lines of the section swapped, the values intact: every value may be in range, so only the labels
// show the fault. Refused by name, with status 1, the checkpoint file kept.
TEST_F(ParametersFileDeathTest, SwappedLinesAreRefusedByName) {
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
        const char* message;
    } cases[] = {
        {L"p                 :", L"dec               :", "the line \"dec\" stands where the line \"p\" belongs\\."},
        {L"memTW             :", L"memIO             :", "the line \"memIO\" stands where the line \"memTW\" belongs"},
        {L"    buffer_per_file:", L"    buffer_total   :",
         "the line \"buffer_total\" stands where the line \"buffer_per_file\" belongs"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        ComputeParameters c;
        c.init_defaults();
        std::wstring text = c.checkpoint_section();
        const std::size_t a = text.find(k.first), b = text.find(k.second);
        ASSERT_NE(a, std::wstring::npos);
        // The exchange below treats the two lines as one stretch of text, so the second has to
        // begin right after the line end of the first.
        ASSERT_EQ(text.find(L"\r\n", a) + 2, b);  // neighbours
        const std::size_t b_end = text.find(L"\r\n", b) + 2;
        const std::wstring line_a = text.substr(a, b - a), line_b = text.substr(b, b_end - b);
        // Both pieces carry their line ends with them, so swapping them keeps the length and the
        // number of lines.
        text.replace(a, b_end - a, line_b + line_a);
        Checkpoint out(false);
        out.push_text_frame(text);
        out.write();
        EXPECT_EXIT(read_back(), testing::ExitedWithCode(1),
                    "Cannot resume computation. The checkpoint file is invalid: " + std::string(k.message));
        EXPECT_TRUE(file_exists(kCheckpointFileName));
    }
}

// The counterpart to the refusals above: with no edit the same writing and reading must succeed,
// so it is the edits that are refused there.
TEST_F(ParametersFileDeathTest, UntouchedSectionReadsBack) {
    write_section_with({});
    EXPECT_EXIT(read_back(), testing::ExitedWithCode(0), "");
}

TEST_F(ParametersFileDeathTest, DigitsTheStoredPrecisionHoldsReadBack) {
    // The most digits the stored precision holds; one more is refused in the table above.
    write_section_with({{L"dec               :", L"50000013"}});
    EXPECT_EXIT(read_back(), testing::ExitedWithCode(0), "");
    // Far fewer digits than the precision allows are accepted, so only a count that is too large
    // for it is refused.
    write_section_with({{L"dec               :", L"1000"}, {L"hex               :", L"0"}});
    EXPECT_EXIT(read_back(), testing::ExitedWithCode(0), "");
}
