#pragma once
// The bit-pack kernels of one level: fft_split_wW_vT and fft_merge_wW_vT for w = 9 ... 21 except 16,
// tiers v0 (one unit of each stream), v1 (two units, 128-bit), v2 (eight units, 256-bit). Every tier gives
// the same bytes as the matching number of v0 calls; fft/fft_pieces.h fixes the layout.

#include <cstdint>

namespace nb::NB_KERNEL_NS {

#define NB_FFT_BITPACK_DECLARE(w, tier)                                                                    \
    void fft_split_w##w##_##tier(uint32_t* pieces, const uint32_t* a, const uint32_t* b);                  \
    void fft_merge_w##w##_##tier(const uint32_t* pieces, uint32_t* a, uint32_t* b);
#define NB_FFT_BITPACK_DECLARE_TIER(tier)                                                                  \
    NB_FFT_BITPACK_DECLARE(9, tier) NB_FFT_BITPACK_DECLARE(10, tier) NB_FFT_BITPACK_DECLARE(11, tier)      \
    NB_FFT_BITPACK_DECLARE(12, tier) NB_FFT_BITPACK_DECLARE(13, tier) NB_FFT_BITPACK_DECLARE(14, tier)     \
    NB_FFT_BITPACK_DECLARE(15, tier) NB_FFT_BITPACK_DECLARE(17, tier) NB_FFT_BITPACK_DECLARE(18, tier)     \
    NB_FFT_BITPACK_DECLARE(19, tier) NB_FFT_BITPACK_DECLARE(20, tier) NB_FFT_BITPACK_DECLARE(21, tier)

NB_FFT_BITPACK_DECLARE_TIER(v0)
NB_FFT_BITPACK_DECLARE_TIER(v1)
NB_FFT_BITPACK_DECLARE_TIER(v2)

#undef NB_FFT_BITPACK_DECLARE_TIER
#undef NB_FFT_BITPACK_DECLARE

// Vector bodies of the outer passes (fft/fft_outer_passes.h).
void fft_irt_forward_body(const double* level_table, double* transform, const uint32_t* pieces, int odd, int k);
void fft_irt_inverse_body(const double* level_table, double scale, const double* transform, uint32_t* pieces,
                          int odd, int k, int w, int64_t carries[8]);

// The inner passes (fft/kernels/fft_passes_*.cpp) on one run of chunks of this level's layout.
void fft_pass_forward_block(const double* base, double* data, int s, uint64_t j);
void fft_pass_forward_top(const double* base, const double* odd_table, double* data, int s, int odd);
void fft_pass_inverse_block(const double* odd1, double* data, const double* data2, int s, int op);
void fft_pass_inverse_top(const double* odd1, const double* odd_table, double* data, const double* data2, int s,
                          int odd, int op);

}  // namespace nb::NB_KERNEL_NS
