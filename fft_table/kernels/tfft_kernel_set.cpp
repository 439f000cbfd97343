// This level's table-FFT kernel set.
#include "fft_table/tfft_kernel_set.h"

namespace nb::NB_KERNEL_NS {
extern const TfftForm tfft_form_1, tfft_form_2, tfft_form_4;
extern const TableFftKernelSet tfft_kernels;
constinit const TableFftKernelSet tfft_kernels = {&tfft_form_1, &tfft_form_2, &tfft_form_4};
}  // namespace nb::NB_KERNEL_NS
