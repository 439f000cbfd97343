// Building a Ziru-Dara configuration: groups and paths within their limits, the stripe geometry, the
// per-path I/O buffers and the whole configurations (default path, all RAID 0, one RAID 3 group). What a
// run does with the files in its folders is the lifecycle's (storage/swap_records.h).

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "runtime/console.h"
#include "runtime/file.h"
#include "runtime/heap.h"
#include "runtime/strings.h"
#include "runtime/utf8.h"
#include "storage/raid_descriptor.h"

namespace {

constexpr int32_t kGroupFull = -4;
constexpr int32_t kPathNotWritable = 0x20000006;

constexpr const char* kTooManyGroups = "The maximum number of groups has been exceeded.";
constexpr const char* kTooManyPaths = "The maximum number of paths per group has been exceeded.";
constexpr const char* kNotWritable = "This path is not writable.";
// The checkpoint text cuts its sections at '=' and '*' and its fields at line ends, and holds one 16-bit
// unit per character: a path holding one of those or a character beyond U+FFFF would be read back as
// another folder.
constexpr const char* kPathBreaksCheckpoint = "A swap path may not contain '=', '*' or a line break.";
constexpr const char* kPathBeyondCheckpoint = "A swap path may not contain characters beyond U+FFFF.";
constexpr const char* kRaid3TooFewPaths = "RAID 3 needs at least two paths: one of them holds the parity.";

bool breaks_checkpoint_text(const std::wstring& path) {
    return path.find_first_of(L"=*\r\n") != std::wstring::npos;
}

bool beyond_checkpoint_units(const std::wstring& path) {
    for (wchar_t c : path)
        if (uint32_t(c) > 0xFFFF) return true;
    return false;
}

// Named as the output folder's refusal names its folder: absolute, so a relative or blank path (the
// working folder) still says which folder it was; then the reason the probe file was refused.
std::string not_writable_text(const std::wstring& path, int err) {
    return std::string(kNotWritable) + "\n" + absolute_folder_text(w_to_utf8(path)) + ": " + std::strerror(err);
}

}  // namespace

bool raid_path_text_is_safe(const std::wstring& path) {
    return !breaks_checkpoint_text(path) && !beyond_checkpoint_units(path);
}

int32_t RaidGroup::add_path(const std::wstring& path, const std::wstring& prefix, int& write_error) {
    if (paths.size() >= kMaxRaidPaths) return kGroupFull;
    // One probe gives both the answer and its reason.
    write_error = path_write_error(path.c_str());
    if (write_error != 0) return kPathNotWritable;
    RaidPath entry;
    entry.Path = path_append_w(path, L"nbs-" + prefix + std::to_wstring(paths.size()));
    make_directory(entry.Path);
    paths.push_back(std::move(entry));
    return 0;
}

const char* RaidConfig::add_group(int32_t type) {
    if (groups.size() >= kMaxRaidGroups) return kTooManyGroups;
    RaidGroup& g = groups.emplace_back();
    g.type = type;
    return nullptr;
}

const char* RaidConfig::add_path(uint64_t group_index, const std::wstring& path) {
    if (breaks_checkpoint_text(path)) return kPathBreaksCheckpoint;
    if (beyond_checkpoint_units(path)) return kPathBeyondCheckpoint;
    const std::wstring prefix{wchar_t(L'0' + group_index / 10 % 10), wchar_t(L'0' + group_index % 10), L'-'};
    int write_error = 0;
    switch (groups[group_index].add_path(path, prefix, write_error)) {
        case 0: return nullptr;
        case kGroupFull: return kTooManyPaths;
        default:
            error_text_ = not_writable_text(path, write_error);
            return error_text_.c_str();
    }
}

void RaidConfig::compute_block_sizes() {
    uint64_t S = 1, widest = 1;
    for (const RaidGroup& g : groups) {
        const uint64_t d = g.data_paths();
        if (d == 0) continue;
        S = std::lcm(S, d * 4096);
        widest = std::max(widest, d);
    }
    while (S / widest < 262144) S *= 2;
    for (RaidGroup& g : groups)
        if (g.data_paths() > 0) g.block = S / g.data_paths();
}

void RaidConfig::set_buffer_size(uint64_t bytes) {
    buffer_per_file = bytes;
    uint64_t total = 0;
    for (RaidGroup& g : groups) {
        if (g.data_paths() == 0 || g.block == 0) continue;
        g.buffer_L = std::max<uint64_t>(1, bytes / g.block);
        total += g.paths.size() * g.block * g.buffer_L;
    }
    buffer_total = total;
}

void RaidConfig::allocate_buffers(AllocationHeap* heap) {
    for (RaidGroup& g : groups) {
        for (RaidPath& path : g.paths) {
            if (!is_null_or_empty(path.buffer)) heap_free(path.buffer);
            const uint64_t bytes = g.block * g.buffer_L;
            path.buffer = heap_alloc_or_empty(heap, bytes, 4096);
            if (bytes) std::memset(path.buffer, 0, bytes);
        }
    }
}

const char* RaidConfig::configure_default_path() {
    clear();
    add_group(kRaid0);
    if (const char* error = add_path(0, L"")) {
        clear();
        return error;
    }
    compute_block_sizes();
    set_buffer_size(buffer_per_file);
    return nullptr;
}

const char* RaidConfig::configure_raid0(const std::vector<std::wstring>& paths) {
    if (paths.size() > kMaxRaidGroups) return "There is a limit of 64 paths for RAID0.";
    clear();
    for (std::size_t i = 0; i < paths.size(); i++) {
        add_group(kRaid0);
        if (const char* error = add_path(i, paths[i])) {
            clear();
            return error;
        }
    }
    compute_block_sizes();
    set_buffer_size(buffer_per_file);
    return nullptr;
}

const char* RaidConfig::configure_raid3(const std::vector<std::wstring>& paths) {
    if (paths.size() > kMaxRaidPaths) return "There is a limit of 8 paths for RAID3.";
    // One path would make a group without data paths, which no run can use.
    if (paths.size() < 2) return kRaid3TooFewPaths;
    clear();
    add_group(kRaid3);
    for (const std::wstring& path : paths) {
        if (const char* error = add_path(0, path)) {
            clear();
            return error;
        }
    }
    compute_block_sizes();
    set_buffer_size(buffer_per_file);
    return nullptr;
}

const char* configure_swap_mode(RaidConfig& config, const std::string& mode, const std::vector<std::wstring>& paths) {
    if (mode == "raid0") return config.configure_raid0(paths);
    if (mode == "raid3") return config.configure_raid3(paths);
    return "Unrecognized mode";
}

std::wstring anchored_swap_folder(const std::wstring& folder) {
    if (folder.empty() || folder[0] == L'/') return folder;
    // The end of the last ".." component: the folder reaches out of the working folder up to there.
    std::size_t climb = std::wstring::npos;
    for (std::size_t start = 0; start <= folder.size();) {
        const std::size_t end = std::min(folder.find(L'/', start), folder.size());
        if (folder.compare(start, end - start, L"..") == 0) climb = end;
        start = end + 1;
    }
    if (climb == std::wstring::npos) return folder;  // inside the working folder: it moves with it
    // Resolved as the system resolves it now (a link before a ".." leads where the link leads); the names
    // after it stay as the user gave them, a link among them kept as a link.
    char* real = realpath(native_path(folder.substr(0, climb)).c_str(), nullptr);
    if (real == nullptr) return folder;
    std::wstring anchored = utf8_to_w(real);
    std::free(real);
    if (climb < folder.size()) anchored = path_append_w(anchored, folder.substr(climb + 1));
    // A folder above whose name the checkpoint text cannot carry: kept relative, as it was given.
    return raid_path_text_is_safe(anchored) ? anchored : folder;
}

void RaidConfig::anchor_paths() {
    for (RaidGroup& g : groups)
        for (RaidPath& path : g.paths) path.Path = anchored_swap_folder(path.Path);
}
