#include "storage/raid_path_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"
#include "runtime/test_fault.h"
#include "runtime/text_format.h"
#include "runtime/utf8.h"
#include "storage/raid_console.h"
#include "storage/swap_owner.h"

std::atomic<uint64_t> fallocate_failure_count{0};

// ---- The operating system's calls ----

int RaidFileSystem::open(const std::string& path, int flags, mode_t mode) { return sys_open(path.c_str(), flags, mode); }
int RaidFileSystem::fallocate(int fd, uint64_t bytes) { return ::fallocate(fd, 0, 0, off_t(bytes)); }
int64_t RaidFileSystem::lseek(int fd, uint64_t offset) { return ::lseek(fd, off_t(offset), SEEK_SET); }
int64_t RaidFileSystem::read(int fd, void* buffer, uint64_t bytes) { return ::read(fd, buffer, bytes); }
int64_t RaidFileSystem::write(int fd, const void* buffer, uint64_t bytes) { return ::write(fd, buffer, bytes); }
int RaidFileSystem::fsync(int fd) { return ::fsync(fd); }  // the seam is asked with the path where it is called
int RaidFileSystem::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int RaidFileSystem::ftruncate(int fd, uint64_t bytes) { return ::ftruncate(fd, off_t(bytes)); }
int RaidFileSystem::close(int fd) { return ::close(fd); }
int RaidFileSystem::rename(const std::string& from, const std::string& to) { return rename_noreplace(from, to); }
int RaidFileSystem::remove(const std::string& path) { return sys_unlink(path.c_str()); }

namespace {

RaidFileSystem os_calls;
std::atomic<RaidFileSystem*> installed{nullptr};

// errno of a call that returned too few bytes: a short transfer sets none, so name it an I/O error.
int short_transfer_errno() { return errno != 0 ? errno : EIO; }

[[noreturn]] void raise_rename_error(int err, const char* message, const std::wstring& path) {
    nm_exception e = errno_error(err, "Unable to rename file.", message, path);
    e.raise();
    throw e;  // not reached
}

// A failed call on the path file: thrown with its title, the system's reason and the path, and printed
// where it is caught (a path's task reports it before the group's dialogue, the top at the end).
[[noreturn]] void throw_path_error(int err, const char* title, const std::wstring& path) {
    nm_exception e = errno_error(err, title, errno_words(err), path);
    e.raise_mode = RAISE_THROW;
    throw e;
}

// Path files are served by one thread per path: their lines must not interleave.
void print_error_line(const char* text) {
    RaidConsoleLock lock;
    Console::print_error(text);
}

void print_plain_line(const char* text) {
    RaidConsoleLock lock;
    Console::println(text, ' ');
}

std::mutex own_lock;
// Each own file, and whether it is known only by the name it was taken at (never made or reopened since).
std::map<FileIdentity, bool> own_files;

}  // namespace

void note_own_file(const FileIdentity& id) {
    std::lock_guard<std::mutex> guard(own_lock);
    own_files[id] = false;
}

void note_taken_by_name(const FileIdentity& id) {
    std::lock_guard<std::mutex> guard(own_lock);
    own_files.emplace(id, true);
}

void forget_own_file(const FileIdentity& id) {
    std::lock_guard<std::mutex> guard(own_lock);
    own_files.erase(id);
}

bool is_own_file(const FileIdentity& id) {
    std::lock_guard<std::mutex> guard(own_lock);
    return own_files.count(id) != 0;
}

bool is_taken_by_name(const FileIdentity& id) {
    std::lock_guard<std::mutex> guard(own_lock);
    const auto it = own_files.find(id);
    return it != own_files.end() && it->second;
}

RaidFileSystem* set_raid_file_system(RaidFileSystem* layer) { return installed.exchange(layer); }

RaidFileSystem& raid_file_system() {
    RaidFileSystem* layer = installed.load();
    return layer ? *layer : os_calls;
}

// ---- L0_RaidFile ----

L0_RaidFile::L0_RaidFile(uint64_t block_bytes, uint64_t blocks, std::wstring file_path, bool open_existing,
                         bool read_only)
    : path(std::move(file_path)), narrow_path(native_path(path)), block(block_bytes), bytes(blocks * block_bytes) {
    if (block == 0) return;
    RaidFileSystem& fs = raid_file_system();
    if (open_existing) {
        open_existing_file(read_only);
        struct stat st;
        if (fs.fstat(fd, &st) != 0) {
            const int err = errno;
            close_keep();
            print_plain_line("\nUnable to open file.");
            throw FileException(err, "Unable to open file.", path);
        }
        length = uint64_t(st.st_size);
        return;
    }
    // Swap file names repeat from run to run: a killed run's file at the name is replaced; anything else
    // (a link, a named pipe, a folder) is refused by its kind and left standing.
    const char* kind = nullptr;
    const int err = create_at_own_name(
        narrow_path,
        [&] {
            fd = fs.open(narrow_path, O_DIRECT | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_RDWR, 0600);
            return fd >= 0;
        },
        kind);
    if (err != 0) {
        fd = -1;
        if (kind != nullptr) throw EntryInTheWay("Unable to create file.", narrow_path, kind);
        print_plain_line("\nUnable to create file.");
        throw_path_error(err, "Unable to create file.", path);
    }
    list_for_removal();
    note_identity();
    try {
        reserve(bytes);
    } catch (...) {
        fs.close(fd);
        fs.remove(narrow_path);
        if (id_known_) forget_own_file(id_);
        unlist();
        throw;
    }
    open = true;
}

void L0_RaidFile::note_identity() {
    unsigned mode = 0;
    // A test layer's descriptor may be none the system knows: then nothing tells the file, and it is
    // removed by its name as it was made.
    id_known_ = identify(fd, "", id_, mode);
    if (id_known_) note_own_file(id_);
}

bool L0_RaidFile::own_file_at_name() {
    if (!id_known_) return true;  // removed by its name, as it was made
    const char* kind = nullptr;
    const int err =
        entry_not_accepted(AT_FDCWD, narrow_path.c_str(), [&](const FileIdentity& id) { return id == id_; }, kind);
    if (err == 0) return true;
    std::string line = not_deleted_line(narrow_path, kind, err, "this computation");
    if (const std::string later = taken_by_name_line(path, kind); !later.empty()) line += "\n" + later;
    print_error_line(line.c_str());
    // One it cannot examine may still be its own, for the end of the run to clear with its folder.
    if (kind != nullptr) forget_own_file(id_);
    return false;
}

void L0_RaidFile::unlink_own_file() {
    if (!id_known_) {
        (void)raid_file_system().remove(narrow_path);
        return;
    }
    // The instant between the look and the unlink cannot be closed: no call unlinks by descriptor.
    if (raid_file_system().remove(narrow_path) != 0 && errno != ENOENT) {
        // Told, never thrown: a destructor may run while an error unwinds, and the file left is the run's
        // own (still known as such), which the end of the run clears with its folder.
        print_error_line(("Unable to delete file " + narrow_path + ": " + std::strerror(errno) + ".").c_str());
        return;
    }
    forget_own_file(id_);
}

void L0_RaidFile::list_for_removal() {
    unlist();
    pending_ = add_pending_path(narrow_path);
}

void L0_RaidFile::unlist() {
    forget_pending_path(pending_);
    pending_ = nullptr;
}

void L0_RaidFile::open_existing_file(bool read_only) {
    // A kept file replaced by anything but a regular file is refused by name before any open: a named pipe
    // would hold a blocking open forever, a device refuses direct I/O with a bare EINVAL. The open itself
    // does not block either, should a pipe take the file's place in between.
    if (const char* kind = not_a_regular_file(narrow_path)) {
        print_plain_line("\nUnable to open file.");
        FileException e(0, "Unable to open file.", path);
        e.text = not_regular_text(kind);
        throw e;
    }
    fd = raid_file_system().open(narrow_path, O_DIRECT | O_NONBLOCK | (read_only ? O_RDONLY : O_RDWR), 0600);
    if (fd < 0) {
        const int err = errno;
        print_plain_line("\nUnable to open file.");
        throw FileException(err, "Unable to open file.", path);
    }
    note_identity();
    open = true;
}

void L0_RaidFile::refuse_cut_short() const {
    print_plain_line("\nUnable to open file.");
    FileException e(0, "Unable to open file.", path);
    e.text = "it is " + format_u64_grouped(length) + " bytes long, not the " + format_u64_grouped(bytes) +
             " bytes it was saved with";
    throw e;
}

void L0_RaidFile::reserve(uint64_t total) {
    // Linux refuses a reservation of 0 bytes (EINVAL); an empty file needs none.
    if (total == 0) return;
    if (raid_file_system().fallocate(fd, total) == 0) return;
    const int err = errno;
    if (fallocate_failure_count.load() > 0) {
        fallocate_failure_count++;
        short_reads_allowed = true;
        return;
    }
    if (err == EOPNOTSUPP) {
        Console::print("\n", ' ');
        print_error_line("fallocate() is not supported on this volume.\nExpect performance degradation.");
        Console::print("\n", ' ');
        fallocate_failure_count++;
        short_reads_allowed = true;
        return;
    }
    Console::print("\n", ' ');
    print_error_line("fallocate() has failed. Expect performance degradation.\n");
    throw_path_error(err, "Unable to reserve the file's space.", path);
}

// The file is deleted here: flushing it first would keep nothing and costs a device flush per temporary
// file (on a busy disk the flushes and deletions took half of a small run's time). A file that must
// survive goes through rename, which flushes.
L0_RaidFile::~L0_RaidFile() {
    if (open) {
        // Looked at while the file is still open, so its inode cannot be another file's yet.
        const bool ours = own_file_at_name();
        RaidFileSystem& fs = raid_file_system();
        if (fs.close(fd) != 0) print_error_line(("Unable to close file " + narrow_path + ": " + std::strerror(errno) + ".").c_str());
        if (ours) unlink_own_file();
    } else if (pending_ != nullptr) {
        // Renamed, then its close or its reopen failed: still this run's file, at its new name, which no
        // checkpoint names and nothing else deletes. Told by its device, inode and birth time alone now.
        if (own_file_at_name()) unlink_own_file();
    }
    unlist();
}

void L0_RaidFile::close_keep() {
    unlist();
    if (!open) return;
    raid_file_system().close(fd);
    open = false;
}

void L0_RaidFile::seek(uint64_t first_block) {
    if (raid_file_system().lseek(fd, first_block * block) < 0) {
        const int err = errno;
        print_error_line("Unable to move file pointer.");
        throw_path_error(err, "Unable to move file pointer.", path);
    }
}

void L0_RaidFile::read(uint64_t first_block, uint64_t blocks, void* buffer) {
    if (blocks == 0 || !open) return;
    seek(first_block);
    RaidFileSystem& fs = raid_file_system();
    char* out = static_cast<char*>(buffer);
    uint64_t left = blocks * block;
    while (left > 0) {
        const uint64_t piece = std::min(left, max_io);
        errno = 0;
        const int64_t got = fs.read(fd, out, piece);
        if (got == int64_t(piece)) {
            out += piece;
            left -= piece;
            continue;
        }
        if (got < 0 || !short_reads_allowed) {
            const int err = got < 0 ? errno : short_transfer_errno();
            print_error_line("Read Fault");
            throw_path_error(err, "Read Fault", path);
        }
        // Beyond what was ever written of an unreserved file: the rest reads as zeros. Direct I/O
        // cannot go on from an unaligned position, so only a whole-page piece is followed by more.
        out += got;
        left -= uint64_t(got);
        if (got == 0 || got % 4096 != 0) {
            std::memset(out, 0, left);
            return;
        }
    }
}

void L0_RaidFile::write(uint64_t first_block, uint64_t blocks, const void* buffer) {
    if (blocks == 0 || !open) return;
    seek(first_block);
    RaidFileSystem& fs = raid_file_system();
    const char* in = static_cast<const char*>(buffer);
    uint64_t left = blocks * block;
    while (left > 0) {
        const uint64_t piece = std::min(left, max_io);
        errno = 0;
        const int64_t put = test_fault("write", narrow_path.c_str()) != 0 ? -1 : fs.write(fd, in, piece);
        if (put != int64_t(piece)) {
            const int err = put < 0 ? errno : short_transfer_errno();
            print_error_line("Write Fault");
            throw_path_error(err, "Write Fault", path);
        }
        in += piece;
        left -= piece;
    }
}

void L0_RaidFile::rename(const std::wstring& new_path, bool read_only) {
    std::string new_narrow = native_path(new_path);
    if (!open) {
        path = new_path;
        narrow_path = std::move(new_narrow);
        return;
    }
    RaidFileSystem& fs = raid_file_system();
    if (read_only && short_reads_allowed) extend_to_full_length();
    // A record a checkpoint will name must be on the disk first: a failed flush may have lost its data, so
    // the save stops here and the checkpoint in place (which does not name this file yet) is kept.
    if (test_fault("fsync", narrow_path.c_str()) != 0 || fs.fsync(fd) != 0) {
        const int err = errno;
        print_error_line("Unable to flush file.");
        throw_path_error(err, "Unable to flush file.", path);
    }
    // Renamed while open: a refused rename leaves the file open at its old name, deleted with the object.
    move_to(new_narrow);
    path = new_path;
    narrow_path = std::move(new_narrow);
    if (pending_ != nullptr) list_for_removal();
    open = false;
    if (fs.close(fd) != 0) {
        const int err = errno;
        print_error_line("Unable to close file.");
        throw_path_error(err, "Unable to close file.", path);
    }
    // A file renamed read-only is a number a checkpoint keeps: it must outlive a stopped run.
    if (read_only) unlist();
    open_existing_file(read_only);
}

// The rename never replaces: only when something stands at the name is it looked at. A file of the run's
// own there (a stopped attempt's record, given to the run by the start's judgement) goes; anything else (a
// link to a user's file, a named pipe, a folder, a file the program cannot prove its own) is refused by
// its kind and left standing.
void L0_RaidFile::move_to(const std::string& new_narrow) {
    RaidFileSystem& fs = raid_file_system();
    for (int round = 0; fs.rename(narrow_path, new_narrow) != 0; round++) {
        const int err = errno;
        if (err != EEXIST || round == 3) raise_rename_error(err, "Unable to rename file.", path);
        FileIdentity there;
        unsigned mode = 0;
        if (!identify(AT_FDCWD, new_narrow.c_str(), there, mode)) {
            if (errno == ENOENT) continue;  // gone meanwhile
            raise_rename_error(errno, "Unable to rename file.", utf8_to_w(new_narrow));
        }
        if (!S_ISREG(mode) || !is_own_file(there)) {
            const char* kind = S_ISREG(mode) ? "a regular file" : file_kind_text(mode);
            EntryInTheWay e("Unable to rename file.", new_narrow, kind);
            // Left there, the next start takes it for a record of this computation.
            if (const std::string later = taken_by_name_line(utf8_to_w(new_narrow), e.kind); !later.empty())
                e.text.insert(e.text.find('\n') + 1, later + "\n");
            throw e;
        }
        if (fs.remove(new_narrow) != 0 && errno != ENOENT)
            raise_rename_error(errno, "Unable to rename file because the existing one can't be deleted.",
                               utf8_to_w(new_narrow));
        // Taken by its name, not by what the run wrote: no such file goes unnamed.
        if (is_taken_by_name(there))
            print_plain_line(("Replaced a file at the name of a saved record, which this computation took for its own "
                              "by that name: " + absolute_folder_text(new_narrow))
                                 .c_str());
        forget_own_file(there);
    }
}

// Without its reservation a file ends after its last block written; a kept one is given its full length
// (sparse where the volume can), the zeros its short reads stood for, so that a reopened file shorter than
// it was made is always one cut since. Never shortened: nothing is written beyond its blocks.
void L0_RaidFile::extend_to_full_length() {
    RaidFileSystem& fs = raid_file_system();
    struct stat st;
    if (fs.fstat(fd, &st) != 0 || uint64_t(st.st_size) < bytes) {
        if (fs.ftruncate(fd, bytes) != 0) {
            const int err = errno;
            print_error_line("Unable to extend file.");
            throw_path_error(err, "Unable to extend file.", path);
        }
    }
    short_reads_allowed = false;
}

void RaidFile_module_info() { Console::println_label16_value("RaidFile", "POSIX", 'G'); }
