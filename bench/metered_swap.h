#pragma once
// A swap space that meters the disk traffic of the bench programs: every request's bytes are counted
// before it goes on to the real swap space.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "runtime/console.h"
#include "storage/raid_descriptor.h"
#include "storage/swap_space.h"

// A swap space of one path, `folder` (created), with its I/O buffers; false after printing the refusal.
inline bool one_path_swap(RaidDescriptor& raid, const std::string& folder) {
    mkdir(folder.c_str(), 0775);
    if (const char* error = raid.config.configure_raid0({a_to_w_direct(folder)})) {
        std::fprintf(stderr, "%s\n", error);
        return false;
    }
    raid.allocate_buffers(nullptr);
    return true;
}

// A swap space that forwards to another and counts the bytes of every request.
class MeteredSwap : public SwapDescriptor {
public:
    explicit MeteredSwap(SwapDescriptor& inner) : inner_(inner) {
        minIO_logical = inner.minIO_logical;
        minIO_physical = inner.minIO_physical;
    }
    uint64_t read_bytes = 0, written_bytes = 0;

    void allocate_buffers(AllocationHeap*) override {}
    std::unique_ptr<SwapFile> open_file(uint64_t bytes, const wchar_t* name) override;
    std::unique_ptr<SwapFile> create_file(uint64_t bytes, const wchar_t* name) override;
    const char* configure_default_path() override { return nullptr; }

private:
    SwapDescriptor& inner_;
};

class MeteredFile : public SwapFile {
public:
    MeteredFile(MeteredSwap* owner, std::unique_ptr<SwapFile> inner)
        : SwapFile(owner, inner->size, inner->name.c_str()), meter_(*owner), inner_(std::move(inner)) {}
    void rename(const std::wstring& n, bool ro) override {
        inner_->rename(n, ro);
        SwapFile::rename(n, ro);
    }
    void read(uint64_t o, uint64_t b, void* p) override {
        meter_.read_bytes += b;
        inner_->read(o, b, p);
    }
    void write(uint64_t o, uint64_t b, const void* p) override {
        meter_.written_bytes += b;
        inner_->write(o, b, p);
    }
    void read_strided(uint64_t o, uint64_t s, uint64_t c, uint64_t r, void* p) override {
        meter_.read_bytes += c * r;
        inner_->read_strided(o, s, c, r, p);
    }
    void write_strided(uint64_t o, uint64_t s, uint64_t c, uint64_t r, const void* p) override {
        meter_.written_bytes += c * r;
        inner_->write_strided(o, s, c, r, p);
    }

private:
    MeteredSwap& meter_;
    std::unique_ptr<SwapFile> inner_;
};

inline std::unique_ptr<SwapFile> MeteredSwap::open_file(uint64_t bytes, const wchar_t* name) {
    return std::make_unique<MeteredFile>(this, inner_.open_file(bytes, name));
}
inline std::unique_ptr<SwapFile> MeteredSwap::create_file(uint64_t bytes, const wchar_t* name) {
    return std::make_unique<MeteredFile>(this, inner_.create_file(bytes, name));
}
