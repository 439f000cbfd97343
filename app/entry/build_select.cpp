// Compiled once per build at the baseline instruction set: names the build and holds the process entry.
#include "app/program_main.h"
#include "runtime/build_values.h"

namespace nb {
BuildId this_build_id() { return static_cast<BuildId>(NB_BUILD_ID); }
}  // namespace nb

int main(int argc, char** argv) { return nb::program_main(argc, argv); }
