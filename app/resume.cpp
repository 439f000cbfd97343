#include "app/resume.h"

#include "app/compute_parameters.h"
#include "app/run_folders.h"
#include "runtime/console.h"
#include "storage/checkpoint.h"

bool resume_from_checkpoint() {
    if (!checkpoint_files_there()) return false;
    // The checkpoint of a run still going in this folder is not unfinished: never resume it twice.
    FolderLocks folder;
    lock_run_folder(folder, RunFolder::working, L"", true);
    if (!settle_checkpoint_replacement()) return false;
    Console::println_w(L"An unfinished computation has been found.\nResuming...", 'Y');
    Console::print("\n");
    Console::pause('w');
    // The parameters own the swap space the checkpoint's numbers are reopened from. Declared first, they
    // go last: an error that unwinds from the run lets the checkpoint's numbers go (their files kept)
    // while the descriptor they were opened through is still there.
    ComputeParameters params;
    // A file that fails its checks ends the program here and stays on disk for the user to decide.
    Checkpoint checkpoint(true);
    params.init_defaults();
    params.read_checkpoint_section(checkpoint);
    params.run(nullptr, &checkpoint);
    return true;
}
