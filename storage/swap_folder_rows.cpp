/*
 * Keeps one constant table of swap-folder states and turns a state, with the facts of a case, into
 * the text a user reads. A caller collects the facts in a SwapFolderText, directly or through the
 * shared helpers; swap_folder_message then takes the state's row, fills the brace fields of its
 * sentence, and adds the advice and the line on deleting by hand, each on a line of its own. The
 * messages for the end of a run cut that text at its first line break to insert more lines. The
 * same rows give the README table. Rows are found by position, so their order must be that of the
 * enum.
 */
#include "storage/swap_records.h"

#include <cstring>
#include <set>

#include "runtime/file.h"
#include "runtime/strings.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/swap_owner.h"
#include "storage/swap_records_shared.h"

// The table of states: every line the program prints about swap folders, and storage/README.md's table.

namespace {

using S = SwapFolderState;
using V = SwapOwnership;
using A = SwapAdvice;

// Shared by the four rows whose owner's folder cannot be opened or has another folder at its path.
// None of them has a separate advice for a resume, so a resumed run prints this too and the
// wording must suit both cases.
constexpr const char* kBack = "Reconnect that folder (or move it back) and start again; nothing was removed.";
// Shared by the rows where the owner's folder can be looked into but holds no checkpoint of the
// computation. "That computation" refers back to the one named in the row's first sentence, so
// this text cannot stand alone.
constexpr const char* kPutBack =
    "If that computation's checkpoint is elsewhere (a drive not mounted, a folder moved away), put it back there "
    "and start again; nothing was removed.";
// Shared by the two rows without a usable owner record. The owner's folder is not known there,
// which is why the text speaks of "its working folder" and has no {owner} field. Both rows set
// by_hand, so the names of the files to delete follow on the next line.
constexpr const char* kResumeOwner =
    "Resume it from its working folder, or delete the records if no computation needs them; nothing was removed.";
// The {swap} field expands to a phrase that ends in a space, so the text goes straight on with
// "of". The pattern has no full stop at its end, and what fills {reason} closes the message's
// first line.
constexpr const char* kGone = "{swap}of the computation in {owner}, which cannot be opened: {reason}";
// {owner} stands here twice, and fill replaces each occurrence. No {reason} is needed, because the
// pattern itself says what is wrong: the path can be opened but leads to another folder.
constexpr const char* kReplaced =
    "{swap}of the computation in {owner}, but the folder now at {owner} is not the folder of that computation (a "
    "drive not mounted, or a folder moved away or made again).";
// Five rows for a resume that fails share this sentence and differ in their advice. All five give
// that advice only as advice_resumed, which swap_folder_message falls back on when the text is not
// flagged as resumed. The caller has to supply number, file, folder and reason; a field left empty
// leaves a gap in the sentence.
constexpr const char* kUnopened =
    "Cannot resume computation. The saved number {number} cannot be opened: the file {file} in the folder {folder}: "
    "{reason}.";
// Advice for the end of a run when a folder could not be cleared. Its promise rests on the mark
// line being kept: a later run judges records stale only when the owner's mark still names their
// computation, so a row using this text must belong to a state that keeps the line.
constexpr const char* kLaterRun =
    "A later run given that folder removes them, or names them to be deleted by hand (this computation's line "
    "stays in the run mark for that).";

// The rows, in the order of SwapFolderState. "{swap}" is "The swap folder {folder} holds saved records ".
const std::vector<SwapFolderRow> kRows = {
    {.state = S::free, .verdict = V::free, .records = "none", .resumed_by = "-", .refused = "-", .removed = "-"},
    {.state = S::ours_here, .verdict = V::ours,
     .records = "the owner's folder is this one and holds a checkpoint of that computation (or its \"(new)\" file)",
     .resumed_by = "this run",
     .refused = "-",
     .removed = "by this run when it finishes"},
    {.state = S::owned_elsewhere, .verdict = V::owned,
     .records = "another folder is the owner and holds a checkpoint of that computation (or its \"(new)\" file)",
     .resumed_by = "the owner, in that folder",
     .refused = "every other run: \"Finish that computation first\" (by hand)",
     .removed = "by the owner's run when it finishes",
     .says = "{swap}of the unfinished computation in {owner}.",
     .advice = "Finish that computation first (start the program in that folder), or give this run another swap "
               "folder.",
     .advice_resumed = "Finish that computation first (start the program in that folder); this checkpoint is kept.",
     .by_hand = true,
     .advice_kind = A::finish_owner},
    {.state = S::set_aside_only, .verdict = V::owned,
     .records = "the owner's folder holds no checkpoint of that computation, only one or more whole ones of it set "
                "aside (\"numbrook Checkpoint File (set aside).txt\", \"(set aside 2)\" ...), each naming records that "
                "are all in the folder, so that put back it could resume them (one that is not whole, is another "
                "computation's or names a record the folder lacks keeps nothing)",
     .resumed_by = "nobody: no run resumes a file set aside (put back, it resumes where every swap folder of the "
                   "computation holds the records it names)",
     .refused = "every run, the owner's folder's own too, naming the set-aside files there (by hand)",
     .removed = "never",
     .says = "{swap}of the computation in {owner}, which holds no checkpoint, only {names}: {interrupted}, which the "
             "program set aside and never resumes.",
     .advice = "Nothing was removed; give this run another swap folder. Put back as \"numbrook Checkpoint File.txt\" "
               "in {owner}, such a file resumes that computation only if every swap folder it used still holds all "
               "the saved records it names.",
     .advice_resumed = "Nothing was removed; this checkpoint is kept. Put back as \"numbrook Checkpoint File.txt\" in "
                       "{owner}, such a file resumes that computation only if every swap folder it used still holds "
                       "all the saved records it names.",
     .by_hand = true,
     .advice_kind = A::finish_owner},
    {.state = S::ours_moved, .verdict = V::ours,
     .records = "the owner's folder moved, gone, another folder at its path or holding no checkpoint of it; this "
                "checkpoint carries the owner record's token and names every record",
     .resumed_by = "the moved run where it is now (its claim then names that folder)",
     .refused = "other runs: as the owner's folder is (by hand)",
     .removed = "by the moved run when it finishes"},
    {.state = S::copy_gone, .verdict = V::unreachable,
     .records = "as above, the owner's folder cannot be opened, but this checkpoint does not name every record (a "
                "copy of the working folder from an earlier point)",
     .resumed_by = "nobody here: the real run, wherever it is",
     .refused = "the copy and every other run (by hand)",
     .removed = "never",
     .says = kGone,
     .advice = kBack,
     .by_hand = true,
     .advice_kind = A::reconnect_owner},
    {.state = S::copy_replaced, .verdict = V::replaced,
     .records = "as above, another folder at the owner's path",
     .resumed_by = "nobody here: the real run, wherever it is",
     .refused = "the copy and every other run (by hand)",
     .removed = "never",
     .says = kReplaced,
     .advice = kBack,
     .by_hand = true,
     .advice_kind = A::reconnect_owner},
    {.state = S::copy_earlier, .verdict = V::unverified,
     .records = "as above, the owner's folder holds no checkpoint of it",
     .resumed_by = "nobody here: the real run, wherever it is",
     .refused = "the copy and every other run (by hand)",
     .removed = "never",
     .says = "{swap}of the computation in {owner}, which holds {no_checkpoint}, and the checkpoint here, of the same "
             "computation, does not name every record: it is a copy from an earlier point of it.",
     .advice = kPutBack,
     .by_hand = true,
     .advice_kind = A::put_back_checkpoint},
    {.state = S::owner_checkpoint_unusable, .verdict = V::unreachable,
     .records = "a checkpoint file of the owner's folder (of any computation) is no regular file (or cannot be read), "
                "or a set-aside one cannot be read",
     .resumed_by = "nobody until it is put back",
     .refused = "every run (by hand)",
     .removed = "never",
     .says = kGone,
     .advice = "Put the checkpoint file of {owner} back in place of what stands at its name (or make the file "
               "readable), and start again; nothing was removed.",
     .by_hand = true,
     .advice_kind = A::put_back_checkpoint},
    {.state = S::owner_folder_unread, .verdict = V::unreachable,
     .records = "the owner's folder holds no checkpoint of that computation, and its run mark cannot be read, or its "
                "entries cannot be listed (a disk error, no permission)",
     .resumed_by = "nobody until it can be read",
     .refused = "every run until it can be read",
     .removed = "by the next run given the folder once it can be read, when it finds them stale (each named)",
     .says = "{swap}of the computation in {owner}, which holds {no_checkpoint}, but {reason}: whether that "
             "computation was abandoned cannot be told.",
     .advice = "Start again once it can be read; nothing was removed.",
     .advice_resumed = "Start again once it can be read; the checkpoint is kept.",
     .advice_kind = A::make_readable},
    {.state = S::owner_gone, .verdict = V::unreachable,
     .records = "the owner's folder cannot be opened",
     .resumed_by = "nobody until it is put back",
     .refused = "every run (by hand)",
     .removed = "never",
     .says = kGone,
     .advice = kBack,
     .by_hand = true,
     .advice_kind = A::reconnect_owner},
    {.state = S::owner_replaced, .verdict = V::replaced,
     .records = "another folder at the owner's path (device, inode or birth time differ)",
     .resumed_by = "nobody until it is put back",
     .refused = "every run (by hand)",
     .removed = "never",
     .says = kReplaced,
     .advice = kBack,
     .by_hand = true,
     .advice_kind = A::reconnect_owner},
    {.state = S::stale, .verdict = V::stale,
     .records = "the very owner's folder (device, inode, birth time) holds no checkpoint of that computation (none, "
                "another computation's, or only set-aside files that are not whole, are another computation's or name "
                "a record the folder lacks), and its mark names the run (a checkpoint deleted, or a run stopped "
                "before its first)",
     .resumed_by = "nobody: the checkpoint was deleted, or never written",
     .refused = "-",
     .removed = "by the next run given the folder (each record named, then the owner record; one that cannot be "
                "removed, or examined, is named)",
     .says = "Removed {what} of the computation in {owner}, which has {no_checkpoint_left}: {path}"},
    {.state = S::unmarked, .verdict = V::unverified,
     .records = "the very owner's folder holds neither (an older copy of it, the mark deleted, a run of an earlier "
                "version stopped before its first checkpoint)",
     .resumed_by = "nobody until the checkpoint is back",
     .refused = "every run (by hand)",
     .removed = "never",
     .says = "{swap}of the computation in {owner}, which holds {no_checkpoint}, and no mark that this computation "
             "wrote one there (\"numbrook Run Mark.txt\"): it may be an older copy of that folder (a drive replaced "
             "by a snapshot), or a run of an earlier version stopped before its first checkpoint.",
     .advice = kPutBack,
     .by_hand = true,
     .advice_kind = A::put_back_checkpoint},
    {.state = S::untellable, .verdict = V::unverified,
     .records = "the owner record cannot tell the folder (an earlier version's path alone, no birth times) and it "
                "holds no checkpoint of it",
     .resumed_by = "nobody until the checkpoint is back",
     .refused = "every run (by hand)",
     .removed = "never",
     .says = "{swap}of the computation in {owner}, which holds {no_checkpoint}, and the owner record cannot tell "
             "whether it is still the folder of that computation (a drive not mounted, or a folder moved away or "
             "made again).",
     .advice = kPutBack,
     .by_hand = true,
     .advice_kind = A::put_back_checkpoint},
    {.state = S::ours_unrecorded, .verdict = V::ours,
     .records = "no owner record; this checkpoint names every record",
     .resumed_by = "the run whose checkpoint names every record (its claim writes one)",
     .refused = "-",
     .removed = "by that run when it finishes"},
    {.state = S::unowned, .verdict = V::unowned,
     .records = "no owner record, and this checkpoint does not name every record",
     .resumed_by = "the run whose checkpoint names every record",
     .refused = "every other run (by hand)",
     .removed = "by that run when it finishes",
     .says = "{swap}whose owner is not recorded ({reason}): they may be an unfinished computation's of an earlier "
             "version.",
     .advice = kResumeOwner,
     .by_hand = true,
     .advice_kind = A::resume_owner},
    {.state = S::ours_malformed, .verdict = V::ours,
     .records = "a regular file that is no owner record (a word changed, a three-line record with CRLF line ends); "
                "this checkpoint names every record",
     .resumed_by = "the run whose checkpoint names every record (its claim replaces it)",
     .refused = "-",
     .removed = "by that run when it finishes"},
    {.state = S::malformed, .verdict = V::unreadable,
     .records = "as above, and this checkpoint does not name every record",
     .resumed_by = "the run whose checkpoint names every record",
     .refused = "every other run (by hand)",
     .removed = "by that run when it finishes",
     .says = "{swap}whose owner record cannot be used: {reason}.",
     .advice = kResumeOwner,
     .by_hand = true,
     .advice_kind = A::resume_owner},
    {.state = S::owner_unusable, .verdict = V::unreadable,
     .records = "an owner record that cannot be read (a folder, a named pipe, a device, too long)",
     .resumed_by = "nobody until it is put back",
     .refused = "every run, the owner too (by hand)",
     .removed = "never",
     .says = "{swap}whose owner record cannot be used: {reason}.",
     .advice = "Put back the owner record a run wrote there and start again; nothing was removed.",
     .by_hand = true,
     .advice_kind = A::put_back_record},
    {.state = S::entry_not_regular, .verdict = V::blocked,
     .records = "an entry that is no regular file (a link, a named pipe, a socket, a folder) at a name the run "
                "writes over in the folder (the owner record, a swap file, a record name this checkpoint does not "
                "name), otherwise free or this run's or stale",
     .resumed_by = "nobody until it is moved",
     .refused = "every run",
     .removed = "never",
     .says = "The swap folder {folder} holds {entry}, which is {kind}, not a regular file: the program writes its "
             "own files under that name, and never removes or replaces an entry it did not write.",
     .advice = "Move or delete that entry and start again; nothing was removed.",
     .advice_resumed = "Move or delete that entry and start again; the checkpoint is kept.",
     .advice_kind = A::remove_entry},
    {.state = S::swap_not_claimed, .verdict = V::replaced,
     .records = "at a resume, the folder at one of the run's paths is not the one it claimed there (device, inode or "
                "birth time differ), and no owner record of this run proves its records the run's, whatever it holds",
     .resumed_by = "nobody until that folder is back",
     .refused = "the resume, before anything is computed",
     .removed = "never",
     .says = "The swap folder {folder} is not the folder this computation used: its device, inode or birth time "
             "differ from those its checkpoint carries.",
     .advice = "Put that one back (a drive not mounted, a folder moved or replaced) and start again; nothing was "
               "removed.",
     .advice_resumed = "Put that one back (a drive not mounted, a folder moved or replaced) and start again; every "
                       "file is kept.",
     .advice_kind = A::reconnect_folder},
    {.state = S::working_unrecordable, .verdict = V::refused,
     .records = "the working folder's path holds a line break or is longer than the system opens (no owner record "
                "can name it)",
     .resumed_by = "nobody there",
     .refused = "every swap-mode run in it, before anything is claimed",
     .removed = "-",
     .says = "The working folder {folder} cannot be named in a swap folder's owner record: {reason}.",
     .advice = "Start the computation in a folder with a shorter path without line breaks; nothing was claimed.",
     .advice_resumed = "Move this folder to a shorter path without line breaks and start again there; the checkpoint "
                       "is kept.",
     .advice_kind = A::move_working_folder},
    {.state = S::mark_not_regular, .verdict = V::refused,
     .records = "anything but a regular file at the working folder's run mark (a folder, a link, a named pipe, a "
                "socket)",
     .resumed_by = "nobody there until it is moved",
     .refused = "every swap-mode run in it, before anything is computed or claimed",
     .removed = "never: it is left standing",
     .says = "The working folder's run mark {entry} is {kind}, so the run cannot write its mark there (a swap-mode "
             "run names itself in that file).",
     .advice = "Move or delete that {noun} and start again; nothing was computed.",
     .advice_resumed = "Move or delete that {noun} and start again; the checkpoint is kept.",
     .advice_kind = A::remove_entry},
    {.state = S::mark_unreadable, .verdict = V::refused,
     .records = "a regular file at the working folder's run mark that cannot be read (a disk error, no permission)",
     .resumed_by = "nobody there until it can be read",
     .refused = "every swap-mode run in it, before anything is computed or claimed",
     .removed = "never: it is left as it is",
     .says = "The working folder's run mark {entry} cannot be read ({reason}), so the run cannot add its line to "
             "it without losing the lines of the other runs it names.",
     .advice = "Make it readable again and start again; nothing was computed.",
     .advice_resumed = "Make it readable again and start again; the checkpoint is kept.",
     .advice_kind = A::make_readable},
    {.state = S::swap_in_use, .verdict = V::refused,
     .records = "another process holds the swap folder's lock",
     .resumed_by = "-",
     .refused = "every run while it holds it",
     .removed = "-",
     .says = "Another computation is using the swap folder {folder}",
     .advice_kind = A::wait_for_other},
    {.state = S::swap_cannot_open, .verdict = V::refused,
     .records = "the swap folder cannot be opened (a drive not mounted, a folder moved away), or its entries cannot be "
                "listed (a disk error, no permission)",
     .resumed_by = "-",
     .refused = "every run until it is back, or can be listed",
     .removed = "-",
     .says = "The swap folder {folder} {cannot}: {reason}",
     .advice = "{reconnect}.",
     .advice_resumed = "{reconnect}; the checkpoint is kept.",
     .advice_kind = A::reconnect_folder},
    {.state = S::swap_same_folder, .verdict = V::refused,
     .records = "two paths of the run are one folder (the same device and inode: a link or a mount makes one the "
                "other)",
     .resumed_by = "-",
     .refused = "every run with those paths, before any folder is locked",
     .removed = "-",
     .says = "The swap folders {folder} and {other} are one folder (the same device and inode): each path of a run "
             "holds its own part of every number, and two parts under one name would write over each other.",
     .advice = "Give each path a folder of its own and start again; nothing was claimed.",
     .advice_resumed = "Make each path its own folder again (take away the link or mount that makes one the other) "
                       "and start again; the checkpoint is kept.",
     .advice_kind = A::separate_folders},
    {.state = S::stale_not_removed, .verdict = V::refused,
     .records = "at a start: a stale record that cannot be removed (a disk error, a read-only folder)",
     .resumed_by = "-",
     .refused = "the run, before anything is computed or claimed",
     .removed = "by the next run given the folder once the cause is gone (each record named)",
     .says = "The saved record {path} of the abandoned computation in {owner} could not be removed: {reason}.",
     .advice = "Start again once the cause is fixed: the next run given that folder removes it; nothing was claimed.",
     .advice_resumed = "Start again once the cause is fixed: the next run given that folder removes it; the "
                       "checkpoint is kept.",
     .advice_kind = A::later_run},
    {.state = S::stale_replaced, .verdict = V::stale,
     .records = "at a start: a stale record, or their owner record, replaced between the judgement and its removal "
                "(a link, a named pipe, a user's file put there)",
     .resumed_by = "-",
     .refused = "- (named at once; the run goes on)",
     .removed = "never by this run: it is left standing (a regular file at the owner record's name, its records gone, "
                "is written over by this run's claim)",
     .says = "{What} {path} of the abandoned computation in {owner} was not removed: it is now {kind} put there since "
             "this start looked at it, so it was left standing."},
    {.state = S::stale_owner_not_removed, .verdict = V::stale,
     .records = "at a start: the owner record of stale records the start removed, which cannot be removed or examined "
                "(a disk error, a read-only folder)",
     .resumed_by = "-",
     .refused = "- (named at once; the run goes on)",
     .removed = "by the claim of a run given the folder, which writes its own owner record over it",
     .says = "The owner record {path} of the abandoned computation in {owner} could not be removed: {reason}.",
     .advice = "Its saved records were removed, so it decides nothing: a swap-mode run given that folder writes its "
               "own owner record over it before its first saved record."},
    {.state = S::record_missing, .verdict = V::resume_fails,
     .records = "a record the resumed checkpoint names cannot be opened, and the folder holds others of it",
     .resumed_by = "-",
     .refused = "the resume, status 1",
     .removed = "never",
     .says = kUnopened,
     .advice_resumed = "Every file is kept: restore that file and start again to resume. Deleting the checkpoint "
                       "file abandons the unfinished computation.",
     .advice_kind = A::restore_file},
    {.state = S::record_swept, .verdict = V::resume_fails,
     .records = "as above, and this start removed files a stopped run left in that folder under swap-file names "
                "(\"nbr_*.sf\": a record's words, where a power cut kept the checkpoint and lost the record's rename)",
     .resumed_by = "-",
     .refused = "the resume, status 1",
     .removed = "never",
     .says = kUnopened,
     .advice_resumed = "This start removed files a stopped run left in that folder under swap-file names ({swept}): "
                       "if the record's rename was lost (a power cut), its words were in one of them. Restore that "
                       "file if a copy of it is kept and start again to resume; every other file is kept. Deleting "
                       "the checkpoint file abandons the unfinished computation.",
     .advice_kind = A::restore_file},
    {.state = S::records_gone, .verdict = V::resume_fails,
     .records = "a record the resumed checkpoint names cannot be opened, and the folder holds none of the records it "
                "names (a copy of a working folder whose computation finished since, records deleted)",
     .resumed_by = "nobody",
     .refused = "the resume, status 1",
     .removed = "never",
     .says = kUnopened,
     .advice_resumed = "The swap folder {folder} holds none of the records this checkpoint names: they were removed "
                       "(by the end of the computation it was copied from, or by hand), so it cannot be resumed. "
                       "Delete the checkpoint file to start again; nothing was removed.",
     .advice_kind = A::delete_checkpoint},
    {.state = S::folder_not_claimed, .verdict = V::resume_fails,
     .records = "a record the resumed checkpoint names cannot be opened, and the folder at the path is not the one "
                "the computation claimed there (device, inode or birth time differ), whatever it holds",
     .resumed_by = "nobody until that folder is back",
     .refused = "the resume, status 1",
     .removed = "never",
     .says = kUnopened,
     .advice_resumed = "The swap folder {folder} is not the folder this computation used (its device, inode or birth "
                       "time differ from those its checkpoint carries): put that one back (a drive not mounted, a "
                       "folder moved or replaced) and start again; every file is kept.",
     .advice_kind = A::reconnect_folder},
    {.state = S::records_untold, .verdict = V::resume_fails,
     .records = "as above, the folder holds none of the records, and nothing tells it from the one claimed (a "
                "checkpoint of an earlier version, a volume without birth times)",
     .resumed_by = "nobody until that folder is back",
     .refused = "the resume, status 1",
     .removed = "never",
     .says = kUnopened,
     .advice_resumed = "The swap folder {folder} holds none of the records this checkpoint names, and nothing tells "
                       "whether it is the folder this computation used (its checkpoint does not carry which folder "
                       "that was, or the volume gives no birth times): if it is not, put that one back (a drive not "
                       "mounted, a folder moved or replaced) and start again; every file is kept.",
     .advice_kind = A::reconnect_folder},
    {.state = S::finish_cleared, .verdict = V::cleared,
     .records = "at the end: the folder is this run's (or free)",
     .resumed_by = "-",
     .refused = "-",
     .removed = "its records, swap files and owner record, then the run's mark line"},
    {.state = S::finish_taken, .verdict = V::cleared,
     .records = "at the end: a record the run took by its name (one a stopped attempt saved, a file put there before a "
                "start, a record on a path flagged failed)",
     .resumed_by = "-",
     .refused = "-",
     .removed = "by this run when it finishes, each named",
     .says = "Removed a file at the name of a saved record, which this finished computation took for its own by that "
             "name: {path}"},
    {.state = S::finish_away, .verdict = V::left,
     .records = "at the end: a folder of the run that cannot be opened (a path flagged failed or not: a drive not "
                "mounted, a folder moved away) or listed (a disk error, no permission), or whose removals cannot be "
                "synced",
     .resumed_by = "-",
     .refused = "- (named at the end; the mark line kept)",
     .removed = "by a later run given the folder, when it finds them stale",
     .says = "The swap folder {folder} may still hold saved records of this finished computation ({away}).",
     .advice = kLaterRun,
     .advice_kind = A::later_run},
    {.state = S::finish_in_use, .verdict = V::left,
     .records = "at the end: a path flagged failed whose folder another process holds, its records this run's",
     .resumed_by = "-",
     .refused = "- (named at the end; the mark line kept)",
     .removed = "by a later run given the folder, when it finds them stale",
     .says = "The swap folder {folder} may still hold saved records of this finished computation (another run is "
             "using it).",
     .advice = kLaterRun,
     .advice_kind = A::later_run},
    {.state = S::finish_taken_over, .verdict = V::left,
     .records = "at the end: a path flagged failed whose folder now holds none of this run's records (another "
                "computation's, or another folder)",
     .resumed_by = "-",
     .refused = "- (named at the end; the mark line kept; nothing in that folder advised for deletion)",
     .removed = "by a later run given the drive that was there, when it finds them stale",
     .says = "The swap folder {folder} holds no saved record of this finished computation now ({holding}): those it "
             "saved on that path before the path was flagged as failed stay on the drive that was there, if it is "
             "kept.",
     .advice = "A later run given that drive's folder removes them, or names them to be deleted by hand (this "
               "computation's line stays in the run mark for that); nothing in {folder} is this computation's.",
     .advice_kind = A::later_run},
    {.state = S::finish_not_removed, .verdict = V::left,
     .records = "at the end: this run's folder, a file of the run in it that could not be removed (a record, a swap "
                "file, the owner record)",
     .resumed_by = "-",
     .refused = "- (named at the end; the mark line kept)",
     .removed = "by hand",
     .says = "The swap folder {folder} still holds files of this finished computation ({file} could not be "
             "removed: {reason}).",
     .advice = "Its other files there were removed. These may be deleted: {own}.",
     .advice_kind = A::delete_by_hand},
    {.state = S::finish_not_ours, .verdict = V::left,
     .records = "at the end: a folder of the run whose records it cannot tell for its own",
     .resumed_by = "-",
     .refused = "- (named at the end; the mark line kept)",
     .removed = "never by this run",
     .says = "The swap folder {folder} holds saved records this finished computation cannot tell for its own "
             "({reason}), so they were left as they are.",
     .advice = kLaterRun,
     .advice_kind = A::later_run},
    {.state = S::finish_entry_left, .verdict = V::cleared,
     .records = "at the end: in a folder the end cleared, an entry at a name of the run's files that is not a file it "
                "can prove its own (a link, a named pipe, a folder, a user's file put there while it ran)",
     .resumed_by = "-",
     .refused = "- (named at the end; the rest of the folder cleared, the mark line released unless the entry "
                "stands at the owner record's name)",
     .removed = "never: it is left standing",
     .says = "The swap folder {folder} holds {entry}, which this finished computation did not write, so it was left "
             "standing.",
     .advice = "This computation's own files there were removed."},
    {.state = S::finish_checkpoint_kept, .verdict = V::left,
     .records = "at the end: the checkpoint file cannot be deleted (a disk error, a read-only folder), or its "
                "deletion cannot be synced",
     .resumed_by = "this computation again, while the file stays",
     .refused = "- (named at the end, status 1; the records, owner records and mark line all kept)",
     .removed = "by a later run given the folder once the checkpoint file is deleted (each record named)",
     .says = "The checkpoint file {file} of this finished computation {reason}.",
     .advice = "Delete it by hand if it is still there: the computation has finished and its digits are written, "
               "and until the file is gone every start in this folder resumes it. Nothing else of this "
               "computation was removed: once the file is gone, a later run given its swap folders removes its "
               "saved records, or names them to be deleted by hand.",
     .advice_kind = A::delete_checkpoint},
    {.state = S::finish_set_aside_kept, .verdict = V::left,
     .records = "at the end: a set-aside checkpoint file of this computation cannot be deleted, or one that may be "
                "its stands (it cannot be examined or read, or it was replaced while the end looked at it), or the "
                "working folder cannot be listed for them, or cannot be synced after their removal",
     .resumed_by = "this computation again, which ends again",
     .refused = "- (named at the end, status 1; the checkpoint, records, owner records and mark line all kept)",
     .removed = "by this computation's end when it is started again",
     .says = "The checkpoint file {file} of this finished computation was not deleted: {reason}.",
     .advice = "Start the program again in this folder once the cause is gone: it resumes this computation and "
               "ends it again. Its digits are written; its checkpoint, saved records and mark line are kept until "
               "then.",
     .advice_kind = A::resume_to_end},
    {.state = S::finish_checkpoint_replaced, .verdict = V::left,
     .records = "at the end: another entry at the checkpoint file's name (the file moved away and another put in "
                "its place)",
     .resumed_by = "nobody until it is moved, unless it is a checkpoint",
     .refused = "- (named at the end, status 1; the entry left standing; the records, owner records and mark "
                "line all kept)",
     .removed = "by a later run given the folder once the entry is moved away (each record named)",
     .says = "The checkpoint file {file} of this finished computation is now {kind} it did not write, so it was "
             "left as it is.",
     .advice = "The computation has finished and its digits are written. Nothing else of this computation was "
               "removed: once that entry is moved away, a later run given its swap folders removes its saved "
               "records, or names them to be deleted by hand.",
     .advice_kind = A::remove_entry},
    {.state = S::finish_mark_kept, .verdict = V::left,
     .records = "at the end, nothing of the run left: its line cannot be taken out of the working folder's run "
                "mark",
     .resumed_by = "-",
     .refused = "- (named at the end)",
     .removed = "never: the line of a run with nothing left decides nothing",
     .says = "This finished computation's line could not be taken out of the run mark {entry}: {reason}.",
     .advice = "The line decides nothing now, as nothing of this computation is left: {mark_advice}.",
     .advice_kind = A::leave_as_is},
};

// Gives the word printed in the verdict column of the README table. The switch has no default, so
// a compiler that warns about unhandled enumerators points here when the enum gains a value.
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
    // Reached only by a value that none of the cases names; without it such a value would run off
    // the end of a function that must return a pointer.
    return "?";
}

// What a later start does with the regular files an end left standing at the names it takes by name, a
// line of each kind once. Records left beside a file at the owner record's name (the run's own it could
// not remove, or a regular file at a record's name) keep a later run from writing over it.
std::string later_starts(const SwapRecordBook::Folder& f) {
    // True when a saved record, or a regular file under a record's name, stays in the folder. It
    // must be settled over both lists before the first line is made, because it can change what is
    // said about a file at the owner record's name, whichever entry comes first.
    bool records = false;
    for (const std::wstring& name : f.unremoved) records = records || is_record_file_name(name);
    // Only a regular file counts here. A link or a folder at a record's name is left standing too,
    // but it does not set the flag. The kind is compared as text, so this literal must stay
    // spelled as the entries' kinds are.
    for (const auto& [name, kind] : f.left)
        records = records || (is_record_file_name(name) && kind == "a regular file");
    // The set only answers whether a line was said before; the text itself is built in the order
    // of f.left, so the lines do not come out sorted.
    std::set<std::string> said;
    std::string lines;
    for (const auto& [name, kind] : f.left) {
        const std::string later = taken_by_name_line(name, kind.c_str(), records);
        // insert().second is true only for a line not seen yet, so three leftover files with the
        // same consequence give one line. The break goes in front of each line, which lets the
        // caller paste the result directly behind a finished sentence; with nothing to say the
        // result is empty and leaves no blank line.
        if (!later.empty() && said.insert(later).second) lines += "\n" + later;
    }
    return lines;
}

// What becomes of the run mark an end leaves as it is: the run's own stays as it is; a regular file it did
// not write (`t.kind`) a later run takes for its mark and writes over; anything else refuses the next run.
std::string mark_advice(const SwapFolderText& t, const std::string& noun) {
    // Starts with a space and sits in parentheses so that it can follow any wording below. The
    // results carry no full stop, since the row's pattern puts one after {mark_advice}.
    const char* others = " (it names the other unfinished computations of this folder too)";
    // An empty kind means that the run's own mark stands there. fill works out every field for
    // every message, so this branch is also taken for texts that have nothing to do with a run
    // mark; its result is then simply not used.
    if (t.kind.empty()) return std::string("leave the file as it is") + (t.others ? others : "");
    // The full kind with its article fits "while a folder stands at that name", and the bare noun
    // fits "delete that folder". Both forms come from the same kind, so they cannot disagree.
    if (t.kind != "a regular file")
        return "a swap-mode run in this folder is refused while " + t.kind + " stands at that name, so move or delete "
               "that " + noun + " before the next one";
    // When the file also names other unfinished computations, moving it away would lose their
    // lines for the next run, so the advice is to copy it and leave it in place. Otherwise moving
    // it is enough to save it from being written over.
    return std::string("a later swap-mode run in this folder takes a regular file at that name for its run mark and "
                       "writes over it, so ") +
           (t.others ? std::string("copy the file elsewhere to keep it, and leave it in place") + others
                     : std::string("move the file elsewhere to keep it"));
}

// The owner record's name comes from its constant, while the pattern for the records is written
// out here and must follow any change in how records are named. The folder has to arrive ready to
// print; it is inserted as it is.
std::string by_hand_line(const std::string& folder) {
    return "If that computation is abandoned, free the swap folder by deleting its files \"nbr_checkpoint*.nsf\" and \"" +
           w_to_utf8(kSwapOwnerFileName) + "\" in " + folder + ".";
}

}  // namespace

namespace swap_records_shared {

// Replaces the brace fields of a pattern in one pass from left to right. With folder /s and owner
// /w, "{swap}of the computation in {owner}." becomes "The swap folder /s holds saved records of
// the computation in /w." All field values are built before the scan, whichever of them the
// pattern uses, so a text with most members empty must get through that step as well.
std::string fill(const char* pattern, const SwapFolderText& t) {
    // Some rows have no sentence of their own, and swap_folder_message passes that pointer on
    // without a test of its own. This line turns it into an empty string.
    if (pattern == nullptr) return {};
    // Tells one set-aside file from several by the separators quoted_names writes. The quotes are
    // part of the search, so a single file whose name contains the word "and" still counts as one.
    // An empty list counts as one too.
    const bool one = t.names.find("\" and \"") == std::string::npos && t.names.find("\", \"") == std::string::npos;
    std::string noun = t.kind;
    // rfind with position 0 tests only the start of the string. "a folder" becomes "folder", while
    // "an" followed by a word does not match this test, because its second letter is not a space,
    // and is handled by the next line. A kind without an article stays as it is.
    if (noun.rfind("a ", 0) == 0) noun.erase(0, 2);
    if (noun.rfind("an ", 0) == 0) noun.erase(0, 3);
    // The order of the entries does not matter: the closing brace is part of each key, so {own}
    // cannot match {owner}, nor {no_checkpoint} match {no_checkpoint_left}. Keys are
    // case-sensitive, and {What} is the form that opens a sentence: it swaps the first word of
    // `what` for "The", so "a saved record" gives "The saved record". A `what` that is not empty
    // therefore needs a space after its first word, or substr throws, even for a pattern without
    // that field. For {away}, a failed sync takes precedence over the listed-or-opened wording.
    const std::pair<const char*, std::string> fields[] = {
        {"{swap}", "The swap folder " + t.folder + " holds saved records "},
        {"{folder}", t.folder},
        {"{owner}", t.owner},
        {"{reason}", t.reason},
        {"{names}", t.names},
        {"{interrupted}", one ? "a checkpoint write that was interrupted before it was complete or put in place"
                              : "checkpoint writes that were interrupted before they were complete or put in place"},
        {"{entry}", t.entry},
        {"{other}", t.other},
        {"{kind}", t.kind},
        {"{noun}", noun},
        {"{path}", t.path},
        {"{number}", t.number},
        {"{file}", t.file},
        {"{own}", t.own},
        {"{swept}", t.swept},
        {"{what}", t.what.empty() ? std::string("a saved record") : t.what},
        {"{What}", t.what.empty() ? std::string("The saved record") : "The" + t.what.substr(t.what.find(' '))},
        {"{no_checkpoint}", t.other_checkpoint ? "no checkpoint of it (the one there is another computation's)"
                                               : "no checkpoint"},
        {"{holding}", t.holds_records ? "it holds another computation's saved records" : "it holds no saved record"},
        {"{no_checkpoint_left}", t.other_checkpoint ? "no checkpoint of it left (the one there is another computation's)"
                                                    : "no checkpoint left"},
        {"{mark_advice}", mark_advice(t, noun)},
        {"{cannot}", t.unlisted ? "cannot be listed" : "cannot be opened"},
        {"{reconnect}", t.unlisted ? "Start again once it can be listed" : "Reconnect it and start again"},
        {"{away}", t.unsynced
                       ? "its removals could not be synced (" + t.reason + "), so a power cut may bring some back"
                       : std::string("it ") + (t.unlisted ? "cannot be listed: " : "cannot be opened: ") + t.reason},
    };
    std::string out;
    // The loop head does not advance p, because the step varies: a whole field when one matched, a
    // single character otherwise.
    for (const char* p = pattern; *p != 0;) {
        bool replaced = false;
        // The search runs only at an opening brace. strncmp stops at the pattern's terminating
        // zero, so a brace close to the end is not compared past it.
        if (*p == '{')
            for (const auto& [field, value] : fields)
                if (std::strncmp(p, field, std::strlen(field)) == 0) {
                    // The value goes straight to the output and is not scanned again. A folder
                    // whose path happens to contain "{owner}" is therefore printed as it is named.
                    out += value;
                    p += std::strlen(field);
                    replaced = true;
                    // Leaves only the search over the fields; the outer loop goes on right behind
                    // the closing brace, so two fields may follow each other without a character
                    // between them.
                    break;
                }
        // A brace that begins no known field is copied like any other character. A misspelled
        // field thus shows up word for word in the message and raises no error.
        if (!replaced) out += *p++;
    }
    return out;
}

// "a", "a" and "b", "a", "b" and "c".
std::string quoted_names(const std::vector<std::wstring>& names) {
    // An empty list gives an empty string, which the callers rely on: most judgements have no
    // set-aside files, and their text is filled all the same.
    std::string text;
    for (std::size_t i = 0; i < names.size(); i++) {
        // The last name is joined by "and" without a comma before it. For three names the
        // separators are a comma before the second and "and" before the third.
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        // The quotes directly beside the separators are what fill looks for when it chooses
        // between the singular and the plural wording, so a change to this form has to be made
        // there too.
        text += "\"" + w_to_utf8(names[i]) + "\"";
    }
    return text;
}

// Used for entries inside a folder as well as for folders, so that a path looks the same wherever
// a message prints it. The result is UTF-8, like the patterns it is put into.
std::string folder_text(const std::wstring& folder) { return absolute_folder_text(w_to_utf8(folder)); }

// Carries over what a judgement knows. The fields for a single record, for files that could not be
// removed and for a failed sync are not set here; a caller whose state prints them has to add them
// before it asks for the message, as finish_message does.
SwapFolderText judgement_text(const std::wstring& folder, const SwapFolderJudgement& j, bool resumed) {
    SwapFolderText t;
    t.folder = folder_text(folder);
    t.owner = j.owner;
    t.reason = j.reason;
    t.names = quoted_names(j.set_aside);
    // An empty entry has to stay empty: joined to the folder it would yield the folder's own path
    // and name that as the entry in the way.
    t.entry = j.entry.empty() ? std::string() : folder_text(path_append_w(folder, j.entry));
    t.kind = j.entry_kind;
    // Decides later which of the row's two advices is printed, the one for a fresh start or the
    // one that says the checkpoint is kept.
    t.resumed = resumed;
    t.other_checkpoint = j.other_checkpoint;
    // Only whether there are records is kept, not whose they are. The {holding} field words it as
    // another computation's records, so that field belongs in a row where the run's own are ruled
    // out.
    t.holds_records = !j.records.empty();
    t.unlisted = j.unlisted;
    return t;
}

// The short way for states whose sentences need no more than a judgement holds. A state that
// prints {number}, {path} or {swept} would come out with gaps here and needs a text completed by
// its caller.
std::string folder_message(SwapFolderState state, const std::wstring& folder, const SwapFolderJudgement& j,
                           bool resumed) {
    return swap_folder_message(state, judgement_text(folder, j, resumed));
}

// Two paths that lead to one folder are found before the folder is locked or judged, so the text
// is built from the two paths alone. The first goes to {folder} and the second to {other}, and
// both are printed so that the user can see which pair to separate.
std::string same_folder_message(const std::pair<std::wstring, std::wstring>& pair, bool resumed) {
    SwapFolderText t;
    t.folder = folder_text(pair.first);
    t.other = folder_text(pair.second);
    t.resumed = resumed;
    return swap_folder_message(S::swap_same_folder, t);
}

// Words what the end of a run found in one folder. Most states go through the common message; the
// two that concern files still in the folder get extra lines between the first sentence and the
// advice. The judgement supplies the owner and the reason, and the lists of unremoved and left
// files supply the rest.
std::string finish_message(const SwapRecordBook::Folder& f, SwapFolderState state, bool resumed) {
    SwapFolderText t = judgement_text(f.path, f.judged, resumed);
    // Not part of the judgement, so it is added here. It switches {away} to the wording in which
    // the removals were made but a power cut may undo them.
    t.unsynced = f.unsynced;
    // The judgement may already have named an entry of its own. It is dropped here, since the list
    // built below would otherwise begin with it, without a kind and perhaps a second time.
    t.entry.clear();
    // Builds one phrase for all the files left, such as "/s/x (a folder), /s/y (a regular file)".
    // The kind stands in the list itself because the entries may differ, while the text has a
    // single {kind}.
    for (const auto& [name, kind] : f.left)
        t.entry += (t.entry.empty() ? "" : ", ") + folder_text(path_append_w(f.path, name)) + " (" + kind + ")";
    if (state == S::finish_entry_left) {
        const std::string text = swap_folder_message(state, t);
        // The first line break ends the row's own sentence and begins the advice. The row must
        // keep an advice for this: without a break find returns npos, and the substr(end) below
        // would throw.
        const std::size_t end = text.find('\n');
        // Each inserted line brings its own leading break, and substr(end) still begins with the
        // one before the advice. The parts join without blank lines, and with nothing to insert
        // the message comes out unchanged.
        return text.substr(0, end) + later_starts(f) + text.substr(end);
    }
    if (state != S::finish_not_removed) return swap_folder_message(state, t);
    std::vector<std::wstring> own;
    // quoted_names takes wide strings, so each path is made printable first and converted back.
    // Whole paths are listed, not bare names, so that the user can delete the files without having
    // to work out the folder.
    for (const std::wstring& name : f.unremoved) own.push_back(utf8_to_w(folder_text(path_append_w(f.path, name))));
    // {file} names only the first file, the example in the sentence, while {own} lists them all
    // for deletion. The state requires at least one unremoved file; at() throws on an empty list
    // where plain indexing would be undefined.
    t.file = w_to_utf8(own.at(0));
    t.own = quoted_names(own);
    const std::string text = swap_folder_message(state, t);
    // With nothing left standing the common message is already complete. The longer form below is
    // only for a folder that has both kinds of leftover files.
    if (f.left.empty()) return text;
    // One account of the folder: what could not be removed, what was left standing, what may be deleted.
    const std::size_t end = text.find('\n');
    // Only the sentence of the other row is borrowed, not its advice: that one says the
    // computation's own files were removed, which is untrue here. The order is what could not be
    // removed, what was left standing, what later starts do with it, and last the advice with the
    // files that may be deleted. The list in t.entry built above fills the borrowed sentence.
    return text.substr(0, end) + "\n" + fill(swap_folder_row(S::finish_entry_left).says, t) + later_starts(f) +
           text.substr(end);
}

// Covers three outcomes for the checkpoint file at the end of a run: something else stands at its
// name, it could not be deleted, or it was deleted but the folder could not be synced. Both rows
// used have a single advice, so it makes no difference that `resumed` is not set here.
std::string checkpoint_kept_message(int err, bool still_there, const char* in_the_way) {
    SwapFolderText t;
    t.file = absolute_folder_text(w_to_utf8(kCheckpointFileName));
    // Another entry at the name takes precedence, and err and still_there are then not looked at.
    // The kind is expected with its article, because it completes "is now a folder it did not
    // write".
    if (in_the_way != nullptr) {
        t.kind = in_the_way;
        return swap_folder_message(S::finish_checkpoint_replaced, t);
    }
    // Completes "The checkpoint file ... of this finished computation", so each reason begins with
    // a verb and leaves the full stop to the pattern. In the second case the file is gone for now,
    // and the advice therefore says to delete it only if it is still there. err is an errno value
    // in both.
    t.reason = still_there ? std::string("could not be deleted: ") + std::strerror(err)
                           : std::string("was deleted, but its folder could not be synced after it (") +
                                 std::strerror(err) + "), so a power cut may bring it back";
    return swap_folder_message(S::finish_checkpoint_kept, t);
}

}  // namespace swap_records_shared

using swap_records_shared::fill;

// Hands out the table itself, not a copy, in the order of the enum. It is a vector filled during
// static initialization, so code that runs before main in another source file must not count on it
// being filled.
const std::vector<SwapFolderRow>& swap_folder_rows() { return kRows; }

// The numeric value of the state is the index, and the row's own state member is not compared with
// it. A row inserted or moved without the same change in the enum would silently give each state
// behind it the text of a neighbour. A value past the last row makes at() throw std::out_of_range.
const SwapFolderRow& swap_folder_row(SwapFolderState state) { return kRows.at(std::size_t(state)); }

// Puts a message together from up to three lines: what is the case, what to do, and which files
// may be deleted by hand. For a resumed run and the state owned_elsewhere all three appear, with
// the advice that says the checkpoint is kept; swap_in_use has no advice and gives its sentence
// alone. The result has no line break at its end.
std::string swap_folder_message(SwapFolderState state, const SwapFolderText& text) {
    const SwapFolderRow& row = swap_folder_row(state);
    // A state without a sentence adds nothing here. With no advice and no by_hand either, as for
    // `free`, the whole message is empty.
    std::string out = fill(row.says, text);
    // A resumed run takes its own wording if the row has one and the general advice if not, so a
    // row needs advice_resumed only where the two differ.
    const char* advice = text.resumed && row.advice_resumed != nullptr ? row.advice_resumed : row.advice;
    // The fallback in the other direction, for rows that describe a failed resume and fill in only
    // advice_resumed. For record_missing with resumed false, advice is null after the line above,
    // and the advice on restoring the file is still printed.
    if (advice == nullptr && !text.resumed) advice = row.advice_resumed;
    // The break written here is the place where finish_message cuts the text to insert its lines,
    // so the advice must stay on a new line directly after the sentence.
    if (advice != nullptr) out += "\n" + fill(advice, text);
    // Always the last line. It uses the folder exactly as the text carries it, so a caller must
    // have set text.folder for a row with by_hand, even if the row's own sentence does not print
    // it.
    if (row.by_hand) out += "\n" + by_hand_line(text.folder);
    return out;
}

// Writes the table in Markdown with five columns; the line of dashes must have as many cells as
// the heading and the rows. The sentences and advices shown to users are not part of it.
std::string swap_folder_readme_tables() {
    std::string table = "| state of the records | verdict | resumed by | refused (by hand?) | removed by the program |\n"
                        "|---|---|---|---|---|\n";
    // The cells go in as they are, so a vertical bar inside a row's text would split it into an
    // extra column. All four descriptive members must be set in every row, with "-" or "none"
    // where there is nothing to say, since appending a null pointer to a string is undefined. The
    // by_hand flag is not read here: the words "(by hand)" are written in the refused text itself,
    // and a change to the flag has to be repeated there.
    for (const SwapFolderRow& row : kRows)
        table += std::string("| ") + row.records + " | " + verdict_name(row.verdict) + " | " + row.resumed_by + " | " +
                 row.refused + " | " + row.removed + " |\n";
    return table;
}
