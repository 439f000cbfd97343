#include "runtime/build_values.h"

namespace nb {

namespace {
const BuildValues kBuilds[kBuildCount] = {
    {BuildId::SSE3, "x64 SSE3 ~ Telvara", "x64, SSE, SSE2, SSE3", 16},
    {BuildId::SSE41, "x64 SSE4.1 ~ Orvane", "x64, SSE, SSE2, SSE3, SSSE3, SSE4.1", 16},
    {BuildId::AVX, "x64 AVX ~ Marisk", "x64, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX", 32},
    {BuildId::XOP, "x64 XOP ~ Dovrel", "x64, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX, ABM, FMA4, XOP", 32},
    {BuildId::AVX2, "x64 AVX2 ~ Zephro", "x64, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX, ABM, FMA3, AVX2, BMI2", 32},
};
}  // namespace

const BuildValues& build_values(BuildId id) { return kBuilds[static_cast<int>(id)]; }

}  // namespace nb
