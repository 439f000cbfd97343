#pragma once
// A swap space in memory, for tests of everything that sits above the swap-space interfaces (swap
// numbers, out-of-core passes, checkpoint frames). Files are byte arrays kept by name, as on disk: a
// destroyed file vanishes, a renamed one moves, a kept one can be opened again. A new file holds 0xA5
// bytes, so code that wrongly expects fresh swap space to read as zeros fails here.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/swap_space.h"

class RamSwapDescriptor : public SwapDescriptor {
public:
    using Bytes = std::vector<unsigned char>;
    std::map<std::wstring, std::shared_ptr<Bytes>> store;  // the "disk"
    uint64_t requests = 0;                                 // reads and writes served

    ~RamSwapDescriptor() override = default;
    void allocate_buffers(AllocationHeap*) override {}
    // A name not in the store is refused as a missing file would be (errno 2).
    std::unique_ptr<SwapFile> open_file(uint64_t bytes, const wchar_t* name) override;
    std::unique_ptr<SwapFile> create_file(uint64_t bytes, const wchar_t* name) override;
    const char* configure_default_path() override { return nullptr; }

    bool exists(const std::wstring& name) const { return store.count(name) != 0; }

    // Called before every read and write of a file, so that a test can count requests, fail one or stop
    // at a chosen moment; `opened` says the file was opened again rather than created.
    virtual void before_request(const std::wstring& /*name*/, bool /*opened*/) {}
};

class RamSwapFile : public SwapFile {
public:
    RamSwapFile(RamSwapDescriptor* owner, uint64_t bytes, const wchar_t* file_name, bool open_existing);
    ~RamSwapFile() override;

    void rename(const std::wstring& new_name, bool read_only) override;
    void read(uint64_t offset, uint64_t bytes, void* buffer) override;
    void write(uint64_t offset, uint64_t bytes, const void* buffer) override;
    void read_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes, void* buffer) override;
    void write_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                       const void* buffer) override;

    bool read_only = false;  // a write then fails as on a file opened read-only (errno 9)

private:
    RamSwapDescriptor& ram() const { return *static_cast<RamSwapDescriptor*>(descriptor); }
    std::shared_ptr<RamSwapDescriptor::Bytes> bytes_;
    bool opened_;
};

// What a process that ends leaves behind: the files of the numbers its checkpoint kept, and no objects
// (a kept number leaves its file object alive on purpose; here that is the end of the process). Only
// when nothing of the run is alive any more.
inline void end_process(RamSwapDescriptor& d) {
    const auto disk = d.store;
    std::vector<SwapFile*> left(d.files.begin(), d.files.end());
    left.insert(left.end(), d.kept.begin(), d.kept.end());
    for (SwapFile* f : left) delete f;
    d.store = disk;
}

// Word j of the deterministic test pattern: x = j + 2760733047673, x^3 * 2760727302517 + 2760730175003
// modulo 2^64.
inline uint64_t test_pattern_u64(uint64_t j) {
    const uint64_t x = j + 2760733047673ull;
    return x * x * x * 2760727302517ull + 2760730175003ull;
}
