// Compiled once per build at the baseline instruction set: names the build, binds its kernel set and
// holds the process entry. Nothing here may execute instructions above the baseline.
#include "app/program_main.h"
#include "runtime/build_values.h"
#include "runtime/kernel_table.h"

namespace nb {
BuildId this_build_id() { return static_cast<BuildId>(NB_BUILD_ID); }
const KernelTable& this_kernels() { return NB_KERNEL_NS::kernel_table(); }
}  // namespace nb

int main(int argc, char** argv) { return nb::program_main(argc, argv); }
