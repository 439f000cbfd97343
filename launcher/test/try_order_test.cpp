/*
 * Checks which build and which warning the try orders choose for made-up processors, without
 * running a build. The fixture replaces the launch function with a recorder, so a try step that
 * would end the process returns true instead and leaves the build's name in g_started. Feature
 * records are made from a level, adjusted flag by flag where needed, and passed to the try orders
 * or to single steps. The last tests enter through launcher_main with a made-up CPUID source, so
 * detection and the printed report take part too. Warning steps wait for ENTER, so tests that
 * reach one must supply input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "runtime/console.h"

namespace {

// The launch seam records the build instead of running it.
std::vector<std::string> g_started;
// Returns, unlike launch_build, so control comes back through the try step to the test.
void record_launch(const char* build_name) { g_started.push_back(build_name); }

// g_started and the launch function outlast a single test, so the list is emptied before each test
// and the former function put back after it.
class TryOrder : public ::testing::Test {
protected:
    void SetUp() override {
        g_started.clear();
        previous_ = set_launch_function(record_launch);
    }
    void TearDown() override { set_launch_function(previous_); }

private:
    LaunchFunction previous_ = nullptr;
};

// The order matters: record compares levels with >=, so a level also has the flags of the lower
// ones, apart from XOP's own.
enum Level { NONE, SSE3_ONLY, SSE3_X64, SSE41, SSE41_SSE42, AVX, XOP, AVX2 };

// A record with the flags of a level; 64-bit OS and OS AVX as detection sets them on a normal system.
cpu_features_t record(Level level, bool amd) {
    cpu_features_t f{};
    f.AMD = amd;
    f.Intel = !amd;
    f.OS_64bit = 1;
    f.MMX = 1;
    if (level >= SSE3_ONLY) f.SSE = f.SSE2 = f.SSE3 = 1;
    if (level >= SSE3_X64) f.x64 = 1;
    if (level >= SSE41) f.SSSE3 = f.SSE41 = 1;
    if (level >= SSE41_SSE42) f.SSE42 = 1;
    if (level >= AVX) f.AVX = f.OS_AVX = 1;
    // Compared with == because XOP and AVX2 do not build on each other: an AVX2 record has AVX but
    // neither XOP nor FMA4.
    if (level == XOP) f.ABM = f.XOP = f.FMA4 = 1;
    if (level == AVX2) f.ABM = f.BMI2 = f.FMA3 = f.AVX2 = f.BMI1 = 1;
    return f;
}

struct Machine {
    const char* name;
    cpu_features_t features;
    const char* build;    // nullptr: no build is started
    const char* warning;  // the first line that marks the expected warning, or nullptr
};

// Works on a copy and returns it, so a table row can change one flag of a record in place.
cpu_features_t with(cpu_features_t f, uint8_t cpu_features_t::*flag, uint8_t value) {
    f.*flag = value;
    return f;
}

// These texts are searched for in the captured output and must match the launcher's wording
// exactly.
const char* const kAvxWarning = "This processor supports AVX instructions. However, it cannot be used";
const char* const k32BitWarning = "A 32-bit OS has been detected on an x64 SSE3 capable processor.";
const char* const kTooOld = "This computer is too old to run this version of numbrook. :(";

// The vendor alone can change the result: with AVX but no AVX2 or XOP, an AMD record gets the SSE3
// build and an Intel one the AVX build. AVX switched off by the OS brings a warning and still a
// lower build, whereas a 32-bit OS or missing SSE3 brings a warning and no build. SSE3 without x64
// ends with neither.
const std::vector<Machine>& machines() {
    static const std::vector<Machine> m = {
        {"AMD AVX2", record(AVX2, true), "x64 AVX2 ~ Zephro", nullptr},
        {"AMD XOP without AVX2", record(XOP, true), "x64 XOP ~ Dovrel", nullptr},
        {"AMD AVX without XOP or AVX2", record(AVX, true), "x64 SSE3 ~ Telvara", nullptr},
        {"AMD SSE4.1", record(SSE41_SSE42, true), "x64 SSE3 ~ Telvara", nullptr},
        {"AMD AVX disabled by the OS", with(record(AVX, true), &cpu_features_t::OS_AVX, 0), "x64 SSE3 ~ Telvara",
         kAvxWarning},
        {"AMD without SSE3", record(NONE, true), nullptr, kTooOld},
        {"Intel AVX2", record(AVX2, false), "x64 AVX2 ~ Zephro", nullptr},
        {"Intel AVX", record(AVX, false), "x64 AVX ~ Marisk", nullptr},
        {"XOP on another vendor", record(XOP, false), "x64 AVX ~ Marisk", nullptr},
        {"AVX disabled by the OS", with(record(AVX, false), &cpu_features_t::OS_AVX, 0), "x64 SSE4.1 ~ Orvane",
         kAvxWarning},
        {"AVX2 machine with AVX disabled", with(record(AVX2, false), &cpu_features_t::OS_AVX, 0),
         "x64 SSE4.1 ~ Orvane", kAvxWarning},
        {"SSE4.1 with SSE4.2", record(SSE41_SSE42, false), "x64 SSE4.1 ~ Orvane", nullptr},
        {"SSE4.1 without SSE4.2", record(SSE41, false), "x64 SSE4.1 ~ Orvane", nullptr},
        {"SSE3", record(SSE3_X64, false), "x64 SSE3 ~ Telvara", nullptr},
        {"unknown vendor SSE3", with(record(SSE3_X64, false), &cpu_features_t::Intel, 0), "x64 SSE3 ~ Telvara",
         nullptr},
        {"without SSE3", record(NONE, false), nullptr, kTooOld},
        {"SSE2 only", with(record(SSE3_ONLY, false), &cpu_features_t::SSE3, 0), nullptr, kTooOld},
        {"SSE3 without x64", record(SSE3_ONLY, false), nullptr, nullptr},
        {"32-bit OS", with(record(AVX2, false), &cpu_features_t::OS_64bit, 0), nullptr, k32BitWarning},
        {"AMD 32-bit OS", with(record(SSE3_X64, true), &cpu_features_t::OS_64bit, 0), nullptr, k32BitWarning},
    };
    return m;
}

// Counts matches that do not overlap. The searched text must not be empty, or the position would
// never advance.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
    return n;
}

TEST_F(TryOrder, EachMachineGetsItsBuild) {
    for (const auto& m : machines()) {
        g_started.clear();
        Console::ScopedCapture capture;
        // Four ENTERs where one at most is expected, so a surplus prompt finds input and shows up
        // in the counts below.
        Console::ScopedInput input("\n\n\n\n");
        // The same choice by vendor that launcher_main makes.
        const bool started = m.features.AMD ? select_build_amd(m.features) : select_build_default(m.features);
        const std::string& out = capture.text();
        SCOPED_TRACE(std::string(m.name) + "\n" + out);

        EXPECT_EQ(started, m.build != nullptr);
        if (m.build) {
            ASSERT_EQ(g_started.size(), 1u) << "exactly one build is started";
            EXPECT_EQ(g_started[0], m.build);
        } else {
            EXPECT_TRUE(g_started.empty());
        }
        // The sum over the three warnings catches a second one of another kind; the check after it
        // makes sure that the one printed is the right one.
        const int warnings = count_of(out, kAvxWarning) + count_of(out, k32BitWarning) + count_of(out, kTooOld);
        EXPECT_EQ(warnings, m.warning ? 1 : 0);
        if (m.warning) {
            EXPECT_EQ(count_of(out, m.warning), 1u);
        }
        EXPECT_EQ(count_of(out, "Press ENTER to continue . . ."), m.warning ? 1u : 0u);
    }
}

TEST_F(TryOrder, TheSecondSse41StepServesMachinesWithoutSse42) {
    // This record has SSE4.1 but not SSE4.2, so the first step must decline and record nothing
    // before the second one starts the build.
    const cpu_features_t f = record(SSE41, false);
    EXPECT_FALSE(try_x64_sse41_sse42(f));
    EXPECT_TRUE(g_started.empty());
    EXPECT_TRUE(try_x64_sse41(f));
    EXPECT_EQ(g_started, std::vector<std::string>{"x64 SSE4.1 ~ Orvane"});
}

TEST_F(TryOrder, StepsStartOnlyWhenTheirConditionHolds) {
    using Step = bool (*)(const cpu_features_t&);
    // Steps are called outside their order, so each condition is tested alone. The records are
    // Intel ones, and the XOP step still starts its build: it is the default order, not this step,
    // that gives another vendor's XOP machine the AVX build.
    struct Case {
        const char* name;
        Step step;
        Level level;
        const char* build;
    } cases[] = {
        {"avx2 on avx", try_x64_avx2, AVX, nullptr},     {"avx2", try_x64_avx2, AVX2, "x64 AVX2 ~ Zephro"},
        {"xop on avx2", try_x64_xop, AVX2, nullptr},     {"xop", try_x64_xop, XOP, "x64 XOP ~ Dovrel"},
        {"avx on sse4.2", try_x64_avx, SSE41_SSE42, nullptr}, {"avx", try_x64_avx, AVX, "x64 AVX ~ Marisk"},
        {"sse41 on sse3", try_x64_sse41, SSE3_X64, nullptr}, {"sse3 without x64", try_x64_sse3, SSE3_ONLY, nullptr},
        {"sse3", try_x64_sse3, SSE3_X64, "x64 SSE3 ~ Telvara"},
    };
    for (const auto& c : cases) {
        g_started.clear();
        EXPECT_EQ(c.step(record(c.level, false)), c.build != nullptr) << c.name;
        EXPECT_EQ(g_started.size(), c.build ? 1u : 0u) << c.name;
        // The size check above does not stop the test, so an empty list must be kept from being
        // indexed.
        if (c.build && !g_started.empty()) {
            EXPECT_EQ(g_started[0], c.build) << c.name;
        }
    }
}

TEST_F(TryOrder, WarningBlockIsRedThenWhiteAndWaitsOnce) {
    Console::ScopedCapture capture;
    Console::ScopedInput input("\n");
    warn_too_old(record(NONE, false));
    const std::string& out = capture.text();
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // red.
    EXPECT_EQ(out.rfind("\033[01;31m", 0), 0u) << "the block starts red: " << out;
    EXPECT_EQ(count_of(out, "\033[01;31m"), 1u) << "red is set once";
    const size_t white = out.find("\033[01;37m");
    ASSERT_NE(white, std::string::npos);
    // The message must come before the switch to white. If it were missing, find would give npos,
    // the largest value, and the comparison would fail as well.
    EXPECT_LT(out.find("SSE3 instructions are required to run numbrook v0.6.1 and later.\n\n"), white);
    EXPECT_LT(white, out.find("Press ENTER to continue . . ."));
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

// Leaves of a processor read through the detection, as launcher_main does.
class LeafTable : public CpuidSource {
public:
    explicit LeafTable(bool avx2) : avx2_(avx2) {}
    // Leaves not listed stay zero and so report no features.
    void cpuid(uint32_t leaf, uint32_t, uint32_t out[4]) const override {
        out[0] = out[1] = out[2] = out[3] = 0;
        if (!avx2_) return;  // a processor without any feature
        if (leaf == 0) {
            out[0] = 7;
            // CPUID returns the vendor name in the order EBX, EDX, ECX, hence indexes 1, 3, 2 for
            // "GenuineIntel".
            std::memcpy(&out[1], "Genu", 4), std::memcpy(&out[3], "ineI", 4), std::memcpy(&out[2], "ntel", 4);
        }
        // ECX bits for SSE3, SSSE3, FMA3, SSE4.1, SSE4.2, OSXSAVE and AVX, then EDX bits for SSE
        // and SSE2. The comma keeps both assignments under the one condition.
        if (leaf == 1) out[2] = (1u << 0) | (1u << 9) | (1u << 12) | (1u << 19) | (1u << 20) | (1u << 27) | (1u << 28),
                       out[3] = (1u << 25) | (1u << 26);
        // EBX bits 5 and 8 are AVX2 and BMI2.
        if (leaf == 7) out[1] = (1u << 5) | (1u << 8);
        if (leaf == 0x80000000u) out[0] = 0x80000001u;
        // Extended features: ECX bit 5 is ABM and EDX bit 29 is x64. The leaf before announces
        // that this one exists.
        if (leaf == 0x80000001u) out[2] = 1u << 5, out[3] = 1u << 29;
    }
    // Bits 0 to 2 set mean that the OS saves x87, SSE and AVX state, without which AVX would count
    // as disabled.
    uint64_t xgetbv(uint32_t) const override { return 7; }

private:
    bool avx2_;
};

TEST_F(TryOrder, LauncherMainOnAMachineWithoutSse3) {
    char arg0[] = "/opt/nb/numbrook";
    char* argv[] = {arg0, nullptr};
    Console::ScopedCapture capture;
    Console::ScopedInput input("\n");
    // With no build to start, launcher_main comes back with 0 after the warning's single ENTER.
    EXPECT_EQ(launcher_main(1, argv, LeafTable(false)), 0);
    const std::string& out = capture.text();
    EXPECT_EQ(out.rfind("\033[22;32mnumbrook v0.6.7 Build 9457\033[01;37m\n\nDetecting Environment...\n\nCPU Vendor:\n", 0),
              0u)
        << out;
    EXPECT_NE(out.find(kTooOld), std::string::npos);
    EXPECT_LT(out.find("    AVX512-VBMI = "), out.find(kTooOld)) << "the report comes first";
    // The reset sequence is 8 characters long, counting the escape character.
    EXPECT_EQ(out.substr(out.size() - 8), "\033[39;49m") << "ends with the terminal's colours";
    EXPECT_TRUE(g_started.empty());
    EXPECT_EQ(launcher_argc, 1);
    EXPECT_EQ(launcher_argv, argv);
}

TEST_F(TryOrder, LauncherMainPicksFromTheDetectedFeatures) {
    char arg0[] = "numbrook";
    char* argv[] = {arg0, nullptr};
    Console::ScopedCapture capture;
    // No input is supplied because this processor should reach no warning. The call returns only
    // because the recorder does.
    launcher_main(1, argv, LeafTable(true));
    EXPECT_EQ(g_started, std::vector<std::string>{"x64 AVX2 ~ Zephro"});
    EXPECT_NE(capture.text().find("  * AVX2        = \033[01;32mYes"), std::string::npos) << capture.text();
}

}  // namespace
