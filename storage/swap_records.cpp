#include "storage/swap_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"
#include "runtime/strings.h"
#include "runtime/test_fault.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"
#include "storage/swap_float.h"
#include "storage/swap_owner.h"

namespace {

using S = SwapFolderState;
using V = SwapOwnership;
using A = SwapAdvice;

constexpr const char* kBack = "Reconnect that folder (or move it back) and start again; nothing was removed.";
constexpr const char* kPutBack =
    "If that computation's checkpoint is elsewhere (a drive not mounted, a folder moved away), put it back there "
    "and start again; nothing was removed.";
constexpr const char* kResumeOwner =
    "Resume it from its working folder, or delete the records if no computation needs them; nothing was removed.";
constexpr const char* kGone = "{swap}of the computation in {owner}, which cannot be opened: {reason}";
constexpr const char* kReplaced =
    "{swap}of the computation in {owner}, but the folder now at {owner} is not the folder of that computation (a "
    "drive not mounted, or a folder moved away or made again).";
constexpr const char* kUnopened =
    "Cannot resume computation. The saved number {number} cannot be opened: the file {file} in the folder {folder}: "
    "{reason}.";
constexpr const char* kLaterRun =
    "A later run given that folder removes them, or names them to be deleted by hand (this computation's line "
    "stays in the run mark for that).";

// The rows, in the order of SwapFolderState. "{swap}" is "The swap folder {folder} holds saved records ".
const std::vector<SwapFolderRow> kRows = {
    {S::free, V::free, "none", "-", "-", "-", nullptr, nullptr, nullptr, false, A::none},
    {S::ours_here, V::ours, "the owner's folder is this one and holds a checkpoint of that computation (or its \"(new)\" file)",
     "this run", "-", "by this run when it finishes", nullptr, nullptr, nullptr, false, A::none},
    {S::owned_elsewhere, V::owned, "another folder is the owner and holds a checkpoint of that computation (or its \"(new)\" file)",
     "the owner, in that folder", "every other run: \"Finish that computation first\" (by hand)",
     "by the owner's run when it finishes", "{swap}of the unfinished computation in {owner}.",
     "Finish that computation first (start the program in that folder), or give this run another swap folder.",
     "Finish that computation first (start the program in that folder); this checkpoint is kept.", true,
     A::finish_owner},
    {S::set_aside_only, V::owned,
     "the owner's folder holds no checkpoint of that computation, only one or more set aside (\"numbrook Checkpoint "
     "File (set aside).txt\", \"(set aside 2)\" ...), whatever stands there",
     "nobody: no run reads a file set aside", "every run, the owner's folder's own too, naming the set-aside files there (by hand)",
     "never",
     "{swap}of the computation in {owner}, which holds no checkpoint, only {names}: {interrupted}, which the program "
     "set aside and never reads, so no run can resume these records.",
     "Nothing was removed; give this run another swap folder.", "Nothing was removed; this checkpoint is kept.", true,
     A::finish_owner},
    {S::ours_moved, V::ours,
     "the owner's folder moved, gone, another folder at its path or holding no checkpoint of it; this checkpoint "
     "carries the owner record's token and names every record",
     "the moved run where it is now (its claim then names that folder)", "other runs: as the owner's folder is (by hand)",
     "by the moved run when it finishes", nullptr, nullptr, nullptr, false, A::none},
    {S::copy_gone, V::unreachable,
     "as above, the owner's folder cannot be opened, but this checkpoint does not name every record (a copy of the "
     "working folder from an earlier point)",
     "nobody here: the real run, wherever it is", "the copy and every other run (by hand)", "never",
     kGone, kBack, nullptr, true, A::reconnect_owner},
    {S::copy_replaced, V::replaced, "as above, another folder at the owner's path", "nobody here: the real run, wherever it is",
     "the copy and every other run (by hand)", "never",
     kReplaced,
     kBack, nullptr, true, A::reconnect_owner},
    {S::copy_earlier, V::unverified, "as above, the owner's folder holds no checkpoint of it",
     "nobody here: the real run, wherever it is", "the copy and every other run (by hand)", "never",
     "{swap}of the computation in {owner}, which holds {no_checkpoint}, and the checkpoint here, of the same "
     "computation, does not name every record: it is a copy from an earlier point of it.",
     kPutBack, nullptr, true, A::put_back_checkpoint},
    {S::owner_checkpoint_unusable, V::unreachable,
     "a checkpoint file of the owner's folder is no regular file (or cannot be read)", "nobody until it is put back",
     "every run (by hand)", "never", kGone,
     "Put that computation's checkpoint file back in place of what stands at its name, and start again; nothing was "
     "removed.",
     nullptr, true, A::put_back_checkpoint},
    {S::owner_gone, V::unreachable, "the owner's folder cannot be opened", "nobody until it is put back",
     "every run (by hand)", "never", kGone, kBack,
     nullptr, true, A::reconnect_owner},
    {S::owner_replaced, V::replaced, "another folder at the owner's path (device, inode or birth time differ)",
     "nobody until it is put back", "every run (by hand)", "never",
     kReplaced,
     kBack, nullptr, true, A::reconnect_owner},
    {S::stale, V::stale,
     "the very owner's folder (device, inode, birth time) holds no checkpoint of that computation (none, or another "
     "computation's), and its mark names the run",
     "nobody: the checkpoint was deleted", "-", "by the next run given the folder (each record named)",
     "Removed a saved record of the computation in {owner}, which has {no_checkpoint_left}: {path}", nullptr, nullptr,
     false, A::none},
    {S::unmarked, V::unverified,
     "the very owner's folder holds neither (an older copy of it, a run killed before its first checkpoint, the mark "
     "deleted)",
     "nobody until the checkpoint is back", "every run (by hand)", "never",
     "{swap}of the computation in {owner}, which holds {no_checkpoint}, and no mark that this computation wrote one "
     "there (\"numbrook Run Mark.txt\"): it may be an older copy of that folder (a drive replaced by a snapshot), or "
     "the computation stopped before its first checkpoint.",
     kPutBack, nullptr, true, A::put_back_checkpoint},
    {S::untellable, V::unverified,
     "the owner record cannot tell the folder (an earlier version's path alone, no birth times) and it holds no "
     "checkpoint of it",
     "nobody until the checkpoint is back", "every run (by hand)", "never",
     "{swap}of the computation in {owner}, which holds {no_checkpoint}, and the owner record cannot tell whether it is "
     "still the folder of that computation (a drive not mounted, or a folder moved away or made again).",
     kPutBack, nullptr, true, A::put_back_checkpoint},
    {S::ours_unrecorded, V::ours, "no owner record; this checkpoint names every record",
     "the run whose checkpoint names every record (its claim writes one)", "-", "by that run when it finishes", nullptr,
     nullptr, nullptr, false, A::none},
    {S::unowned, V::unowned, "no owner record, and this checkpoint does not name every record",
     "the run whose checkpoint names every record", "every other run (by hand)", "by that run when it finishes",
     "{swap}whose owner is not recorded ({reason}): they may be an unfinished computation's of an earlier version.",
     kResumeOwner, nullptr, true, A::resume_owner},
    {S::ours_malformed, V::ours,
     "a regular file that is no owner record (a word changed, a three-line record with CRLF line ends); this "
     "checkpoint names every record",
     "the run whose checkpoint names every record (its claim replaces it)", "-", "by that run when it finishes",
     nullptr, nullptr, nullptr, false, A::none},
    {S::malformed, V::unreadable, "as above, and this checkpoint does not name every record",
     "the run whose checkpoint names every record", "every other run (by hand)", "by that run when it finishes",
     "{swap}whose owner record cannot be used: {reason}.", kResumeOwner, nullptr, true, A::resume_owner},
    {S::owner_unusable, V::unreadable, "an owner record that cannot be read (a folder, a named pipe, a device, too long)",
     "nobody until it is put back", "every run, the owner too (by hand)", "never",
     "{swap}whose owner record cannot be used: {reason}.",
     "Put back the owner record a run wrote there and start again; nothing was removed.", nullptr, true,
     A::put_back_record},
    {S::entry_not_regular, V::blocked,
     "an entry that is no regular file (a link, a named pipe, a socket, a folder) at a name the run writes over in "
     "the folder (the owner record, a swap file), otherwise free or this run's or stale",
     "nobody until it is moved", "every run", "never",
     "The swap folder {folder} holds {entry}, which is {kind}, not a regular file: the program writes its own files "
     "under that name, and never removes or replaces an entry it did not write.",
     "Move or delete that entry and start again; nothing was removed.",
     "Move or delete that entry and start again; the checkpoint is kept.", false, A::remove_entry},
    {S::working_unrecordable, V::refused,
     "the working folder's path holds a line break or is longer than the system opens (no owner record can name it)",
     "nobody there", "every swap-mode run in it, before anything is claimed", "-",
     "The working folder {folder} cannot be named in a swap folder's owner record: {reason}.",
     "Start the computation in a folder with a shorter path without line breaks; nothing was claimed.",
     "Move this folder to a shorter path without line breaks and start again there; the checkpoint is kept.", false,
     A::move_working_folder},
    {S::mark_not_regular, V::refused,
     "anything but a regular file at the working folder's run mark (a folder, a link, a named pipe, a socket)",
     "nobody there until it is moved", "every swap-mode run in it, before anything is computed or claimed",
     "never: it is left standing",
     "The working folder's run mark {entry} is {kind}, so the run cannot write its mark there (a swap-mode run names "
     "itself in that file).",
     "Move or delete that {noun} and start again; nothing was computed.",
     "Move or delete that {noun} and start again; the checkpoint is kept.", false, A::remove_entry},
    {S::swap_in_use, V::refused, "another process holds the swap folder's lock", "-", "every run while it holds it", "-",
     "Another computation is using the swap folder {folder}", nullptr, nullptr, false, A::wait_for_other},
    {S::swap_cannot_open, V::refused, "the swap folder cannot be opened (a drive not mounted, a folder moved away)", "-",
     "every run until it is back", "-", "The swap folder {folder} cannot be opened: {reason}", "Reconnect it and start again.",
     "Reconnect it and start again; the checkpoint is kept.", false, A::reconnect_folder},
    {S::record_missing, V::resume_fails,
     "a record the resumed checkpoint names cannot be opened, and the folder holds others of it", "-",
     "the resume, status 1", "never",
     kUnopened,
     nullptr,
     "Every file is kept: restore that file and start again to resume. Deleting the checkpoint file abandons the "
     "unfinished computation.",
     false, A::restore_file},
    {S::records_gone, V::resume_fails,
     "a record the resumed checkpoint names cannot be opened, and the folder holds none of the records it names (a "
     "copy of a working folder whose computation finished since, records deleted)",
     "nobody", "the resume, status 1", "never", kUnopened, nullptr,
     "The swap folder {folder} holds none of the records this checkpoint names: they were removed (by the end of the "
     "computation it was copied from, or by hand), so it cannot be resumed. Delete the checkpoint file to start "
     "again; nothing was removed.",
     false, A::delete_checkpoint},
    {S::finish_cleared, V::cleared, "at the end: the folder is this run's (or free)", "-", "-",
     "its records, swap files and owner record, then the run's mark line", nullptr, nullptr, nullptr, false, A::none},
    {S::finish_away, V::left, "at the end: a path flagged failed whose folder cannot be opened", "-",
     "- (named at the end; the mark line kept)", "by a later run given the folder, when it finds them stale",
     "The swap folder {folder} may still hold saved records of this finished computation (it cannot be opened: "
     "{reason}).",
     kLaterRun, nullptr, false, A::later_run},
    {S::finish_in_use, V::left, "at the end: a path flagged failed whose folder another process holds, its records this run's",
     "-", "- (named at the end; the mark line kept)", "by a later run given the folder, when it finds them stale",
     "The swap folder {folder} may still hold saved records of this finished computation (another run is using it).",
     kLaterRun, nullptr, false, A::later_run},
    {S::finish_taken_over, V::left,
     "at the end: a path flagged failed whose folder now holds none of this run's records (another computation's, or "
     "another folder)",
     "-", "- (named at the end; the mark line kept; nothing in that folder advised for deletion)",
     "by a later run given the drive that was there, when it finds them stale",
     "The swap folder {folder} holds no saved record of this finished computation now ({reason}): those it saved on "
     "that path before the path was flagged as failed stay on the drive that was there, if it is kept.",
     "A later run given that drive's folder removes them, or names them to be deleted by hand (this computation's "
     "line stays in the run mark for that); nothing in {folder} is this computation's.",
     nullptr, false, A::later_run},
    {S::finish_not_removed, V::left, "at the end: this run's folder, a record that could not be removed", "-",
     "- (named at the end; the mark line kept)", "by hand",
     "The swap folder {folder} still holds saved records of this finished computation ({reason}).",
     "Its files \"nbr_checkpoint*.nsf\" and \"numbrook Swap Owner.txt\" may be deleted.", nullptr, false,
     A::delete_by_hand},
    {S::finish_not_ours, V::left, "at the end: a folder of the run whose records it cannot tell for its own", "-",
     "- (named at the end; the mark line kept)", "never by this run",
     "The swap folder {folder} holds saved records this finished computation cannot tell for its own ({reason}), so "
     "they were left as they are.",
     kLaterRun, nullptr, false, A::later_run},
};

const char* verdict_name(V v) {
    switch (v) {
        case V::free: return "free";
        case V::ours: return "ours";
        case V::stale: return "stale";
        case V::owned: return "owned";
        case V::unreachable: return "unreachable";
        case V::replaced: return "replaced";
        case V::unverified: return "unverified";
        case V::unowned: return "unowned";
        case V::unreadable: return "unreadable";
        case V::blocked: return "blocked";
        case V::refused: return "refused";
        case V::resume_fails: return "resume fails";
        case V::cleared: return "cleared";
        case V::left: return "left";
    }
    return "?";
}

// "a", "a" and "b", "a", "b" and "c".
std::string quoted_names(const std::vector<std::wstring>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); i++) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += "\"" + w_to_utf8(names[i]) + "\"";
    }
    return text;
}

// The fields of a row's text; an unknown field is kept as it is, so a typo shows.
std::string fill(const char* pattern, const SwapFolderText& t) {
    if (pattern == nullptr) return {};
    const bool one = t.names.find("\" and \"") == std::string::npos && t.names.find("\", \"") == std::string::npos;
    std::string noun = t.kind;
    if (noun.rfind("a ", 0) == 0) noun.erase(0, 2);
    if (noun.rfind("an ", 0) == 0) noun.erase(0, 3);
    const std::pair<const char*, std::string> fields[] = {
        {"{swap}", "The swap folder " + t.folder + " holds saved records "},
        {"{folder}", t.folder},
        {"{owner}", t.owner},
        {"{reason}", t.reason},
        {"{names}", t.names},
        {"{interrupted}", one ? "a checkpoint write that was interrupted before it was complete or put in place"
                              : "checkpoint writes that were interrupted before they were complete or put in place"},
        {"{entry}", t.entry},
        {"{kind}", t.kind},
        {"{noun}", noun},
        {"{path}", t.path},
        {"{number}", t.number},
        {"{file}", t.file},
        {"{no_checkpoint}", t.other_checkpoint ? "no checkpoint of it (the one there is another computation's)"
                                               : "no checkpoint"},
        {"{no_checkpoint_left}", t.other_checkpoint ? "no checkpoint of it left (the one there is another computation's)"
                                                    : "no checkpoint left"},
    };
    std::string out;
    for (const char* p = pattern; *p != 0;) {
        bool replaced = false;
        if (*p == '{')
            for (const auto& [field, value] : fields)
                if (std::strncmp(p, field, std::strlen(field)) == 0) {
                    out += value;
                    p += std::strlen(field);
                    replaced = true;
                    break;
                }
        if (!replaced) out += *p++;
    }
    return out;
}

std::string by_hand_line(const std::string& folder) {
    return "If that computation is abandoned, free the swap folder by deleting its files \"nbr_checkpoint*.nsf\" and \"" +
           w_to_utf8(kSwapOwnerFileName) + "\" in " + folder + ".";
}

std::string folder_text(const std::wstring& folder) { return absolute_folder_text(w_to_utf8(folder)); }

// What stands at `name` in the folder, links not followed: null for a regular file or nothing.
const char* entry_kind_at(int folder_fd, const std::string& name) {
    struct stat st {};
    if (fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
    return file_kind_text(st.st_mode);
}

// The names a run writes over in a swap folder: the owner record (its claim) and the swap files (created
// afresh). A record of another kind is refused where it is reopened, and never removed.
bool names_written_over(const std::wstring& name) { return is_swap_file_name(name) || name == kSwapOwnerFileName; }

// The records of an opened folder, sorted, and its first entry at a name a run writes over that is no
// regular file.
void list_folder(int fd, std::vector<std::wstring>& records, std::wstring& entry, std::string& kind) {
    std::vector<std::pair<std::wstring, std::string>> odd;
    for (std::wstring& name : folder_entries(fd)) {
        if (names_written_over(name))
            if (const char* k = entry_kind_at(fd, native_path(name))) odd.emplace_back(name, k);
        if (is_record_file_name(name)) records.push_back(std::move(name));
    }
    std::sort(records.begin(), records.end());
    std::sort(odd.begin(), odd.end());
    if (!odd.empty()) {
        entry = odd[0].first;
        kind = odd[0].second;
    }
}

bool is_taken(V v) { return v == V::free || v == V::ours || v == V::stale; }

// Whether a judgement finds another computation behind the records: another run's owner record, or a
// checkpoint of that computation keeping them.
bool another_computation(const SwapFolderJudgement& j) {
    return j.verdict == V::owned || (!j.owner_token.empty() && !j.owner_is_this_run);
}

// Removes a file the program wrote at `name` in the folder: a regular file only. 0, or the errno / EPERM
// with `kind` set for an entry of another kind.
int remove_own_file(const std::wstring& folder, const std::wstring& name, std::string& kind) {
    const std::wstring path = path_append_w(folder, name);
    struct stat st {};
    if (lstat(native_path(path).c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISREG(st.st_mode)) {
        kind = file_kind_text(st.st_mode);
        return EPERM;
    }
    return sys_unlink(native_path(path).c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

void remove_left_swap_files(const std::wstring& folder) {
    FolderHandle dir(native_path(folder));
    std::string kind;
    for (const std::wstring& name : folder_entries(dir.fd))
        if (is_swap_file_name(name)) (void)remove_own_file(folder, name, kind);
}

namespace {

// The working folder's run mark: what stands at its name when it is not a regular file or nothing.
const char* mark_entry_kind() {
    FolderHandle here(".");
    return here.fd < 0 ? nullptr : entry_kind_at(here.fd, native_path(kRunMarkFileName));
}

}  // namespace

const std::vector<SwapFolderRow>& swap_folder_rows() { return kRows; }

const SwapFolderRow& swap_folder_row(SwapFolderState state) { return kRows.at(std::size_t(state)); }

std::string swap_folder_message(SwapFolderState state, const SwapFolderText& text) {
    const SwapFolderRow& row = swap_folder_row(state);
    std::string out = fill(row.says, text);
    const char* advice = text.resumed && row.advice_resumed != nullptr ? row.advice_resumed : row.advice;
    if (advice == nullptr && !text.resumed) advice = row.advice_resumed;
    if (advice != nullptr) out += "\n" + fill(advice, text);
    if (row.by_hand) out += "\n" + by_hand_line(text.folder);
    return out;
}

std::string swap_folder_readme_tables() {
    std::string table = "| state of the records | verdict | resumed by | refused (by hand?) | removed by the program |\n"
                        "|---|---|---|---|---|\n";
    for (const SwapFolderRow& row : kRows)
        table += std::string("| ") + row.records + " | " + verdict_name(row.verdict) + " | " + row.resumed_by + " | " +
                 row.refused + " | " + row.removed + " |\n";
    return table;
}

// ---- The judgement ----

SwapFolderJudgement judge_swap_folder(const std::wstring& folder, const std::string& run_token,
                                      const std::set<std::wstring>& named, const FolderId* claimed_as, bool names_prove) {
    SwapFolderJudgement j;
    FolderHandle dir(native_path(folder));
    if (dir.fd < 0) return j;  // nothing there to judge: a lock or the end says why it cannot be used
    if (names_prove && claimed_as != nullptr) {
        FolderId found;
        names_prove = folder_id(dir.fd, found) && compare_folder_ids(*claimed_as, found) != Sameness::different;
    }
    std::wstring entry;
    list_folder(dir.fd, j.records, entry, j.entry_kind);
    auto decide = [&](S state) {
        j.state = state;
        j.verdict = swap_folder_row(state).verdict;
    };
    auto content = [&]() {
        if (j.records.empty()) return decide(S::free);
        const bool named_all =
            std::all_of(j.records.begin(), j.records.end(), [&](const std::wstring& r) { return named.count(r) != 0; });
        // The proof for records no owner record of this version names.
        const bool named_proof = named_all && names_prove;
        const OwnerRecord record = read_owner_record(dir.fd);
        switch (record.form) {
            // Adopted only whole: a record this checkpoint does not name may be another run's. An owner record
            // that stands there but cannot be read at all (a pipe, a device) is never written over.
            case OwnerForm::absent: j.reason = record.why; return decide(named_proof ? S::ours_unrecorded : S::unowned);
            case OwnerForm::malformed: j.reason = record.why; return decide(named_proof ? S::ours_malformed : S::malformed);
            case OwnerForm::unusable: j.reason = record.why; return decide(S::owner_unusable);
            case OwnerForm::earlier:
            case OwnerForm::current: break;
        }
        j.owner = record.path;
        j.owner_token = record.token;
        // The run itself, wherever its working folder has gone since: the token, and every record named here.
        // An earlier version's record names a folder and no run: the records are this run's only through
        // that folder, never on their names against it.
        const bool same_run = record.form == OwnerForm::current && record.token == run_token;
        j.owner_is_this_run = same_run;
        const bool our_run = same_run && named_all;
        FolderHandle owner(j.owner);
        if (owner.fd < 0) {
            j.reason = std::strerror(owner.error);
            return decide(our_run ? S::ours_moved : same_run ? S::copy_gone : S::owner_gone);
        }
        Sameness sameness = Sameness::unknown;
        if (record.form == OwnerForm::current) {
            FolderId found;
            sameness = folder_id(owner.fd, found) ? compare_folder_ids(record.id, found) : Sameness::different;
        }
        if (sameness == Sameness::different) return decide(our_run ? S::ours_moved : same_run ? S::copy_replaced : S::owner_replaced);
        // A checkpoint of that computation keeps the records, whether it names them or not; one whose token
        // is another's is another computation's, started in the folder since.
        bool of_it = false;
        for (const wchar_t* name : {kCheckpointFileName, kCheckpointNewFileName}) {
            const CheckpointLook look = look_at_checkpoint(owner.fd, name);
            if (look.kind == CheckpointLook::unusable) {
                j.reason = "its checkpoint file " + w_to_utf8(name) + " cannot be used: " + look.why;
                return decide(S::owner_checkpoint_unusable);
            }
            if (look.kind != CheckpointLook::regular) continue;
            if (look.token.empty() || record.token.empty() || look.token == record.token) of_it = true;
            else j.other_checkpoint = true;
        }
        if (of_it) {
            j.other_checkpoint = false;
            return decide(same_folder(owner.fd, ".") ? S::ours_here : S::owned_elsewhere);
        }
        // A checkpoint set aside is never read, whatever stands there: that it is there keeps the records.
        j.set_aside = set_aside_checkpoints(owner.fd);
        if (!j.set_aside.empty()) return decide(S::set_aside_only);
        if (our_run) return decide(S::ours_moved);  // this run's checkpoint, copied from that folder
        // This computation's checkpoint here names less than the folder holds: a copy of its working folder
        // from an earlier point, which must not decide for the records of a later one.
        if (same_run) return decide(S::copy_earlier);
        if (sameness == Sameness::same) {
            // That very folder, used by that run (its mark names it), has lost its checkpoint since: deleted.
            const std::vector<std::string> runs = marked_runs(owner.fd);
            return decide(std::find(runs.begin(), runs.end(), record.token) != runs.end() ? S::stale : S::unmarked);
        }
        return decide(S::untellable);
    };
    content();
    // Only a regular file or nothing is taken at the names the run writes or removes there.
    if (is_taken(j.verdict) && !entry.empty()) {
        j.entry = entry;
        decide(S::entry_not_regular);
    }
    return j;
}

namespace {

// The record names the working folder's checkpoint files name; none when one of them cannot be read.
std::set<std::wstring> names_here() {
    FolderHandle here(".");
    bool readable = true;
    std::set<std::wstring> names = here.fd >= 0 ? record_names_in_checkpoints(here.fd, readable) : std::set<std::wstring>{};
    return readable ? names : std::set<std::wstring>{};
}

}  // namespace

SwapFolderJudgement judge_swap_folder(const std::wstring& folder, const std::string& run_token) {
    return judge_swap_folder(folder, run_token, names_here());
}

namespace {

// A state's lines for a folder as a judgement found it.
std::string folder_message(SwapFolderState state, const std::wstring& folder, const SwapFolderJudgement& j, bool resumed) {
    SwapFolderText t;
    t.folder = folder_text(folder);
    t.owner = j.owner;
    t.reason = j.reason;
    t.names = quoted_names(j.set_aside);
    t.entry = j.entry.empty() ? std::string() : folder_text(path_append_w(folder, j.entry));
    t.kind = j.entry_kind;
    t.resumed = resumed;
    t.other_checkpoint = j.other_checkpoint;
    return swap_folder_message(state, t);
}

}  // namespace

std::string swap_folder_refusal(const std::wstring& folder, const SwapFolderJudgement& judged, bool resumed) {
    return is_taken(judged.verdict) ? std::string() : folder_message(judged.state, folder, judged, resumed);
}

// ---- The book ----

SwapRecordBook::SwapRecordBook(RaidConfig& config, std::string run_token, bool resumed)
    : config_(config), token_(std::move(run_token)), resumed_(resumed) {
    refresh_folders();
    // Paths the checkpoint already flags: what they hold is the checkpoint's line (restore_flagged_records).
    for (const Folder& f : folders_)
        if (f.flagged) seen_flagged_.insert(f.path);
    flagged_known_ = seen_flagged_.empty();
}

SwapRecordBook::~SwapRecordBook() = default;

void SwapRecordBook::refresh_folders() {
    std::vector<Folder> now;
    for (const RaidGroup& g : config_.groups)
        for (const RaidPath& p : g.paths) {
            Folder f;
            f.path = p.Path;
            f.flagged = p.Status == -1;
            for (const Folder& old : folders_)
                if (old.path == f.path) {
                    f.judged = old.judged;
                    f.finished = old.finished;
                }
            now.push_back(std::move(f));
        }
    folders_ = std::move(now);
}

std::string SwapRecordBook::check_working_folder() const {
    SwapFolderText t;
    t.resumed = resumed_;
    // An owner record this run could not read back would make its records nobody's.
    std::string why, found = working_folder_path();
    recordable_working_folder(why, &found);
    if (!why.empty()) {
        t.folder = found;
        t.reason = why;
        refused_state_ = S::working_unrecordable;
        refused_folder_ = L".";
        return swap_folder_message(S::working_unrecordable, t);
    }
    // Found now rather than at the first checkpoint write, after the first step's work.
    if (const char* kind = mark_entry_kind()) {
        t.entry = absolute_folder_text(w_to_utf8(kRunMarkFileName));
        t.kind = kind;
        refused_state_ = S::mark_not_regular;
        refused_folder_ = L".";
        return swap_folder_message(S::mark_not_regular, t);
    }
    return {};
}

std::string SwapRecordBook::lock_folders() {
    refresh_folders();
    for (const Folder& f : folders_) {
        if (f.flagged) continue;  // out of the run
        auto lock = std::make_unique<FolderLock>();
        const FolderLock::Result result = lock->take(f.path);
        if (result == FolderLock::Result::taken) {
            locks_.push_back(std::move(lock));
            continue;
        }
        SwapFolderText t;
        t.folder = folder_text(f.path);
        t.resumed = resumed_;
        t.reason = std::strerror(lock->error());
        refused_state_ = result == FolderLock::Result::busy ? S::swap_in_use : S::swap_cannot_open;
        refused_folder_ = f.path;
        return swap_folder_message(refused_state_, t);
    }
    return {};
}

std::string SwapRecordBook::judge_folders() {
    refresh_folders();
    const std::set<std::wstring> names = names_here();
    named_.insert(names.begin(), names.end());
    for (Folder& f : folders_)
        if (!f.flagged) f.judged = judge_swap_folder(f.path, token_, names);
    // Every folder is judged before any changes: a refusal leaves all of them as they were.
    for (const Folder& f : folders_)
        if (!f.flagged && !is_taken(f.judged.verdict)) {
            refused_state_ = f.judged.state;
            refused_folder_ = f.path;
            return swap_folder_refusal(f.path, f.judged, resumed_);
        }
    return {};
}

void SwapRecordBook::remove_abandoned() {
    bool removed = false;
    for (const Folder& f : folders_) {
        if (f.flagged) continue;
        if (f.judged.state == S::stale) {
            for (const std::wstring& name : f.judged.records) {
                std::string kind;
                const std::wstring path = path_append_w(f.path, name);
                struct stat st {};
                if (lstat(native_path(path).c_str(), &st) != 0) continue;
                if (remove_own_file(f.path, name, kind) != 0) continue;  // left for the run's end
                SwapFolderText t;
                t.owner = f.judged.owner;
                t.path = folder_text(path);
                t.other_checkpoint = f.judged.other_checkpoint;
                const std::string line = swap_folder_message(S::stale, t);
                const std::size_t colon = line.rfind(": ");
                Console::print(line.substr(0, colon + 2), 'w');
                Console::println(line.substr(colon + 2), 'Y');
                removed = true;
            }
        }
        // Temporaries left by an interrupted run; also before a fresh run, since a run killed before its
        // first checkpoint write leaves temporaries nothing else deletes.
        remove_left_swap_files(f.path);
    }
    if (removed) Console::print("\n", 'w');
}

void SwapRecordBook::claim() {
    if (claimed_) return;
    std::string why;
    const std::string path = recordable_working_folder(why);
    if (path.empty()) throw FileException(EINVAL, "Unable to open file.", L".");
    FolderHandle here(".");
    FolderId id;
    if (!folder_id(here.fd, id)) throw FileException(errno, "Unable to open file.", L".");
    const std::string text = owner_record_text(path, id, token_);
    refresh_folders();
    // The folders still in the run: a path flagged failed since the start gets no record of this run.
    for (const Folder& f : folders_) {
        if (f.flagged) continue;
        {
            FolderHandle dir(native_path(f.path));
            std::string old, trouble;
            if (dir.fd >= 0) {
                // Refused at the start; one put there since ends the run with the same words.
                if (const char* kind = entry_kind_at(dir.fd, native_path(kSwapOwnerFileName))) {
                    SwapFolderText t;
                    t.folder = folder_text(f.path);
                    t.entry = folder_text(path_append_w(f.path, kSwapOwnerFileName));
                    t.kind = kind;
                    const std::string refusal = swap_folder_message(S::entry_not_regular, t);
                    nm_exception e(EPERM, refusal.substr(0, refusal.find('\n')) + "\nMove or delete that entry and start again.");
                    e.message = "Unable to write file.";
                    throw e;
                }
                FolderId id_now;
                if (folder_id(dir.fd, id_now)) remember_claimed(f.path, id_now);
                if (read_regular_file_at(dir.fd, native_path(kSwapOwnerFileName), text.size() + 1, old, trouble) ==
                        RegularRead::done &&
                    old == text)
                    continue;  // a resumed run's own: nothing to write
            }
        }
        // A claim a SIGKILL cut short leaves its temporary file; it would otherwise stay for good.
        remove_stale_temporaries(f.path, [](const std::wstring& name) { return name == kSwapOwnerFileName; });
        AtomicFile file;
        file.create(path_append_w(f.path, kSwapOwnerFileName));
        file.write(text.data(), text.size());
        file.commit_durable();
    }
    claimed_ = true;
}

void SwapRecordBook::mark() {
    if (marked_) return;
    // The new mark is renamed over the old: only the program's own file, or none, is there to replace.
    if (const char* kind = mark_entry_kind()) {
        SwapFolderText t;
        t.entry = absolute_folder_text(w_to_utf8(kRunMarkFileName));
        t.kind = kind;
        const std::string text = swap_folder_message(S::mark_not_regular, t);
        nm_exception e(EPERM, text.substr(0, text.find('\n')) + "\n" + fill("Move or delete that {noun} and start again.", t));
        e.message = "Unable to write file.";
        throw e;
    }
    FolderHandle here(".");
    std::vector<std::string> runs = here.fd >= 0 ? marked_runs(here.fd) : std::vector<std::string>{};
    if (std::find(runs.begin(), runs.end(), token_) == runs.end()) {
        // Earlier runs keep their lines: their records, elsewhere, may still wait for a later run to find
        // them abandoned. The oldest goes when the bound is reached.
        if (runs.size() >= kMarkedRunsLimit)
            runs.erase(runs.begin(), runs.begin() + std::ptrdiff_t(runs.size() - kMarkedRunsLimit + 1));
        runs.push_back(token_);
        write_run_mark(runs);
    }
    marked_ = true;
}

void SwapRecordBook::note_checkpoint(const std::vector<std::wstring>& pool, const std::vector<std::wstring>& saved) {
    named_.insert(pool.begin(), pool.end());
    named_.insert(saved.begin(), saved.end());
    refresh_folders();
    for (const Folder& f : folders_) {
        if (!f.flagged || seen_flagged_.count(f.path) != 0) continue;
        // Flagged since the last write: its drive keeps a piece of every number there was then.
        flagged_records_.insert(pool.begin(), pool.end());
        flagged_records_.insert(saved.begin(), saved.end());
        seen_flagged_.insert(f.path);
    }
}

void SwapRecordBook::remember_claimed(const std::wstring& path, const FolderId& id) {
    for (auto& [p, known] : claimed_ids_)
        if (p == path) {
            known = id;
            return;
        }
    claimed_ids_.emplace_back(path, id);
}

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
                if (id->born)
                    std::snprintf(text, sizeof text, "%zu/%u:%u:%llu:%lld.%09u", index, id->major, id->minor,
                                  static_cast<unsigned long long>(id->inode), static_cast<long long>(id->born_seconds),
                                  unsigned(id->born_nanoseconds));
                else
                    std::snprintf(text, sizeof text, "%zu/%u:%u:%llu:-", index, id->major, id->minor,
                                  static_cast<unsigned long long>(id->inode));
                claimed += (claimed.empty() ? L"" : L" ") + utf8_to_w(text);
            }
            index++;
        }
    if (!claimed.empty()) lines.emplace_back(kClaimedFoldersLabel, claimed);
    bool flagged = false;
    for (const RaidGroup& g : config_.groups)
        for (const RaidPath& p : g.paths) flagged = flagged || p.Status == -1;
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
        const std::size_t end = std::min(text.find(L' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (label == kFlaggedRecordsLabel) {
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
        if (index >= paths.size()) continue;
        id.major = major;
        id.minor = minor;
        id.inode = inode;
        remember_claimed(paths[index], id);
    }
}

SwapFolderState SwapRecordBook::unopened_record_state(const std::wstring& folder) const {
    // Restoring the file can help only where the folder still holds something this checkpoint names (the
    // entry that failed included, whatever it is): records found stale at the start are gone by now. A
    // folder that cannot be listed leaves nothing to tell.
    FolderHandle dir(native_path(folder));
    if (dir.fd < 0) return S::record_missing;
    for (const std::wstring& name : folder_entries(dir.fd))
        if (named_.count(name) != 0) return S::record_missing;
    return S::records_gone;
}

std::vector<std::string> SwapRecordBook::finish(Checkpoint* checkpoint) {
    refresh_folders();
    // What this run's checkpoints named: in this process, on the disk still, and for its flagged paths.
    std::set<std::wstring> names = names_here();
    names.insert(named_.begin(), named_.end());
    names.insert(flagged_records_.begin(), flagged_records_.end());
    if (checkpoint != nullptr) {
        for (const auto& [name, number] : checkpoint->pool) names.insert(name);
        for (const auto& frame : checkpoint->frames)
            for (const auto& number : frame->saved) names.insert(number->file);
    }
    // Judged before anything goes, the checkpoint still in place: what its end may remove is what the
    // judgement of a start would give this run.
    std::vector<std::unique_ptr<FolderLock>> flagged_locks;
    std::vector<std::size_t> to_clear;
    for (std::size_t i = 0; i < folders_.size(); i++) {
        Folder& f = folders_[i];
        f.finished = S::finish_cleared;
        if (f.flagged) {
            // Out of the run while it computed: looked at only now, under its lock when it can be taken.
            auto lock = std::make_unique<FolderLock>();
            const FolderLock::Result taken = lock->take(f.path);
            if (taken == FolderLock::Result::cannot_open) {
                f.judged = SwapFolderJudgement{};
                f.judged.reason = std::strerror(lock->error());
                f.finished = S::finish_away;
                continue;
            }
            // Its records may be told by their names only as those its drive held when it was flagged, and only
            // in the very folder the run claimed: nothing checks them before they go.
            const FolderId* claimed = claimed_id(f.path);
            f.judged = judge_swap_folder(f.path, token_, flagged_known_ ? flagged_records_ : names, claimed,
                                         claimed != nullptr);
            const bool ours = f.judged.verdict == V::ours;
            if (taken == FolderLock::Result::busy) {
                f.finished = ours ? S::finish_in_use : S::finish_taken_over;
            } else if (ours) {
                to_clear.push_back(i);
            } else if (f.judged.verdict == V::free) {
                // Its drive back, emptied: only this run's owner record is left to go.
                FolderHandle dir(native_path(f.path));
                const OwnerRecord record = dir.fd >= 0 ? read_owner_record(dir.fd) : OwnerRecord{};
                if (record.form == OwnerForm::current && record.token == token_) to_clear.push_back(i);
                else f.finished = S::finish_taken_over;
            } else if (!another_computation(f.judged)) {
                // Records nothing proves this run's nor another's: named, never removed.
                f.finished = S::finish_not_ours;
                f.judged.reason = swap_folder_row(f.judged.state).records;
            } else {
                f.finished = S::finish_taken_over;
            }
            if (f.finished == S::finish_taken_over) {
                // Nothing of this run was on the drive when it was flagged: nothing to say.
                if (flagged_known_ && flagged_records_.empty()) f.finished = S::finish_cleared;
                f.judged.reason = f.judged.records.empty() ? "it holds no saved record"
                                                           : "it holds another computation's saved records";
            }
            flagged_locks.push_back(std::move(lock));
            continue;
        }
        f.judged = judge_swap_folder(f.path, token_, names);
        if (f.judged.verdict == V::ours || f.judged.verdict == V::free) {
            to_clear.push_back(i);
        } else {
            f.finished = S::finish_not_ours;
            f.judged.reason = swap_folder_row(f.judged.state).records;
        }
    }
    // The numbers of the checkpoint first, then the other records of the folders that are this run's, then
    // the checkpoint file: a stop in between leaves a checkpoint whose resume says a file is missing, never
    // records nothing would delete.
    if (checkpoint != nullptr) checkpoint->pool.clear();
    for (std::size_t i : to_clear) {
        Folder& f = folders_[i];
        for (const std::wstring& name : record_files_in(f.path)) {
            std::string kind;
            if (const int err = remove_own_file(f.path, name, kind)) {
                f.finished = S::finish_not_removed;
                f.judged.reason = kind.empty() ? std::string("they could not be removed: ") + std::strerror(err)
                                               : folder_text(path_append_w(f.path, name)) + " is " + kind +
                                                     ", not a regular file";
            }
        }
    }
    if (checkpoint != nullptr) checkpoint->clear();
    for (std::size_t i : to_clear) {
        Folder& f = folders_[i];
        if (f.finished != S::finish_cleared) continue;
        remove_left_swap_files(f.path);
        std::string kind;
        FolderHandle dir(native_path(f.path));
        const OwnerRecord record = dir.fd >= 0 ? read_owner_record(dir.fd) : OwnerRecord{};
        // A free folder's owner record is this run's only when it names this run.
        const bool owner_ours = f.judged.verdict == V::ours || (record.form == OwnerForm::current && record.token == token_);
        if (owner_ours && record.form != OwnerForm::absent) {
            if (const int err = remove_own_file(f.path, kSwapOwnerFileName, kind)) {
                f.finished = S::finish_not_removed;
                f.judged.reason = kind.empty() ? std::string("its owner record could not be removed: ") + std::strerror(err)
                                               : folder_text(path_append_w(f.path, kSwapOwnerFileName)) + " is " +
                                                     kind + ", not a regular file";
            }
        }
    }
    std::vector<std::string> lines;
    bool left = false;
    for (const Folder& f : folders_) {
        if (f.finished == S::finish_cleared) continue;
        left = true;
        lines.push_back(folder_message(f.finished, f.path, f.judged, resumed_));
    }
    // Its records gone, the run leaves the working folder's mark. Records it could not reach keep the line:
    // a later run given their folder then finds them abandoned and removes them.
    if (!left) release_mark();
    return lines;
}

void SwapRecordBook::release_mark() {
    // Only the program's own file is rewritten: anything else at the name is left standing.
    if (mark_entry_kind() != nullptr) return;
    FolderHandle here(".");
    std::vector<std::string> runs = here.fd >= 0 ? marked_runs(here.fd) : std::vector<std::string>{};
    const auto ours = std::find(runs.begin(), runs.end(), token_);
    if (ours == runs.end()) return;
    runs.erase(ours);
    // The run has finished: a line left behind names a run without records, which decides nothing.
    try {
        write_run_mark(runs);
    } catch (...) {
    }
}

std::string lock_swap_folders_for_tool(const RaidConfig& config, std::vector<std::unique_ptr<FolderLock>>& locks) {
    for (const RaidGroup& g : config.groups)
        for (const RaidPath& p : g.paths) {
            if (p.Status == -1) continue;
            auto lock = std::make_unique<FolderLock>();
            const FolderLock::Result result = lock->take(p.Path);
            if (result == FolderLock::Result::taken) {
                locks.push_back(std::move(lock));
                continue;
            }
            SwapFolderText t;
            t.folder = folder_text(p.Path);
            t.reason = std::strerror(lock->error());
            return swap_folder_message(result == FolderLock::Result::busy ? S::swap_in_use : S::swap_cannot_open, t);
        }
    return {};
}
