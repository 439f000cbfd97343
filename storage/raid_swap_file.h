#pragma once
// Swap files of the Ziru-Dara layer. A swap file named N of n bytes is one file Path/N on every path of
// every group, each B = ceil(n / (S x G)) blocks of its group's block bytes, so the path files together
// hold B whole stripe sets. Every request is split by group, each group's share on a thread of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/raid_group_files.h"
#include "storage/swap_space.h"

struct RaidFileSet {
    RaidConfig* config;
    std::vector<std::unique_ptr<RaidGroupFiles>> group_files;  // one per group, in group order

    // Creates every path file (reserved in full) or, open_existing, reopens them read-only. A failure
    // part-way deletes the files already created but never the files of a reopened (kept) number.
    RaidFileSet(RaidConfig* config_, uint64_t size, const std::wstring& name, bool open_existing);
    void rename(const std::wstring& name, bool read_only);
    void close_keep();
};

// Blocks per path file of a swap file of `size` bytes.
uint64_t raid_file_blocks(const RaidConfig& config, uint64_t size);

// One request on every group of a swap file: a thread per group, all joined before the return.
void nmd_rf2_read_groups(RaidFileSet& set, uint64_t offset, uint64_t stride, uint64_t length, uint64_t count,
                         void* buffer);
void nmd_rf2_write_groups(RaidFileSet& set, uint64_t offset, uint64_t stride, uint64_t length, uint64_t count,
                          const void* buffer);

class RaidSwapFile : public SwapFile {
public:
    RaidSwapFile(RaidDescriptor* owner, uint64_t bytes, const wchar_t* file_name, bool open_existing);
    ~RaidSwapFile() override = default;  // the file set deletes every path file

    void rename(const std::wstring& new_name, bool read_only) override;
    void close_keep() override;
    void read(uint64_t offset, uint64_t bytes, void* buffer) override;
    void write(uint64_t offset, uint64_t bytes, const void* buffer) override;
    void read_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes, void* buffer) override;
    void write_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                       const void* buffer) override;

    RaidFileSet set;
};
