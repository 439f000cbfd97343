#include "storage/swap_records.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "runtime/file.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/swap_owner.h"
#include "storage/swap_records_shared.h"

// The one judgement of a swap folder: what its records are, from the evidence, nothing changed.

namespace swap_records_shared {

const char* entry_kind_at(int folder_fd, const std::string& name) {
    struct stat st {};
    if (fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
    return file_kind_text(st.st_mode);
}

bool is_taken(SwapOwnership v) {
    return v == SwapOwnership::free || v == SwapOwnership::ours || v == SwapOwnership::stale;
}

bool another_computation(const SwapFolderJudgement& j) {
    return j.verdict == SwapOwnership::owned || (!j.owner_token.empty() && !j.owner_is_this_run);
}

std::set<std::wstring> names_here() {
    FolderHandle here(".");
    bool readable = true;
    std::set<std::wstring> names = here.fd >= 0 ? record_names_in_checkpoints(here.fd, readable) : std::set<std::wstring>{};
    return readable ? names : std::set<std::wstring>{};
}

}  // namespace swap_records_shared

using namespace swap_records_shared;

namespace {

using S = SwapFolderState;

// The names a run writes over in a swap folder: the owner record (its claim), the swap files (created
// afresh) and the records it saves under names that repeat from run to run. A record this checkpoint
// names, of whatever kind, is the reopen's to refuse, and is never removed.
bool names_written_over(const std::wstring& name, const std::set<std::wstring>& named) {
    return is_swap_file_name(name) || name == kSwapOwnerFileName || (is_record_file_name(name) && named.count(name) == 0);
}

// The records of an opened folder, sorted, with the identity each had as listed, and its first entry at a
// name a run writes over that is no regular file. Such an entry at a record name is none the program saved.
// 0, or the errno of a listing that failed: then nothing in it is told.
int list_folder(int fd, const std::set<std::wstring>& named, SwapFolderJudgement& j, std::wstring& entry) {
    struct Listed {
        std::wstring name;
        FileIdentity id;
        int unseen = 0;
    };
    std::vector<std::pair<std::wstring, std::string>> odd;
    std::vector<Listed> records;
    int error = 0;
    for (std::wstring& name : folder_entries(fd, &error)) {
        const char* k = names_written_over(name, named) ? entry_kind_at(fd, native_path(name)) : nullptr;
        if (k != nullptr) odd.emplace_back(name, k);
        if (!is_record_file_name(name) || k != nullptr) continue;
        Listed r;
        r.name = std::move(name);
        unsigned mode = 0;
        if (!identify(fd, native_path(r.name).c_str(), r.id, mode)) {
            r.id = FileIdentity{};
            r.unseen = look_error();
            if (r.unseen == 0) continue;  // gone since it was listed
        }
        records.push_back(std::move(r));
    }
    std::sort(records.begin(), records.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    for (Listed& r : records) {
        j.records.push_back(std::move(r.name));
        j.record_ids.push_back(r.id);
        j.record_unseen.push_back(r.unseen);
    }
    std::sort(odd.begin(), odd.end());
    if (!odd.empty()) {
        entry = odd[0].first;
        j.entry_kind = odd[0].second;
    }
    return error;
}

void decide(SwapFolderJudgement& j, S state) {
    j.state = state;
    j.verdict = swap_folder_row(state).verdict;
}

// Whose run the records are, as far as the owner record and this checkpoint tell it.
struct RunFound {
    bool same_run = false;  // an owner record of this version naming this run
    bool our_run = false;   // and this checkpoint names every record
};

// Records that no owner record of this version names: adopted only whole, as a record this checkpoint does
// not name may be another run's. An owner record that stands there but cannot be read at all (a pipe, a
// device) is never written over.
S unrecorded_state(const OwnerRecord& record, bool named_proof, SwapFolderJudgement& j) {
    j.reason = record.why;
    switch (record.form) {
        case OwnerForm::absent: return named_proof ? S::ours_unrecorded : S::unowned;
        case OwnerForm::malformed: return named_proof ? S::ours_malformed : S::malformed;
        default: return S::owner_unusable;
    }
}

// Whether the owner's folder holds a checkpoint of that computation (or its "(new)" file), which keeps the
// records whether it names them or not; one whose token is another's is another computation's, started in
// the folder since. False with `unusable` set when a checkpoint file there cannot be used.
bool holds_checkpoint_of(int owner_fd, const OwnerRecord& record, SwapFolderJudgement& j, bool& unusable) {
    bool of_it = false;
    for (const wchar_t* name : {kCheckpointFileName, kCheckpointNewFileName}) {
        const CheckpointLook look = look_at_checkpoint(owner_fd, name);
        if (look.kind == CheckpointLook::unusable || look.kind == CheckpointLook::unread) {
            j.reason = "its checkpoint file " + w_to_utf8(name) + " cannot be used: " + look.why;
            unusable = true;
            return false;
        }
        if (look.kind != CheckpointLook::regular) continue;
        if (look.token.empty() || record.token.empty() || look.token == record.token) of_it = true;
        else j.other_checkpoint = true;
    }
    if (of_it) j.other_checkpoint = false;
    return of_it;
}

// Whether a whole set-aside file could resume the folder's records if it were put back: it names records,
// and every one of them is there. Each path of a run holds a part of every record under its name, so a
// file naming records the folder lacks (write 2's, the folder holding a later write's) resumes none.
bool resumes_records(const CheckpointLook& look, const SwapFolderJudgement& j) {
    return !look.records.empty() && std::all_of(look.records.begin(), look.records.end(), [&](const std::wstring& r) {
        return std::binary_search(j.records.begin(), j.records.end(), r);
    });
}

// The owner's folder opened, and not known to be another folder: what it keeps of the computation.
S owner_folder_state(int owner_fd, const OwnerRecord& record, Sameness sameness, RunFound run,
                     SwapFolderJudgement& j) {
    bool unusable = false;
    if (holds_checkpoint_of(owner_fd, record, j, unusable)) return same_folder(owner_fd, ".") ? S::ours_here : S::owned_elsewhere;
    if (unusable) return S::owner_checkpoint_unusable;
    // A checkpoint set aside is never resumed, but a whole one of that computation could be put back: it
    // keeps the records it names, when they are all here. One that is not whole (a first write cut short)
    // resumes nothing, one of another computation (its token another's) none of these, and one naming other
    // records (an earlier write's, the computation gone on since) none here; one an earlier version wrote
    // carries no token. One that cannot be read may be any, so it keeps them, and so does a folder whose
    // entries cannot be listed.
    int unlisted = 0;
    for (std::wstring& name : set_aside_checkpoints(owner_fd, &unlisted)) {
        const CheckpointLook look = look_at_checkpoint(owner_fd, name.c_str());
        if (look.kind == CheckpointLook::unread && !unusable) {
            j.reason = "its set-aside checkpoint file " + w_to_utf8(name) + " cannot be read: " + look.why;
            unusable = true;
        }
        if (look.whole() && (look.token.empty() || record.token.empty() || look.token == record.token) &&
            resumes_records(look, j))
            j.set_aside.push_back(std::move(name));
    }
    if (!j.set_aside.empty()) return S::set_aside_only;
    if (unusable) return S::owner_checkpoint_unusable;
    if (unlisted != 0) {
        j.reason = std::string("its entries cannot be listed (") + std::strerror(unlisted) + ") to look for set-aside "
                   "checkpoint files";
        return S::owner_folder_unread;
    }
    if (run.our_run) return S::ours_moved;  // this run's checkpoint, copied from that folder
    // This computation's checkpoint here names less than the folder holds: a copy of its working folder
    // from an earlier point, which must not decide for the records of a later one.
    if (run.same_run) return S::copy_earlier;
    if (sameness != Sameness::same) return S::untellable;
    // That very folder, used by that run (its mark names it), has lost its checkpoint since: deleted. A
    // mark that cannot be read may name it.
    const RunMark mark = read_run_mark(owner_fd);
    if (!mark.unread.empty()) {
        j.reason =
            "its run mark " + j.owner + "/" + w_to_utf8(kRunMarkFileName) + " cannot be read (" + mark.unread + ")";
        return S::owner_folder_unread;
    }
    return mark.names(record.token) ? S::stale : S::unmarked;
}

// Records an owner record names: the run itself, wherever its working folder has gone since (the token, and
// every record named here), or the owner's folder decides. An earlier version's record names a folder and no
// run: the records are this run's only through that folder, never on their names against it.
S owned_state(const OwnerRecord& record, const std::string& run_token, bool named_all, SwapFolderJudgement& j) {
    j.owner = record.path;
    j.owner_token = record.token;
    RunFound run;
    run.same_run = record.form == OwnerForm::current && record.token == run_token;
    run.our_run = run.same_run && named_all;
    j.owner_is_this_run = run.same_run;
    FolderHandle owner(j.owner);
    if (owner.fd < 0) {
        j.reason = std::strerror(owner.error);
        return run.our_run ? S::ours_moved : run.same_run ? S::copy_gone : S::owner_gone;
    }
    Sameness sameness = Sameness::unknown;
    if (record.form == OwnerForm::current) {
        FolderId found;
        sameness = folder_id(owner.fd, found) ? compare_folder_ids(record.id, found) : Sameness::different;
    }
    if (sameness == Sameness::different) return run.our_run ? S::ours_moved : run.same_run ? S::copy_replaced : S::owner_replaced;
    return owner_folder_state(owner.fd, record, sameness, run, j);
}

// The state of the records of an opened folder.
S records_state(int folder_fd, const std::string& run_token, const std::set<std::wstring>& named, bool names_prove,
                SwapFolderJudgement& j) {
    if (j.records.empty()) return S::free;
    const bool named_all =
        std::all_of(j.records.begin(), j.records.end(), [&](const std::wstring& r) { return named.count(r) != 0; });
    // Which file the owner record is, so that only the very file read goes with stale records.
    unsigned mode = 0;
    if (!identify(folder_fd, native_path(kSwapOwnerFileName).c_str(), j.owner_id, mode)) {
        j.owner_unseen = look_error();
        j.owner_id = FileIdentity{};
    } else if (!S_ISREG(mode)) {
        j.owner_id = FileIdentity{};
    }
    const OwnerRecord record = read_owner_record(folder_fd);
    if (record.form != OwnerForm::earlier && record.form != OwnerForm::current)
        return unrecorded_state(record, named_all && names_prove, j);
    return owned_state(record, run_token, named_all, j);
}

}  // namespace

SwapFolderJudgement judge_swap_folder(const std::wstring& folder, const std::string& run_token,
                                      const std::set<std::wstring>& named, const FolderId* claimed_as, bool names_prove) {
    SwapFolderJudgement j;
    FolderHandle dir(native_path(folder));
    if (dir.fd < 0) {
        // Nothing in it can be told, so nothing of it is free: refused at a start, named at the end.
        j.reason = std::strerror(dir.error);
        decide(j, S::swap_cannot_open);
        return j;
    }
    if (names_prove && claimed_as != nullptr) {
        FolderId found;
        names_prove = folder_id(dir.fd, found) && compare_folder_ids(*claimed_as, found) != Sameness::different;
    }
    std::wstring entry;
    if (const int unlisted = list_folder(dir.fd, named, j, entry)) {
        // A folder whose entries cannot be read is no empty one.
        j = SwapFolderJudgement{};
        j.reason = std::strerror(unlisted);
        j.unlisted = true;
        decide(j, S::swap_cannot_open);
        return j;
    }
    decide(j, records_state(dir.fd, run_token, named, names_prove, j));
    // Only a regular file or nothing is taken at the names the run writes or removes there.
    if (is_taken(j.verdict) && !entry.empty()) {
        j.entry = entry;
        j.beneath = j.verdict;
        decide(j, S::entry_not_regular);
    }
    return j;
}

SwapFolderJudgement judge_swap_folder(const std::wstring& folder, const std::string& run_token) {
    return judge_swap_folder(folder, run_token, names_here());
}

std::string swap_folder_refusal(const std::wstring& folder, const SwapFolderJudgement& judged, bool resumed) {
    return is_taken(judged.verdict) ? std::string() : folder_message(judged.state, folder, judged, resumed);
}
