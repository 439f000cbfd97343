#include "runtime/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool FolderLock::take(const std::wstring& folder) {
    const std::string path = folder.empty() ? std::string(".") : w_to_utf8(folder);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    const std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::lock_guard<std::mutex> guard(held_mutex);
    if (auto it = held.find(key); it != held.end()) {
        close(fd);
        it->second.count++;
    } else {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return false;
        }
        held[key] = Held{fd, 1};
    }
    if (!key_.empty()) release(key_);  // one folder per object: a second take moves it
    key_ = key;
    return true;
}

FolderLock::~FolderLock() {
    if (key_.empty()) return;
    std::lock_guard<std::mutex> guard(held_mutex);
    release(key_);
}
