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
// A run judges every swap folder under its lock, before anything in it changes. "Named here": this working
// folder's checkpoint names every record of the folder (a search for the file names in its text), the one
// proof that they are this checkpoint's: a copy of the working folder carries the token too.
// Each state a folder's records can be in, its verdict (SwapOwnership), who resumes them, who is refused
// and when they are removed: the table in storage/README.md, the one place it is kept.
// A refusal a user cannot clear by finishing the owner's run names the files that may be deleted by hand.
// Every folder is judged first; then each is claimed (claim_swap_folder) right before the run saves its
// first record, so a resume that fails while it reopens its numbers leaves every owner record as it was,
// and no record of this version exists without its owner record.
//
// The mark "numbrook Run Mark.txt" (a line "run <token>" per run) gets the run's line in its working
// folder right before the run's first checkpoint write, and loses it at the run's end: records are removed
// only when their very owner's folder names that run in its mark and holds no checkpoint, so its
// checkpoint was there and has been deleted. An older copy of the folder put in its place (a snapshot,
// same device, inode and birth time) lacks the line and keeps the records; later runs in the folder keep it.
//
// A checkpoint keeps the records whether it names them or not: it may be damaged and refused until the
// user restores it, or stopped between a write and the release of the records it superseded, and its
// computation writes into the folder again when it resumes. So the owner's checkpoint files are only
// looked at (that they are there, and regular files), never read; only this folder's are searched.
// Nothing here opens anything but a folder or a regular file, and nothing is read beyond a bound fitting
// the file: no named pipe, device or endless file can hold the judgement.

#include <string>
#include <vector>

inline constexpr const wchar_t* kSwapOwnerFileName = L"numbrook Swap Owner.txt";
inline constexpr const wchar_t* kRunMarkFileName = L"numbrook Run Mark.txt";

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
                                        // cannot be used; unreadable: what is wrong with the owner record;
                                        // unverified: why the records may not be taken for abandoned
    std::vector<std::wstring> set_aside;  // owned: the owner's folder holds no checkpoint, only these set aside
};

// Judges `folder` for the run of `run_token` in the current working folder.
SwapFolderJudgement judge_swap_folder(const std::wstring& folder, const std::string& run_token);

// Why the current working folder cannot be named in an owner record (a line break in its path, a path
// longer than the system opens); empty when it can. `path` is set to the folder's path.
std::string unrecordable_working_folder(std::string& path);

// Writes the owner record of `folder` for the run of `run_token` in the current working folder, under a
// temporary name, synced, renamed over the old record, the folder synced. A failure throws (FileException
// or the nm_exception of runtime/file_atomic.h) and leaves the old record. A record that already says the
// same is left as it is.
void claim_swap_folder(const std::wstring& folder, const std::string& run_token);

// Whether the owner record of `folder` names the run of `run_token` (one this version wrote).
bool swap_folder_claimed_by(const std::wstring& folder, const std::string& run_token);

// Deletes the owner record of `folder` once it holds no record file any more (the end of a finished run).
void release_swap_folder(const std::wstring& folder);

// Why the working folder's mark cannot be written (a folder stands at its name), naming it absolutely;
// empty when it can.
std::string run_mark_trouble();
// Adds the run of `run_token` to the working folder's mark (unchanged when it names it already; the
// lines of earlier runs kept, the oldest dropped beyond 64), written as an AtomicFile. A failure throws,
// a folder at the mark's name with the words of run_mark_trouble.
void mark_working_folder(const std::string& run_token);
// Takes the run out of the working folder's mark once no folder of `folders` holds a record (the end of
// a finished run); a mark left naming no run is deleted. Never throws: a line left behind names a run
// without records.
void release_run_mark(const std::vector<std::wstring>& folders, const std::string& run_token);
