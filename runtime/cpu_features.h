#pragma once
// Processor and operating-system features, shared by the launcher and every build of the computation
// program. Detection reads CPUID leaves and, only when the OS has set OSXSAVE, the XCR0 register; all of
// it runs at the x86-64 baseline, so a build on a processor that lacks its instruction set can still warn
// instead of crashing. The leaves come through a CpuidSource so tests can feed the leaves of any machine.

#include <cstdint>

#include "runtime/build_values.h"

// 36 one-byte flags (0 or 1). Make it zeroed (cpu_features_t f{}): detection only ever sets flags.
struct cpu_features_t {
    uint8_t AMD;
    uint8_t Intel;
    uint8_t OS_64bit;
    uint8_t OS_AVX;
    uint8_t OS_AVX512;
    uint8_t MMX;
    uint8_t x64;
    uint8_t ABM;
    uint8_t RDRAND;
    uint8_t BMI1;
    uint8_t BMI2;
    uint8_t ADX;
    uint8_t PREFETCHWT1;
    uint8_t SSE;
    uint8_t SSE2;
    uint8_t SSE3;
    uint8_t SSSE3;
    uint8_t SSE41;
    uint8_t SSE42;
    uint8_t SSE4a;
    uint8_t AES;
    uint8_t SHA;
    uint8_t AVX;
    uint8_t XOP;
    uint8_t FMA3;
    uint8_t FMA4;
    uint8_t AVX2;
    uint8_t AVX512_F;
    uint8_t AVX512_PF;
    uint8_t AVX512_ER;
    uint8_t AVX512_CD;
    uint8_t AVX512_VL;
    uint8_t AVX512_BW;
    uint8_t AVX512_DQ;
    uint8_t AVX512_IFMA;
    uint8_t AVX512_VBMI;
};
static_assert(sizeof(cpu_features_t) == 36);

// Where the leaves come from: the processor itself, or a test's table.
class CpuidSource {
public:
    virtual ~CpuidSource() = default;
    // EAX, EBX, ECX, EDX of one leaf and sub-leaf.
    virtual void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) const = 0;
    // Only called after CPUID leaf 1 has shown OSXSAVE (the instruction faults otherwise).
    virtual uint64_t xgetbv(uint32_t index) const = 0;
};
const CpuidSource& hardware_cpuid();

// The processor's own instructions (inline assembly, nothing above the baseline).
void cpuid_query(uint32_t leaf, uint32_t out[4]);
void cpuid_query(uint32_t leaf, uint32_t subleaf, uint32_t out[4]);
uint64_t xgetbv_query(uint32_t index);

// AVX and OSXSAVE in leaf 1 and XCR0 & 6 == 6 (XMM and YMM state enabled).
bool os_supports_avx(const CpuidSource& source = hardware_cpuid());
// os_supports_avx and XCR0 & 0xE6 == 0xE6 (opmask and both ZMM state components too).
bool os_supports_avx512(const CpuidSource& source = hardware_cpuid());
// The 12 characters of leaf 0: EBX, EDX, ECX.
void cpu_vendor_string(char out[13], const CpuidSource& source = hardware_cpuid());

void detect_cpu_features(cpu_features_t& features, const CpuidSource& source = hardware_cpuid());

// One predicate per build level; each level requires the one before it.
bool can_run_x86(const cpu_features_t& f);
bool can_run_x86_sse3(const cpu_features_t& f);
bool can_run_x64_sse3(const cpu_features_t& f);
bool can_run_x64_sse41(const cpu_features_t& f);
bool can_run_x64_avx(const cpu_features_t& f);
bool can_run_x64_xop(const cpu_features_t& f);
bool can_run_x64_avx2(const cpu_features_t& f);
bool can_run_x64_avx512(const cpu_features_t& f);

// The predicate of a build of the computation program.
bool can_run_build(nb::BuildId build, const cpu_features_t& f);

// The "Hardware Features" report: six groups, 36 flag lines.
void print_cpu_features(const cpu_features_t& f);
void hardware_features_menu();

// Start-up check of a build: lists the features it requires and warns (then waits for ENTER) when the
// machine lacks one. The program goes on either way.
void check_required_features(const nb::BuildValues& build, const CpuidSource& source);
// The running build's check. Inline so that the launcher, which links this module but is no build,
// does not need the build's identity.
inline void check_required_features(const CpuidSource& source = hardware_cpuid()) {
    check_required_features(nb::this_build(), source);
}
