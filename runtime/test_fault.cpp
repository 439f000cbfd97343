/*
 * Keeps one process-wide list of requested failures and asks it before a system call is made. Each
 * sys_ wrapper calls test_fault first and returns -1, errno already set, when an item comes due;
 * otherwise it passes its arguments on unchanged. The list and its counts are guarded by
 * faults_lock, while two atomic flags let a process without faults answer without taking the lock.
 */
#include "runtime/test_fault.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Fault {
    std::string call;
    std::string name;  // empty: any path
    unsigned long long nth = 0;
    int err = EIO;
    // Matching calls so far. The fault fires only where this equals nth, so later calls reach the
    // system again.
    unsigned long long seen = 0;
};

std::mutex faults_lock;
std::vector<Fault> faults;
// Stored last, with release order, so a thread that sees it true also sees the value of `any` that
// belongs to the list.
std::atomic<bool> read_once{false};
std::atomic<bool> any{false};

int errno_of(const std::string& text) {
    static const std::pair<const char*, int> names[] = {{"EIO", EIO},       {"EROFS", EROFS}, {"ENOSPC", ENOSPC},
                                                        {"EPERM", EPERM},   {"EACCES", EACCES}, {"EBUSY", EBUSY}};
    for (const auto& [n, e] : names)
        if (text == n) return e;
    // Text that does not start with a number gives 0 here and so falls back to EIO.
    const int value = std::atoi(text.c_str());
    return value > 0 ? value : EIO;
}

// "<call>[@<name>]:<n>[:<errno>]" items separated by ','; a malformed item is ignored.
std::vector<Fault> parse(const std::string& spec) {
    std::vector<Fault> out;
    for (std::size_t at = 0; at < spec.size();) {
        std::size_t end = spec.find(',', at);
        if (end == std::string::npos) end = spec.size();
        const std::string item = spec.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        Fault f;
        std::string head = item.substr(0, colon);
        if (const std::size_t amp = head.find('@'); amp != std::string::npos) {
            f.name = head.substr(amp + 1);
            head.resize(amp);
        }
        f.call = head;
        std::string rest = item.substr(colon + 1);
        if (const std::size_t second = rest.find(':'); second != std::string::npos) {
            f.err = errno_of(rest.substr(second + 1));
            rest.resize(second);
        }
        f.nth = std::strtoull(rest.c_str(), nullptr, 10);
        // Counting starts at 1, so an nth of 0, which strtoull also gives for text without digits,
        // drops the item.
        if (f.nth > 0 && !f.call.empty()) out.push_back(f);
    }
    return out;
}

void read_environment() {
    if (read_once.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(faults_lock);
    // Looked at again under the lock: another thread may have filled the list meanwhile, and a
    // second parse would reset its counts.
    if (read_once.load(std::memory_order_relaxed)) return;
    if (const char* spec = std::getenv("NUMBROOK_TEST_FAIL")) faults = parse(spec);
    any.store(!faults.empty(), std::memory_order_release);
    read_once.store(true, std::memory_order_release);
}

// The path ends in the name, or one of its folders is named so.
bool names(const char* path, const std::string& name) {
    if (path == nullptr) return false;
    const std::size_t n = std::strlen(path);
    if (n >= name.size() && std::memcmp(path + n - name.size(), name.data(), name.size()) == 0) return true;
    // A folder must match whole: for "nbs-00-1", "/d/nbs-00-1/a" and "nbs-00-1/a" match but
    // "/d/nbs-00-10/a" does not.
    return std::strstr(path, ("/" + name + "/").c_str()) != nullptr ||
           (std::strncmp(path, name.c_str(), name.size()) == 0 && path[name.size()] == '/');
}

}  // namespace

int test_fault(const char* call, const char* path) {
    read_environment();
    if (!any.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> guard(faults_lock);
    for (Fault& f : faults) {
        if (f.call != call || (!f.name.empty() && !names(path, f.name))) continue;
        // An item that fires ends the walk, so the items after it do not count this call.
        if (++f.seen == f.nth) {
            errno = f.err;
            return f.err;
        }
    }
    return 0;
}

bool test_faults_asked() {
    read_environment();
    return any.load(std::memory_order_acquire);
}

void set_test_faults(const std::string& spec) {
    std::lock_guard<std::mutex> guard(faults_lock);
    faults = parse(spec);
    any.store(!faults.empty(), std::memory_order_release);
    // Keeps a later first question from replacing this list with the one in the environment.
    read_once.store(true, std::memory_order_release);
}

int sys_rename(const char* from, const char* to) {
    // A rename is matched by its target, not by the path it moves from.
    if (test_fault("rename", to) != 0) return -1;
    return std::rename(from, to);
}

int sys_unlink(const char* path) {
    if (test_fault("unlink", path) != 0) return -1;
    return ::unlink(path);
}

int sys_unlinkat(int folder_fd, const char* name, int flags) {
    // Shares the "unlink" count with sys_unlink; the name is matched as given, without the path of
    // folder_fd.
    if (test_fault("unlink", name) != 0) return -1;
    return ::unlinkat(folder_fd, name, flags);
}

int sys_fsync(int fd, const char* path) {
    if (test_fault("fsync", path) != 0) return -1;
    return ::fsync(fd);
}

int sys_fdatasync(int fd, const char* path) {
    if (test_fault("fdatasync", path) != 0) return -1;
    return ::fdatasync(fd);
}

int sys_open(const char* path, int flags, mode_t mode) {
    if (test_fault("open", path) != 0) return -1;
    return ::open(path, flags, mode);
}
