// The blocks-of-four passes of this level (AVX build's layout; two halves on the 128-bit levels).
#include "fft_table/kernels/tfft_tops.h"

namespace nb::NB_KERNEL_NS {
extern const TfftForm tfft_form_4;
constinit const TfftForm tfft_form_4 = tfft::make_form<tfft::F64x4>();
}  // namespace nb::NB_KERNEL_NS
