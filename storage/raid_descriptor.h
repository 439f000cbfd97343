#pragma once
// The swap space as the computation settings hold it. Only what an in-memory run touches is here: the
// abstract descriptor with its minimum I/O sizes and disk-usage figures, the Ziru-Dara configuration
// records (groups, paths, buffer sizes) with their settings block in checkpoint and report texts, and
// the context record that swap-mode operations receive. Striping, path files and swap files come with
// the swap-mode code.

#include <cstdint>
#include <string>
#include <vector>

class StatusLine;
struct TwiddleTables;

class SwapDescriptor {
public:
    uint64_t minIO_logical = 262144;
    uint64_t minIO_physical = 262144;
    uint64_t bytes_in_use = 0;
    uint64_t peak_bytes = 0;

    virtual ~SwapDescriptor() = default;
    virtual uint64_t buffer_total() const = 0;
    virtual void set_minIO(uint64_t bytes) = 0;
    virtual bool is_valid() const = 0;
};

// What every swap-mode operation receives.
struct SwapContext {
    SwapDescriptor* descriptor = nullptr;
    const TwiddleTables* tables = nullptr;
    void* buffer = nullptr;
    uint64_t buffer_bytes = 0;
    uint64_t threads = 0;
    StatusLine* status = nullptr;
};

struct RaidPath {
    std::wstring Path;       // the path's own "nbs-GG-P" directory
    int32_t Status = 0;      // 0 healthy, n > 0 read faults counted, -1 flagged failed
    void* buffer = nullptr;  // I/O buffer; null before the first allocation
};

struct RaidGroup {
    int32_t type = 0;  // 0 RAID 0, 1 RAID 3 (last path holds parity)
    std::vector<RaidPath> paths;
    int32_t failed = 0;
    uint64_t block = 0;
    uint64_t buffer_L = 0;

    uint64_t data_paths() const;
};

constexpr uint64_t kDefaultRaidBuffer = 67108864;

class RaidConfig {
public:
    std::vector<RaidGroup> groups;
    uint64_t buffer_per_file = kDefaultRaidBuffer;
    uint64_t buffer_total = kDefaultRaidBuffer;

    RaidConfig() = default;
    RaidConfig(const RaidConfig&) = delete;
    RaidConfig& operator=(const RaidConfig&) = delete;
    ~RaidConfig();

    bool is_valid() const;
    uint64_t logical_io_size(uint64_t bytes) const;
    void clear();

    // The "Ziru-Dara 0/3 Settings" block, ending with an empty line.
    void write_checkpoint_section(std::wstring& text, const SwapDescriptor& descriptor) const;
    // Reads the block (not its closing empty line) into this empty configuration; returns the new
    // position. Ends the program through the parse error when the text ends early.
    const wchar_t* read_checkpoint_section(const wchar_t* pos, SwapDescriptor& descriptor);
};

class RaidDescriptor : public SwapDescriptor {
public:
    RaidConfig config;
    bool ready = false;

    uint64_t buffer_total() const override { return config.buffer_total; }
    void set_minIO(uint64_t bytes) override;
    bool is_valid() const override { return config.is_valid(); }
};
