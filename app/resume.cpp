#include "app/resume.h"

#include "app/compute_parameters.h"
#include "app/run_folders.h"
#include "runtime/console.h"
#include "runtime/file.h"
#include "storage/checkpoint.h"

bool resume_from_checkpoint() {
    if (!file_exists(kCheckpointFileName)) return false;
    // The checkpoint of a run still going in this folder is not unfinished: never resume it twice.
    FolderLocks folder;
    lock_run_folder(folder, RunFolder::working, L"", true);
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
