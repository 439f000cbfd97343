/*
 * Turns raw CPUID leaves and the XCR0 register into a record of one-byte flags, then answers from
 * that record alone whether a given build can run. Queries pass through a CpuidSource, by default
 * the processor itself, so detection works the same way on a table of leaves. What the processor
 * offers and what the OS has enabled are kept as separate flags, and the predicates from AVX
 * upwards ask for both. The menu report and the start-up check start from a zeroed record and fill
 * it with detect_cpu_features before they read it.
 */
#include "runtime/cpu_features.h"

#include <cstring>

#include "runtime/build_values.h"
#include "runtime/console.h"

namespace {

// Holds no state and only forwards to the inline-assembly queries, so one shared instance is
// enough.
class HardwareCpuid final : public CpuidSource {
public:
    void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) const override { cpuid_query(leaf, subleaf, out); }
    uint64_t xgetbv(uint32_t index) const override { return xgetbv_query(index); }
};

// n must lie in 0..31, since a longer shift of a 32-bit word is undefined. For word 0x06000000,
// bit 25 gives 3 & 1 = 1 and bit 24 gives 6 & 1 = 0.
inline uint8_t bit(uint32_t word, int n) { return static_cast<uint8_t>((word >> n) & 1); }

struct Leaf {
    uint32_t eax, ebx, ecx, edx;
};

// Asks for sub-leaf 0 explicitly, because leaf 7 chooses its answer by sub-leaf and the flags
// decoded below are those of sub-leaf 0.
Leaf read_leaf(const CpuidSource& source, uint32_t leaf) {
    uint32_t r[4];
    source.cpuid(leaf, 0, r);
    return {r[0], r[1], r[2], r[3]};
}

// XCR0 when leaf 1 shows both AVX and OSXSAVE; 0 otherwise (xgetbv would fault without OSXSAVE).
uint64_t avx_state_register(const CpuidSource& source) {
    const Leaf l1 = read_leaf(source, 1);
    const bool avx = bit(l1.ecx, 28), osxsave = bit(l1.ecx, 27);
    return (avx && osxsave) ? source.xgetbv(0) : 0;
}

// ORing means that a second detection into the same record can add flags but not clear them. AVX
// and FMA3 here say only that the processor has the instructions; whether the OS keeps the YMM
// registers is recorded in OS_AVX.
void set_leaf1_flags(cpu_features_t& f, const Leaf& l) {
    f.MMX |= bit(l.edx, 23);
    f.SSE |= bit(l.edx, 25);
    f.SSE2 |= bit(l.edx, 26);
    f.SSE3 |= bit(l.ecx, 0);
    f.SSSE3 |= bit(l.ecx, 9);
    f.FMA3 |= bit(l.ecx, 12);
    f.SSE41 |= bit(l.ecx, 19);
    f.SSE42 |= bit(l.ecx, 20);
    f.AES |= bit(l.ecx, 25);
    f.AVX |= bit(l.ecx, 28);
    f.RDRAND |= bit(l.ecx, 30);
}

// The caller must first have found that leaf 7 exists: Intel processors answer a leaf beyond the
// maximum with the data of the highest standard leaf, whose bits would be misread as these
// features.
void set_leaf7_flags(cpu_features_t& f, const Leaf& l) {
    f.BMI1 |= bit(l.ebx, 3);
    f.AVX2 |= bit(l.ebx, 5);
    f.BMI2 |= bit(l.ebx, 8);
    f.AVX512_F |= bit(l.ebx, 16);
    f.AVX512_DQ |= bit(l.ebx, 17);
    f.ADX |= bit(l.ebx, 19);
    f.AVX512_IFMA |= bit(l.ebx, 21);
    f.AVX512_PF |= bit(l.ebx, 26);
    f.AVX512_ER |= bit(l.ebx, 27);
    f.AVX512_CD |= bit(l.ebx, 28);
    f.SHA |= bit(l.ebx, 29);
    f.AVX512_BW |= bit(l.ebx, 30);
    f.AVX512_VL |= bit(l.ebx, 31);
    f.PREFETCHWT1 |= bit(l.ecx, 0);
    f.AVX512_VBMI |= bit(l.ecx, 1);
}

void set_extended_flags(cpu_features_t& f, const Leaf& l) {
    f.x64 |= bit(l.edx, 29);
    f.ABM |= bit(l.ecx, 5);
    f.SSE4a |= bit(l.ecx, 6);
    f.XOP |= bit(l.ecx, 11);
    f.FMA4 |= bit(l.ecx, 16);
}

}  // namespace

// The local static is built on first use and stays alive until the program ends, so the reference
// can serve as a default argument without depending on the initialization order of other files.
const CpuidSource& hardware_cpuid() {
    static const HardwareCpuid source;
    return source;
}

void cpuid_query(uint32_t leaf, uint32_t out[4]) { cpuid_query(leaf, 0, out); }

void cpuid_query(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) {
    uint32_t a, b, c, d;
    // The sub-leaf is loaded even for leaves that ignore it; otherwise whatever was left in ECX
    // could choose the answer. All four registers are outputs because the instruction overwrites
    // them.
    __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(subleaf));
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
}

uint64_t xgetbv_query(uint32_t index) {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return (uint64_t(hi) << 32) | lo;
}

// Both bits of the mask must be set: an XCR0 of 7 gives 6 and passes, 3 gives 2 and fails. Without
// AVX or OSXSAVE the register counts as 0 and fails too.
bool os_supports_avx(const CpuidSource& source) { return (avx_state_register(source) & 6) == 6; }

bool os_supports_avx512(const CpuidSource& source) {
    // An XCR0 of 0xe7 leaves 0xe6 and passes, while 7 leaves only 6 and fails. The AVX-512 bits of
    // CPUID are not consulted here; can_run_x64_avx512 combines the two.
    return os_supports_avx(source) && (avx_state_register(source) & 0xe6) == 0xe6;
}

void cpu_vendor_string(char out[13], const CpuidSource& source) {
    const Leaf l0 = read_leaf(source, 0);
    // For "GenuineIntel", EBX holds "Genu", EDX "ineI" and ECX "ntel". Copying the bytes as they
    // lie in memory gives text order on little-endian x86.
    std::memcpy(out, &l0.ebx, 4);
    std::memcpy(out + 4, &l0.edx, 4);
    std::memcpy(out + 8, &l0.ecx, 4);
    out[12] = '\0';
}

void detect_cpu_features(cpu_features_t& f, const CpuidSource& source) {
    f.OS_64bit = 1;
    f.OS_AVX |= os_supports_avx(source);
    f.OS_AVX512 |= os_supports_avx512(source);

    char vendor[13];
    cpu_vendor_string(vendor, source);
    // Another vendor leaves both flags as they were, which blocks no build: the can_run predicates
    // do not read them.
    if (std::strcmp(vendor, "GenuineIntel") == 0)
        f.Intel = 1;
    else if (std::strcmp(vendor, "AuthenticAMD") == 0)
        f.AMD = 1;

    // EAX of leaf 0 is the highest standard leaf, and the flag leaves are read only up to that
    // limit. A maximum of 6, for example, fills the leaf 1 flags and leaves those of leaf 7
    // untouched.
    const int32_t max_standard = static_cast<int32_t>(read_leaf(source, 0).eax);
    const uint32_t max_extended = read_leaf(source, 0x80000000u).eax;
    if (max_standard > 0) set_leaf1_flags(f, read_leaf(source, 1));
    if (max_standard > 6) set_leaf7_flags(f, read_leaf(source, 7));
    // The comparison is unsigned and strict: an answer of exactly 0x80000000 means that no further
    // extended leaf exists, and a small number fails as well.
    if (max_extended > 0x80000000u) set_extended_flags(f, read_leaf(source, 0x80000001u));
}

bool can_run_x86(const cpu_features_t&) { return true; }

bool can_run_x86_sse3(const cpu_features_t& f) { return f.SSE && f.SSE2 && f.SSE3; }

bool can_run_x64_sse3(const cpu_features_t& f) { return can_run_x86_sse3(f) && f.x64 && f.OS_64bit; }

bool can_run_x64_sse41(const cpu_features_t& f) { return can_run_x64_sse3(f) && f.SSSE3 && f.SSE41; }

// The hardware flag alone is not enough: AVX instructions fault on a capable processor when the OS
// has not enabled YMM state.
bool can_run_x64_avx(const cpu_features_t& f) { return can_run_x64_sse41(f) && f.SSE42 && f.AVX && f.OS_AVX; }

// A side branch from AVX: can_run_x64_avx2 does not ask for XOP or FMA4, so a machine can pass
// either test and fail the other.
bool can_run_x64_xop(const cpu_features_t& f) { return can_run_x64_avx(f) && f.ABM && f.XOP && f.FMA4; }

bool can_run_x64_avx2(const cpu_features_t& f) {
    return can_run_x64_avx(f) && f.ABM && f.BMI2 && f.FMA3 && f.AVX2;
}

bool can_run_x64_avx512(const cpu_features_t& f) {
    return can_run_x64_avx2(f) && f.ADX && f.AVX512_F && f.AVX512_CD && f.AVX512_VL && f.AVX512_BW &&
           f.AVX512_DQ && f.OS_AVX512;
}

bool can_run_build(nb::BuildId build, const cpu_features_t& f) {
    switch (build) {
        case nb::BuildId::SSE3: return can_run_x64_sse3(f);
        case nb::BuildId::SSE41: return can_run_x64_sse41(f);
        case nb::BuildId::AVX: return can_run_x64_avx(f);
        case nb::BuildId::XOP: return can_run_x64_xop(f);
        case nb::BuildId::AVX2: return can_run_x64_avx2(f);
    }
    // An id without a case counts as not runnable, so check_required_features warns about it.
    return false;
}

namespace {

// The pointer to member ties a label to its field, so one loop prints the whole report without
// code for each flag.
struct ReportLine {
    const char* label;
    uint8_t cpu_features_t::*flag;
};
// The array has room for the largest group. Shorter groups end in null entries, and count keeps
// the loop away from them, so it must change whenever a line is added or removed.
struct ReportGroup {
    const char* heading;
    ReportLine lines[9];
    int count;
};

// "  * " marks the features some build uses; the order is the screen's, not the record's.
const ReportGroup kReport[] = {
    {"CPU Vendor:", {{"    AMD         = ", &cpu_features_t::AMD}, {"    Intel       = ", &cpu_features_t::Intel}}, 2},
    {"OS Features:",
     {{"  * 64-bit      = ", &cpu_features_t::OS_64bit},
      {"  * OS AVX      = ", &cpu_features_t::OS_AVX},
      {"    OS AVX512   = ", &cpu_features_t::OS_AVX512}},
     3},
    {"Hardware Features:",
     {{"    MMX         = ", &cpu_features_t::MMX},
      {"  * x64         = ", &cpu_features_t::x64},
      {"  * ABM         = ", &cpu_features_t::ABM},
      {"    RDRAND      = ", &cpu_features_t::RDRAND},
      {"    BMI1        = ", &cpu_features_t::BMI1},
      {"  * BMI2        = ", &cpu_features_t::BMI2},
      {"    ADX         = ", &cpu_features_t::ADX},
      {"    PREFETCHWT1 = ", &cpu_features_t::PREFETCHWT1}},
     8},
    {"SIMD: 128-bit",
     {{"  * SSE         = ", &cpu_features_t::SSE},
      {"  * SSE2        = ", &cpu_features_t::SSE2},
      {"  * SSE3        = ", &cpu_features_t::SSE3},
      {"  * SSSE3       = ", &cpu_features_t::SSSE3},
      {"    SSE4a       = ", &cpu_features_t::SSE4a},
      {"  * SSE4.1      = ", &cpu_features_t::SSE41},
      {"  * SSE4.2      = ", &cpu_features_t::SSE42},
      {"    AES-NI      = ", &cpu_features_t::AES},
      {"    SHA         = ", &cpu_features_t::SHA}},
     9},
    {"SIMD: 256-bit",
     {{"  * AVX         = ", &cpu_features_t::AVX},
      {"  * XOP         = ", &cpu_features_t::XOP},
      {"  * FMA3        = ", &cpu_features_t::FMA3},
      {"  * FMA4        = ", &cpu_features_t::FMA4},
      {"  * AVX2        = ", &cpu_features_t::AVX2}},
     5},
    {"SIMD: 512-bit",
     {{"    AVX512-F    = ", &cpu_features_t::AVX512_F},
      {"    AVX512-CD   = ", &cpu_features_t::AVX512_CD},
      {"    AVX512-PF   = ", &cpu_features_t::AVX512_PF},
      {"    AVX512-ER   = ", &cpu_features_t::AVX512_ER},
      {"    AVX512-VL   = ", &cpu_features_t::AVX512_VL},
      {"    AVX512-BW   = ", &cpu_features_t::AVX512_BW},
      {"    AVX512-DQ   = ", &cpu_features_t::AVX512_DQ},
      {"    AVX512-IFMA = ", &cpu_features_t::AVX512_IFMA},
      {"    AVX512-VBMI = ", &cpu_features_t::AVX512_VBMI}},
     9},
};

}  // namespace

void print_cpu_features(const cpu_features_t& f) {
    for (const ReportGroup& group : kReport) {
        Console::println(group.heading, ' ');
        for (int i = 0; i < group.count; ++i) {
            Console::print(group.lines[i].label, ' ');
            Console::print_yes_no(f.*(group.lines[i].flag) != 0);
        }
        Console::print("\n", ' ');
    }
}

void hardware_features_menu() {
    cpu_features_t features{};
    detect_cpu_features(features);
    print_cpu_features(features);
}

void check_required_features(const nb::BuildValues& build, const CpuidSource& source) {
    Console::println("\nChecking processor/OS features...\n", ' ');
    Console::println("Required Features:", ' ');
    Console::println(std::string("    ") + build.required_features, 'T');
    Console::print("\n", ' ');

    cpu_features_t features{};
    detect_cpu_features(features, source);
    // The decision comes from the predicate, not from the required_features text printed above, so
    // the two have to be kept in step by hand.
    if (!can_run_build(build.id, features)) {
        Console::print_error("Warning:", true);
        Console::println("This computer does not have all the processor or operating system", ' ');
        Console::println("features that are necessary to run this binary.\n", ' ');
        Console::println("Proceeding may cause the program to crash.\n", ' ');
        Console::pause('w');
        Console::println("\n", ' ');
    }
    Console::println("\n", 'w');
}
