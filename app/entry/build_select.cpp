// Compiled once per build at the baseline instruction set: names the build, binds its kernel set and
// holds the process entry. Nothing here may execute instructions above the baseline.
#include "app/program_main.h"
#include "fft/fft_transform.h"
#include "fft_table/tfft_transform.h"
#include "hnt/hnt_transform.h"
#include "runtime/build_values.h"
#include "runtime/kernel_table.h"
#include "vst/vst_transform.h"

namespace nb {
BuildId this_build_id() { return static_cast<BuildId>(NB_BUILD_ID); }
const KernelTable& this_kernels() { return NB_KERNEL_NS::kernel_table(); }
}  // namespace nb

namespace {

// Every build registers every engine: its build values route each product length to the ones it runs.
void bind_engines() {
    register_fft_engines();
    register_table_fft_engines();
    register_vst_engines();
    register_hnt_engines();
}

}  // namespace

int main(int argc, char** argv) { return nb::program_main(argc, argv, bind_engines); }
