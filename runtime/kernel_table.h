#pragma once
// The per-build kernel set. Kernel sources (a module's kernels/*.cpp) are compiled once per kernel set
// their module lists, inside namespace nb::k_<set>; each set fills one KernelTable with its own functions.
// Shared code reaches the kernels of the program it runs in through this_kernels().
//
// Only the shape lives here. The table is filled where a program or a test binary is composed
// (app/entry/kernel_table.cpp, compiled per composition and set), so this layer names no module's code:
// a member stays null where its module's kernels are not part of the composition or not compiled at that
// set. Modules add their entry points as members here and fill them in app/entry/kernel_table.cpp.

#include <cstdint>

struct FftKernelSet;  // fft/fft_kernel_set.h
struct VstKernelSet;  // vst/kernels/vst_kernel_set.h
struct CvnKernelSet;  // radix/kernels/cvn_kernel_set.h
struct TableFftKernelSet;  // fft_table/tfft_kernel_set.h
struct NttKernelSet;  // ntt/ntt64_kernel_set.h

namespace nb {

struct KernelTable {
    const char* level;  // "sse3", "sse41", "avx", "xop", "avx2", "xopemu"
    const FftKernelSet* fft;  // bit-pack kernels and outer passes of the floating-point FFT (AVX2, XOP builds)
    const VstKernelSet* vst;  // block kernels and pass leaves of the VST engine
    // out[0, La+Lb) = A x B, schoolbook over 64-bit words (bignum/kernels/mul1_c64i.cpp)
    void (*mul1_c64i)(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb);
    const CvnKernelSet* cvn;  // digit conversion kernels (characters, raw digits, number words)
    const TableFftKernelSet* tfft;  // passes of the table-based FFT (SSE3, SSE4.1 and AVX builds)
    const NttKernelSet* ntt;  // integer NTT row, step, tail/head, butterfly and pass kernels
};

// Defined once per executable: per build by app/entry/build_select.cpp; in tests by the test support
// (the set of the build the processor would run, unless a test selects another: runtime/test_support).
const KernelTable& this_kernels();

namespace k_sse3 { const KernelTable& kernel_table(); }
namespace k_sse41 { const KernelTable& kernel_table(); }
namespace k_avx { const KernelTable& kernel_table(); }
namespace k_xop { const KernelTable& kernel_table(); }
namespace k_avx2 { const KernelTable& kernel_table(); }
namespace k_xopemu { const KernelTable& kernel_table(); }

}  // namespace nb
