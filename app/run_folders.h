#pragma once
// The folders a run writes into: the output folder (digit files), the working folder (the validation
// report; in swap mode the checkpoint file) and the swap folders. Each is locked for the whole run, so a
// second run cannot replace, delete or rename the first one's files, and is cleared of the temporary
// files that runs killed while writing left behind. What a swap folder holds is the lifecycle's to judge
// (storage/swap_records.h): the saved records of a stopped run are as much its files as a running one's.

#include <memory>
#include <string>
#include <vector>

#include "runtime/folder_lock.h"

class ComputeParameters;
class SwapRecordBook;

using FolderLocks = std::vector<std::unique_ptr<FolderLock>>;

enum class RunFolder { working, output };

// Locks `folder` until `locks` goes, or ends the program with status 1 naming the folder: another run
// holds it, or it cannot be opened (the system's reason; after a resume the checkpoint stays for the next
// start).
void lock_run_folder(FolderLocks& locks, RunFolder role, const std::wstring& folder, bool resumed);

// Every folder the run of `params` writes into, locked in the order output, working, swap (two swap paths
// that are one folder refused first); in swap mode the book (storage/swap_records.h) then checks the
// working folder and judges the swap folders, and the stale records go. A refusal ends the program with
// status 1, nothing changed.
FolderLocks lock_run_folders(const ComputeParameters& params, bool resumed, SwapRecordBook* records);

// The final names of the program's output files: digit files (text, .nbd) and validation reports.
bool is_output_file_name(const std::wstring& name);

// Deletes the temporary output files of ended runs in the run's output and working folders (and in the
// output folder's digit-series folders) and names each on the console.
void remove_stale_output_files(const ComputeParameters& params);
