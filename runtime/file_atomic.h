#pragma once
// Output files that appear under their final names only when they are complete.
//
// An AtomicFile writes to a temporary file beside its final name ("<final name>.<process id>.tmp", in the
// same folder so that the last step is a rename on one file system). Every write, the flush, the sync to
// the device and the close are checked; the first failure throws an nm_exception with the errno as code,
// the system's reason (strerror) as text and the final path, and the caller's error path then drops the
// file. commit() renames the finished file to its final name; until then a reader, a later run or a user
// never sees a partial file under that name. A full disk, a signal or an error leaves the final name as
// it was (absent, or the complete file of an earlier run).
//
// Temporary files not yet committed are listed process-wide: remove_pending_files() deletes them, and the
// fatal exits and the handlers of SIGINT, SIGTERM and SIGHUP call it. Only SIGKILL can leave a ".tmp" file
// behind, never a file under a final name.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/file.h"

class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;  // drops a file this one still holds
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();  // drops an uncommitted file

    // Creates the temporary file of final_path, a new file (create_at_own_name): a regular file at the
    // temporary name (a killed run's) is replaced; anything else there (a link, a named pipe, a socket,
    // a folder) is never written through, waited on or removed, but refused by its kind (EntryInTheWay,
    // naming the temporary path). Any other failure throws FileException ("Unable to create file.", the
    // errno, its reason and the final path; the temporary path when a leftover cannot be removed).
    void create(const std::wstring& final_path);
    // The same under a temporary name of the caller's, in the same folder as final_path.
    void create(const std::wstring& final_path, const std::wstring& temp_path);

    bool is_open() const { return stream_ != nullptr; }   // writes are possible
    bool pending() const { return node_ != nullptr; }     // a temporary file waits for commit or drop
    const std::wstring& path() const { return final_; }   // the final name
    const std::wstring& temp_path() const { return temp_; }

    void write(const void* data, uint64_t bytes);  // all bytes or an error
    void seek(uint64_t offset);                    // absolute position of the next write
    // Flush, sync to the device and close, each checked: the whole file is on disk under the temporary
    // name. Nothing happens when it is already closed.
    void complete();
    // complete(), then the rename to the final name (an existing file of that name is replaced), only when
    // the entry at the temporary name is still the file this one made: anything else there (the file moved
    // away and another entry put in its place) is refused by its kind (EntryInTheWay, naming the temporary
    // path) and left standing, the final name as it was; a look at it that fails (EACCES, EIO) renames
    // nothing either (FileException with the reason, the temporary path). A failed rename or look drops the
    // file (the drop looks again, and deletes it only when it sees this very file); with `hold_if_refused`
    // it throws with the complete file still under its temporary name, pending, for the caller to keep or
    // drop.
    void commit(bool hold_if_refused = false);
    // commit(), then the folder synced, so that after a power cut the final name holds the new file. A
    // failed sync throws with the new file already under its final name.
    void commit_durable();
    // Closes without looking at errors and deletes the temporary file, only the one it made: an entry put at
    // its name since, or one it cannot examine, is left standing and named on the console. Never throws.
    void drop() noexcept;
    // Leaves a complete file under its temporary name, off the pending list: the caller's only copy of
    // what it wrote when the rename cannot be made (the checkpoint's "(new)" file). Never throws.
    void keep() noexcept;

    // The name a file of final_path is written under before its commit.
    static std::wstring temporary_name(const std::wstring& final_path);
    // The reverse on a bare file name: true when `name` is "<final name>.<pid>.tmp" exactly as
    // temporary_name makes it (the id in decimal, no sign, no leading zero).
    static bool split_temporary_name(const std::wstring& name, std::wstring& final_name, long& pid);

    // The file it made, when known (a test layer's stream may have no descriptor the system knows).
    bool identity(FileIdentity& id) const {
        id = made_;
        return made_known_;
    }

private:
    [[noreturn]] void fail(const char* message, int err);
    void write_out();
    void close_stream();
    void refuse_if_replaced(bool hold);

    std::wstring final_;
    std::wstring temp_;
    std::FILE* stream_ = nullptr;
    void* node_ = nullptr;  // entry of the pending list
    FileIdentity made_;     // the temporary file it made, when known
    bool made_known_ = false;
};

// Syncs `folder` (its entries: a rename in it survives a power cut); 0 or the errno.
int sync_folder(const std::wstring& folder);
// The folder that holds `path`: "." for a bare name, "/" for a name in the root.
std::wstring folder_of(const std::wstring& path);
// Syncs the folder that holds `path`; 0 or the errno.
int sync_folder_of(const std::wstring& path);

// Syncs a folder that result files (digit files, a validation report) were just renamed into, before
// anything counts on them being there, such as the end's deletion of the checkpoint. `folder` empty or
// ".": the working folder, synced by its path. A failure throws "Unable to sync folder." with the code
// and, as text, "<the folder's absolute path>: <the system's reason>", and, while a checkpoint is kept
// (runtime/exit_signals.h), a second line: "The checkpoint is kept: start the program again in this
// folder to resume and write the result again."
void sync_result_folder(const std::wstring& folder);

// Deletes every temporary file that has been neither committed nor dropped. Async-signal-safe.
void remove_pending_files() noexcept;

// A SIGKILL or a power cut leaves temporary files that no run would ever delete, up to the size of the whole
// output. Deletes, in `folder` (empty: the working directory), the regular files named as temporary_name
// names them whose final name `ours` accepts and whose process no longer exists (a live process's file is
// its own, even when the id has been reused since); with `descend`, also in the folders directly inside
// that it accepts. Returns the paths deleted. A folder that cannot be listed deletes nothing.
std::vector<std::wstring> remove_stale_temporaries(const std::wstring& folder,
                                                   bool (*ours)(const std::wstring& final_name),
                                                   bool (*descend)(const std::wstring& name) = nullptr);

// Puts a file of the caller's on the same list: remove_pending_files() deletes it unless it is forgotten
// first. The swap files of a run use it, so that a signal or a fatal end leaves none of them behind.
// Returns the entry to forget.
void* add_pending_path(const std::string& native_path);
void forget_pending_path(void* entry) noexcept;
