#pragma once
// The values that differ between the five builds of the computation program, kept in one table so
// that tests can read every build's values, including the XOP build that cannot run everywhere.
// Shared code asks this_build() for the values of the program it is linked into.

#include <cstdint>

namespace nb {

enum class BuildId : int { SSE3 = 0, SSE41 = 1, AVX = 2, XOP = 3, AVX2 = 4 };
constexpr int kBuildCount = 5;

// Values of the multiplication layer. Thresholds are word counts; limits of the descriptors are bits;
// table rows are word counts of the table's word size.
struct MulValues {
    uint64_t c32i_sqr_threshold;  // 32-bit squares below this length use the basecase square
    uint64_t c32i_mul_threshold;  // 32-bit products whose shorter length is below this use the basecase
    uint64_t c64i_sqr_threshold;  // 64-bit squares below this length use the schoolbook product
    uint64_t c64i_mul_threshold;  // 64-bit products below this length use the schoolbook product
    uint64_t bkt_max_bits_c32i;
    uint64_t bkt_max_bits_c64i;
    uint64_t bkt_row_c32i;
    uint64_t bkt_row_c64i;
    uint64_t fft_max_bits_descriptor;  // the FFT descriptor's own limit
    uint64_t fft_row_c32i;
    uint64_t fft_row_c64i;
    uint64_t fft_max_bits;   // product bits up to which HNT serves before VST
    bool in_memory_hnt_row;  // the in-memory tables hold an HNT row between FFT and VST
    const char* umul_c64i;   // how the 64 x 64 -> 128-bit word multiply is made
};

struct BuildValues {
    BuildId id;
    const char* name;               // "x64 AVX2 ~ Zephro": also the file name in "Binaries/"
    const char* required_features;  // the start-up check's list, e.g. "x64, SSE, SSE2, SSE3"
    uint32_t alignment;             // alignment unit in bytes: 32 (AVX2, AVX, XOP) or 16
    MulValues mul;
};

const BuildValues& build_values(BuildId id);

// Defined once per executable: by app/build_select.cpp in each build, by the test support in tests.
BuildId this_build_id();

inline const BuildValues& this_build() { return build_values(this_build_id()); }

}  // namespace nb
