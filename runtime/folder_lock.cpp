#include "runtime/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <map>
#include <mutex>

#include "runtime/utf8.h"

namespace {

struct Held {
    int fd;
    int count;
};

std::mutex held_mutex;
std::map<std::string, Held> held;  // by device and inode

// Under held_mutex.
void release(const std::string& key) {
    auto it = held.find(key);
    if (it != held.end() && --it->second.count == 0) {
        close(it->second.fd);
        held.erase(it);
    }
}

}  // namespace

FolderLock::Result FolderLock::take(const std::wstring& folder) {
    error_ = 0;
    const std::string path = folder.empty() ? std::string(".") : w_to_utf8(folder);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        error_ = errno;
        if (fd >= 0) close(fd);
        return Result::cannot_open;
    }
    const std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::lock_guard<std::mutex> guard(held_mutex);
    if (auto it = held.find(key); it != held.end()) {
        close(fd);
        it->second.count++;
    } else {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error_ = errno;
            if (error_ == EWOULDBLOCK) {
                close(fd);
                return Result::busy;
            }
            // No lock to be had on this file system (ENOLCK, EOPNOTSUPP ...): the folder is kept
            // open and counted all the same.
        }
        held[key] = Held{fd, 1};
    }
    if (!key_.empty()) release(key_);  // one folder per object: a second take moves it
    key_ = key;
    return Result::taken;
}

FolderLock::~FolderLock() {
    if (key_.empty()) return;
    std::lock_guard<std::mutex> guard(held_mutex);
    release(key_);
}
