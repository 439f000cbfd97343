#pragma once
// Which computation the saved records ("nbr_checkpoint*.nsf") of a swap folder belong to. Record names
// repeat from run to run, so a run that took another's swap folder would rename its own records over the
// other's, and its clean-up at the end would delete them. The folder lock (runtime/folder_lock.h) keeps
// live runs apart; a stopped run is known by its owner record: "numbrook Swap Owner.txt" in each of its
// "nbs-GG-P" folders, three lines naming the working folder whose checkpoint holds the records:
//   <the real path of the working folder>
//   device <major>:<minor> inode <number> born <seconds>.<nanoseconds>   ("born -": no birth time known)
//   run <the run's token>
// A path alone cannot tell the folder from another at the same place (a drive not mounted leaves its
// empty mount point; a folder moved away and made again is another folder), and device and inode numbers
// come back when a folder is deleted and made again; the birth time does not. The token is drawn for a
// computation at its start and carried by its checkpoint ("run_token" of "Run-Time Parameters"), so a run
// moved with its working folder still knows its records. Owner records of an earlier version hold the
// path line alone.
//
// A run judges every swap folder under its lock, before anything in it changes:
//   no records                                    free         claim it
//   the owner record names this run's token       ours         (the working folder moved with its run)
//   the owner's folder cannot be opened           unreachable  refuse, keep everything
//   a different folder stands at the owner's path replaced     refuse, keep everything
//   a checkpoint file of the owner's folder is    unreachable  refuse, keep everything
//     no regular file, or cannot be looked at
//   the owner's folder holds a checkpoint file    ours when it is this working folder, else owned:
//                                                              refuse, keep everything
//   the very folder of the owner record holds no  stale        the records go: nothing can resume them
//     checkpoint file
//   the folder at the owner's path holds none,    unverified   refuse, keep everything: the owner record
//     but the record cannot prove it is the very               (of an earlier version, or of a volume
//     owner's folder                                           without birth times) cannot tell
//   no owner record                               unowned      refuse, keep everything; unless this working
//                                                              folder's checkpoint names every record (a run
//                                                              of an earlier version being resumed): ours
//   an owner record that cannot be read or is     unreadable   refuse, keep everything
//     not one
// and then claims every one (claim_swap_folder) before it computes. The claim is written before the first
// record can exist, so records without an owner record were not left by this version.
//
// A checkpoint keeps the records whether it names them or not: it may be damaged and refused until the
// user restores it, or stopped between a write and the release of the records it superseded, and its
// computation writes into the folder again when it resumes. So the owner's checkpoint files are only
// looked at (that they are there, and regular files), never read. "Names" (for the adoption only) is a
// search for the file name in the text of this folder's checkpoint and of its "(new)" file, without
// parsing them. Nothing here opens anything but a folder or a regular file, and nothing is read beyond a
// bound fitting the file: no named pipe, device or endless file can hold the judgement.

#include <string>
#include <vector>

inline constexpr const wchar_t* kSwapOwnerFileName = L"numbrook Swap Owner.txt";

// "nbr_checkpoint" ... ".nsf": the file of a number a checkpoint saved.
bool is_record_file_name(const std::wstring& name);
// The record files of a folder, sorted; none when it cannot be listed.
std::vector<std::wstring> record_files_in(const std::wstring& folder);

// A new run's token: 32 lower-case hexadecimal digits from the system's random source.
std::string new_run_token();
// Whether a text is a token as new_run_token makes them.
bool is_run_token(const std::string& text);

enum class SwapOwnership { free, ours, stale, owned, unreachable, replaced, unverified, unowned, unreadable };

struct SwapFolderJudgement {
    SwapOwnership verdict = SwapOwnership::free;
    std::vector<std::wstring> records;  // the folder's record files
    std::string owner;                  // the owning working folder as recorded (bytes of the system)
    std::string reason;                 // unreachable: why the owner's folder or a checkpoint file of it
                                        // cannot be used; unreadable: what is wrong with the owner record
};

// Judges `folder` for the run of `run_token` in the current working folder.
SwapFolderJudgement judge_swap_folder(const std::wstring& folder, const std::string& run_token);

// Writes the owner record of `folder` for the run of `run_token` in the current working folder, under a
// temporary name, synced, renamed over the old record, the folder synced. A failure throws (FileException
// or the nm_exception of runtime/file_atomic.h) and leaves the old record. A record that already says the
// same is left as it is.
void claim_swap_folder(const std::wstring& folder, const std::string& run_token);

// Deletes the owner record of `folder` once it holds no record file any more (the end of a finished run).
void release_swap_folder(const std::wstring& folder);
