// The Ziru-Dara configuration as text: the "Ziru-Dara 0/3 Settings" block of checkpoints and reports
// (written, read back, checked) and the "Current Ziru-Dara Settings" screen.

#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/strings.h"
#include "runtime/text_format.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"

// Each label is repeated letter for letter, padding included, in read_checkpoint_section, and two
// of them in refresh_checkpoint_flags. A changed label or order of fields has to go into all of
// them at once, because the reader takes the fields in exactly this order.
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
    // This empty line is the end mark next_value looks for; without it, a search for a missing
    // label would run on into the text after the block.
    text += L"\r\n";
}

namespace {

// The next line labelled `label` at or after pos, before the block's empty line: its value set when
// `value` is given, pos moved past it. False when there is none.
bool next_value(std::wstring& text, std::size_t& pos, const wchar_t* label, const int64_t* value) {
    const std::wstring head = std::wstring(label) + L"\t";
    // Found anew on each call, as an earlier replacement may have moved the end. With no empty
    // line after pos this is npos, and the whole rest of the text is searched.
    const std::size_t end = text.find(L"\r\n\r\n", pos);  // paths hold no line breaks
    const std::size_t at = text.find(head, pos);
    if (at == std::wstring::npos || at >= end) return false;
    const std::size_t from = at + head.size();
    const std::size_t to = text.find(L"\r\n", from);
    if (value != nullptr) text.replace(from, to - from, std::to_wstring(*value));
    // Stops at the start of the value, not its end: a replacement can change the length, from 0 to
    // -1 for example, but not where the value begins.
    pos = from;
    return true;
}

}  // namespace

// Patches a block that is already written instead of writing it again. The walk follows the order
// of the text, one failed line per group and one Status line per path, so groups and paths must
// still be those the text was written from. With three paths and the second one dropped, the
// failed line becomes 1, the second Status line becomes -1 and the other two are stepped over.
void RaidConfig::refresh_checkpoint_flags(std::wstring& text) const {
    std::size_t pos = text.find(L"Ziru-Dara 0/3 Settings\r\n");
    if (pos == std::wstring::npos) return;
    static constexpr int64_t kFlagged = -1;
    for (const RaidGroup& group : groups) {
        const int64_t failed = group.failed;
        if (!next_value(text, pos, L"        failed     :", &failed)) return;
        // A path not flagged keeps its line: the fault counts of a run are no state of the checkpoint.
        for (const RaidPath& path : group.paths)
            if (!next_value(text, pos, L"        Status     :", path.Status == -1 ? &kFlagged : nullptr)) return;
    }
}

namespace {

// The counts bound the loops of the reader, so they are checked before anything is built from them.
int64_t read_count(const wchar_t*& pos, const wchar_t* label, int64_t limit, const char* what) {
    const int64_t n = ckpt_read_int(pos, label);
    if (n < 0 || n > limit) fatal_error(what);
    return n;
}

}  // namespace

// Returns the position after the last field read. Groups are appended, so the list has to be empty
// on entry; left-over groups would enter the sum that check_restored compares with buffer_total.
// Most values are stored first and judged together at the end, once the flags can be held against
// the failed counts.
const wchar_t* RaidConfig::read_checkpoint_section(const wchar_t* pos, SwapDescriptor& descriptor) {
    checkpoint_expect_label(pos, L"Ziru-Dara 0/3 Settings");
    checkpoint_skip_line(pos);
    const int64_t group_count =
        read_count(pos, L"    files          :", kMaxRaidGroups, "The swap configuration in the checkpoint has too many groups.");
    buffer_per_file = uint64_t(ckpt_read_int(pos, L"    buffer_per_file:"));
    buffer_total = uint64_t(ckpt_read_int(pos, L"    buffer_total   :"));
    ckpt_read_int(pos, L"    minIO_logical  :");  // recomputed from the groups below
    const uint64_t minIO_physical = uint64_t(ckpt_read_int(pos, L"    minIO_physical :"));
    for (int64_t g = 0; g < group_count; g++) {
        ckpt_read_int(pos, L"    Drive:");
        RaidGroup& group = groups.emplace_back();
        group.type = int32_t(ckpt_read_int(pos, L"        type       :"));
        const int64_t path_count =
            read_count(pos, L"        files      :", kMaxRaidPaths, "The swap configuration in the checkpoint has too many paths in a group.");
        group.failed = int32_t(ckpt_read_int(pos, L"        failed     :"));
        group.block = uint64_t(ckpt_read_int(pos, L"        block      :"));
        group.buffer_L = uint64_t(ckpt_read_int(pos, L"        buffer_L   :"));
        for (int64_t i = 0; i < path_count; i++) {
            RaidPath& path = group.paths.emplace_back();
            checkpoint_read_field(pos, L"        Path       :", path.Path);
            path.Status = int32_t(ckpt_read_int(pos, L"        Status     :"));
        }
    }
    // Has to wait for the loop: the logical size comes from the groups, which are not complete
    // until here.
    descriptor.set_minIO(minIO_physical);
    if (const char* error = check_restored()) fatal_error(error);
    return pos;
}

// Returns null when every rule holds, else the text for the first one broken; the configuration
// itself is not changed.
const char* RaidConfig::check_restored() const {
    uint64_t stripe = 0, total = 0;
    for (const RaidGroup& g : groups) {
        if (g.type != kRaid0 && g.type != kRaid3) return "The swap configuration in the checkpoint has an unknown RAID type.";
        int32_t flagged = 0;
        for (const RaidPath& p : g.paths) {
            if (p.Path.empty() || !raid_path_text_is_safe(p.Path))
                return "The swap configuration in the checkpoint has an invalid path.";
            if (p.Status < -1) return "The swap configuration in the checkpoint has an invalid path status.";
            flagged += p.Status == -1;
        }
        // Only a RAID 3 group can go on without a path, and only without one.
        if (g.failed != flagged || g.failed > (g.type == kRaid3 ? 1 : 0))
            return "The swap configuration in the checkpoint has an invalid count of failed paths.";
        // A group without data paths is left out of the stripe comparison and the buffer sum, and
        // its block and buffer_L are not checked.
        if (g.data_paths() == 0) continue;
        // A block of 0 would make every transfer silently move nothing.
        if (g.block == 0 || g.block % 4096 != 0 || (stripe != 0 && g.stripe_bytes() != stripe))
            return "The swap configuration in the checkpoint has an invalid block size.";
        // Later groups have just been found equal, so only the first one changes stripe.
        // raid_file_blocks depends on this equality: it takes the stripe of group 0 for all
        // groups.
        stripe = g.stripe_bytes();
        // Dividing avoids an overflow in block x buffer_L, and block is known to be non-zero here.
        // The product is held to 2^40 bytes: with a block of 4096 the largest buffer_L is
        // 268435456, and a block above 2^40 gives a quotient of 0, which no buffer_L can meet.
        if (g.buffer_L == 0 || g.buffer_L > (uint64_t(1) << 40) / g.block)
            return "The swap configuration in the checkpoint has an invalid buffer size.";
        // Flagged paths count as well. Four paths with a block of 65536 and a buffer_L of 128 add
        // 4 x 65536 x 128 = 33554432 bytes.
        total += g.paths.size() * g.block * g.buffer_L;
    }
    if (!groups.empty() && total != buffer_total)
        return "The swap configuration in the checkpoint has an invalid buffer size.";
    return nullptr;
}

// ---- The settings screen ----

void RaidConfig::print_settings(uint64_t bytes_needed) const {
    Console::println("\n", 'P');
    for (int i = 0; i < 3; i++) Console::println("============================================================", ' ');
    Console::println("\nCurrent Ziru-Dara Settings\n", ' ');
    Console::println_label_i64_grouped("Total Groups", int64_t(groups.size()), 'T');
    // Leaves before groups[0] is touched and before anything is divided by the number of groups.
    if (groups.empty()) {
        Console::println("    Empty - You must have at least one group.\n", 'R');
        return;
    }
    const uint64_t G = groups.size();
    // One stripe from each group, with group 0 speaking for all: three groups with stripes of 1
    // MiB show 3 MiB.
    Console::println_label16_i64_bytes("Block Size", int64_t(groups[0].stripe_bytes() * G), 'T');
    Console::print_label16_i64_bytes("Buffer Size", int64_t(buffer_total), 'Y');
    Console::print(" ( ~ ", 'w');
    Console::print_u64_bytes(buffer_per_file, 'P');
    Console::print(" / drive )", 'w');
    Console::println("\n", ' ');
    for (uint64_t i = 0; i < G; i++) {
        Console::print("Group ", 'Y');
        Console::print_u64(i, 'Y');
        Console::print(":\n    ", 'w');
        groups[i].print(bytes_needed / G);
        Console::print("\n", ' ');
    }
}

void RaidGroup::print(uint64_t bytes_needed) const {
    Console::print_i64_grouped(int64_t(paths.size()), 'G');
    Console::print(paths.size() == 1 ? " drive with " : " drives with ", 'w');
    if (type == kRaid0) {
        Console::print("No Redundancy", 'R');
        Console::print(". (no fault tolerance)", 'w');
    } else if (type == kRaid3) {
        Console::print("Single-Bit Parity", 'Y');
        Console::print(". (tolerate 1 drive failure)", 'w');
    }
    Console::print("\n", ' ');
    const uint64_t d = data_paths();
    // d is tested before the division, and a bytes_needed of 0 drops the row. Of 12000 bytes over
    // 3 groups, print_settings passes 4000 to each, and 4 data paths then show 1000 per path.
    if (d > 0 && bytes_needed != 0)
        Console::println_label_i64_bytes_padded(28, "    Bytes Needed Per Path", int64_t(bytes_needed / d), 'Y');
    Console::println_label_i64_bytes_padded(28, "    Group Block Size", int64_t(stripe_bytes()), 'T');
    Console::println_label_i64_bytes_padded(28, "    File Block Size", int64_t(block), 'T');
    if (paths.empty()) {
        Console::println(type == kRaid3 ? "        Empty - You must have at least two paths.\n"
                                        : "        Empty - You must have at least one path.\n",
                         'R');
        return;
    }
    for (std::size_t j = 0; j < paths.size(); j++) {
        Console::print("        Path ", 'w');
        Console::print_u64(j, 'w');
        Console::print(":  ", 'w');
        Console::print_w(paths[j].Path, 'Y');
        const int32_t status = paths[j].Status;
        if (status == 0) {
            Console::println("   ( Status: ok )", 'G');
        } else if (status < 0) {
            Console::println("   ( Status: Failed )", 'R');
        } else {
            Console::print("   ( Status: ", 'Y');
            Console::print_i64_grouped(status, 'Y');
            Console::println(status == 1 ? " error )" : " errors )", 'Y');
        }
    }
    Console::print("\n", 'w');
}
