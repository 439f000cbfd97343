#pragma once
// An exclusive lock on a folder for the life of a swap-mode run: a second run in the same working folder
// (which holds the checkpoint file) or on the same swap folder would delete or rename the first run's
// files under it. The lock is the system's advisory lock on the folder itself (no lock file to leave
// behind) and goes with the process, however it ends. Locks this process already holds are counted, so
// a resumed run may take the lock its resume check took.

#include <string>

class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // False when another process holds the folder (or it cannot be opened); nothing is held then.
    bool take(const std::wstring& folder);

private:
    std::string key_;
};
