/*
 * Locks the folders a run writes into and sweeps leftover temporary output files from them. The
 * output and working folders go through lock_run_folder, which either adds a held lock to the
 * caller's list or ends the program with a message naming the folder. In swap mode the record book
 * then takes its own steps, each of which reports a refusal as a non-empty string. The sweep picks
 * its files and digit-series folders by the name tests defined here.
 */
#include "app/run_folders.h"

#include <cstring>

#include "app/compute_parameters.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"
#include "runtime/strings.h"
#include "runtime/utf8.h"
#include "storage/swap_records.h"

namespace {

std::string folder_text(const std::wstring& folder) { return absolute_folder_text(w_to_utf8(folder)); }

const char* role_name(RunFolder role) {
    switch (role) {
        case RunFolder::working: return "working";
        default: return "output";
    }
}

// The length test comes first because s.size() - n would wrap for a name shorter than the tail.
bool ends_with(const std::wstring& s, const wchar_t* tail) {
    const std::size_t n = std::wcslen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool is_series_folder_name(const std::wstring& name) {
    return name.find(L" - Dec - ") != std::wstring::npos || name.find(L" - Hex - ") != std::wstring::npos;
}

}  // namespace

// The lock joins the list only once it is taken; both other results end the program, so a caller
// that gets control back holds the folder.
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

FolderLocks lock_run_folders(const ComputeParameters& params, bool resumed, SwapRecordBook* records) {
    FolderLocks locks;
    // An empty path stands for the working folder, which the next line locks; locking it here as
    // well would ask for one folder twice.
    if (!params.path.empty()) lock_run_folder(locks, RunFolder::output, params.path, resumed);
    lock_run_folder(locks, RunFolder::working, L"", resumed);
    if (records != nullptr) {
        // Two paths that are one folder would write each number's parts over each other: refused before
        // either is locked. Then one after the other: a folder is judged only under its lock.
        if (std::string refusal = records->check_distinct_folders(); !refusal.empty()) fatal_error(refusal);
        if (std::string refusal = records->lock_folders(); !refusal.empty()) fatal_error(refusal);
        if (std::string refusal = records->check_working_folder(); !refusal.empty()) fatal_error(refusal);
        if (std::string refusal = records->judge_folders(); !refusal.empty()) fatal_error(refusal);
        if (std::string refusal = records->remove_abandoned(); !refusal.empty()) fatal_error(refusal);
    }
    // The caller must keep this list while the run writes, since destroying it lets the folders
    // go.
    return locks;
}

bool is_output_file_name(const std::wstring& name) {
    // rfind at position 0 is a prefix test: "Validation - a.txt" passes, "My Validation - a.txt"
    // does not.
    if (ends_with(name, L".txt")) return is_series_folder_name(name) || name.rfind(L"Validation - ", 0) == 0;
    return ends_with(name, L".nbd") && is_series_folder_name(name);
}

void remove_stale_output_files(const ComputeParameters& params) {
    std::vector<std::wstring> removed = remove_stale_temporaries(params.path, is_output_file_name, is_series_folder_name);
    // With an empty path the sweep above has already covered the working folder.
    if (!params.path.empty())
        for (std::wstring& path : remove_stale_temporaries(L"", is_output_file_name)) removed.push_back(std::move(path));
    for (const std::wstring& path : removed) {
        Console::print("Removed a temporary file of a run that ended unfinished: ", 'w');
        Console::println_w(path, 'Y');
    }
    if (!removed.empty()) Console::print("\n", 'w');
}
