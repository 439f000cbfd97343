// The point-pair passes of this level (SSE3 and SSE4.1 builds' layout).
#include "fft_table/kernels/tfft_tops.h"

namespace nb::NB_KERNEL_NS {
extern const TfftForm tfft_form_2;
constinit const TfftForm tfft_form_2 = tfft::make_form<tfft::F64x2>();
}  // namespace nb::NB_KERNEL_NS
