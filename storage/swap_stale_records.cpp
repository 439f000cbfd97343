#include "storage/swap_records.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "runtime/console.h"
#include "runtime/file.h"
#include "runtime/strings.h"
#include "storage/swap_owner.h"
#include "storage/swap_records_shared.h"

// What a start removes before it claims: the records of an abandoned computation its judgement found
// stale, then their owner record, each named, and the swap files killed runs left.

using namespace swap_records_shared;

namespace swap_records_shared {

int remove_if(const std::wstring& folder, const std::wstring& name, const std::function<bool(const FileIdentity&)>& is_it,
              const char*& kind) {
    return unlink_if_same(native_path(path_append_w(folder, name)), is_it, kind);
}

}  // namespace swap_records_shared

namespace {

using S = SwapFolderState;

bool any_regular(const FileIdentity&) { return true; }

// One file of a stale folder, only the very file the judgement found (`judged`; `unseen`: the errno of its
// look that failed, so which file it was is not known): removed and named, or one put at its name since
// named and left. 0 when removed or gone, EEXIST when left, otherwise the errno.
int remove_stale_file(const std::wstring& folder, const std::wstring& name, const FileIdentity& judged, int unseen,
                      SwapFolderText& t, bool& said) {
    t.path = folder_text(path_append_w(folder, name));
    if (unseen != 0) return unseen;
    struct stat st {};
    if (lstat(t.path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    const char* kind = nullptr;
    const int err = remove_if(folder, name, [&](const FileIdentity& at) { return at == judged; }, kind);
    if (err != 0 && kind == nullptr) return err;
    // Put there since the judgement: named now, not when a save meets it hours later.
    t.kind = kind != nullptr ? kind : "";
    std::string line = swap_folder_message(kind != nullptr ? S::stale_replaced : S::stale, t);
    if (const std::string later = taken_by_name_line(name, kind); !later.empty()) line += "\n" + later;
    if (kind != nullptr) {
        Console::println(line, 'w');
    } else {
        const std::size_t colon = line.rfind(": ");
        Console::print(line.substr(0, colon + 2), 'w');
        Console::println(line.substr(colon + 2), 'Y');
    }
    said = true;
    return err;
}

std::string cannot_examine(int err) { return std::string("it cannot be examined (") + std::strerror(err) + ")"; }

}  // namespace

int remove_left_swap_files(const std::wstring& folder, std::wstring* failed, std::vector<std::wstring>* removed) {
    FolderHandle dir(native_path(folder));
    int first = 0;
    for (const std::wstring& name : folder_entries(dir.fd)) {
        const char* kind = nullptr;
        if (!is_swap_file_name(name)) continue;
        const int err = remove_if(folder, name, any_regular, kind);
        if (err == 0 && kind == nullptr && removed != nullptr) removed->push_back(name);
        // Another kind of entry is never the program's to remove.
        if (err == 0 || kind != nullptr || first != 0) continue;
        first = err;
        if (failed != nullptr) *failed = name;
    }
    return first;
}

std::string SwapRecordBook::remove_stale(const Folder& f, bool& said) {
    SwapFolderText t = judgement_text(f.path, f.judged, resumed_);
    const SwapFolderJudgement& j = f.judged;
    bool all = true;
    for (std::size_t i = 0; i < j.records.size(); i++) {
        t.what = "a saved record";
        const int err = remove_stale_file(f.path, j.records[i], j.record_ids[i], j.record_unseen[i], t, said);
        all = all && err == 0;
        if (err == 0 || err == EEXIST) continue;
        // Nothing is claimed yet: the record stays stale for the next start, once the cause is gone. Beside it
        // the owner record stays, and so does every record after it.
        t.reason = j.record_unseen[i] != 0 ? cannot_examine(err) : std::strerror(err);
        if (said) Console::print("\n", 'w');
        refused_state_ = S::stale_not_removed;
        refused_folder_ = f.path;
        return swap_folder_message(S::stale_not_removed, t);
    }
    // The owner record goes with the last of them (beside a file left there it stays: a run that ends before
    // its claim then leaves that file stale for the next start). One that cannot go is said: the folder
    // holds nothing else of that computation, and a claim writes over it.
    if (!all) return {};
    t.what = "the owner record";
    const int err = remove_stale_file(f.path, kSwapOwnerFileName, j.owner_id, j.owner_unseen, t, said);
    if (err != 0 && err != EEXIST) {
        t.reason = j.owner_unseen != 0 ? cannot_examine(err) : std::strerror(err);
        Console::println(swap_folder_message(S::stale_owner_not_removed, t), 'w');
        said = true;
    }
    return {};
}

std::string SwapRecordBook::remove_abandoned() {
    bool said = false;
    for (Folder& f : folders_) {
        if (f.flagged) continue;
        if (f.judged.state == S::stale)
            if (std::string refusal = remove_stale(f, said); !refusal.empty()) return refusal;
        // Temporaries left by an interrupted run; also before a fresh run, since a run killed before its
        // first checkpoint write leaves temporaries nothing else deletes. Which went is kept, for a resume
        // that then misses a record there.
        remove_left_swap_files(f.path, nullptr, &f.swept);
    }
    if (said) Console::print("\n", 'w');
    return {};
}

