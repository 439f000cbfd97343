// The one-lane (portable scalar) passes of this level: the oracle of the vector forms.
#include "fft_table/kernels/tfft_tops.h"

namespace nb::NB_KERNEL_NS {
extern const TfftForm tfft_form_1;
constinit const TfftForm tfft_form_1 = tfft::make_form<tfft::F64x1>();
}  // namespace nb::NB_KERNEL_NS
