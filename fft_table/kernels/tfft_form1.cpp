// The one-lane (portable scalar) passes of this level: the oracle of the vector forms.
// No vectorizing here: at the levels with fused multiply-adds, g++ 12 turns the scalar complex products
// into fused multiply-add/subtract pairs despite -ffp-contract=off, and the oracle must round every
// product on its own.
#pragma GCC optimize("no-tree-vectorize")
#include "fft_table/kernels/tfft_tops.h"

namespace nb::NB_KERNEL_NS {
extern const TfftForm tfft_form_1;
constinit const TfftForm tfft_form_1 = tfft::make_form<tfft::F64x1>();
}  // namespace nb::NB_KERNEL_NS
