#pragma once
// The folders a run writes into: the output folder (digit files), the working folder (the validation
// report; in swap mode the checkpoint file) and the swap folders. Each is locked for the whole run, so a
// second run cannot replace, delete or rename the first one's files, and is cleared of the temporary
// files that runs killed while writing left behind. Swap folders are also claimed for the run: the saved
// records of a stopped run are as much its files as those of a running one.

#include <memory>
#include <string>
#include <vector>

#include "runtime/folder_lock.h"

class ComputeParameters;

using FolderLocks = std::vector<std::unique_ptr<FolderLock>>;

enum class RunFolder { working, output, swap };

// Locks `folder` until `locks` goes, or ends the program with status 1 naming the folder: another run
// holds it, or it cannot be opened (the system's reason; after a resume the checkpoint stays for the next
// start).
void lock_run_folder(FolderLocks& locks, RunFolder role, const std::wstring& folder, bool resumed);

// Every folder the run of `params` writes into, locked in the order output, working, swap; in swap mode
// the swap folders are then judged for the run of `run_token` (claim_swap_folders) and `to_claim` set to
// the folders whose owner records the run writes before its first saved record.
FolderLocks lock_run_folders(const ComputeParameters& params, bool resumed, const std::string& run_token,
                             std::vector<std::wstring>& to_claim);

// Under the swap folders' locks, before the run computes: every swap folder judged (storage/swap_owner.h)
// for the run of `run_token` (the token its checkpoint carries). Records of another working folder that
// holds a checkpoint, records whose owner's folder cannot be opened, is not there any more or cannot be
// told from another, and records without a usable owner record end the program with status 1 naming the
// folders (absolute) and which files may be deleted by hand, nothing removed; records whose very owner's
// folder holds no checkpoint but the mark of their run are removed, each named on the console. A working
// folder that an owner record cannot name ends the program first. Returns the folders to claim: their
// owner records are written (claim_swap_folder) right before the run saves its first record, so a resume
// that fails while it reopens its numbers leaves each as it was.
std::vector<std::wstring> claim_swap_folders(const ComputeParameters& params, bool resumed,
                                             const std::string& run_token);

struct SwapFolderJudgement;
// The refusal of a judged swap folder (empty when it is no refusal).
std::string swap_owner_refusal(const std::wstring& folder, const SwapFolderJudgement& judged, bool resumed);

// The final names of the program's output files: digit files (text, .nbd) and validation reports.
bool is_output_file_name(const std::wstring& name);

// Deletes the temporary output files of ended runs in the run's output and working folders (and in the
// output folder's digit-series folders) and names each on the console.
void remove_stale_output_files(const ComputeParameters& params);
