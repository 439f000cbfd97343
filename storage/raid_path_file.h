#pragma once
// The lowest level of the Ziru-Dara layer: the one file a swap file owns on one path of one RAID group.
// It moves whole blocks with direct I/O, reserves its full size when created, can be renamed while open
// and deletes itself when destroyed. Its system calls go through a replaceable RaidFileSystem, so tests
// can make reads, writes and reservations fail on purpose without broken disks.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/file.h"

// The system calls of path files; each returns what its POSIX namesake returns, errno set on failure.
// The base class is the operating system; a test layer overrides what it wants to break.
class RaidFileSystem {
public:
    virtual ~RaidFileSystem() = default;
    virtual int open(const std::string& path, int flags, mode_t mode);
    virtual int fallocate(int fd, uint64_t bytes);  // mode 0, from offset 0
    virtual int64_t lseek(int fd, uint64_t offset);   // from the start
    virtual int64_t read(int fd, void* buffer, uint64_t bytes);
    virtual int64_t write(int fd, const void* buffer, uint64_t bytes);
    virtual int fsync(int fd);
    virtual int fstat(int fd, struct stat* st);
    virtual int ftruncate(int fd, uint64_t bytes);
    virtual int close(int fd);
    // Never replaces: EEXIST when anything stands at `to` (rename_noreplace, runtime/file.h).
    virtual int rename(const std::string& from, const std::string& to);
    virtual int remove(const std::string& path);
};

// Installs a layer (null: the operating system) and returns the previous one (null for the default).
RaidFileSystem* set_raid_file_system(RaidFileSystem* layer);
RaidFileSystem& raid_file_system();

// The files known as this process's own, by identity (FileIdentity, runtime/file.h: device, inode, birth
// time): each one a path file made or reopened until it is deleted, a kept number's left on disk, and the
// owner records the run's claim wrote or a judgement of a folder gave it (note_own_file); and the records
// that judgement gave the run by their names (note_taken_by_name, storage/swap_records.h: a start cannot
// tell a record a cut-short save left from a file put at that name). A save replaces, and the end removes, a
// record only when it is such a file, and names each one taken by name as it goes; the end removes an owner
// record only when it is such a file, while the claim writes its own over any regular file at that name.
// Safe from every thread.
void note_own_file(const FileIdentity& id);
void note_taken_by_name(const FileIdentity& id);
void forget_own_file(const FileIdentity& id);
bool is_own_file(const FileIdentity& id);
// Known only by the name it was taken at: never made or reopened by a path file since.
bool is_taken_by_name(const FileIdentity& id);

// Swap files whose space reservation failed; the unsupported-reservation warning is printed only for
// the first.
extern std::atomic<uint64_t> fallocate_failure_count;

class L0_RaidFile {
public:
    static constexpr uint64_t max_io = uint64_t(1) << 30;  // largest byte count of one system call

    bool open = false;
    std::wstring path;
    std::string narrow_path;
    int fd = -1;
    uint64_t block;  // every position and length is a whole number of blocks
    uint64_t bytes;  // the length it was made with: blocks x block
    // A reopened file's length, measured once at its open.
    uint64_t length = 0;
    // The reservation of this file failed, so a region never written may lie beyond its end: a short
    // read there is zero-filled instead of being a fault. Kept, it is given its full length.
    bool short_reads_allowed = false;

    // block 0 makes an object that holds no file: every operation leaves the file system alone.
    // open_existing opens a kept file (read-only when read_only); otherwise the file is created
    // read-write (create_at_own_name: only a regular file at the name is replaced, anything else is
    // refused by its kind, EntryInTheWay) and blocks x block bytes are reserved.
    L0_RaidFile(uint64_t block_bytes, uint64_t blocks, std::wstring file_path, bool open_existing, bool read_only);
    L0_RaidFile(const L0_RaidFile&) = delete;
    L0_RaidFile& operator=(const L0_RaidFile&) = delete;
    // Closes and deletes the file (unflushed: nothing of it is kept), only the one it made or opened: an entry
    // put at its name since, or one a look cannot examine, is left standing and named. Failures are printed,
    // never thrown.
    ~L0_RaidFile();

    void read(uint64_t first_block, uint64_t blocks, void* buffer);
    void write(uint64_t first_block, uint64_t blocks, const void* buffer);
    // A save: the file moves to new_path (reopened read-only when read_only). Only a file of the run's own
    // standing there (is_own_file: a leftover of a stopped attempt that the start's judgement gave it by its
    // name, which is named as it is replaced) is replaced; anything else, another regular file too, is
    // refused by its kind (EntryInTheWay) and left as it is, and the file stays at its old name.
    void rename(const std::wstring& new_path, bool read_only);
    // Closes without deleting: the files of a kept number whose reopening failed part-way.
    void close_keep();

    // A reopened file shorter than it was made: every kept file has its full length (see rename), so
    // something cut it on disk since; its disk is not at fault. A longer one is no harm.
    bool cut_short() const { return open && length < bytes; }
    // Refuses such a file by name and both lengths, as an open that failed.
    [[noreturn]] void refuse_cut_short() const;

private:
    void open_existing_file(bool read_only);
    void move_to(const std::string& new_narrow);
    void extend_to_full_length();
    // A file this run made is listed for deletion at a signal or a fatal end (runtime/file_atomic.h)
    // until it is deleted or kept: a number a checkpoint keeps, or a file closed to be kept.
    void list_for_removal();
    void unlist();
    void seek(uint64_t first_block);
    void reserve(uint64_t total);

    // The file it made or opened, from its descriptor: what a removal by name must find there.
    void note_identity();
    // Whether its name still holds that file (or nothing); anything else there is named and left.
    bool own_file_at_name();
    void unlink_own_file();

    void* pending_ = nullptr;
    FileIdentity id_;
    bool id_known_ = false;
};

// The "RaidFile" line of the modules listing.
void RaidFile_module_info();
