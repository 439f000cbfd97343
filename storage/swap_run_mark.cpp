#include "storage/swap_records.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/utf8.h"
#include "storage/swap_owner.h"
#include "storage/swap_records_shared.h"

// The book's line in the working folder's run mark: written before the run's first record, taken out at
// its end, and only ever in the file the run wrote or found naming it.

using namespace swap_records_shared;

namespace swap_records_shared {

const char* mark_entry_kind() {
    FolderHandle here(".");
    return here.fd < 0 ? nullptr : entry_kind_at(here.fd, native_path(kRunMarkFileName));
}

}  // namespace swap_records_shared

void SwapRecordBook::adopt_mark() {
    unsigned mode = 0;
    mark_known_ = identify(AT_FDCWD, native_path(kRunMarkFileName).c_str(), mark_id_, mode) && S_ISREG(mode);
}

void SwapRecordBook::mark() {
    if (marked_) return;
    // The new mark is renamed over the old: only the program's own file, or none, is there to replace.
    if (const char* kind = mark_entry_kind()) {
        SwapFolderText t;
        t.entry = absolute_folder_text(w_to_utf8(kRunMarkFileName));
        t.kind = kind;
        const std::string text = swap_folder_message(SwapFolderState::mark_not_regular, t);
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
    adopt_mark();
    marked_ = true;
}

std::string SwapRecordBook::release_mark() {
    SwapFolderText t;
    t.entry = absolute_folder_text(w_to_utf8(kRunMarkFileName));
    FolderHandle here(".");
    std::vector<std::string> runs = here.fd >= 0 ? marked_runs(here.fd) : std::vector<std::string>{};
    const auto ours = std::find(runs.begin(), runs.end(), token_);
    // Only the mark this run wrote, or found naming it at its start, is rewritten: anything else at its
    // name (a file put there since, with the run's line or without) is left as it is, and named.
    const char* kind = nullptr;
    const int err = entry_not_accepted(AT_FDCWD, native_path(kRunMarkFileName).c_str(),
                                       [&](const FileIdentity& id) { return mark_known_ && id == mark_id_; }, kind);
    if (err != 0 && (mark_known_ || ours != runs.end())) {
        if (kind == nullptr)
            t.reason = std::string("it cannot be examined (") + std::strerror(err) + "), so it was left as it is";
        else
            t.reason = std::string("it is now ") + (std::strcmp(kind, "a regular file") == 0 ? "a file" : kind) +
                       " this computation did not write, so it was left as it is";
        return swap_folder_message(SwapFolderState::finish_mark_kept, t);
    }
    if (err != 0 || ours == runs.end()) return {};
    runs.erase(ours);
    try {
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
