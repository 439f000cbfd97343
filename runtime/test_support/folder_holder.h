#pragma once
// Another process holding a folder's lock, as another run would, for the tests of what a run does with a
// folder it cannot take. The holder takes and lets go on request, so a test never races it.
#include <string>

#include <sys/types.h>

namespace nb::test {

class FolderHolder {
public:
    FolderHolder();
    ~FolderHolder();
    FolderHolder(const FolderHolder&) = delete;
    FolderHolder& operator=(const FolderHolder&) = delete;

    // Takes the folder's lock (runtime/folder_lock.h), letting go of any it held; false when it could not.
    bool hold(const std::string& folder);
    void release();

private:
    bool ask(const std::string& what);
    int to_[2] = {-1, -1}, from_[2] = {-1, -1};
    pid_t child_ = -1;
};

}  // namespace nb::test
