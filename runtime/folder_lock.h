#pragma once
// An exclusive lock on a folder for the life of a run: a second run writing into the same output folder,
// the same working folder (which holds the report and a swap-mode run's checkpoint file) or the same swap
// folder would replace, delete or rename the first run's files under it. The lock is the system's advisory
// lock on the folder itself (no lock file to leave behind) and goes with the process, however it ends.
// Locks this process already holds are counted, so a resumed run may take the lock its resume check took.

#include <string>

class FolderLock {
public:
    enum class Result {
        taken,
        busy,        // another process holds the folder
        cannot_open  // not an openable folder (missing, unmounted, not a folder ...): the errno in error()
    };

    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // Nothing is held unless the result is `taken`. A folder on a file system that cannot lock at all
    // counts as taken: refusing it would stop every run there, and no run can hold it either.
    Result take(const std::wstring& folder);
    int error() const { return error_; }

private:
    std::string key_;
    int error_ = 0;
};
