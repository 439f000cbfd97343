#include "app/program_main.h"

#include "runtime/console.h"
#include "runtime/cpu_features.h"

namespace nb {

int program_main(int, char**) {
    Console::print("\n", ' ');
    // Runs before anything compiled above the baseline, so a machine without the build's features
    // gets a warning instead of a crash.
    check_required_features();
    return 0;
}

}  // namespace nb
