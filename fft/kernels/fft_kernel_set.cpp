// This level's FFT kernel set. The 256-bit tier is entered only where 256-bit integer vectors are
// native (the AVX2 build); the XOP build starts at the 128-bit tier.
#include "fft/fft_kernel_set.h"
#include "fft/kernels/fft_bitpack.h"
#include "runtime/simd/simd.h"

namespace nb::NB_KERNEL_NS {

namespace {
constexpr bool kWide = simd::kNativeInt256;
// fft_bitpack_v2.cpp is compiled only at the AVX2 set (fft/CMakeLists.txt), the one with native 256-bit
// integers: elsewhere the tier's row is empty and names no kernel.
#if defined(NB_LEVEL_AVX2)
static_assert(kWide);
#define NB_V2_ROW(dir) NB_TIER_ROW(dir, v2, true)
#else
static_assert(!kWide);
#define NB_V2_ROW(dir) {}
#endif

#define NB_TIER_ROW(dir, tier, on)                                                                         \
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                      \
     on ? fft_##dir##_w9_##tier : nullptr, on ? fft_##dir##_w10_##tier : nullptr,                          \
     on ? fft_##dir##_w11_##tier : nullptr, on ? fft_##dir##_w12_##tier : nullptr,                         \
     on ? fft_##dir##_w13_##tier : nullptr, on ? fft_##dir##_w14_##tier : nullptr,                         \
     on ? fft_##dir##_w15_##tier : nullptr, nullptr, on ? fft_##dir##_w17_##tier : nullptr,                \
     on ? fft_##dir##_w18_##tier : nullptr, on ? fft_##dir##_w19_##tier : nullptr,                         \
     on ? fft_##dir##_w20_##tier : nullptr, on ? fft_##dir##_w21_##tier : nullptr}
}  // namespace

extern const FftKernelSet fft_kernels;
constexpr FftKernelSet fft_kernels = {
    kWide ? 4 : 2,
    NB_TIER_ROW(split, v0, true),
    NB_TIER_ROW(split, v1, true),
    NB_V2_ROW(split),
    NB_TIER_ROW(merge, v0, true),
    NB_TIER_ROW(merge, v1, true),
    NB_V2_ROW(merge),
    fft_irt_forward_body,
    fft_irt_inverse_body,
    fft_pass_forward_block,
    fft_pass_forward_top,
    fft_pass_inverse_block,
    fft_pass_inverse_top,
};

}  // namespace nb::NB_KERNEL_NS
