// The RAM-backed swap space and the failing path-file layer of the storage tests, for every test above.

#include "storage/test/support/ram_swap.h"
#include "storage/test/support/faulty_path_files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "runtime/exception.h"

// Backs both kinds of storage test: a swap space held in memory and a path-file layer that breaks
// chosen calls. Each RAM file shares its byte array with the descriptor's store, so reopening a
// name yields the same bytes, and its reads and writes run the before_request hook, then the range
// check, then count and copy. In the failing layer, calls ask hit() for a matching rule and
// otherwise go on to RaidFileSystem. Calls that have only a descriptor get its path from the table
// that open() fills.
std::unique_ptr<SwapFile> RamSwapDescriptor::open_file(uint64_t bytes, const wchar_t* name) {
    return std::make_unique<RamSwapFile>(this, bytes, name, true);
}

std::unique_ptr<SwapFile> RamSwapDescriptor::create_file(uint64_t bytes, const wchar_t* name) {
    return std::make_unique<RamSwapFile>(this, bytes, name, false);
}

RamSwapFile::RamSwapFile(RamSwapDescriptor* owner, uint64_t bytes, const wchar_t* file_name, bool open_existing)
    : SwapFile(owner, bytes, file_name), opened_(open_existing) {
    auto found = ram().store.find(name);
    if (open_existing) {
        if (found == ram().store.end()) throw_errno_exception(ENOENT, std::wstring(name));
        bytes_ = found->second;
        // A file opened larger than it was stored grows with zeros, not 0xA5: 4096 stored bytes
        // opened as 8192 read as zero in the second half. A longer one is never cut.
        if (bytes_->size() < size) bytes_->resize(size, 0);
        read_only = true;
        return;
    }
    bytes_ = std::make_shared<RamSwapDescriptor::Bytes>(size, 0xA5);
    // Creating over an existing name replaces the store entry; an older file object keeps its own
    // array through its shared pointer.
    ram().store[name] = bytes_;
}

RamSwapFile::~RamSwapFile() {
    auto found = ram().store.find(name);
    // Only an entry that still holds this file's array is erased, so a newer file created under
    // the same name survives the old object's destruction.
    if (found != ram().store.end() && found->second == bytes_) ram().store.erase(found);
}

void RamSwapFile::rename(const std::wstring& new_name, bool ro) {
    auto found = ram().store.find(name);
    // The old entry must go before the base rename, while name is still the key it was stored
    // under.
    if (found != ram().store.end() && found->second == bytes_) ram().store.erase(found);
    SwapFile::rename(new_name, ro);
    ram().store[name] = bytes_;
    read_only = ro;
}

void RamSwapFile::read(uint64_t offset, uint64_t bytes, void* buffer) {
    ram().before_request(name, opened_);
    check_read(offset, bytes);
    ram().requests++;
    // A zero-length request skips memcpy, which must not be given a null pointer even for no
    // bytes.
    if (bytes) std::memcpy(buffer, bytes_->data() + offset, bytes);
}

void RamSwapFile::write(uint64_t offset, uint64_t bytes, const void* buffer) {
    ram().before_request(name, opened_);
    check_write(offset, bytes);
    // Refused before the count, so requests leaves out writes to a read-only file.
    if (read_only) throw_errno_exception(EBADF, std::wstring(name));
    ram().requests++;
    if (bytes) std::memcpy(bytes_->data() + offset, buffer, bytes);
}

void RamSwapFile::read_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                               void* buffer) {
    ram().before_request(name, opened_);
    check_read_strided(offset, stride, count, row_bytes);
    ram().requests++;
    auto* out = static_cast<unsigned char*>(buffer);
    // Rows lie stride apart in the file but packed in the buffer: offset 100, stride 50 and
    // row_bytes 10 put file bytes 100, 150 and 200 at buffer 0, 10 and 20. The whole transfer
    // counts as one request.
    for (uint64_t i = 0; i < count; i++) std::memcpy(out + i * row_bytes, bytes_->data() + offset + i * stride, row_bytes);
}

void RamSwapFile::write_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                                const void* buffer) {
    ram().before_request(name, opened_);
    check_write_strided(offset, stride, count, row_bytes);
    if (read_only) throw_errno_exception(EBADF, std::wstring(name));
    ram().requests++;
    const auto* in = static_cast<const unsigned char*>(buffer);
    for (uint64_t i = 0; i < count; i++) std::memcpy(bytes_->data() + offset + i * stride, in + i * row_bytes, row_bytes);
}

// ---- The failing path-file layer ----


void FaultyPathFiles::add(PathFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(std::move(fault));
}

void FaultyPathFiles::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The hit count and the descriptor table stay, so hits() keeps adding up across clear().
    faults_.clear();
}

uint64_t FaultyPathFiles::hits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hits_;
}

std::optional<PathFault> FaultyPathFiles::hit(PathFault::Call call, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (PathFault& f : faults_) {
        // Rules are tried in the order added and the first that hits ends the search. An empty
        // path_part matches every path.
        if (f.call != call || path.find(f.path_part) == std::string::npos || f.times == 0) continue;
        // With skip 2 and times 1, two matching calls pass, the third is hit and later ones pass.
        // A skipped call still goes on to the following rules.
        if (f.skip > 0) {
            f.skip--;
            continue;
        }
        if (f.times > 0) f.times--;
        hits_++;
        return f;
    }
    return std::nullopt;
}

std::string FaultyPathFiles::path_of(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = paths_.find(fd);
    // An unknown descriptor gives an empty path, which no rule with a non-empty path_part matches.
    return found == paths_.end() ? std::string() : found->second;
}

int FaultyPathFiles::open(const std::string& path, int flags, mode_t mode) {
    const auto call = (flags & O_CREAT) ? PathFault::Call::kCreate : PathFault::Call::kOpen;
    if (const std::optional<PathFault> f = hit(call, path)) {
        errno = f->error;
        return -1;
    }
    const int fd = RaidFileSystem::open(path, flags, mode);
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        paths_[fd] = path;
    }
    return fd;
}

int FaultyPathFiles::fallocate(int fd, uint64_t bytes) {
    if (const std::optional<PathFault> f = hit(PathFault::Call::kFallocate, path_of(fd))) {
        errno = f->error;
        return -1;
    }
    return RaidFileSystem::fallocate(fd, bytes);
}

int64_t FaultyPathFiles::read(int fd, void* buffer, uint64_t bytes) {
    const std::optional<PathFault> f = hit(PathFault::Call::kRead, path_of(fd));
    if (!f) return RaidFileSystem::read(fd, buffer, bytes);
    switch (f->effect) {
        case PathFault::Effect::kFail: errno = f->error; return -1;
        // Half the request, rounded down to a multiple of 4096: 12288 bytes become 4096, and
        // anything below 8192 becomes 0.
        case PathFault::Effect::kShort: return RaidFileSystem::read(fd, buffer, bytes / 2 / 4096 * 4096);
        case PathFault::Effect::kCorrupt: {
            const int64_t got = RaidFileSystem::read(fd, buffer, bytes);
            // One flipped bit in the middle byte, with the full count returned, so only a check of
            // the contents can notice it.
            if (got > 0) static_cast<unsigned char*>(buffer)[got / 2] ^= 0x10;
            return got;
        }
    }
    return -1;
}

int64_t FaultyPathFiles::write(int fd, const void* buffer, uint64_t bytes) {
    const std::optional<PathFault> f = hit(PathFault::Call::kWrite, path_of(fd));
    if (!f) return RaidFileSystem::write(fd, buffer, bytes);
    // The shortened part really is written; a rule with any other effect fails the call with its
    // errno.
    if (f->effect == PathFault::Effect::kShort) return RaidFileSystem::write(fd, buffer, bytes / 2 / 4096 * 4096);
    errno = f->error;
    return -1;
}

int FaultyPathFiles::fsync(int fd) {
    if (const std::optional<PathFault> f = hit(PathFault::Call::kFsync, path_of(fd))) {
        errno = f->error;
        return -1;
    }
    return RaidFileSystem::fsync(fd);
}

int FaultyPathFiles::close(int fd) {
    const std::string path = path_of(fd);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Forgotten before the real close, because the system may then give the same number to
        // another thread's open(), whose new entry would be lost.
        paths_.erase(fd);
    }
    if (const std::optional<PathFault> f = hit(PathFault::Call::kClose, path)) {
        RaidFileSystem::close(fd);  // the descriptor is gone either way, as with a real failed close
        // Set after the real close, which could itself change errno.
        errno = f->error;
        return -1;
    }
    return RaidFileSystem::close(fd);
}

int FaultyPathFiles::rename(const std::string& from, const std::string& to) {
    // Rules match the old name only, and a hit leaves the file where it was.
    if (const std::optional<PathFault> f = hit(PathFault::Call::kRename, from)) {
        errno = f->error;
        return -1;
    }
    return RaidFileSystem::rename(from, to);
}

int FaultyPathFiles::remove(const std::string& path) {
    if (const std::optional<PathFault> f = hit(PathFault::Call::kRemove, path)) {
        errno = f->error;
        return -1;
    }
    return RaidFileSystem::remove(path);
}
