// One kernel set's table, compiled once per composition (a program or a test binary) and kernel set, at the
// baseline instruction set: it only holds addresses. NB_KERNEL_NS is k_<set>; NB_KSET_<module> is 1 for
// every module whose kernels this composition links at this set (cmake/NumbrookBuilds.cmake), and the
// entries of the others stay null, so a table never names a kernel that was not compiled.
#include "runtime/kernel_table.h"

#define NB_STR2(x) #x
#define NB_STR(x) NB_STR2(x)

namespace nb::NB_KERNEL_NS {

#if NB_KSET_fft
extern const FftKernelSet fft_kernels;  // fft/kernels/fft_kernel_set.cpp
#define NB_FFT_KERNELS &fft_kernels
#else
#define NB_FFT_KERNELS nullptr
#endif

#if NB_KSET_vst
extern const VstKernelSet vst_kernels;  // vst/kernels/vst_kernel_set.cpp
#define NB_VST_KERNELS &vst_kernels
#else
#define NB_VST_KERNELS nullptr
#endif

#if NB_KSET_bignum
void mul1_c64i(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb);
#define NB_MUL1_C64I &mul1_c64i
#else
#define NB_MUL1_C64I nullptr
#endif

#if NB_KSET_radix
extern const CvnKernelSet cvn_kernels;  // radix/kernels/cvn_bytes.cpp
#define NB_CVN_KERNELS &cvn_kernels
#else
#define NB_CVN_KERNELS nullptr
#endif

#if NB_KSET_fft_table
extern const TableFftKernelSet tfft_kernels;  // fft_table/kernels/tfft_kernel_set.cpp
#define NB_TFFT_KERNELS &tfft_kernels
#else
#define NB_TFFT_KERNELS nullptr
#endif

#if NB_KSET_ntt
extern const NttKernelSet ntt_kernels;  // ntt/kernels/ntt_kernel_set.cpp
#define NB_NTT_KERNELS &ntt_kernels
#else
#define NB_NTT_KERNELS nullptr
#endif

namespace {
const KernelTable kTable = {
    NB_STR(NB_KERNEL_NS) + 2,  // skip the "k_" prefix
    NB_FFT_KERNELS,
    NB_VST_KERNELS,
    NB_MUL1_C64I,
    NB_CVN_KERNELS,
    NB_TFFT_KERNELS,
    NB_NTT_KERNELS,
};
}  // namespace

const KernelTable& kernel_table() { return kTable; }

}  // namespace nb::NB_KERNEL_NS
