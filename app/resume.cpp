#include "app/resume.h"

#include "app/compute_parameters.h"
#include "runtime/console.h"
#include "runtime/file.h"
#include "storage/checkpoint.h"

bool resume_from_checkpoint() {
    if (!file_exists(kCheckpointFileName)) return false;
    Console::println_w(L"An unfinished computation has been found.\nResuming...", 'Y');
    Console::print("\n");
    Console::pause('w');
    // A file that fails its checks ends the program here and stays on disk for the user to decide.
    Checkpoint checkpoint(true);
    ComputeParameters params;
    params.init_defaults();
    params.read_checkpoint_section(checkpoint);
    params.run(nullptr, &checkpoint);
    return true;
}
