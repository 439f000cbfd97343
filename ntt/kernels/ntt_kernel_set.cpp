// This level's integer NTT kernels, over its lane type.
#include "ntt/kernels/ntt_kernel_set_of.h"
#include "ntt/kernels/ntt_lanes_native.h"

namespace nb::NB_KERNEL_NS {

extern const NttKernelSet ntt_kernels;
constexpr NttKernelSet ntt_kernels = nttk::kernel_set_of<nttk::NativeLane>();

}  // namespace nb::NB_KERNEL_NS
