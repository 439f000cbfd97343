/*
 * Derives from the swap groups how many paths carry data, whether the configuration is usable and
 * how large a logical I/O is. RaidDescriptor passes its work to the RaidConfig it owns and tracks
 * readiness: allocating buffers sets it from validity, and a successful reconfiguration drops it
 * until buffers are allocated again.
 */
#include "storage/raid_descriptor.h"

#include <algorithm>

#include "runtime/heap.h"

uint64_t RaidGroup::data_paths() const {
    if (type == kRaid0) return paths.size();
    // The empty test keeps the unsigned subtraction from wrapping to a huge count.
    if (type == kRaid3) return paths.empty() ? 0 : paths.size() - 1;
    return 0;
}

RaidConfig::~RaidConfig() { clear(); }

bool RaidConfig::is_valid() const {
    if (groups.empty()) return false;
    return std::all_of(groups.begin(), groups.end(), [](const RaidGroup& g) { return g.data_paths() > 0; });
}

uint64_t RaidConfig::logical_io_size(uint64_t bytes) const {
    if (groups.empty()) return bytes;
    uint64_t widest = 1;
    for (const RaidGroup& g : groups) widest = std::max(widest, g.data_paths());
    // Two groups, the widest with 3 data paths, turn 4096 bytes into 24576.
    return groups.size() * bytes * widest;
}

void RaidConfig::clear() {
    for (RaidGroup& g : groups)
        for (RaidPath& path : g.paths)
            if (!is_null_or_empty(path.buffer)) heap_free(path.buffer);
    groups.clear();
    buffer_per_file = kDefaultRaidBuffer;
    buffer_total = kDefaultRaidBuffer;
}

void RaidDescriptor::allocate_buffers(AllocationHeap* heap) {
    config.allocate_buffers(heap);
    ready = is_valid();
}

void RaidDescriptor::set_minIO(uint64_t bytes) {
    minIO_physical = bytes;
    minIO_logical = config.logical_io_size(bytes);
}

const char* RaidDescriptor::configure_default_path() {
    const char* error = config.configure_default_path();
    if (!error) ready = false;
    return error;
}

const char* RaidDescriptor::configure_menu(uint64_t bytes_needed) {
    const char* error = config.configure_menu(bytes_needed);
    ready = false;
    return error;
}
