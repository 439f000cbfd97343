#include "runtime/file_atomic.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/exit_signals.h"
#include "runtime/file.h"
#include "runtime/strings.h"
#include "runtime/test_fault.h"
#include "runtime/utf8.h"

namespace {

// ---- The list of temporary files not yet committed ----
//
// A signal handler walks it while other threads may add and remove entries, so it is lock-free: slots in
// blocks that are never freed, each with a state that only compare-and-swap changes. An entry the handler
// has claimed (kRemoving) is never reused; the process is ending then.

enum SlotState : int { kFree, kClaimed, kLive, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    char* path = nullptr;  // malloc'd native path, owned while the slot is claimed or live
};

struct Block {
    Slot slots[64];
    std::atomic<Block*> next{nullptr};
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<Block*>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

Block first_block;

Slot* add_pending(const std::string& native) {
    char* copy = strdup(native.c_str());
    if (copy == nullptr) throw std::bad_alloc();
    for (Block* b = &first_block;;) {
        for (Slot& s : b->slots) {
            int expected = kFree;
            if (s.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) {
                s.path = copy;
                s.state.store(kLive, std::memory_order_release);
                return &s;
            }
        }
        Block* next = b->next.load(std::memory_order_acquire);
        if (next == nullptr) {
            auto* fresh = new Block;
            if (b->next.compare_exchange_strong(next, fresh, std::memory_order_acq_rel)) {
                next = fresh;
            } else {
                delete fresh;
            }
        }
        b = next;
    }
}

void forget_pending(void* node) {
    Slot* s = static_cast<Slot*>(node);
    int expected = kLive;
    // A failed swap means a fatal end is removing the files right now; it may still read the path.
    if (!s->state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) return;
    std::free(s->path);
    s->path = nullptr;
    s->state.store(kFree, std::memory_order_release);
}

int last_errno_or(int fallback) { return errno != 0 ? errno : fallback; }

}  // namespace

void remove_pending_files() noexcept {
    for (Block* b = &first_block; b != nullptr; b = b->next.load(std::memory_order_acquire)) {
        for (Slot& s : b->slots) {
            int expected = kLive;
            if (s.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acq_rel)) unlink(s.path);
        }
    }
}

void* add_pending_path(const std::string& native_path) { return add_pending(native_path); }

void forget_pending_path(void* entry) noexcept {
    if (entry != nullptr) forget_pending(entry);
}

// ---- AtomicFile ----

std::wstring AtomicFile::temporary_name(const std::wstring& final_path) {
    return final_path + L"." + std::to_wstring(long(getpid())) + L".tmp";
}

bool AtomicFile::split_temporary_name(const std::wstring& name, std::wstring& final_name, long& pid) {
    constexpr std::size_t kTail = 4;  // ".tmp"
    if (name.size() <= kTail || name.compare(name.size() - kTail, kTail, L".tmp") != 0) return false;
    const std::size_t end = name.size() - kTail;
    std::size_t begin = end;
    while (begin > 0 && name[begin - 1] >= L'0' && name[begin - 1] <= L'9') begin--;
    // Ids are at most 2^22 on Linux: ten digits cover every pid_t.
    if (begin == end || end - begin > 10 || name[begin] == L'0' || begin < 2 || name[begin - 1] != L'.') return false;
    long value = 0;
    for (std::size_t i = begin; i < end; i++) value = value * 10 + (name[i] - L'0');
    if (value > long(std::numeric_limits<pid_t>::max())) return false;
    final_name = name.substr(0, begin - 1);
    pid = value;
    return true;
}

namespace {

bool process_is_gone(long pid) { return kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

void sweep_folder(const std::wstring& folder, bool (*ours)(const std::wstring&), bool (*descend)(const std::wstring&),
                  std::vector<std::wstring>& removed) {
    DIR* dir = opendir(folder.empty() ? "." : native_path(folder).c_str());
    if (dir == nullptr) return;
    std::vector<std::wstring> stale, inner;
    while (const dirent* entry = readdir(dir)) {
        const std::wstring name = utf8_to_w(entry->d_name);
        if (name == L"." || name == L"..") continue;
        const std::wstring path = path_append_w(folder, name);
        struct stat st {};
        if (lstat(native_path(path).c_str(), &st) != 0) continue;
        std::wstring final_name;
        long pid = 0;
        if (S_ISREG(st.st_mode) && AtomicFile::split_temporary_name(name, final_name, pid) && ours(final_name) &&
            process_is_gone(pid))
            stale.push_back(path);
        else if (S_ISDIR(st.st_mode) && descend != nullptr && descend(name))
            inner.push_back(path);
    }
    closedir(dir);
    for (const std::wstring& path : stale)
        if (sys_unlink(native_path(path).c_str()) == 0) removed.push_back(path);
    for (const std::wstring& path : inner) sweep_folder(path, ours, nullptr, removed);
}

}  // namespace

std::vector<std::wstring> remove_stale_temporaries(const std::wstring& folder, bool (*ours)(const std::wstring&),
                                                   bool (*descend)(const std::wstring&)) {
    std::vector<std::wstring> removed;
    sweep_folder(folder, ours, descend, removed);
    return removed;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : final_(std::move(other.final_)),
      temp_(std::move(other.temp_)),
      stream_(other.stream_),
      node_(other.node_),
      made_(other.made_),
      made_known_(other.made_known_) {
    other.stream_ = nullptr;
    other.node_ = nullptr;
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this == &other) return *this;
    drop();
    final_ = std::move(other.final_);
    temp_ = std::move(other.temp_);
    stream_ = other.stream_;
    node_ = other.node_;
    made_ = other.made_;
    made_known_ = other.made_known_;
    other.stream_ = nullptr;
    other.node_ = nullptr;
    return *this;
}

AtomicFile::~AtomicFile() { drop(); }

void AtomicFile::create(const std::wstring& final_path) { create(final_path, temporary_name(final_path)); }

void AtomicFile::create(const std::wstring& final_path, const std::wstring& temp_path) {
    drop();
    final_ = final_path;
    temp_ = temp_path;
    const std::string native = native_path(temp_);
    // Listed before it exists: a signal between the two steps then finds nothing to delete, instead of
    // missing a file that exists.
    node_ = add_pending(native);
    // The names are predictable: only an earlier run's file there is replaced, nothing else is written
    // through, waited on or removed.
    const char* kind = nullptr;
    const int err = create_at_own_name(
        native, [&] { return (stream_ = current_file_layer()->open(native, "wbx")) != nullptr; }, kind);
    if (err != 0) {
        forget_pending(node_);
        node_ = nullptr;
        // The entry in the way is the one to name (refused, or a leftover that cannot be removed);
        // otherwise the file the caller asked for.
        if (kind != nullptr) throw EntryInTheWay("Unable to create file.", native, kind);
        struct stat st {};
        throw FileException(err, "Unable to create file.", lstat(native.c_str(), &st) == 0 ? temp_path : final_path);
    }
    unsigned mode = 0;
    made_known_ = identify(fileno(stream_), "", made_, mode);
}

void AtomicFile::fail(const char* message, int err) {
    drop();
    nm_exception e(err, std::strerror(err), final_);
    e.message = message;
    throw e;
}

void AtomicFile::write(const void* data, uint64_t bytes) {
    if (stream_ == nullptr) fail("Error writing to file.", EBADF);
    if (bytes == 0) return;
    if (const int err = test_fault("write", native_path(temp_).c_str())) fail("Error writing to file.", err);
    errno = 0;
    if (std::fwrite(data, 1, bytes, stream_) != bytes) fail("Error writing to file.", last_errno_or(EIO));
}

void AtomicFile::seek(uint64_t offset) {
    if (stream_ == nullptr) fail("Unable to move file pointer.", EBADF);
    if (fseeko(stream_, off_t(offset), SEEK_SET) != 0) fail("Unable to move file pointer.", last_errno_or(EIO));
}

void AtomicFile::write_out() {
    errno = 0;
    // The buffered tail goes out here: its failure is the one a full disk gives most often.
    if (std::fflush(stream_) != 0) fail("Error writing to file.", last_errno_or(EIO));
    // Errors of delayed allocation and write-back show only now; a file system that cannot sync has
    // nothing to report.
    if (sys_fdatasync(fileno(stream_), native_path(temp_).c_str()) != 0 && errno != EINVAL && errno != ENOTSUP)
        fail("Error writing to file.", last_errno_or(EIO));
}

void AtomicFile::close_stream() {
    std::FILE* f = stream_;
    stream_ = nullptr;
    if (std::fclose(f) != 0) fail("Unable to close file.", last_errno_or(EIO));
}

void AtomicFile::complete() {
    if (stream_ == nullptr) return;
    write_out();
    close_stream();
}

void AtomicFile::refuse_if_replaced(bool hold) {
    if (!made_known_) return;
    const std::string temp = native_path(temp_);
    const char* kind = nullptr;
    auto made = [&](const FileIdentity& id) { return id == made_; };
    const int err = entry_not_accepted(AT_FDCWD, temp.c_str(), made, kind);
    if (err == 0) return;
    // A look that failed tells nothing: nothing is renamed. Held, the complete file stays for the caller,
    // as after a refused rename; otherwise the drop looks again and says what it leaves.
    if (kind == nullptr) {
        if (!hold) drop();
        else if (stream_ != nullptr) close_stream();
        throw FileException(err, "Unable to rename file.", temp_);
    }
    // Not this file's to delete at a signal or a fatal end either.
    if (stream_ != nullptr) (void)std::fclose(stream_);
    stream_ = nullptr;
    forget_pending(node_);
    node_ = nullptr;
    throw EntryInTheWay("Unable to rename file.", temp, kind);
}

void AtomicFile::commit(bool hold_if_refused) {
    if (node_ == nullptr) fail("Unable to rename file.", EBADF);
    // The temporary's name is predictable: only the file this one made goes to its final name. While the
    // file is still open its inode cannot be reused, so the look compares with this very file; the instant
    // between the look and the rename cannot be closed.
    if (stream_ != nullptr) write_out();
    refuse_if_replaced(hold_if_refused);
    if (stream_ != nullptr) close_stream();
    if (current_file_layer()->rename(native_path(temp_), native_path(final_)) != 0) {
        const int err = last_errno_or(EIO);
        if (!hold_if_refused) fail("Unable to rename file.", err);
        nm_exception e(err, std::strerror(err), final_);
        e.message = "Unable to rename file.";
        throw e;
    }
    forget_pending(node_);
    node_ = nullptr;
}

void AtomicFile::commit_durable() {
    commit();
    // The rename lives in the folder's entries: until they are on the device a power cut may bring back
    // the old name, or neither.
    if (const int err = sync_folder_of(final_)) fail("Unable to sync folder.", err);
}

std::wstring folder_of(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? L"." : slash == 0 ? L"/" : path.substr(0, slash);
}

int sync_folder_of(const std::wstring& path) { return sync_folder(folder_of(path)); }

void sync_result_folder(const std::wstring& folder) {
    std::wstring f = folder;
    while (f.size() > 1 && f.back() == L'/') f.pop_back();
    // By its path, which the error names and a test seam rule tells from the checkpoint's syncs of ".".
    if (f.empty() || f == L".") f = utf8_to_w(working_folder_path());
    const int err = sync_folder(f);
    if (err == 0) return;
    nm_exception e(err, absolute_folder_text(native_path(f)) + ": " + std::strerror(err));
    e.message = "Unable to sync folder.";
    // Thrown before the end deletes the checkpoint: a resume redoes the output from it.
    if (checkpoint_kept())
        e.text += "\nThe checkpoint is kept: start the program again in this folder to resume and write the "
                  "result again.";
    throw e;
}

int sync_folder(const std::wstring& folder) {
    const int fd = ::open(native_path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_errno_or(EIO);
    const bool synced = sys_fsync(fd, native_path(folder).c_str()) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int err = synced ? 0 : last_errno_or(EIO);
    ::close(fd);
    return err;
}

void AtomicFile::keep() noexcept {
    if (stream_ != nullptr) {
        (void)std::fclose(stream_);
        stream_ = nullptr;
    }
    if (node_ != nullptr) forget_pending(node_);
    node_ = nullptr;
}

void AtomicFile::drop() noexcept {
    if (stream_ != nullptr) {
        (void)std::fclose(stream_);
        stream_ = nullptr;
    }
    if (node_ != nullptr) {
        const char* path = static_cast<Slot*>(node_)->path;
        // A test layer's stream may have no descriptor the system knows: its file goes by its name.
        const char* kind = nullptr;
        auto made = [&](const FileIdentity& id) { return id == made_; };
        const int err = made_known_ ? entry_not_accepted(AT_FDCWD, path, made, kind) : 0;
        if (err == 0) {
            (void)sys_unlink(path);
        } else {
            try {
                Console::println(not_deleted_line(path, kind, err, "this program"), 'w');
            } catch (...) {
            }
        }
        forget_pending(node_);
        node_ = nullptr;
    }
}
