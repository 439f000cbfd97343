#pragma once
// The Ziru-Dara configuration: which directories ("paths") hold swap data, how they form RAID groups
// (RAID 0: striping; RAID 3: striping plus one parity path, the group's last) and how large stripes and
// I/O buffers are. RaidDescriptor, the only concrete swap space, owns one and hands out swap files
// striped over all of its groups (raid_swap_file.h).
//
// Geometry: every group with data paths holds the same stripe bytes S = data paths x block; S is a
// multiple of 4096 x data paths and S / (widest group's data paths) >= 256 KiB. Stripe set k of a swap
// file covers logical bytes [k x G x S, (k + 1) x G x S); group g holds its g-th S bytes, and each path
// file of group g stores its block of stripe set k at offset k x block.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/swap_space.h"

struct AllocationHeap;

struct RaidPath {
    std::wstring Path;       // the path's own "nbs-GG-P" directory
    int32_t Status = 0;      // 0 healthy, n > 0 faults counted, -1 flagged failed
    void* buffer = nullptr;  // I/O buffer of block x buffer_L bytes; null before the first allocation
    // The swap path that holds Path synced by this process: the folder's own entry there, which a run (this
    // one, or an earlier one that stopped or was refused) made, is on the device.
    bool holder_synced = false;

    char* slot(uint64_t index, uint64_t block) const { return static_cast<char*>(buffer) + index * block; }
};

inline constexpr int32_t kRaid0 = 0;
inline constexpr int32_t kRaid3 = 1;
inline constexpr uint64_t kMaxRaidGroups = 64;
inline constexpr uint64_t kMaxRaidPaths = 8;

struct RaidGroup {
    int32_t type = kRaid0;
    std::vector<RaidPath> paths;
    int32_t failed = 0;     // paths flagged failed
    uint64_t block = 0;     // bytes one path holds of one stripe; 0 until the geometry is computed
    uint64_t buffer_L = 0;  // stripes one I/O buffer holds; 0 until the buffer size is set

    uint64_t data_paths() const;
    uint64_t stripe_bytes() const { return data_paths() * block; }
    int64_t tolerance() const { return type == kRaid3 ? 1 - int64_t(failed) : 0; }

    // Adds a path after probing it; 0, -4 (group full) or 0x20000006 (not writable: write_error is then the
    // errno of the probe).
    int32_t add_path(const std::wstring& path, const std::wstring& prefix, int& write_error);

    // Parity over slots [first, first + count) of the path buffers. A RAID 3 parity word is the NOT of
    // the XOR of the data words, so the XOR of a word over all paths is all ones.
    void generate_parity(uint64_t first, uint64_t count) const;
    void rebuild_path(uint64_t first, uint64_t count, uint64_t path) const;
    // 0, or 0x20000009 on a mismatch; a stripe of zeros on every path was never written and passes.
    int32_t check_parity(uint64_t first, uint64_t count) const;

    void print(uint64_t bytes_needed) const;
};

inline constexpr uint64_t kDefaultRaidBuffer = 67108864;

class SwapDescriptor;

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
    void compute_block_sizes();
    void set_buffer_size(uint64_t bytes);
    void clear();
    void allocate_buffers(AllocationHeap* heap);
    // Every path through anchored_swap_folder: done when a run starts, so that its checkpoint names the
    // same folders wherever the working folder goes.
    void anchor_paths();

    // Error texts, null on success. A refused path's text ("This path is not writable.", then a line with
    // the folder and the system's reason) is held by the configuration until its next refusal of a path:
    // clear() keeps it, as the whole configurations clear themselves before they return it.
    const char* add_group(int32_t type);
    const char* add_path(uint64_t group_index, const std::wstring& path);
    const char* configure_default_path();
    const char* configure_raid0(const std::vector<std::wstring>& paths);
    const char* configure_raid3(const std::vector<std::wstring>& paths);

    // The "Ziru-Dara 0/3 Settings" block, ending with an empty line.
    void write_checkpoint_section(std::wstring& text, const SwapDescriptor& descriptor) const;
    // Reads the block (not its closing empty line) into this empty configuration and returns the new
    // position. A text that ends early or holds a configuration the layer could not have made ends the
    // program: a resumed run must not stripe its kept files differently from how they were written.
    const wchar_t* read_checkpoint_section(const wchar_t* pos, SwapDescriptor& descriptor);
    // Null when the groups read back are a configuration the layer could have made, else why not.
    const char* check_restored() const;
    // The block of this configuration in a frame's text, its "failed" and "Status" lines set to the
    // groups' and paths' of now (a path flagged failed while the run computes), so that a resume leaves out
    // the same paths; every other line stays as it was written. A text without the block is left alone.
    void refresh_checkpoint_flags(std::wstring& text) const;

    // The "Current Ziru-Dara Settings" screen; bytes_needed 0 leaves out the per-path estimate.
    void print_settings(uint64_t bytes_needed) const;

    // The "Change Swap Configuration" menu and its dialogues.
    const char* configure_menu(uint64_t bytes_needed);
    const char* raid0_menu();
    const char* raid3_menu();
    const char* add_group_menu();
    const char* add_path_menu();

private:
    std::string error_text_;  // the last composed error text, which a returned pointer points into
};

// "raid0" or "raid3" over the given paths, as the "-swap" option asks; "Unrecognized mode" otherwise.
const char* configure_swap_mode(RaidConfig& config, const std::string& mode, const std::vector<std::wstring>& paths);

// A relative swap folder that reaches out of the working folder ("../S/nbs-00-0") made absolute: its part
// up to the last ".." resolved by the system, the rest as given. Absolute folders and folders inside the
// working folder (the default one among them) come back unchanged: those move with the working folder.
std::wstring anchored_swap_folder(const std::wstring& folder);

// False when the path holds '=', '*' or a line break, which the checkpoint text cannot carry.
bool raid_path_text_is_safe(const std::wstring& path);

// 0 when the folder opens, else the system's reason.
int folder_open_error(const std::wstring& folder);

// At a resume, before the run locks its swap folders: a RAID 3 group with one path whose folder cannot be
// opened, or opens but is not the run's own (`not_its_own` says so in two parts, "is not ..." or "holds ...",
// and the reason after the folder's name; an empty first part for a folder that is), puts it to the user in the failure dialogue, since a drive that is
// only not mounted looks the same as a lost one. Flagged, the path is left out and its part rebuilt from
// parity whatever its folder holds, as after a write fault; re-attempt looks again. RAID 0 groups, groups
// with no tolerance left and groups with more than one such path are left as they are, for the lock and
// the reopen to refuse by name. True when a path was flagged.
bool flag_unreachable_paths(RaidConfig& config,
                            const std::function<std::pair<std::string, std::string>(const std::wstring& folder)>&
                                not_its_own = {});

// "Advanced Swap I/O Blocksize": the user's minimum sequential access size, at least 4096.
uint64_t prompt_min_io_size(uint64_t current);

// "View Swap Configuration" of the settings menus: the settings, or the notice that the default path will
// be used; then ENTER.
void view_swap_configuration(const RaidConfig& config, uint64_t bytes_needed);

class RaidDescriptor : public SwapDescriptor {
public:
    RaidConfig config;
    bool ready = false;  // buffers allocated for the present configuration

    RaidDescriptor() = default;
    // The kept files go first, closed and left on disk, while the configuration they stripe over is whole.
    ~RaidDescriptor() override;

    void set_buffer_size(uint64_t bytes) override { config.set_buffer_size(bytes); }
    uint64_t buffer_total() const override { return config.buffer_total; }
    void allocate_buffers(AllocationHeap* heap) override;
    std::unique_ptr<SwapFile> open_file(uint64_t bytes, const wchar_t* name) override;
    std::unique_ptr<SwapFile> create_file(uint64_t bytes, const wchar_t* name) override;
    void set_minIO(uint64_t bytes) override;
    bool is_valid() const override { return config.is_valid(); }
    void print_settings(uint64_t bytes_needed) const override { config.print_settings(bytes_needed); }
    const char* configure_default_path() override;
    const char* configure_menu(uint64_t bytes_needed) override;
    // Every path folder of the configuration that is not flagged failed (RAID 3's parity paths too: each
    // holds a share of every number), and, the first time for each, the swap path that holds it; a flagged
    // one's share is rebuilt from parity. A folder that cannot be
    // synced in a RAID 3 group that can tolerate a failure is that path's I/O error: its reason is printed
    // and the failure dialogue asked (raid_failure_dialogue: re-attempt syncs it again, flag sets its
    // Status to -1 and counts it in the group's failed, and the other paths are synced on; quit, or an
    // input that has ended, ends the program with status 1). Anywhere else (RAID 0, a RAID 3 group with
    // no tolerance left) the errno is returned, the folder in `failed`.
    int sync_folders(std::wstring& failed) override;
};
