#pragma once
// A path-file layer that fails on purpose: the operating system's calls, except for those matching a
// fault rule, which fail with an errno, transfer only part of the bytes, or (reads) corrupt the data
// silently. Rules match by call and by a piece of the file's path, so one path of one group can be made
// to fail while the others work.

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage/raid_path_file.h"

struct PathFault {
    enum class Call { kOpen, kCreate, kFallocate, kRead, kWrite, kFsync, kClose, kRename, kRemove };
    enum class Effect { kFail, kShort, kCorrupt };

    Call call;
    std::string path_part;  // the fault hits files whose path contains this text
    Effect effect = Effect::kFail;
    int error = EIO;        // errno of a failed call
    int64_t times = -1;     // matching calls hit, -1 for all
    int64_t skip = 0;       // matching calls let through before the first hit
};

class FaultyPathFiles : public RaidFileSystem {
public:
    void add(PathFault fault);
    void clear();
    uint64_t hits() const;  // calls that a rule broke

    int open(const std::string& path, int flags, mode_t mode) override;
    int fallocate(int fd, uint64_t bytes) override;
    int64_t read(int fd, void* buffer, uint64_t bytes) override;
    int64_t write(int fd, const void* buffer, uint64_t bytes) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int rename(const std::string& from, const std::string& to) override;
    int remove(const std::string& path) override;

private:
    // The rule that hits this call (a copy: rules may be added meanwhile), if any; counts the hit.
    std::optional<PathFault> hit(PathFault::Call call, const std::string& path);
    std::string path_of(int fd);

    mutable std::mutex mutex_;
    std::vector<PathFault> faults_;
    std::map<int, std::string> paths_;  // open descriptors
    uint64_t hits_ = 0;
};

// Installs a FaultyPathFiles for the lifetime of the object.
class ScopedPathFaults {
public:
    ScopedPathFaults() : previous_(set_raid_file_system(&layer)) {}
    ~ScopedPathFaults() { set_raid_file_system(previous_); }
    ScopedPathFaults(const ScopedPathFaults&) = delete;
    ScopedPathFaults& operator=(const ScopedPathFaults&) = delete;

    FaultyPathFiles layer;

private:
    RaidFileSystem* previous_;
};
