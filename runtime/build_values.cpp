#include "runtime/build_values.h"

namespace nb {

namespace {
// Multiplication values per build: a fixed table, not tuning results. The thresholds and limits choose
// which product runs at a length, and so which status texts and memory figures a run prints; each build
// must keep exactly these, whatever a machine measures. bench/mul_bench prints the schoolbook/Karatsuba
// crossover of the machine it runs on next to them, for information only: do not re-tune them from it.
constexpr MulValues kMulSSE3 = {15, 14, 13, 10, 13824, 27648, 108, 54, 17179869184ull, 34818, 17409,
                                274877906944ull, true, "GCC Inline Assembly"};
constexpr MulValues kMulSSE41 = {14, 16, 13, 10, 18432, 36864, 142, 72, 17179869184ull, 20482, 10241,
                                 274877906944ull, true, "GCC Inline Assembly"};
constexpr MulValues kMulAVX = {22, 12, 13, 10, 14848, 29696, 116, 58, 17179869184ull, 20482, 10241,
                               274877906944ull, true, "GCC Inline Assembly"};
constexpr MulValues kMulXOP = {16, 18, 13, 10, 14848, 29696, 116, 58, 100663296ull, 20482, 10241,
                               22000000ull, true, "GCC Inline Assembly"};
constexpr MulValues kMulAVX2 = {22, 14, 13, 10, 14848, 29696, 116, 58, 100663296ull, 20482, 10241,
                                655424ull, false, "BMI2/MULX + GCC Inline Assembly"};

const BuildValues kBuilds[kBuildCount] = {
    {BuildId::SSE3, "x64 SSE3 ~ Telvara", "x64, SSE, SSE2, SSE3", 16, kMulSSE3},
    {BuildId::SSE41, "x64 SSE4.1 ~ Orvane", "x64, SSE, SSE2, SSE3, SSSE3, SSE4.1", 16, kMulSSE41},
    {BuildId::AVX, "x64 AVX ~ Marisk", "x64, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX", 32, kMulAVX},
    {BuildId::XOP, "x64 XOP ~ Dovrel", "x64, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX, ABM, FMA4, XOP", 32,
     kMulXOP},
    {BuildId::AVX2, "x64 AVX2 ~ Zephro",
     "x64, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX, ABM, FMA3, AVX2, BMI2", 32, kMulAVX2},
};
}  // namespace

const BuildValues& build_values(BuildId id) { return kBuilds[static_cast<int>(id)]; }

}  // namespace nb
