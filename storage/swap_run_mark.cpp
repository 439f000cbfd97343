#include "storage/swap_records.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/test_hold.h"
#include "runtime/utf8.h"
#include "storage/swap_owner.h"
#include "storage/swap_records_shared.h"

// The book's line in the working folder's run mark: written before the run's first record, taken out at
// its end, and only ever in the file the run wrote or found naming it.

using namespace swap_records_shared;

namespace swap_records_shared {

SwapFolderState mark_refusal(SwapFolderText& t, RunMark* read) {
    t.entry = absolute_folder_text(w_to_utf8(kRunMarkFileName));
    FolderHandle here(".");
    RunMark mark;
    if (here.fd < 0) mark.unread = std::strerror(here.error);
    else if (const char* kind = entry_kind_at(here.fd, native_path(kRunMarkFileName))) {
        t.kind = kind;
        return SwapFolderState::mark_not_regular;
    } else {
        mark = read_run_mark(here.fd);
    }
    // Written anew without the lines it could not read, the mark would lose the other runs' evidence.
    if (!mark.unread.empty()) {
        t.reason = mark.unread;
        return SwapFolderState::mark_unreadable;
    }
    if (read != nullptr) *read = std::move(mark);
    return SwapFolderState::free;
}

}  // namespace swap_records_shared

void SwapRecordBook::adopt_mark() {
    unsigned mode = 0;
    mark_known_ = false;
    mark_unseen_ = 0;
    if (identify(AT_FDCWD, native_path(kRunMarkFileName).c_str(), mark_id_, mode)) mark_known_ = S_ISREG(mode);
    else mark_unseen_ = look_error();
}

void SwapRecordBook::mark() {
    if (marked_) return;
    // The new mark is renamed over the old: only the program's own file, or none, is there to replace, and
    // only with the lines of that one read.
    SwapFolderText t;
    RunMark read;
    if (const SwapFolderState refused = mark_refusal(t, &read); refused != SwapFolderState::free) {
        // Found since the start: the row's first line, and of its advice what holds once the run computes.
        const std::string text = swap_folder_message(refused, t), advice = swap_folder_row(refused).advice;
        const std::string way_out = fill(advice.substr(0, advice.find(';')).c_str(), t) + ".";
        nm_exception e(EPERM, text.substr(0, text.find('\n')) + "\n" + way_out);
        e.message = "Unable to write file.";
        throw e;
    }
    std::vector<std::string>& runs = read.runs;
    if (!read.names(token_)) {
        // Earlier runs keep their lines: their records, elsewhere, may still wait for a later run to find
        // them abandoned. The oldest goes when the bound is reached.
        if (runs.size() >= kMarkedRunsLimit)
            runs.erase(runs.begin(), runs.begin() + std::ptrdiff_t(runs.size() - kMarkedRunsLimit + 1));
        runs.push_back(token_);
        write_run_mark(runs);
    }
    adopt_mark();
    marked_ = true;
}

std::string SwapRecordBook::release_mark() {
    SwapFolderText t;
    t.entry = absolute_folder_text(w_to_utf8(kRunMarkFileName));
    FolderHandle here(".");
    RunMark read;
    if (here.fd >= 0) read = read_run_mark(here.fd);
    else read.unread = std::strerror(here.error);
    std::vector<std::string>& runs = read.runs;
    const std::string& unread = read.unread;
    const auto ours = std::find(runs.begin(), runs.end(), token_);
    t.others = runs.size() > (ours != runs.end() ? 1u : 0u);
    // Only the mark this run wrote, or found naming it at its start, is rewritten: anything else at its
    // name (a file put there since, with the run's line or without) is left as it is, and named.
    const char* kind = nullptr;
    const int err = entry_not_accepted(AT_FDCWD, native_path(kRunMarkFileName).c_str(),
                                       [&](const FileIdentity& id) { return mark_known_ && id == mark_id_; }, kind);
    if (err != 0 && (mark_known_ || mark_unseen_ != 0 || ours != runs.end())) {
        const bool regular = kind != nullptr && std::strcmp(kind, "a regular file") == 0;
        if (kind == nullptr) {
            t.reason = std::string("it cannot be examined (") + std::strerror(err) + "), so it was left as it is";
        } else if (regular && mark_unseen_ != 0) {
            // Which file the run's mark was could not be told: this may be it.
            t.reason = std::string("it could not be examined when this run took it for its mark (") +
                       std::strerror(mark_unseen_) + "), so it was left as it is";
        } else {
            t.kind = kind;
            t.reason = std::string("it is now ") + (regular ? "a file" : kind) +
                       " this computation did not write, so it was left as it is";
        }
        return swap_folder_message(SwapFolderState::finish_mark_kept, t);
    }
    if (err != 0) return {};
    if (!unread.empty()) {
        t.reason = "it cannot be read (" + unread + "), so it was left as it is";
        return swap_folder_message(SwapFolderState::finish_mark_kept, t);
    }
    if (ours == runs.end()) return {};
    runs.erase(ours);
    try {
        test_hold("markrewrite");  // test seam: every removal of the end made, the mark about to change
        write_run_mark(runs);
        return {};
    } catch (const EntryInTheWay& e) {
        // The new text is written beside the mark first: an entry at that name keeps the mark as it was.
        t.reason = "the entry " + absolute_folder_text(native_path(e.path)) + " is " + e.kind +
                   ", not a file this program wrote, so it was left standing and the mark kept as it was";
    } catch (const nm_exception& e) {
        t.reason = e.reason();
        if (t.reason.empty()) t.reason = "it could not be written";
    } catch (...) {
        t.reason = "it could not be written";
    }
    // The run has finished: the line left behind names a run without records, which decides nothing.
    return swap_folder_message(SwapFolderState::finish_mark_kept, t);
}
