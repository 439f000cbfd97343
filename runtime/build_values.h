#pragma once
// The values that differ between the five builds of the computation program, kept in one table so
// that tests can read every build's values, including the XOP build that cannot run everywhere.
// Shared code asks this_build() for the values of the program it is linked into.

#include <cstdint>

namespace nb {

enum class BuildId : int { SSE3 = 0, SSE41 = 1, AVX = 2, XOP = 3, AVX2 = 4 };
constexpr int kBuildCount = 5;

struct BuildValues {
    BuildId id;
    const char* name;               // "x64 AVX2 ~ Zephro": also the file name in "Binaries/"
    const char* required_features;  // the start-up check's list, e.g. "x64, SSE, SSE2, SSE3"
    uint32_t alignment;             // alignment unit in bytes: 32 (AVX2, AVX, XOP) or 16
};

const BuildValues& build_values(BuildId id);

// Defined once per executable: by app/build_select.cpp in each build, by the test support in tests.
BuildId this_build_id();

inline const BuildValues& this_build() { return build_values(this_build_id()); }

}  // namespace nb
