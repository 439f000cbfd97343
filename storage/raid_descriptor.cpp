#include "storage/raid_descriptor.h"

#include <algorithm>

#include "runtime/heap.h"
#include "runtime/strings.h"
#include "storage/checkpoint.h"

uint64_t RaidGroup::data_paths() const {
    if (type == 0) return paths.size();
    if (type == 1) return paths.empty() ? 0 : paths.size() - 1;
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

void RaidConfig::write_checkpoint_section(std::wstring& text, const SwapDescriptor& descriptor) const {
    text += L"Ziru-Dara 0/3 Settings\r\n";
    append_field_i64_w(text, L"    files          :", int64_t(groups.size()));
    append_field_i64_w(text, L"    buffer_per_file:", int64_t(buffer_per_file));
    append_field_i64_w(text, L"    buffer_total   :", int64_t(buffer_total));
    append_field_i64_w(text, L"    minIO_logical  :", int64_t(descriptor.minIO_logical));
    append_field_i64_w(text, L"    minIO_physical :", int64_t(descriptor.minIO_physical));
    for (std::size_t g = 0; g < groups.size(); g++) {
        const RaidGroup& group = groups[g];
        append_field_i64_w(text, L"    Drive:", int64_t(g));
        append_field_i64_w(text, L"        type       :", group.type);
        append_field_i64_w(text, L"        files      :", int64_t(group.paths.size()));
        append_field_i64_w(text, L"        failed     :", group.failed);
        append_field_i64_w(text, L"        block      :", int64_t(group.block));
        append_field_i64_w(text, L"        buffer_L   :", int64_t(group.buffer_L));
        for (const RaidPath& path : group.paths) {
            append_field_w(text, L"        Path       :", path.Path);
            append_field_i64_w(text, L"        Status     :", path.Status);
        }
    }
    text += L"\r\n";
}

const wchar_t* RaidConfig::read_checkpoint_section(const wchar_t* pos, SwapDescriptor& descriptor) {
    checkpoint_skip_line(pos);
    int64_t group_count = ckpt_read_int(pos);
    buffer_per_file = uint64_t(ckpt_read_int(pos));
    buffer_total = uint64_t(ckpt_read_int(pos));
    ckpt_read_int(pos);  // minIO_logical: recomputed from the groups below
    uint64_t minIO_physical = uint64_t(ckpt_read_int(pos));
    for (int64_t g = 0; g < group_count; g++) {
        checkpoint_skip_line(pos);
        RaidGroup& group = groups.emplace_back();
        group.type = int32_t(ckpt_read_int(pos));
        int64_t path_count = ckpt_read_int(pos);
        group.failed = int32_t(ckpt_read_int(pos));
        group.block = uint64_t(ckpt_read_int(pos));
        group.buffer_L = uint64_t(ckpt_read_int(pos));
        for (int64_t i = 0; i < path_count; i++) {
            RaidPath& path = group.paths.emplace_back();
            checkpoint_read_field(pos, path.Path);
            path.Status = int32_t(ckpt_read_int(pos));
        }
    }
    descriptor.set_minIO(minIO_physical);
    return pos;
}

void RaidDescriptor::set_minIO(uint64_t bytes) {
    minIO_physical = bytes;
    minIO_logical = config.logical_io_size(bytes);
}
