#include "app/run_folders.h"

#include <unistd.h>

#include <cstring>

#include "app/compute_parameters.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"
#include "runtime/strings.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/swap_owner.h"

namespace {

std::string folder_text(const std::wstring& folder) { return absolute_folder_text(w_to_utf8(folder)); }

const char* role_name(RunFolder role) {
    switch (role) {
        case RunFolder::working: return "working";
        case RunFolder::output: return "output";
        default: return "swap";
    }
}

bool ends_with(const std::wstring& s, const wchar_t* tail) {
    const std::size_t n = std::wcslen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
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

bool is_series_folder_name(const std::wstring& name) {
    return name.find(L" - Dec - ") != std::wstring::npos || name.find(L" - Hex - ") != std::wstring::npos;
}

}  // namespace

void lock_run_folder(FolderLocks& locks, RunFolder role, const std::wstring& folder, bool resumed) {
    auto lock = std::make_unique<FolderLock>();
    const FolderLock::Result result = lock->take(folder);
    if (result == FolderLock::Result::taken) {
        locks.push_back(std::move(lock));
        return;
    }
    const std::string named = folder_text(folder);
    if (result == FolderLock::Result::busy) {
        if (role == RunFolder::working) fatal_error("Another computation is running in this folder.\n" + named);
        fatal_error(std::string("Another computation is using the ") + role_name(role) + " folder " + named);
    }
    // Not a run to look for: a drive unmounted, a folder renamed or removed.
    fatal_error(std::string("The ") + role_name(role) + " folder " + named + " cannot be opened: " +
                std::strerror(lock->error()) + "\nReconnect it and start again" +
                (resumed ? "; the checkpoint is kept." : "."));
}

FolderLocks lock_run_folders(const ComputeParameters& params, bool resumed, const std::string& run_token,
                             std::vector<std::wstring>& to_claim) {
    FolderLocks locks;
    if (!params.path.empty()) lock_run_folder(locks, RunFolder::output, params.path, resumed);
    lock_run_folder(locks, RunFolder::working, L"", resumed);
    if (params.mode != 0) {
        for (const RaidGroup& group : params.swap_config.config.groups)
            for (const RaidPath& path : group.paths)  // a path flagged failed is out of the run
                if (path.Status != -1) lock_run_folder(locks, RunFolder::swap, path.Path, resumed);
        to_claim = claim_swap_folders(params, resumed, run_token);
    }
    return locks;
}

std::string swap_owner_refusal(const std::wstring& folder, const SwapFolderJudgement& judged, bool resumed) {
    const std::string named = folder_text(folder);
    const std::string swap = "The swap folder " + named + " holds saved records ";
    const std::string back = "\nReconnect that folder (or move it back) and start again; nothing was removed.";
    const std::string by_hand = "\nIf that computation is abandoned, free the swap folder by deleting its files "
                                "\"nbr_checkpoint*.nsf\" and \"" +
                                w_to_utf8(kSwapOwnerFileName) + "\" in " + named + ".";
    const std::string kept = resumed ? "; this checkpoint is kept." : ", or give this run another swap folder.";
    switch (judged.verdict) {
        case SwapOwnership::owned:
            if (!judged.set_aside.empty()) {
                const bool one = judged.set_aside.size() == 1;
                return swap + "of the computation in " + judged.owner + ", which holds no checkpoint, only " +
                       quoted_names(judged.set_aside) + ": " +
                       (one ? "a checkpoint write that was" : "checkpoint writes that were") + " interrupted before " +
                       (one ? "it was" : "they were") +
                       " complete or put in place, which the program set aside and never reads, so no run can "
                       "resume these records.\nNothing was removed" +
                       (resumed ? "; this checkpoint is kept." : "; give this run another swap folder.") + by_hand;
            }
            return swap + "of the unfinished computation in " + judged.owner + "." +
                   "\nFinish that computation first (start the program in that folder)" + kept + by_hand;
        case SwapOwnership::unreachable:
            return swap + "of the computation in " + judged.owner + ", which cannot be opened: " + judged.reason +
                   back + by_hand;
        case SwapOwnership::replaced:
            return swap + "of the computation in " + judged.owner + ", but the folder now at " + judged.owner +
                   " is not the folder of that computation (a drive not mounted, or a folder moved away or made "
                   "again)." + back + by_hand;
        case SwapOwnership::unverified:
            return swap + "of the computation in " + judged.owner + ", which holds no checkpoint, " + judged.reason +
                   ".\nIf that computation's checkpoint is elsewhere (a drive not mounted, a folder moved away), put "
                   "it back there and start again; nothing was removed." +
                   by_hand;
        case SwapOwnership::unowned:
            return swap + "whose owner is not recorded (" + judged.reason + "): they may be an unfinished " +
                   "computation's of an earlier version.\nResume it from its working folder, or delete the " +
                   "records if no computation needs them; nothing was removed." + by_hand;
        case SwapOwnership::unreadable:
            return swap + "whose owner record cannot be used: " + judged.reason + "." +
                   "\nPut back the owner record a run wrote there and start again; nothing was removed." + by_hand;
        default: return {};
    }
}

std::vector<std::wstring> claim_swap_folders(const ComputeParameters& params, bool resumed,
                                             const std::string& run_token) {
    // An owner record this run could not read back would make its records nobody's.
    std::string here;
    if (const std::string why = unrecordable_working_folder(here); !why.empty())
        fatal_error("The working folder " + here + " cannot be named in a swap folder's owner " +
                    "record: " + why + "." +
                    (resumed ? "\nMove this folder to a shorter path without line breaks and start again there; "
                               "the checkpoint is kept."
                             : "\nStart the computation in a folder with a shorter path without line breaks; "
                               "nothing was claimed."));
    // Found now rather than at the first checkpoint write, after the first step's work.
    if (const std::string trouble = run_mark_trouble(); !trouble.empty())
        fatal_error(trouble + "\nMove or delete that folder and start again" +
                    (resumed ? "; the checkpoint is kept." : "; nothing was computed."));
    // Every folder is judged before any changes: a refusal leaves all of them as they were.
    std::vector<std::pair<std::wstring, SwapFolderJudgement>> folders;
    for (const RaidGroup& group : params.swap_config.config.groups)
        for (const RaidPath& path : group.paths)
            if (path.Status != -1) folders.emplace_back(path.Path, judge_swap_folder(path.Path, run_token));
    for (const auto& [folder, judged] : folders)
        if (const std::string refusal = swap_owner_refusal(folder, judged, resumed); !refusal.empty())
            fatal_error(refusal);
    bool removed = false;
    for (const auto& [folder, judged] : folders) {
        if (judged.verdict != SwapOwnership::stale) continue;
        for (const std::wstring& name : judged.records) {
            const std::wstring path = path_append_w(folder, name);
            if (unlink(native_path(path).c_str()) != 0) continue;  // left for the run's end to delete
            Console::print("Removed a saved record of the computation in " + judged.owner +
                               ", which has no checkpoint left: ",
                           'w');
            Console::println(absolute_folder_text(w_to_utf8(path)), 'Y');
            removed = true;
        }
    }
    if (removed) Console::print("\n", 'w');
    std::vector<std::wstring> claimed;
    for (const auto& [folder, judged] : folders) claimed.push_back(folder);
    return claimed;
}

bool is_output_file_name(const std::wstring& name) {
    if (ends_with(name, L".txt")) return is_series_folder_name(name) || name.rfind(L"Validation - ", 0) == 0;
    return ends_with(name, L".nbd") && is_series_folder_name(name);
}

void remove_stale_output_files(const ComputeParameters& params) {
    std::vector<std::wstring> removed = remove_stale_temporaries(params.path, is_output_file_name, is_series_folder_name);
    if (!params.path.empty())
        for (std::wstring& path : remove_stale_temporaries(L"", is_output_file_name)) removed.push_back(std::move(path));
    for (const std::wstring& path : removed) {
        Console::print("Removed a temporary file of a run that ended unfinished: ", 'w');
        Console::println_w(path, 'Y');
    }
    if (!removed.empty()) Console::print("\n", 'w');
}
