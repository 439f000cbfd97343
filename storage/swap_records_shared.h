#pragma once
// What the files of the swap records share, and nothing outside them uses: the rows' text
// (swap_folder_rows.cpp), the judgement's look at a folder (swap_judgement.cpp), the removal of a file by
// its identity (swap_stale_records.cpp) and the run mark's refusal (swap_run_mark.cpp), used by the book
// (swap_records.cpp).

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "storage/swap_records.h"

namespace swap_records_shared {

// ---- swap_folder_rows.cpp ----
// A row's pattern with the fields of `t` put in; an unknown field is kept as it is, so a typo shows.
std::string fill(const char* pattern, const SwapFolderText& t);
// A folder as the lines name it: absolute.
std::string folder_text(const std::wstring& folder);
// "a", "a" and "b", "a", "b" and "c", each quoted.
std::string quoted_names(const std::vector<std::wstring>& names);
// The facts of a judgement of a folder, as a row's text takes them.
SwapFolderText judgement_text(const std::wstring& folder, const SwapFolderJudgement& j, bool resumed);
// A state's lines for a folder as a judgement found it.
std::string folder_message(SwapFolderState state, const std::wstring& folder, const SwapFolderJudgement& j,
                           bool resumed);

// The refusal of two paths that are one folder.
std::string same_folder_message(const std::pair<std::wstring, std::wstring>& pair, bool resumed);
// The end's line of a folder in that state: a file it could not remove, the entries it left standing.
std::string finish_message(const SwapRecordBook::Folder& f, SwapFolderState state, bool resumed);
// The end's refusal when the checkpoint file cannot be deleted (`still_there`) or its deletion synced, or
// when another entry stands at its name (`in_the_way`, its kind).
std::string checkpoint_kept_message(int err, bool still_there, const char* in_the_way);

// ---- swap_judgement.cpp ----
// What stands at `name` in the folder, links not followed: null for a regular file or nothing.
const char* entry_kind_at(int folder_fd, const std::string& name);
// Whether a run may use a folder of that verdict.
bool is_taken(SwapOwnership v);
// Whether a judgement finds another computation behind the records: another run's owner record, or a
// checkpoint of that computation keeping them.
bool another_computation(const SwapFolderJudgement& j);
// The record names the working folder's checkpoint files name; none when one of them cannot be read.
std::set<std::wstring> names_here();

// ---- swap_stale_records.cpp ----
// Removes the regular file at `name` in the folder when `is_it` accepts it (unlink_if_same): 0, EEXIST with
// `kind` set for an entry left standing, or the errno.
int remove_if(const std::wstring& folder, const std::wstring& name, const std::function<bool(const FileIdentity&)>& is_it,
              const char*& kind);

// ---- swap_records.cpp ----
// Test seam: the end's removals (each set-aside checkpoint file of the computation, the checkpoint file,
// each record, swap file and owner record) are hold points "removal1", "removal2" ... in the order the end
// makes them (runtime/test_hold.h); the rewrite of the mark after them is "markrewrite".
void hold_before_removal();

// ---- swap_run_mark.cpp ----
// Why the working folder's run mark refuses a swap-mode run (mark_not_regular: the kind of what stands
// there; mark_unreadable: the reason its read failed), its path in `t.entry`; free when it does not, with
// what the one read found in `read`.
SwapFolderState mark_refusal(SwapFolderText& t, RunMark* read = nullptr);

}  // namespace swap_records_shared
