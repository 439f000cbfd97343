/*
 * Drives CPU feature detection, the predicates that tell which builds a processor can run, the
 * printed feature report and the start-up check, mostly against scripted processors instead of the
 * real CPUID instruction. FakeCpu keeps register values by leaf, the with_ helpers set the bits of
 * growing feature sets, and detect() turns a FakeCpu into a cpu_features_t that the tests compare
 * with tables, by field or as raw bytes. The raw comparisons rest on the record being 36 one-byte
 * flags in a fixed order. Report and start-up tests capture the console first, and the start-up
 * tests also queue their input before the check runs.
 */
#include "runtime/cpu_features.h"
#include "runtime/test_support/console_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/build_values.h"
#include "runtime/console.h"
#include "runtime/test_support/test_build.h"

namespace {

// The values index the four-word register arrays, so the order must match the one in which cpuid()
// fills out[]: EAX is 0 and EDX is 3.
enum Reg { EAX, EBX, ECX, EDX };

// The leaves of an imaginary processor. Leaves it does not list read as zeros; xgetbv is refused
// (recorded) unless leaf 1 shows OSXSAVE, as the real instruction would fault.
class FakeCpu : public CpuidSource {
public:
    // Leaf 0 returns the vendor in the order EBX, EDX, ECX, so "GenuineIntel" is stored as "Genu",
    // "ineI" and "ntel" in those registers. The vendor needs at least twelve characters, since
    // each memcpy reads four. max_std and max_ext go into EAX of leaves 0 and 0x80000000, where a
    // processor reports its highest standard and extended leaf.
    explicit FakeCpu(const char* vendor = "GenuineIntel", uint32_t max_std = 7, uint32_t max_ext = 0x80000008u) {
        uint32_t* l0 = regs(0);
        l0[EAX] = max_std;
        std::memcpy(&l0[EBX], vendor, 4);
        std::memcpy(&l0[EDX], vendor + 4, 4);
        std::memcpy(&l0[ECX], vendor + 8, 4);
        regs(0x80000000u)[EAX] = max_ext;
    }
    // ORs one bit in, so calls accumulate and none of them clears a bit. Returning the object lets
    // calls be chained: set(1, ECX, 28) adds 0x10000000 to ECX of leaf 1.
    FakeCpu& set(uint32_t leaf, Reg r, int bit) {
        regs(leaf)[r] |= uint32_t(1) << bit;
        return *this;
    }
    // Replaces the whole value, unlike set(), so the last call wins: with_avx2(cpu).xcr0(0x3)
    // discards the 7 stored by with_avx().
    FakeCpu& xcr0(uint64_t v) {
        xcr0_ = v;
        return *this;
    }
    // A leaf above the stated maximum still returns its bits. That is deliberate data for the
    // tests: a flag from such a leaf shows up if detection does not respect the limit.
    void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) const override {
        if (leaf == 7 && subleaf != 0) ADD_FAILURE() << "leaf 7 read with sub-leaf " << subleaf;
        auto it = leaves_.find(leaf);
        for (int i = 0; i < 4; ++i) out[i] = it == leaves_.end() ? 0 : it->second[i];
    }
    // Bit 27 of ECX in leaf 1 is OSXSAVE. A call without it is only counted here and still gets
    // the value; detect() and the tests check the count afterwards.
    uint64_t xgetbv(uint32_t index) const override {
        auto it = leaves_.find(1);
        if (it == leaves_.end() || !((it->second[ECX] >> 27) & 1)) ++faulting_xgetbv;
        EXPECT_EQ(index, 0u);
        return xcr0_;
    }
    // Mutable because xgetbv() is const and detection receives the processor by const reference.
    mutable int faulting_xgetbv = 0;

private:
    // operator[] creates a zeroed entry on first use, and std::map does not move its elements, so
    // a returned pointer stays valid while other leaves are added.
    uint32_t* regs(uint32_t leaf) { return leaves_[leaf].data(); }
    std::map<uint32_t, std::array<uint32_t, 4>> leaves_;
    uint64_t xcr0_ = 0;
};

// SSE, SSE2, SSE3 and the x64 bit. The helper changes the object it is given and returns the same
// one, so larger sets build on it and further set() calls can follow.
FakeCpu& with_sse3_x64(FakeCpu& c) {
    return c.set(1, EDX, 25).set(1, EDX, 26).set(1, ECX, 0).set(0x80000001u, EDX, 29);
}
FakeCpu& with_avx(FakeCpu& c) {  // SSSE3, SSE4.1, SSE4.2, AVX, OSXSAVE and the YMM state
    // 7 has bits 1 and 2 set, the XMM and YMM state. Without both of them OS_AVX stays 0, whatever
    // the AVX bit says.
    return with_sse3_x64(c).set(1, ECX, 9).set(1, ECX, 19).set(1, ECX, 20).set(1, ECX, 28).set(1, ECX, 27).xcr0(7);
}
FakeCpu& with_avx2(FakeCpu& c) {  // ABM, BMI2, FMA3, AVX2
    // The two leaf 7 bits, BMI2 and AVX2, count only if the highest standard leaf is at least 7,
    // as it is by default in FakeCpu.
    return with_avx(c).set(0x80000001u, ECX, 5).set(7, EBX, 8).set(1, ECX, 12).set(7, EBX, 5);
}
FakeCpu& with_xop(FakeCpu& c) {  // ABM, XOP, FMA4
    // Built on with_avx() and not on with_avx2(), so this machine and the AVX2 one each run a
    // build that the other cannot.
    return with_avx(c).set(0x80000001u, ECX, 5).set(0x80000001u, ECX, 11).set(0x80000001u, ECX, 16);
}

// The record starts zeroed because detection only sets flags and leaves the others as they were.
// Checking the count here makes each test that uses this helper also check that xgetbv was not run
// without OSXSAVE.
cpu_features_t detect(const FakeCpu& cpu) {
    cpu_features_t f{};
    detect_cpu_features(f, cpu);
    EXPECT_EQ(cpu.faulting_xgetbv, 0) << "xgetbv run without OSXSAVE";
    return f;
}

// Raw bytes let one comparison cover the whole record, so a flag set by mistake fails too. Vectors
// of different length are unequal, so comparing with 36 elements also checks the size of the
// record.
std::vector<uint8_t> bytes_of(const cpu_features_t& f) {
    const auto* p = reinterpret_cast<const uint8_t*>(&f);
    return std::vector<uint8_t>(p, p + sizeof f);
}

// ---- Decoding ----

struct FlagSource {
    const char* name;
    uint32_t leaf;
    Reg reg;
    int bit;
    int index;  // position in the record
};
// The rows cover bytes 5 to 35 of the record, one row for each. Bytes 0 to 4 hold the vendor and
// operating system flags, which do not come from a single feature bit. A new flag in the record
// needs a row here and a new value for the literal 36 in the tests.
const FlagSource kFlagSources[] = {
    {"MMX", 1, EDX, 23, 5},          {"x64", 0x80000001u, EDX, 29, 6},   {"ABM", 0x80000001u, ECX, 5, 7},
    {"RDRAND", 1, ECX, 30, 8},       {"BMI1", 7, EBX, 3, 9},             {"BMI2", 7, EBX, 8, 10},
    {"ADX", 7, EBX, 19, 11},         {"PREFETCHWT1", 7, ECX, 0, 12},     {"SSE", 1, EDX, 25, 13},
    {"SSE2", 1, EDX, 26, 14},        {"SSE3", 1, ECX, 0, 15},            {"SSSE3", 1, ECX, 9, 16},
    {"SSE4.1", 1, ECX, 19, 17},      {"SSE4.2", 1, ECX, 20, 18},         {"SSE4a", 0x80000001u, ECX, 6, 19},
    {"AES-NI", 1, ECX, 25, 20},      {"SHA", 7, EBX, 29, 21},            {"AVX", 1, ECX, 28, 22},
    {"XOP", 0x80000001u, ECX, 11, 23}, {"FMA3", 1, ECX, 12, 24},         {"FMA4", 0x80000001u, ECX, 16, 25},
    {"AVX2", 7, EBX, 5, 26},         {"AVX512-F", 7, EBX, 16, 27},       {"AVX512-PF", 7, EBX, 26, 28},
    {"AVX512-ER", 7, EBX, 27, 29},   {"AVX512-CD", 7, EBX, 28, 30},      {"AVX512-VL", 7, EBX, 31, 31},
    {"AVX512-BW", 7, EBX, 30, 32},   {"AVX512-DQ", 7, EBX, 17, 33},      {"AVX512-IFMA", 7, EBX, 21, 34},
    {"AVX512-VBMI", 7, ECX, 1, 35},
};

// The vendor is neither Intel nor AMD, so only two bytes may be 1: the 64-bit flag and the row's
// own. The AVX row, for example, expects bytes 2 and 22 and no OS_AVX, since OSXSAVE is off.
TEST(CpuFeatures, EachLeafBitSetsExactlyItsFlag) {
    for (const auto& s : kFlagSources) {
        FakeCpu cpu("NoSuchVendor");
        cpu.set(s.leaf, s.reg, s.bit);
        const auto got = bytes_of(detect(cpu));
        std::vector<uint8_t> want(36, 0);
        want[2] = 1;  // 64-bit OS is always set
        want[s.index] = 1;
        EXPECT_EQ(got, want) << s.name;
    }
}

TEST(CpuFeatures, MissingLeavesLeaveTheirFlagsClear) {
    struct Case {
        const char* name;
        // 0x80000007 is negative as a signed number and must count as no leaves; compared as
        // unsigned it would pass the limits for leaves 1 and 7. An extended maximum of 0x80000000
        // means that leaf 0x80000001 is absent.
        uint32_t max_std, max_ext;
        bool leaf1, leaf7, extended;
    } cases[] = {
        {"highest standard leaf 6", 6, 0x80000001u, true, false, true},
        {"highest standard leaf 0", 0, 0x80000001u, false, false, true},
        {"negative standard leaf count", 0x80000007u, 0x80000001u, false, false, true},
        {"no extended leaves", 7, 0x80000000u, true, true, false},
        {"extended count below the range", 7, 5, true, true, false},
    };
    for (const auto& c : cases) {
        FakeCpu cpu("GenuineIntel", c.max_std, c.max_ext);
        // Each source bit is set in each case, so a flag that stays clear can only be due to the
        // leaf limits.
        for (const auto& s : kFlagSources) cpu.set(s.leaf, s.reg, s.bit);
        const auto got = bytes_of(detect(cpu));
        for (const auto& s : kFlagSources) {
            // The table knows three leaves, so what is neither 1 nor 7 is 0x80000001. With a
            // highest standard leaf of 6, AVX from leaf 1 is expected and AVX2 from leaf 7 is not.
            const bool expected = s.leaf == 1 ? c.leaf1 : s.leaf == 7 ? c.leaf7 : c.extended;
            EXPECT_EQ(got[s.index], expected) << c.name << ": " << s.name;
        }
    }
}

// BMI2 and AVX2 are set in the fake but lie in leaf 7, above the maximum of 6. The machine
// therefore drops to the AVX level, whose flags come from leaf 1.
TEST(CpuFeatures, HighestLeafSixGivesNoAvx2Build) {
    FakeCpu cpu("GenuineIntel", 6);
    with_avx2(cpu);
    const auto f = detect(cpu);
    EXPECT_TRUE(can_run_x64_avx(f));
    EXPECT_FALSE(can_run_x64_avx2(f));
    EXPECT_EQ(f.BMI2 | f.AVX2 | f.BMI1 | f.ADX | f.SHA | f.AVX512_F, 0);
}

// 0x3 & 6 is 2 and 0x5 & 6 is 4, so neither gives OS_AVX. 0xe7 adds bits 5 to 7 and turns on
// OS_AVX512 as well; 0xc7 lacks bit 5 and 0x67 lacks bit 7, which keeps AVX usable and AVX-512
// off. The two rows without OSXSAVE or the AVX bit give XCR0 all of these bits, so only the
// missing CPUID bit can hold the flags back.
TEST(CpuFeatures, OperatingSystemState) {
    struct Case {
        const char* name;
        bool avx_bit, osxsave;
        uint64_t xcr0;
        uint8_t os_avx, os_avx512;
    } cases[] = {
        {"XMM and YMM enabled", true, true, 0x7, 1, 0},
        {"YMM not enabled (XCR0 & 6 != 6)", true, true, 0x3, 0, 0},
        {"XMM not enabled", true, true, 0x5, 0, 0},
        {"no OSXSAVE: XCR0 unreadable", true, false, 0xe7, 0, 0},
        {"no AVX bit", false, true, 0xe7, 0, 0},
        {"ZMM state enabled", true, true, 0xe7, 1, 1},
        {"opmask missing", true, true, 0xc7, 1, 0},
        {"upper ZMM missing", true, true, 0x67, 1, 0},
    };
    for (const auto& c : cases) {
        FakeCpu cpu;
        if (c.avx_bit) cpu.set(1, ECX, 28);
        if (c.osxsave) cpu.set(1, ECX, 27);
        cpu.xcr0(c.xcr0);
        const auto f = detect(cpu);
        EXPECT_EQ(f.OS_AVX, c.os_avx) << c.name;
        EXPECT_EQ(f.OS_AVX512, c.os_avx512) << c.name;
        // The hardware flag follows its CPUID bit alone and stays set when the operating system
        // has not enabled the registers.
        EXPECT_EQ(f.AVX, c.avx_bit) << c.name;
        // The separate queries must give the same answer as the fields of the record.
        EXPECT_EQ(os_supports_avx(cpu), c.os_avx == 1) << c.name;
        EXPECT_EQ(os_supports_avx512(cpu), c.os_avx512 == 1) << c.name;
        // Checked again because the two direct queries above ran after the check inside detect().
        EXPECT_EQ(cpu.faulting_xgetbv, 0) << c.name;
    }
}

TEST(CpuFeatures, AvxWithoutOsSupportCannotRunAvxBuild) {
    FakeCpu cpu;
    // The CPUID bits stay as they are and only the YMM state goes away. The SSE4.1 level does not
    // depend on OS_AVX, so it must remain runnable.
    with_avx2(cpu).xcr0(0x3);
    const auto f = detect(cpu);
    EXPECT_EQ(f.AVX, 1);
    EXPECT_EQ(f.OS_AVX, 0);
    EXPECT_TRUE(can_run_x64_sse41(f));
    EXPECT_FALSE(can_run_x64_avx(f));
    EXPECT_FALSE(can_run_x64_avx2(f));
}

// "GenuineIntex" differs from the Intel string in its last letter only, so a check that compared
// just the first one or two registers would accept it.
TEST(CpuFeatures, VendorFlags) {
    struct Case {
        const char* vendor;
        uint8_t amd, intel;
    } cases[] = {{"GenuineIntel", 0, 1}, {"AuthenticAMD", 1, 0}, {"CentaurHauls", 0, 0}, {"GenuineIntex", 0, 0}};
    for (const auto& c : cases) {
        FakeCpu cpu(c.vendor);
        with_avx2(cpu);
        FakeCpu reference("GenuineIntel");
        with_avx2(reference);
        auto f = detect(cpu), r = detect(reference);
        EXPECT_EQ(f.AMD, c.amd) << c.vendor;
        EXPECT_EQ(f.Intel, c.intel) << c.vendor;
        // With the vendor fields cleared on both sides, the rest of the two records can be
        // compared as a whole.
        f.AMD = f.Intel = r.AMD = r.Intel = 0;
        EXPECT_EQ(bytes_of(f), bytes_of(r)) << c.vendor << ": the vendor changes nothing else";
        // Twelve characters and the terminating zero that EXPECT_STREQ relies on.
        char text[13];
        cpu_vendor_string(text, cpu);
        EXPECT_STREQ(text, c.vendor);
    }
}

// Each byte starts at 1 while the fake reports no leaf above 0 and an unknown vendor. A detector
// that assigned its results instead of only setting flags would leave zeros here. Callers that
// want a fresh result must zero the record first.
TEST(CpuFeatures, DetectionNeverClearsAFlag) {
    cpu_features_t f{};
    std::memset(&f, 1, sizeof f);
    FakeCpu cpu("CentaurHauls", 0, 0);
    detect_cpu_features(f, cpu);
    EXPECT_EQ(bytes_of(f), std::vector<uint8_t>(36, 1));
}

// Uses the overloads that take no CpuidSource, so the result depends on the machine that runs the
// test.
TEST(CpuFeatures, ThisMachineHasTheBaseline) {
    cpu_features_t f{};
    detect_cpu_features(f);
    EXPECT_TRUE(can_run_x64_sse3(f)) << "every x86-64 processor has SSE3 since 2005";
    uint32_t regs[4];
    cpuid_query(0, regs);
    char vendor[13];
    cpu_vendor_string(vendor);
    // The first four characters of the vendor are the bytes of EBX from leaf 0, so the string and
    // the raw query must agree on them.
    EXPECT_EQ(std::memcmp(vendor, &regs[EBX], 4), 0);
}

// ---- Build predicates ----

TEST(BuildPredicates, EachLevelNeedsEveryFeatureItLists) {
    // Start from a machine that runs everything and remove one feature at a time.
    cpu_features_t all{};
    std::memset(&all, 1, sizeof all);
    using Pred = bool (*)(const cpu_features_t&);
    // Requirements are held as pointers to members, so that each can be turned into a byte offset
    // and compared with the byte being cleared.
    struct Level {
        const char* name;
        Pred pred;
        std::vector<uint8_t cpu_features_t::*> needs;
    };
    using F = cpu_features_t;
    const std::vector<uint8_t F::*> sse3 = {&F::SSE, &F::SSE2, &F::SSE3};
    std::vector<uint8_t F::*> x64 = sse3;
    // The 32-bit SSE3 level does without these two flags; the levels built from this list all
    // inherit them.
    x64.insert(x64.end(), {&F::x64, &F::OS_64bit});
    // base is passed by value, so the smaller list stays unchanged and can be extended twice, as
    // avx is for xop and avx2.
    auto plus = [](std::vector<uint8_t F::*> base, std::initializer_list<uint8_t F::*> more) {
        base.insert(base.end(), more);
        return base;
    };
    const auto sse41 = plus(x64, {&F::SSSE3, &F::SSE41});
    const auto avx = plus(sse41, {&F::SSE42, &F::AVX, &F::OS_AVX});
    const auto xop = plus(avx, {&F::ABM, &F::XOP, &F::FMA4});
    const auto avx2 = plus(avx, {&F::ABM, &F::BMI2, &F::FMA3, &F::AVX2});
    // AVX512-PF, ER, IFMA and VBMI are not in the list, so the loop below expects the predicate to
    // stay true when one of them is cleared.
    const auto avx512 = plus(avx2, {&F::ADX, &F::AVX512_F, &F::AVX512_CD, &F::AVX512_VL, &F::AVX512_BW,
                                    &F::AVX512_DQ, &F::OS_AVX512});
    const Level levels[] = {
        {"x86", can_run_x86, {}},         {"x86 sse3", can_run_x86_sse3, sse3}, {"x64 sse3", can_run_x64_sse3, x64},
        {"sse41", can_run_x64_sse41, sse41}, {"avx", can_run_x64_avx, avx},     {"xop", can_run_x64_xop, xop},
        {"avx2", can_run_x64_avx2, avx2}, {"avx512", can_run_x64_avx512, avx512},
    };
    for (const auto& level : levels) {
        EXPECT_TRUE(level.pred(all)) << level.name;
        // The predicate must turn false exactly when byte i belongs to a flag the level lists, so
        // a forgotten requirement and a superfluous one both fail. Clearing byte 16, SSSE3, must
        // stop sse41 but not x64 sse3.
        for (size_t i = 0; i < 36; ++i) {
            cpu_features_t f = all;
            reinterpret_cast<uint8_t*>(&f)[i] = 0;
            bool needed = false;
            // The difference of the two addresses is the offset of the member in bytes; it equals
            // i when m is the flag just cleared.
            for (auto m : level.needs) needed |= (reinterpret_cast<const uint8_t*>(&(all.*m)) -
                                                  reinterpret_cast<const uint8_t*>(&all)) == std::ptrdiff_t(i);
            EXPECT_EQ(level.pred(f), !needed) << level.name << " without flag " << i;
        }
    }
    // The x86 level needs nothing, so even an empty record passes.
    EXPECT_TRUE(can_run_x86(cpu_features_t{}));
}

// Follows the path from CPUID bits to the choice of build, and holds can_run_build() to the same
// expectations as the predicate of that level.
TEST(BuildPredicates, MachinesAndTheBuildsTheyRun) {
    struct Case {
        const char* name;
        FakeCpu cpu;
        bool sse3, sse41, avx, xop, avx2;
    };
    FakeCpu plain_sse3, sse41, avx, xop("AuthenticAMD"), avx2, bare;
    with_sse3_x64(plain_sse3);
    with_sse3_x64(sse41).set(1, ECX, 9).set(1, ECX, 19);
    with_avx(avx);
    with_xop(xop);
    with_avx2(avx2);
    // Each row takes a copy of its processor, so the machines must be complete before the table is
    // made. The xop and avx2 rows refuse each other's build: above AVX the levels branch and do
    // not form one chain.
    const Case cases[] = {
        {"bare", bare, false, false, false, false, false},
        {"sse3", plain_sse3, true, false, false, false, false},
        {"sse41", sse41, true, true, false, false, false},
        {"avx", avx, true, true, true, false, false},
        {"xop", xop, true, true, true, true, false},
        {"avx2", avx2, true, true, true, false, true},
    };
    for (const auto& c : cases) {
        const auto f = detect(c.cpu);
        EXPECT_EQ(can_run_x64_sse3(f), c.sse3) << c.name;
        EXPECT_EQ(can_run_x64_sse41(f), c.sse41) << c.name;
        EXPECT_EQ(can_run_x64_avx(f), c.avx) << c.name;
        EXPECT_EQ(can_run_x64_xop(f), c.xop) << c.name;
        EXPECT_EQ(can_run_x64_avx2(f), c.avx2) << c.name;
        EXPECT_EQ(can_run_build(nb::BuildId::SSE3, f), c.sse3) << c.name;
        EXPECT_EQ(can_run_build(nb::BuildId::SSE41, f), c.sse41) << c.name;
        EXPECT_EQ(can_run_build(nb::BuildId::AVX, f), c.avx) << c.name;
        EXPECT_EQ(can_run_build(nb::BuildId::XOP, f), c.xop) << c.name;
        EXPECT_EQ(can_run_build(nb::BuildId::AVX2, f), c.avx2) << c.name;
    }
}

// ---- Report and start-up check ----

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text that ends in a newline becomes a line, and what follows the last newline is
    // dropped: "a\n\nb" gives "a" and an empty line.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// Screen order is not record order: SSE4a is byte 19 but is printed before SSE4.1 and SSE4.2, and
// AVX512-CD comes before AVX512-PF and AVX512-ER.
TEST(CpuReport, ThirtySixFlagLinesInScreenOrder) {
    cpu_features_t f{};
    f.Intel = f.SSE4a = f.AVX512_VBMI = f.OS_64bit = 1;
    Console::ScopedCapture capture;
    print_cpu_features(f);
    const auto lines = lines_of(nb::test::without_escapes(capture.text()));
    const std::vector<std::string> expected = {
        "CPU Vendor:", "    AMD         = No", "    Intel       = Yes", "",
        "OS Features:", "  * 64-bit      = Yes", "  * OS AVX      = No", "    OS AVX512   = No", "",
        "Hardware Features:", "    MMX         = No", "  * x64         = No", "  * ABM         = No",
        "    RDRAND      = No", "    BMI1        = No", "  * BMI2        = No", "    ADX         = No",
        "    PREFETCHWT1 = No", "",
        "SIMD: 128-bit", "  * SSE         = No", "  * SSE2        = No", "  * SSE3        = No",
        "  * SSSE3       = No", "    SSE4a       = Yes", "  * SSE4.1      = No", "  * SSE4.2      = No",
        "    AES-NI      = No", "    SHA         = No", "",
        "SIMD: 256-bit", "  * AVX         = No", "  * XOP         = No", "  * FMA3        = No",
        "  * FMA4        = No", "  * AVX2        = No", "",
        "SIMD: 512-bit", "    AVX512-F    = No", "    AVX512-CD   = No", "    AVX512-PF   = No",
        "    AVX512-ER   = No", "    AVX512-VL   = No", "    AVX512-BW   = No", "    AVX512-DQ   = No",
        "    AVX512-IFMA = No", "    AVX512-VBMI = Yes", "",
    };
    EXPECT_EQ(lines, expected);
    int flag_lines = 0;
    // Each comparison adds 0 or 1. Headings and empty lines have no " = ", so the sum is the
    // number of flag lines.
    for (const auto& l : lines) flag_lines += l.find(" = ") != std::string::npos;
    EXPECT_EQ(flag_lines, 36);
}

TEST(CpuReport, EveryFlagReachesItsOwnLine) {
    // Turning on one byte of the record turns exactly one "No" into "Yes".
    for (size_t i = 0; i < 36; ++i) {
        // A fresh record in each pass keeps the flags of earlier passes from being counted.
        cpu_features_t f{};
        reinterpret_cast<uint8_t*>(&f)[i] = 1;
        Console::ScopedCapture capture;
        print_cpu_features(f);
        const std::string text = nb::test::without_escapes(capture.text());
        size_t yes = 0;
        // The search goes on one character after each match; starting at p again would find the
        // same match forever.
        for (size_t p = 0; (p = text.find("= Yes", p)) != std::string::npos; ++p) ++yes;
        // Zero would mean a flag that is not printed, and two a flag that is printed on more than
        // one line.
        EXPECT_EQ(yes, 1u) << "flag " << i;
    }
}

// The selected build is AVX2 and the fake stops at AVX. The expected text lists what the build
// requires, not what is missing, and after the single prompt the check returns to its caller.
TEST(StartupCheck, WarnsWaitsOnceAndGoesOnWhenAFeatureIsMissing) {
    nb::test::ScopedBuild build(nb::BuildId::AVX2);
    FakeCpu cpu;
    with_avx(cpu);  // no AVX2, BMI2, FMA3, ABM
    Console::ScopedCapture capture;
    // Queued before the check runs, so that the pause has a line to read.
    Console::ScopedInput input("\n\n");
    check_required_features(cpu);
    const std::string text = nb::test::without_escapes(capture.text());
    EXPECT_EQ(text,
              "\nChecking processor/OS features...\n\n"
              "Required Features:\n"
              "    x64, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX, ABM, FMA3, AVX2, BMI2\n"
              "\n"
              "\nWarning:\n"
              "This computer does not have all the processor or operating system\n"
              "features that are necessary to run this binary.\n\n"
              "Proceeding may cause the program to crash.\n\n"
              "Press ENTER to continue . . .\n\n"
              "\n\n")
        << text;
    // The list is cyan, the warning red.
    EXPECT_NE(capture.text().find("\033[01;36m    x64, SSE"), std::string::npos);
    // The colours are looked up in the raw capture, since without_escapes() has taken them out of
    // text.
    EXPECT_NE(capture.text().find("\033[01;31m"), std::string::npos);
}

// One AVX2 machine meets the needs of all four builds, so the required list changes with the build
// and not with the processor. The input is empty because no pause is expected.
TEST(StartupCheck, SilentOnAMachineThatRunsTheBuild) {
    struct Case {
        nb::BuildId build;
        const char* list;
    } cases[] = {
        {nb::BuildId::SSE3, "    x64, SSE, SSE2, SSE3"},
        {nb::BuildId::SSE41, "    x64, SSE, SSE2, SSE3, SSSE3, SSE4.1"},
        {nb::BuildId::AVX, "    x64, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX"},
        {nb::BuildId::AVX2, "    x64, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX, ABM, FMA3, AVX2, BMI2"},
    };
    for (const auto& c : cases) {
        nb::test::ScopedBuild build(c.build);
        FakeCpu cpu;
        with_avx2(cpu);
        Console::ScopedCapture capture;
        Console::ScopedInput input("");
        check_required_features(cpu);
        const std::string text = nb::test::without_escapes(capture.text());
        EXPECT_EQ(text, std::string("\nChecking processor/OS features...\n\nRequired Features:\n") + c.list +
                            "\n\n\n\n")
            << text;
    }
}

// The machine has neither XOP nor FMA4, so it must be warned about this build although it can run
// the AVX2 one.
TEST(StartupCheck, XopBuildOnAnAvx2Machine) {
    nb::test::ScopedBuild build(nb::BuildId::XOP);
    FakeCpu cpu;
    with_avx2(cpu);
    Console::ScopedCapture capture;
    Console::ScopedInput input("\n");
    check_required_features(cpu);
    EXPECT_NE(capture.text().find("Proceeding may cause the program to crash."), std::string::npos);
    // The first and the last position of the prompt are the same when it is not repeated.
    EXPECT_EQ(capture.text().find("Press ENTER"), capture.text().rfind("Press ENTER")) << "one pause only";
}

}  // namespace
