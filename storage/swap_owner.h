#pragma once
// Which computation the saved records ("nbr_checkpoint*.nsf") of a swap folder belong to. Record names
// repeat from run to run, so a run that took another's swap folder would rename its own records over the
// other's, and its clean-up at the end would delete them. The folder lock (runtime/folder_lock.h) keeps
// live runs apart; a stopped run is known by its owner record: "numbrook Swap Owner.txt" in each of its
// "nbs-GG-P" folders, holding the real path of the working folder whose checkpoint names the records.
//
// A run judges every swap folder under its lock, before anything in it changes:
//   no records                                  free         claim it
//   the owner's folder, or a checkpoint file in  unreachable  refuse, keep everything (a drive not mounted,
//     it, cannot be opened                                    a folder moved or renamed)
//   the owner's folder holds a checkpoint file   ours when the owner is this working folder, else owned:
//                                                             refuse, keep everything
//   the owner's folder holds no checkpoint file  stale        the records go: nothing can resume them
//   no owner record, or one that cannot be read  unowned      refuse, keep everything; unless this working
//                                                             folder's checkpoint names every record (a run
//                                                             of an earlier version being resumed): ours
// and then claims every one (claim_swap_folder) before it computes. The claim is written before the first
// record can exist, so records without an owner record were not left by this version.
//
// A checkpoint keeps the records whether it names them or not: it may be damaged and refused until the
// user restores it, or stopped between a write and the release of the records it superseded, and its
// computation writes into the folder again when it resumes. "Names" (for the adoption only) is a search
// for the file name in the text of the checkpoint and of its "(new)" file, without parsing them.

#include <string>
#include <vector>

inline constexpr const wchar_t* kSwapOwnerFileName = L"numbrook Swap Owner.txt";

// "nbr_checkpoint" ... ".nsf": the file of a number a checkpoint saved.
bool is_record_file_name(const std::wstring& name);
// The record files of a folder, sorted; none when it cannot be listed.
std::vector<std::wstring> record_files_in(const std::wstring& folder);

enum class SwapOwnership { free, ours, stale, owned, unreachable, unowned };

struct SwapFolderJudgement {
    SwapOwnership verdict = SwapOwnership::free;
    std::vector<std::wstring> records;  // the folder's record files
    std::string owner;                  // the owning working folder as recorded (bytes of the system)
    std::string reason;                 // unreachable: why the owner's folder or checkpoint cannot be
                                        // read; unowned: what is wrong with the owner record
};

// Judges `folder` for a run in the current working folder.
SwapFolderJudgement judge_swap_folder(const std::wstring& folder);

// Writes the owner record of `folder`: the real path of the current working folder, under a temporary
// name, synced, renamed over the old record, the folder synced. A failure throws (FileException or the
// nm_exception of runtime/file_atomic.h) and leaves the old record. A record that already names this
// folder so is left as it is.
void claim_swap_folder(const std::wstring& folder);

// Deletes the owner record of `folder` once it holds no record file any more (the end of a finished run).
void release_swap_folder(const std::wstring& folder);
