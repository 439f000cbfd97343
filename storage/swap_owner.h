#pragma once
// What the files around a computation's saved records say, read and written without deciding anything:
// the owner record of a swap folder, the run mark of a working folder, the run token, which folder a
// folder is, and what a working folder's checkpoint files are. The decisions are the lifecycle's
// (storage/swap_records.h); this file only knows the formats.
//
// "numbrook Swap Owner.txt" in each "nbs-GG-P" folder a run uses names the working folder whose
// checkpoint holds the records, in three lines:
//   <the real path of the working folder>
//   device <major>:<minor> inode <number> born <seconds>.<nanoseconds>   ("born -": no birth time known)
//   run <the run's token>
// Owner records of an earlier version hold the path line alone. A path alone cannot tell the folder from
// another at the same place (a drive not mounted leaves its empty mount point; a folder moved away and
// made again is another folder), and device and inode numbers come back when a folder is deleted and
// made again; the birth time does not. The token is drawn for a computation at its start and carried by
// its checkpoint ("run_token" of "Run-Time Parameters").
//
// "numbrook Run Mark.txt" in a working folder holds a line "run <token>" for each run that claimed swap
// folders from there (before its first saved record) and has not finished.
//
// Nothing here opens anything but a folder or a regular file, and nothing is read beyond a bound fitting
// the file: no named pipe, device or endless file can hold a reader.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

inline constexpr const wchar_t* kSwapOwnerFileName = L"numbrook Swap Owner.txt";
inline constexpr const wchar_t* kRunMarkFileName = L"numbrook Run Mark.txt";

// "nbr_checkpoint" ... ".nsf": the file of a number a checkpoint saved.
bool is_record_file_name(const std::wstring& name);
// "nbr_*.sf" and the series' start numbers "nbf_*.sf": a live swap file, never a saved record.
bool is_swap_file_name(const std::wstring& name);
// What a later run does with a regular file (`kind` "a regular file") left at `name` in a swap folder, as
// the lines that leave one say it: a start takes it by that name for a saved record of the folder's
// computation, or removes it as a swap file a stopped run left; a claim writes its owner record over one at
// that name, unless saved records stay beside it (`records_beside`): then a start is refused, as the file
// names no owner for them. Empty for any other name or kind.
std::string taken_by_name_line(const std::wstring& name, const char* kind, bool records_beside = false);
// The names in an opened folder, as the system gives them (back to the same bytes, so any name can be
// removed). A listing that fails is no empty folder: `error` gets its errno (0 when listed whole), and a
// caller that decides by what is there keeps what it could not see. The test seam's "list" kind fails it.
std::vector<std::wstring> folder_entries(int folder_fd, int* error = nullptr);
// The record files of a folder, sorted; none, with `error` set, when it cannot be listed.
std::vector<std::wstring> record_files_in(const std::wstring& folder, int* error = nullptr);

// A new run's token: 32 lower-case hexadecimal digits from the system's random source.
std::string new_run_token();
// Whether a text is a token as new_run_token makes them.
bool is_run_token(const std::string& text);

// What tells a folder from any other that may stand at its path later.
struct FolderId {
    unsigned major = 0, minor = 0;
    uint64_t inode = 0;
    bool born = false;  // the volume gives birth times
    int64_t born_seconds = 0;
    uint32_t born_nanoseconds = 0;
};
bool folder_id(int fd, FolderId& id);

enum class Sameness { same, different, unknown };
// Whether the folder found at a path is the one a record identifies. Without birth times on both sides a
// folder deleted and made again may come back with the numbers of the old one: then it cannot be told.
Sameness compare_folder_ids(const FolderId& recorded, const FolderId& found);
// Whether the open folder `fd` is the folder at `other` (device and inode).
bool same_folder(int fd, const char* other);

// A folder opened for the length of one look; closed on every way out. O_DIRECTORY refuses anything else
// before it is opened, so a named pipe at the path cannot hold the open.
struct FolderHandle {
    int fd = -1;
    int error = 0;  // the errno when it did not open
    explicit FolderHandle(const std::string& path);
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();
};

enum class OwnerForm {
    absent,     // no entry at the name
    unusable,   // something stands there that cannot be read (a folder, a named pipe, a device, too long)
    malformed,  // a regular file that is no owner record
    earlier,    // an earlier version's: the path alone, on one line
    current     // path, folder id and token
};

struct OwnerRecord {
    OwnerForm form = OwnerForm::absent;
    std::string why;   // unusable and malformed: what is wrong
    std::string path;  // earlier and current
    FolderId id;       // current
    std::string token; // current
};

// The owner record of an opened swap folder. An earlier version's record is one line, the path; its line
// end may be LF or CRLF and a tool may have added blanks after it: each of those is read the same way, as
// the path without them.
OwnerRecord read_owner_record(int folder_fd);
// The bytes of the owner record a run of `token` in the working folder `path` (with `id`) writes.
std::string owner_record_text(const std::string& path, const FolderId& id, const std::string& token);

// What one of a working folder's checkpoint names holds, looked at without trusting it (the judgement of
// swap folders, the settlement of a replacement).
struct CheckpointLook {
    // unusable: no regular file within the bound; unread: its read failed, so nothing is known of it.
    enum Kind { absent, regular, unusable, unread } kind = absent;
    std::string why;    // what is wrong: for a regular file, what keeps it from being whole (checkpoint_file_fault)
    int error = 0;      // unread: the errno of the read that failed
    std::string token;  // regular: the run token its text carries; empty when none is found
    std::set<std::wstring> records;  // regular: the record names its text lists
    bool there() const { return kind != absent; }
    bool whole() const { return kind == regular && why.empty(); }
};
CheckpointLook look_at_checkpoint(int folder_fd, const wchar_t* name);

// The set-aside checkpoint names the folder holds an entry at, in the order they are given out; none, with
// `error` set, when it cannot be listed.
std::vector<std::wstring> set_aside_checkpoints(int folder_fd, int* error = nullptr);

// The record file names a folder's checkpoint and its "(new)" file name (a search of their texts);
// `readable` false when one of them stands there but cannot be read.
std::set<std::wstring> record_names_in_checkpoints(int folder_fd, bool& readable);
// The record file names in a checkpoint text.
std::set<std::wstring> record_names_in_text(const std::wstring& text);

// What a folder's mark says: the runs it names ("run <token>" lines). Only a regular file within the
// bound is read, without waiting; anything else names none. A read that failed names none either, and
// says why (`unread`): every caller takes that for a mark it could not see, never for one without lines.
inline constexpr std::size_t kMarkedRunsLimit = 64;
struct RunMark {
    std::vector<std::string> runs;
    std::string unread;
    bool names(const std::string& token) const;
};
RunMark read_run_mark(int folder_fd);
// The working folder's mark naming `runs`, written as an AtomicFile, or removed when they are none.
void write_run_mark(const std::vector<std::string>& runs);

// The real path of the working folder as an owner record must hold it: one line the reader takes back and
// the system can open. Empty with `why` set when it cannot be; `found` gets the path as far as it is known.
std::string recordable_working_folder(std::string& why, std::string* found = nullptr);
