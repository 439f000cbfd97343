// Compiled once per instruction-set level (NB_KERNEL_NS is k_<level>).
#include "runtime/kernel_table.h"

#define NB_STR2(x) #x
#define NB_STR(x) NB_STR2(x)

namespace nb::NB_KERNEL_NS {

extern const FftKernelSet fft_kernels;  // fft/kernels/fft_kernel_set.cpp
extern const VstKernelSet vst_kernels;  // vst/kernels/vst_kernel_set.cpp
extern const CvnKernelSet cvn_kernels;  // radix/kernels/cvn_bytes.cpp
extern const TableFftKernelSet tfft_kernels;  // fft_table/kernels/tfft_kernel_set.cpp
extern const NttKernelSet ntt_kernels;  // ntt/kernels/ntt_kernel_set.cpp
void mul1_c64i(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb);

namespace {
const KernelTable kTable = {
    NB_STR(NB_KERNEL_NS) + 2,  // skip the "k_" prefix
    &fft_kernels,
    &vst_kernels,
    &mul1_c64i,
    &cvn_kernels,
    &tfft_kernels,
    &ntt_kernels,
};
}  // namespace

const KernelTable& kernel_table() { return kTable; }

}  // namespace nb::NB_KERNEL_NS
