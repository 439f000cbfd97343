#include "storage/swap_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"
#include "runtime/strings.h"
#include "runtime/test_fault.h"
#include "runtime/test_hold.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"
#include "storage/raid_path_file.h"
#include "storage/swap_float.h"
#include "storage/swap_owner.h"
#include "storage/swap_records_shared.h"

// The book: every move of a run's saved records, from its start to its end, each after the judgement.

using namespace swap_records_shared;

namespace swap_records_shared {

void hold_before_removal() {
    static unsigned removals = 0;
    if (test_holds_asked()) test_hold("removal" + std::to_string(++removals));
}

}  // namespace swap_records_shared

namespace {

using S = SwapFolderState;
using V = SwapOwnership;

// The errno of the look that failed when the run took the file at `name` for its own; 0 when it saw it.
int unseen_at(const SwapRecordBook::Folder& f, const std::wstring& name) {
    for (const auto& [n, err] : f.unseen)
        if (n == name) return err;
    return 0;
}

// A file of the run's own that the end cannot remove: the folder is not cleared, and the file is named.
void not_removed(SwapRecordBook::Folder& f, const std::wstring& name, const std::string& why) {
    if (f.unremoved.empty()) f.judged.reason = why;
    f.finished = SwapFolderState::finish_not_removed;
    f.unremoved.push_back(name);
}

// One removal of the end in a folder it clears: an entry the run did not write is left standing and named,
// a file it cannot remove keeps the folder from being cleared, and one it took by its name is named. A
// regular file there that the run took for its own without seeing which file it was may be that one or
// another: it stays, as one the run could not remove.
void remove_at_end(SwapRecordBook::Folder& f, const std::wstring& name) {
    hold_before_removal();
    const char* kind = nullptr;
    bool by_name = false;
    auto own = [&](const FileIdentity& id) { return (by_name = is_taken_by_name(id)) || is_own_file(id); };
    const int err = remove_if(f.path, name, own, kind);
    const int unseen = unseen_at(f, name);
    if (err == 0) {
        if (by_name) f.taken.push_back(name);
    } else if (kind != nullptr && unseen != 0 && std::strcmp(kind, "a regular file") == 0) {
        not_removed(f, name, std::string("it could not be examined when this run took it for its own (") +
                                 std::strerror(unseen) + ")");
    } else if (kind != nullptr) {
        f.left.emplace_back(name, kind);
    } else {
        not_removed(f, name, std::strerror(err));
    }
}

// The first two of `paths` that are one folder (device and inode), as {first, second}; none: two empty
// texts. A path that does not open is left to its lock, which says why.
std::pair<std::wstring, std::wstring> one_folder_pair(const std::vector<std::wstring>& paths) {
    std::vector<std::pair<const std::wstring*, FolderId>> seen;
    for (const std::wstring& path : paths) {
        FolderHandle dir(native_path(path));
        FolderId id;
        if (dir.fd < 0 || !folder_id(dir.fd, id)) continue;
        for (const auto& [first, known] : seen)
            if (known.major == id.major && known.minor == id.minor && known.inode == id.inode) return {*first, path};
        seen.emplace_back(&path, id);
    }
    return {};
}

}  // namespace

namespace {

// The end stops here with everything of the run kept, so the checkpoint left behind stays resumable.
[[noreturn]] void checkpoint_not_deleted(int err, const char* in_the_way) {
    struct stat st {};
    nm_exception e(err, checkpoint_kept_message(err, lstat(native_path(kCheckpointFileName).c_str(), &st) == 0,
                                                in_the_way));
    e.message = "Unable to delete file.";
    throw e;
}

// What stands at `name` in the folder: 0 for a regular file (its identity in `id`), ENOENT for nothing or
// another kind of entry, else the errno of the look that failed.
int regular_file_id(int folder_fd, const std::wstring& name, FileIdentity& id) {
    unsigned mode = 0;
    if (!identify(folder_fd, native_path(name).c_str(), id, mode)) {
        const int err = look_error();
        return err != 0 ? err : ENOENT;
    }
    return S_ISREG(mode) ? 0 : ENOENT;
}

}  // namespace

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
            for (const Folder& old : folders_)
                if (old.path == f.path) f = old;
            f.flagged = p.Status == -1;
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
    // Found now rather than at the claim before the first record, after the first step's work.
    return mark_refused(nullptr);
}

std::string SwapRecordBook::mark_refused(RunMark* read) const {
    SwapFolderText t;
    t.resumed = resumed_;
    const S refused = mark_refusal(t, read);
    if (refused == S::free) return {};
    refused_state_ = refused;
    refused_folder_ = L".";
    return swap_folder_message(refused, t);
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
    // At a resume the names prove records the run's only in the very folder it claimed at the path.
    for (Folder& f : folders_)
        if (!f.flagged) f.judged = judge_swap_folder(f.path, token_, names, resumed_ ? claimed_id(f.path) : nullptr);
    // Another folder at a path of the run says nothing of its records, whatever it holds, unless this run's
    // owner record stands there (a copy of the folder).
    for (const Folder& f : folders_) {
        if (f.flagged || !resumed_ || f.judged.verdict == V::ours) continue;
        FolderHandle dir(native_path(f.path));
        if (dir.fd < 0 || claimed_sameness(f.path, dir.fd) != Sameness::different) continue;
        refused_state_ = S::swap_not_claimed;
        refused_folder_ = f.path;
        return folder_message(S::swap_not_claimed, f.path, f.judged, resumed_);
    }
    // Every folder is judged before any changes: a refusal leaves all of them as they were.
    for (const Folder& f : folders_)
        if (!f.flagged && !is_taken(f.judged.verdict)) {
            refused_state_ = f.judged.state;
            refused_folder_ = f.path;
            return swap_folder_refusal(f.path, f.judged, resumed_);
        }
    // The run mark: one that cannot be read now refuses as at the check of the working folder, since
    // whether it names the run is unknown.
    RunMark mark;
    if (std::string refusal = mark_refused(&mark); !refusal.empty()) return refusal;
    // The records the judgement gives the run, as they were listed: a later save may replace them and the
    // end removes them, and nothing else at their names.
    for (Folder& f : folders_) {
        if (f.flagged) continue;
        if (f.judged.verdict == V::ours) adopt_records(f);
        // A resume that saves nothing does not claim again: its owner record in a folder without records.
        if (f.judged.verdict == V::free && owner_record_is_ours(f.path)) adopt_owner_record(f);
    }
    // So is the run mark that names the run: its end takes the line out of that file only.
    if (mark.names(token_)) adopt_mark();
    return {};
}

void SwapRecordBook::adopt_records(Folder& f) {
    const SwapFolderJudgement& j = f.judged;
    for (std::size_t i = 0; i < j.records.size(); i++)
        if (j.record_unseen[i] != 0) f.unseen.emplace_back(j.records[i], j.record_unseen[i]);
        else note_taken_by_name(j.record_ids[i]);
    adopt_owner_record(f);
}

void SwapRecordBook::adopt_owner_record(Folder& f) {
    FileIdentity id;
    unsigned mode = 0;
    if (identify(AT_FDCWD, native_path(path_append_w(f.path, kSwapOwnerFileName)).c_str(), id, mode)) {
        if (S_ISREG(mode)) note_own_file(id);
    } else if (const int err = look_error()) {
        f.unseen.emplace_back(kSwapOwnerFileName, err);
    }
}

void SwapRecordBook::claim() {
    if (claimed_) return;
    // The evidence first: a record never stands without the mark that says whose run it is, so a kill
    // before the first checkpoint leaves records the next start finds abandoned.
    mark();
    std::string why;
    const std::string path = recordable_working_folder(why);
    if (path.empty()) throw FileException(EINVAL, "Unable to open file.", L".");
    FolderHandle here(".");
    FolderId id;
    if (!folder_id(here.fd, id)) throw FileException(errno, "Unable to open file.", L".");
    const std::string text = owner_record_text(path, id, token_);
    refresh_folders();
    // The folders still in the run: a path flagged failed since the start gets no record of this run.
    for (Folder& f : folders_) {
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
                    t.resumed = resumed_;
                    nm_exception e(EPERM, swap_folder_message(S::entry_not_regular, t));
                    e.message = "Unable to write file.";
                    throw e;
                }
                FolderId id_now;
                if (folder_id(dir.fd, id_now)) remember_claimed(f.path, id_now);
                if (read_regular_file_at(dir.fd, native_path(kSwapOwnerFileName), text.size() + 1, old, trouble) ==
                        RegularRead::done &&
                    old == text) {
                    adopt_owner_record(f);  // a resumed run's own: nothing to write
                    continue;
                }
            }
        }
        // A claim a SIGKILL cut short leaves its temporary file; it would otherwise stay for good.
        remove_stale_temporaries(f.path, [](const std::wstring& name) { return name == kSwapOwnerFileName; });
        AtomicFile file;
        file.create(path_append_w(f.path, kSwapOwnerFileName));
        file.write(text.data(), text.size());
        file.commit_durable();
        FileIdentity written;
        if (file.identity(written)) note_own_file(written);
    }
    claimed_ = true;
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

void SwapRecordBook::note_flagged_at_resume() {
    // No write may follow before the end: the drive flagged now holds a piece of every record the resumed
    // checkpoint names, as one flagged during the run holds those of the last write.
    const std::set<std::wstring> names = names_here();
    note_checkpoint(std::vector<std::wstring>(names.begin(), names.end()), {});
}

SwapFolderState SwapRecordBook::unopened_record_state(const std::wstring& folder, std::string* swept) const {
    // A folder that cannot be opened or listed leaves nothing to tell.
    FolderHandle dir(native_path(folder));
    if (dir.fd < 0) return S::record_missing;
    // The path of the run that is this folder, however the layer named it.
    Sameness sameness = Sameness::unknown;
    const Folder* path = nullptr;
    for (const Folder& f : folders_)
        if (same_folder(dir.fd, native_path(f.path).c_str())) {
            sameness = claimed_sameness(f.path, dir.fd);
            path = &f;
        }
    // Another folder at the path (a drive not mounted, a folder moved and another made there) says nothing
    // of the records, whatever it holds: the claimed one may be whole elsewhere.
    if (sameness == Sameness::different) return S::folder_not_claimed;
    // Not every file is kept: the words of a record whose rename a power cut lost stood under a swap
    // file's name, which this start removed as a stopped run's.
    if (path != nullptr && !path->swept.empty()) {
        if (swept != nullptr) {
            std::vector<std::wstring> paths;
            for (const std::wstring& name : path->swept)
                paths.push_back(utf8_to_w(folder_text(path_append_w(path->path, name))));
            *swept = quoted_names(paths);
        }
        return S::record_swept;
    }
    // Restoring the file can help only where the folder still holds something this checkpoint names (the
    // entry that failed included, whatever it is): records found stale at the start are gone by now.
    int unlisted = 0;
    for (const std::wstring& name : folder_entries(dir.fd, &unlisted))
        if (named_.count(name) != 0) return S::record_missing;
    if (unlisted != 0) return S::record_missing;
    return sameness == Sameness::same ? S::records_gone : S::records_untold;
}

std::pair<std::string, std::string> SwapRecordBook::not_its_own(const std::wstring& path) const {
    FolderHandle dir(native_path(path));
    if (dir.fd < 0) return {};  // the dialogue's own case
    if (claimed_sameness(path, dir.fd) == Sameness::different)
        return {"is not the folder this computation used",
                "its device, inode or birth time differ from those its checkpoint carries"};
    // Every path of a RAID 3 group holds a part of every saved number under its name. A folder that
    // cannot be listed is left to the reopen.
    const std::set<std::wstring> names = names_here();
    if (names.empty()) return {};
    int unlisted = 0;
    for (const std::wstring& name : folder_entries(dir.fd, &unlisted))
        if (names.count(name) != 0) return {};
    if (unlisted != 0) return {};
    return {"holds none of the records this checkpoint names", ""};
}

std::string SwapRecordBook::check_distinct_folders() {
    refresh_folders();
    std::vector<std::wstring> paths;
    for (const Folder& f : folders_)
        if (!f.flagged) paths.push_back(f.path);  // a flagged path is out of the run
    const auto pair = one_folder_pair(paths);
    if (pair.second.empty()) return {};
    refused_state_ = S::swap_same_folder;
    refused_folder_ = pair.second;
    return same_folder_message(pair, resumed_);
}

std::set<std::wstring> SwapRecordBook::names_at_end(const Checkpoint* checkpoint) const {
    // What this run's checkpoints named: in this process, on the disk still, and for its flagged paths.
    std::set<std::wstring> names = names_here();
    names.insert(named_.begin(), named_.end());
    names.insert(flagged_records_.begin(), flagged_records_.end());
    if (checkpoint != nullptr) {
        for (const auto& [name, number] : checkpoint->pool) names.insert(name);
        for (const auto& frame : checkpoint->frames)
            for (const auto& number : frame->saved) names.insert(number->file);
    }
    return names;
}

bool SwapRecordBook::owner_record_is_ours(const std::wstring& folder) const {
    FolderHandle dir(native_path(folder));
    const OwnerRecord record = dir.fd >= 0 ? read_owner_record(dir.fd) : OwnerRecord{};
    return record.form == OwnerForm::current && record.token == token_;
}

SwapFolderState SwapRecordBook::flagged_end_state(const Folder& f, bool busy) const {
    const bool ours = f.judged.verdict == V::ours;
    if (busy) return ours ? S::finish_in_use : S::finish_taken_over;
    if (ours) return S::finish_cleared;
    // Its drive back, emptied: only this run's owner record is left to go.
    if (f.judged.verdict == V::free) return owner_record_is_ours(f.path) ? S::finish_cleared : S::finish_taken_over;
    // Records nothing proves this run's nor another's: named, never removed.
    return another_computation(f.judged) ? S::finish_taken_over : S::finish_not_ours;
}

bool SwapRecordBook::finish_flagged(Folder& f, const std::set<std::wstring>& names,
                                    std::vector<std::unique_ptr<FolderLock>>& locks) {
    // Out of the run while it computed: looked at only now, under its lock when it can be taken.
    auto lock = std::make_unique<FolderLock>();
    const FolderLock::Result taken = lock->take(f.path);
    if (taken == FolderLock::Result::cannot_open) {
        f.judged = SwapFolderJudgement{};
        f.judged.reason = std::strerror(lock->error());
        f.finished = S::finish_away;
        return false;
    }
    locks.push_back(std::move(lock));
    // Its records may be told by their names only as those its drive held when it was flagged, and only in
    // the very folder the run claimed: nothing checks them before they go.
    const FolderId* claimed = claimed_id(f.path);
    f.judged = judge_swap_folder(f.path, token_, flagged_known_ ? flagged_records_ : names, claimed, claimed != nullptr);
    f.finished = f.judged.state == S::swap_cannot_open ? S::finish_away
                                                         : flagged_end_state(f, taken == FolderLock::Result::busy);
    const bool clear = f.finished == S::finish_cleared;
    // Out of the run, the folder was never judged at the start: this judgement of the very folder claimed
    // is what proves its records the run's.
    if (clear) adopt_records(f);
    if (f.finished == S::finish_not_ours) f.judged.reason = swap_folder_row(f.judged.state).records;
    // Nothing of this run was on the drive when it was flagged: nothing to say.
    if (f.finished == S::finish_taken_over && flagged_known_ && flagged_records_.empty()) f.finished = S::finish_cleared;
    return clear;
}

bool SwapRecordBook::finish_run_folder(Folder& f, const std::set<std::wstring>& names) {
    f.judged = judge_swap_folder(f.path, token_, names);
    // An entry put at a record name while the run computed does not make the rest of the folder another's:
    // the run's own files go, and the clearing names the entry it leaves standing.
    const V verdict = f.judged.state == S::entry_not_regular ? f.judged.beneath : f.judged.verdict;
    if (verdict == V::ours || verdict == V::free) {
        f.finished = S::finish_cleared;
        return true;
    }
    // Its drive gone since the start: what it holds is kept, and so is the mark line, for a later run.
    if (f.judged.state == S::swap_cannot_open) {
        f.finished = S::finish_away;
        return false;
    }
    f.finished = S::finish_not_ours;
    f.judged.reason = swap_folder_row(f.judged.state).records;
    return false;
}

void SwapRecordBook::clear_records(Folder& f) {
    int unlisted = 0;
    for (const std::wstring& name : record_files_in(f.path, &unlisted)) remove_at_end(f, name);
    if (unlisted == 0) return;
    // Records it could not see stay, and so do the owner record and the mark line that make them stale for
    // a later run given the folder.
    f.finished = S::finish_away;
    f.judged.reason = std::strerror(unlisted);
    f.judged.unlisted = true;
}

void SwapRecordBook::clear_owner_record(Folder& f) const {
    // The run's swap files are gone with their objects: any still here is one whose deletion failed.
    FolderHandle dir(native_path(f.path));
    int unlisted = 0;
    for (const std::wstring& name : folder_entries(dir.fd, &unlisted))
        if (is_swap_file_name(name)) remove_at_end(f, name);
    if (unlisted != 0 && f.finished == S::finish_cleared) {
        // Swap files it could not see stay, and so does the owner record that tells whose they are.
        f.finished = S::finish_away;
        f.judged.reason = std::strerror(unlisted);
        f.judged.unlisted = true;
    }
    const OwnerRecord record = dir.fd >= 0 ? read_owner_record(dir.fd) : OwnerRecord{};
    // A free folder's owner record is the run's only when it names the run; and only the very file the run
    // wrote or adopted goes.
    const V verdict = f.judged.state == S::entry_not_regular ? f.judged.beneath : f.judged.verdict;
    const bool owner_ours = verdict == V::ours || (record.form == OwnerForm::current && record.token == token_);
    if (!owner_ours || record.form == OwnerForm::absent) return;
    if (f.finished == S::finish_cleared) {
        remove_at_end(f, kSwapOwnerFileName);
        return;
    }
    // Beside a file it could not remove it stays, so that a later run given the folder finds that file stale.
    FileIdentity id;
    unsigned mode = 0;
    if (!identify(dir.fd, native_path(kSwapOwnerFileName).c_str(), id, mode)) {
        if (look_error() != 0) f.unremoved.push_back(kSwapOwnerFileName);  // one it cannot examine stays, named
        return;
    }
    if (S_ISREG(mode) && (is_own_file(id) || unseen_at(f, kSwapOwnerFileName) != 0))
        f.unremoved.push_back(kSwapOwnerFileName);
    else
        f.left.emplace_back(kSwapOwnerFileName, S_ISREG(mode) ? "a regular file" : file_kind_text(mode));
}

void SwapRecordBook::remove_own_set_aside(std::vector<std::string>& lines) const {
    // What keeps the checkpoint: a file of this computation left beside its records, or one that may be.
    std::vector<std::string> kept;
    int kept_err = 0;
    const char* kept_title = nullptr;
    auto keep = [&](int err, const char* title, std::string why) {
        if (kept.empty()) {
            kept_err = err;
            kept_title = title;
        }
        kept.push_back(std::move(why));
    };
    bool removed = false;
    FolderHandle here(".");
    int unlisted = 0;
    const std::vector<std::wstring> names = set_aside_checkpoints(here.fd, &unlisted);
    if (here.fd < 0) unlisted = here.error;
    // One that carries no token (an earlier version's, maybe another computation's), another computation's
    // and one that is no regular file are left alone.
    for (const std::wstring& name : names) {
        const std::string native = native_path(name), shown = absolute_folder_text(native);
        auto may_be_its = [&](int err, const char* title, const std::string& what) {
            keep(err, title, "the set-aside checkpoint file " + shown + ", which may be this computation's, " + what);
        };
        auto unseen = [&](int err) {
            may_be_its(err, "Unable to open file.", std::string("cannot be examined (") + std::strerror(err) + ")");
        };
        const char* replaced = "was replaced by another file while this run looked at it";
        FileIdentity before, after;
        if (const int err = regular_file_id(here.fd, name, before)) {
            if (err != ENOENT) unseen(err);
            continue;
        }
        const CheckpointLook look = look_at_checkpoint(here.fd, name.c_str());
        if (look.kind == CheckpointLook::unread) {
            may_be_its(look.error, "Unable to open file.", "cannot be read (" + look.why + ")");
            continue;
        }
        if (look.kind != CheckpointLook::regular || look.token != token_) continue;
        // Looked at again: only the very file whose token was read goes.
        if (const int err = regular_file_id(here.fd, name, after)) {
            if (err != ENOENT) unseen(err);
            continue;
        }
        if (after != before) {
            may_be_its(EEXIST, "Unable to delete file.", replaced);
            continue;
        }
        hold_before_removal();
        const char* kind = nullptr;
        const int err = unlink_if_same(native, [&](const FileIdentity& id) { return id == before; }, kind);
        if (err == 0)
            removed = true;
        else if (kind == nullptr)
            keep(err, "Unable to delete file.",
                 "the set-aside checkpoint file " + shown + " of this computation could not be deleted (" +
                     std::strerror(err) + ")");
        else if (std::strcmp(kind, "a regular file") == 0)
            may_be_its(EEXIST, "Unable to delete file.", replaced);
        else
            lines.push_back(not_deleted_line(native, kind, 0, "this computation"));
    }
    if (unlisted != 0)
        keep(unlisted, "Unable to list folder.",
             "its folder cannot be listed (" + std::string(std::strerror(unlisted)) +
                 "), so set-aside checkpoint files of this computation may be in it");
    // A power cut must not keep the checkpoint's deletion and lose these.
    if (kept.empty() && removed)
        if (const int err = sync_folder_of(kCheckpointFileName))
            keep(err, "Unable to sync folder.",
                 std::string("its folder could not be synced after the removal of this computation's set-aside "
                             "checkpoint files (") +
                     std::strerror(err) + ")");
    if (kept.empty()) return;
    // Left beside its records once the checkpoint is gone, such a file could keep them for good.
    SwapFolderText t;
    t.file = absolute_folder_text(w_to_utf8(kCheckpointFileName));
    for (const std::string& why : kept) t.reason += (t.reason.empty() ? "" : "; ") + why;
    nm_exception e(kept_err, swap_folder_message(S::finish_set_aside_kept, t));
    e.message = kept_title;
    throw e;
}

std::vector<std::string> SwapRecordBook::finish(Checkpoint* checkpoint) {
    test_hold("end");  // test seam: a finished run, nothing of its end done yet
    refresh_folders();
    const std::set<std::wstring> names = names_at_end(checkpoint);
    // Judged before anything goes, the checkpoint still in place: what its end may remove is what the
    // judgement of a start would give this run.
    std::vector<std::unique_ptr<FolderLock>> flagged_locks;
    std::vector<Folder*> to_clear;
    for (Folder& f : folders_)
        if (f.flagged ? finish_flagged(f, names, flagged_locks) : finish_run_folder(f, names)) to_clear.push_back(&f);
    // The set-aside checkpoint files of this computation go before its checkpoint, the folder synced after
    // them: left beside its records once the checkpoint is gone, one could keep them for good. A kill in
    // between leaves the checkpoint, which resumes and ends again.
    // Then the checkpoint file, for good, then its numbers, then the other records of the folders that are
    // this run's: a checkpoint that cannot go keeps everything it names, and a stop after it leaves records
    // whose run has no checkpoint and keeps its mark line, which a later run given their folder removes.
    // Its numbers' files are not deleted by their paths with them: a folder at one of those paths may not
    // be the run's any more (a drive remounted elsewhere). Only the folders judged this run's are cleared,
    // and in them only the files it can prove its own.
    std::vector<std::string> lines;
    try {
        remove_own_set_aside(lines);
        const char* in_the_way = nullptr;
        if (checkpoint != nullptr) {
            hold_before_removal();
            if (const int err = checkpoint->clear(true, &in_the_way)) checkpoint_not_deleted(err, in_the_way);
        }
    } catch (...) {
        // Said before the error that ends the run, as the run would have said them after a whole end.
        for (const std::string& line : lines) Console::println(line, 'Y');
        throw;
    }
    for (Folder* f : to_clear) clear_records(*f);
    for (Folder* f : to_clear) clear_owner_record(*f);
    // The removals live in each folder's entries: synced before the mark's line goes, or a power cut could
    // keep the mark's change and bring back records whose run the mark no longer names.
    for (Folder* f : to_clear) {
        const int err = sync_folder(f->path);
        if (err == 0 || f->finished != S::finish_cleared) continue;
        f->finished = S::finish_away;
        f->judged.reason = std::strerror(err);
        f->unsynced = true;
    }
    bool kept = false;  // something of the run may be left: its mark line stays
    for (const Folder& f : folders_) {
        for (const std::wstring& name : f.taken) {
            SwapFolderText t;
            t.path = folder_text(path_append_w(f.path, name));
            lines.push_back(swap_folder_message(S::finish_taken, t));
        }
        // One account per folder: a file it could not remove names the entries left standing with it.
        if (f.finished != S::finish_cleared) {
            lines.push_back(finish_message(f, f.finished, resumed_));
            kept = true;
            continue;
        }
        if (f.left.empty()) continue;
        lines.push_back(finish_message(f, S::finish_entry_left, resumed_));
        // Another file at the owner record's name: the folder is not known to be cleared of the run.
        for (const auto& [name, kind] : f.left) kept = kept || name == kSwapOwnerFileName;
    }
    // Its records gone, the run leaves the working folder's mark. Records it could not reach keep the line:
    // a later run given their folder then finds them abandoned and removes them.
    if (!kept)
        if (std::string left = release_mark(); !left.empty()) lines.push_back(std::move(left));
    return lines;
}

std::string lock_swap_folders_for_tool(const RaidConfig& config, std::vector<std::unique_ptr<FolderLock>>& locks) {
    std::vector<std::wstring> paths;
    for (const RaidGroup& g : config.groups)
        for (const RaidPath& p : g.paths)
            if (p.Status != -1) paths.push_back(p.Path);
    // The process's locks are counted, so a second lock of one folder would be taken and the tool would
    // write into that folder twice.
    if (const auto pair = one_folder_pair(paths); !pair.second.empty()) return same_folder_message(pair, false);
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
