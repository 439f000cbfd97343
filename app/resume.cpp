#include "app/resume.h"

#include "app/compute_parameters.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/folder_lock.h"
#include "runtime/file.h"
#include "storage/checkpoint.h"

bool resume_from_checkpoint() {
    if (!file_exists(kCheckpointFileName)) return false;
    // The checkpoint of a run still going in this folder is not unfinished: never resume it twice.
    FolderLock folder;
    if (!folder.take(L"")) fatal_error("Another computation is running in this folder.");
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
