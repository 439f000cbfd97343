#pragma once
// The per-build kernel set. Kernel sources (every module's kernels/*.cpp) are compiled once per
// instruction-set level inside namespace nb::k_<level>; each level fills one KernelTable with its own
// functions. Shared code reaches the kernels of the program it runs in through this_kernels().
//
// Modules add their entry points as members here and fill them in runtime/kernels/kernel_table.cpp.

namespace nb {

struct KernelTable {
    const char* level;  // "sse3", "sse41", "avx", "xop", "avx2", "xopemu"
};

// Defined once per executable: per build by app/entry/build_select.cpp; in tests by the test support
// (the portable SSE3 set unless a test selects another with nb::test::set_kernels).
const KernelTable& this_kernels();

namespace k_sse3 { const KernelTable& kernel_table(); }
namespace k_sse41 { const KernelTable& kernel_table(); }
namespace k_avx { const KernelTable& kernel_table(); }
namespace k_xop { const KernelTable& kernel_table(); }
namespace k_avx2 { const KernelTable& kernel_table(); }
namespace k_xopemu { const KernelTable& kernel_table(); }

}  // namespace nb
