/*
 * Turns the book's claimed folder ids and flagged record names into labelled text lines for a
 * checkpoint, and parses such lines back into the same members. Folders are written as a position
 * among the configuration's paths, not as path text, so the configuration must list its paths in
 * the same order when the lines are restored. The restored ids then feed claimed_sameness, by
 * which the book tells a claimed folder from another one at its path.
 */
#include "storage/swap_records.h"

#include <algorithm>
#include <cstdio>

#include "runtime/utf8.h"
#include "storage/raid_descriptor.h"
#include "storage/swap_owner.h"

// What the book carries in the checkpoint's run-time section, and takes back at a resume: which folder
// it claimed at each path, and the records left on paths flagged failed.

void SwapRecordBook::remember_claimed(const std::wstring& path, const FolderId& id) {
    // One entry per path: a repeated claim overwrites the id in place.
    for (auto& [p, known] : claimed_ids_)
        if (p == path) {
            known = id;
            return;
        }
    claimed_ids_.emplace_back(path, id);
}

// The pointer leads into the book's own list, so a later remember_claimed may change what it
// shows; null means no claim is known.
const FolderId* SwapRecordBook::claimed_id(const std::wstring& path) const {
    for (const auto& [p, id] : claimed_ids_)
        if (p == path) return &id;
    return nullptr;
}

std::vector<std::pair<const wchar_t*, std::wstring>> SwapRecordBook::checkpoint_lines() const {
    std::vector<std::pair<const wchar_t*, std::wstring>> lines;
    // "<index of the path>/<device>:<inode>:<birth>" (no '=' or '*': the text is cut into sections at those) for each folder it claimed, in the configuration's order.
    std::wstring claimed;
    std::size_t index = 0;
    for (const RaidGroup& g : config_.groups)
        for (const RaidPath& p : g.paths) {
            if (const FolderId* id = claimed_id(p.Path)) {
                char text[128];
                // Nanoseconds are padded to nine digits: 5 s and 40 ns give "5.000000040", which
                // reads back as 40.
                if (id->born)
                    std::snprintf(text, sizeof text, "%zu/%u:%u:%llu:%lld.%09u", index, id->major, id->minor,
                                  static_cast<unsigned long long>(id->inode), static_cast<long long>(id->born_seconds),
                                  unsigned(id->born_nanoseconds));
                else
                    std::snprintf(text, sizeof text, "%zu/%u:%u:%llu:-", index, id->major, id->minor,
                                  static_cast<unsigned long long>(id->inode));
                claimed += (claimed.empty() ? L"" : L" ") + utf8_to_w(text);
            }
            // Counts unclaimed paths too: with two groups of three paths, the second group's first
            // path is 3 whatever was claimed before it.
            index++;
        }
    if (!claimed.empty()) lines.emplace_back(kClaimedFoldersLabel, claimed);
    bool flagged = false;
    for (const RaidGroup& g : config_.groups)
        for (const RaidPath& p : g.paths) flagged = flagged || p.Status == -1;
    // Written even when no names follow: an empty list says the flagged drives held no records,
    // while a missing line leaves that unknown.
    if (flagged) {
        std::wstring names;
        for (const std::wstring& name : flagged_records_) names += (names.empty() ? L"" : L" ") + name;
        lines.emplace_back(kFlaggedRecordsLabel, names);
    }
    return lines;
}

bool SwapRecordBook::is_checkpoint_line(const std::wstring& label) {
    return label == kFlaggedRecordsLabel || label == kClaimedFoldersLabel;
}

void SwapRecordBook::restore_checkpoint_line(const std::wstring& label, const std::wstring& text) {
    std::vector<std::wstring> words;
    for (std::size_t at = 0; at < text.size();) {
        // Without a further blank the word ends with the text; doubled blanks give empty words,
        // which are skipped.
        const std::size_t end = std::min(text.find(L' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (label == kFlaggedRecordsLabel) {
        // Set for an empty list too, so that finish_flagged judges by these names instead of every
        // name known at the end.
        flagged_known_ = true;
        for (const std::wstring& name : words)
            if (is_record_file_name(name)) {
                flagged_records_.insert(name);
                named_.insert(name);
            }
        return;
    }
    if (label != kClaimedFoldersLabel) return;
    std::vector<std::wstring> paths;
    for (const RaidGroup& g : config_.groups)
        for (const RaidPath& p : g.paths) paths.push_back(p.Path);
    // Anything this program does not write names no folder: the hash proves the file whole, not its values.
    for (const std::wstring& word : words) {
        const std::string w = w_to_utf8(word);
        std::size_t index = 0;
        unsigned major = 0, minor = 0, nanoseconds = 0;
        unsigned long long inode = 0;
        long long seconds = 0;
        int used = 0;
        FolderId id;
        // %n is not counted in the result, so six values make a full match, and its offset refuses
        // trailing text. A birth of "-" stops this scan after four values and falls to the second
        // form.
        if (std::sscanf(w.c_str(), "%zu/%u:%u:%llu:%lld.%9u%n", &index, &major, &minor, &inode, &seconds, &nanoseconds,
                        &used) == 6 &&
            std::size_t(used) == w.size() && nanoseconds <= 999999999) {
            id.born = true;
            id.born_seconds = seconds;
            id.born_nanoseconds = nanoseconds;
        } else if (std::sscanf(w.c_str(), "%zu/%u:%u:%llu:-%n", &index, &major, &minor, &inode, &used) != 4 ||
                   std::size_t(used) != w.size()) {
            continue;
        }
        // A position past the configured paths is dropped; of two words for one path the later
        // wins.
        if (index >= paths.size()) continue;
        id.major = major;
        id.minor = minor;
        id.inode = inode;
        remember_claimed(paths[index], id);
    }
}

Sameness SwapRecordBook::claimed_sameness(const std::wstring& path, int folder_fd) const {
    const FolderId* claimed = claimed_id(path);
    FolderId found;
    // No known claim, or a folder that cannot be examined, proves nothing either way.
    if (claimed == nullptr || !folder_id(folder_fd, found)) return Sameness::unknown;
    return compare_folder_ids(*claimed, found);
}
