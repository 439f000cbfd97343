#pragma once
// The lifecycle of a computation's saved records ("nbr_checkpoint*.nsf") in its swap folders, in one
// place. Record names repeat from run to run, so a run that took another's swap folder would rename its
// own records over the other's, and its clean-up at the end would delete them; and a record a resumable
// checkpoint names is that computation's until it finishes. So the start's and the end's moves of these
// files (the removal of abandoned records, the claim before the first record, the run mark, the clearing at
// the end, a RAID 3 path flagged failed and back) follow one judgement of each folder
// (`judge_swap_folder`), and every line the book prints about them comes from one table of states
// (`swap_folder_rows`), which storage/README.md shows. The moves while the run computes are its path
// files' (storage/raid_path_file.h): a save's rename and the release of a superseded record, whose lines
// (a file at a record's name replaced or refused, one left at a release) are theirs, not rows; so is the
// sentence on what a later run does with a regular file left at one of these names (`taken_by_name_line`,
// storage/swap_owner.h), which the rows' lines and theirs add.
//
// The evidence (storage/swap_owner.h): the folder's owner record, the owner's working folder (which folder
// it is, its checkpoint files and the run token they carry, the whole set-aside files of that computation
// that name records all in the folder, its run mark), and the record names this run's checkpoint names
// ("named here": the one proof that records are this checkpoint's, which a token alone is not, since a
// copy of the working folder carries the token too).
// A checkpoint keeps its computation's records whether it names them or not: it may be damaged and
// refused until the user restores it, or stopped between a write and the release of the records it
// superseded. Records are removed by another run only when their very owner's folder names their run in
// its mark and holds no checkpoint of it: its checkpoint has been deleted, or was never written (a run
// stopped before its first). A look that fails keeps what it could not see: a checkpoint or set-aside file,
// a mark or a folder listing that cannot be read keeps the records (and refuses the run where the mark is
// its own), and a file the run took for its own while a look at it failed is never removed.
//
// At the names it writes in a swap folder, and at the run mark's name, only a regular file or nothing is
// taken at a start; anything else is refused by its kind before anything changes. A start takes records by
// their names: it cannot tell a record a cut-short save left from a file put at that name, so the records
// the judgement of a folder gives the run are its own by the name they were listed at
// (`note_taken_by_name`), and each one is named when a save replaces it or the end removes it. Otherwise
// what the book removes is told by its identity (device, inode, birth time): a record its path files made
// or reopened (`is_own_file`), an owner record the run's claim wrote or a judgement gave it with the folder,
// the mark's line only from the mark the run wrote or found naming it; anything else at the name is left
// standing and named. The swap files killed runs left ("nbr_*.sf", "nbf_*.sf") go by their names at a
// start: no one else writes those in its folders.
//
// A few decisions are the book's, made from the judgement and the checkpoint's "claimed_folders" line
// rather than by the judgement of one folder: two paths that are one folder, a folder at a resume that is
// not the one the run claimed at that path, a RAID 3 path at a resume that is not the run's own, what a
// record that cannot be reopened means, and at the end what a removal that fails leaves (the checkpoint
// file goes first: one that cannot be deleted keeps everything of the run) and that an entry put at a
// record name during the run leaves the rest of its folder the run's to clear (`beneath`).

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/file.h"
#include "runtime/folder_lock.h"
#include "storage/checkpoint.h"
#include "storage/swap_owner.h"

class Checkpoint;
class RaidConfig;

// Each state the lifecycle can find or leave a folder in: a row of swap_folder_rows().
enum class SwapFolderState {
    // The judgement of a swap folder, at a start and at the end.
    free,
    ours_here,
    owned_elsewhere,
    set_aside_only,
    ours_moved,
    copy_gone,
    copy_replaced,
    copy_earlier,
    owner_checkpoint_unusable,
    owner_folder_unread,
    owner_gone,
    owner_replaced,
    stale,
    unmarked,
    untellable,
    ours_unrecorded,
    unowned,
    ours_malformed,
    malformed,
    owner_unusable,
    entry_not_regular,
    swap_not_claimed,
    // The working folder and the locks, at a start (swap_cannot_open also the judgement of a folder it
    // cannot open).
    working_unrecordable,
    mark_not_regular,
    mark_unreadable,
    swap_in_use,
    swap_cannot_open,
    swap_same_folder,
    stale_not_removed,
    stale_replaced,
    stale_owner_not_removed,
    // A resume that cannot reopen a record.
    record_missing,
    record_swept,
    records_gone,
    folder_not_claimed,
    records_untold,
    // The end of a finished run.
    finish_cleared,
    finish_taken,
    finish_away,
    finish_in_use,
    finish_taken_over,
    finish_not_removed,
    finish_not_ours,
    finish_entry_left,
    finish_checkpoint_kept,
    finish_set_aside_kept,
    finish_checkpoint_replaced,
    finish_mark_kept,
};

// What a state means for the records.
enum class SwapOwnership {
    free,         // nothing to decide
    ours,         // this run's: used, and removed at its end
    stale,        // abandoned: removed now, each named
    owned,        // a resumable checkpoint's: refused
    unreachable,  // the owner's folder or a checkpoint file of it cannot be used: refused
    replaced,     // another folder at the owner's path: refused
    unverified,   // no checkpoint, and nothing proves it was deleted: refused
    unowned,      // no owner record: refused
    unreadable,   // an owner record that cannot be used: refused
    blocked,      // an entry the program did not write at one of its names: refused
    refused,      // the working folder or a lock refuses the run
    resume_fails, // a resume that cannot reopen a record ends
    cleared,      // the end removed what was this run's
    left,         // the end could not clear the folder: named
};

// What a refusal tells the user to do; the lifecycle's model test does it and starts again.
enum class SwapAdvice {
    none,
    finish_owner,         // finish the owning computation (or give this run another folder)
    reconnect_owner,      // put the owner's working folder back at its path
    put_back_checkpoint,  // put the owner's checkpoint back
    resume_owner,         // resume the computation whose checkpoint names the records
    put_back_record,      // put back the owner record a run wrote
    remove_entry,         // move or delete the entry that is no regular file
    move_working_folder,  // start in a folder an owner record can name
    reconnect_folder,     // put the swap folder back
    wait_for_other,       // the other run ends first
    restore_file,         // put the missing record back
    delete_checkpoint,    // nothing can resume: delete the checkpoint
    later_run,            // a later run given the folder removes or names them
    delete_by_hand,       // the end names its own records to delete
    separate_folders,     // give each path a folder of its own
    leave_as_is,          // what is left decides nothing
    make_readable,        // make the file that cannot be read readable again
    resume_to_end,        // start again in the working folder: it resumes and ends again
};

struct SwapFolderRow {
    SwapFolderState state;
    SwapOwnership verdict;
    // storage/README.md's columns.
    const char* records;     // the state
    const char* resumed_by;
    const char* refused;
    const char* removed;
    // What is printed: the first line, the advice line (a resumed run's, when it differs), and whether the
    // by-hand line follows. "{name}" is a field of SwapFolderText. A row that prints nothing leaves them out.
    const char* says = nullptr;
    const char* advice = nullptr;
    const char* advice_resumed = nullptr;
    bool by_hand = false;
    SwapAdvice advice_kind = SwapAdvice::none;
};

// The one table, in the order of SwapFolderState.
const std::vector<SwapFolderRow>& swap_folder_rows();
const SwapFolderRow& swap_folder_row(SwapFolderState state);
// storage/README.md's tables, made from the rows.
std::string swap_folder_readme_tables();

// The facts a row's text is made of.
struct SwapFolderText {
    std::string folder;  // the swap folder, absolute
    std::string owner;   // the owning working folder as recorded
    std::string reason;
    std::string names;   // set-aside names, quoted
    std::string entry;   // an entry that is no regular file, absolute
    std::string other;   // a second swap folder, absolute
    std::string kind;    // its kind ("a named pipe")
    std::string path;    // a removed record, absolute
    std::string number;  // a saved number that cannot be reopened, and its file
    std::string file;    // or the checkpoint file the end could not delete, or a file it could not remove
    std::string own;     // the run's own files the end left, quoted
    std::string swept;   // the swap files a start removed in a folder, quoted
    std::string what;    // a removed file: "a saved record" (when empty) or "the owner record"
    bool resumed = false;
    bool holds_records = false;  // a folder that holds records of another computation
    bool other_checkpoint = false;  // the owner's folder holds another computation's checkpoint
    bool others = false;  // the run mark names other unfinished computations
    bool unlisted = false;  // the folder opens, but its entries cannot be listed
    bool unsynced = false;  // finish_away: the end's removals in it could not be synced
};
// The lines of a state: the first line, the advice and the by-hand line, as printed.
std::string swap_folder_message(SwapFolderState state, const SwapFolderText& text);

// The judgement of one folder.
struct SwapFolderJudgement {
    SwapFolderState state = SwapFolderState::free;
    SwapOwnership verdict = SwapOwnership::free;
    std::vector<std::wstring> records;    // the folder's record files, sorted
    std::vector<FileIdentity> record_ids; // which file each was when listed (none when it was not seen)
    std::vector<int> record_unseen;       // for each, the errno of a look at it that failed; 0 when seen
    FileIdentity owner_id;                // and the owner record read, when there are records
    int owner_unseen = 0;                 // the errno of a look at it that failed
    std::string owner;                    // the owning working folder as recorded (bytes of the system)
    std::string owner_token;              // its run, when the record names one
    bool owner_is_this_run = false;       // an owner record of this version naming this run
    std::string reason;                   // why it is refused, as the row's text says it
    std::vector<std::wstring> set_aside;  // set_aside_only: the set-aside names in the owner's folder
    bool other_checkpoint = false;        // the owner's folder holds another computation's checkpoint
    std::wstring entry;                   // entry_not_regular: the entry, in the folder
    std::string entry_kind;
    SwapOwnership beneath = SwapOwnership::free;  // entry_not_regular: the verdict of the rest of the folder
    bool unlisted = false;                // swap_cannot_open: it opens, but its entries cannot be listed
};

// Judges `folder` for the run of `run_token` in the current working folder, whose checkpoint names the
// records `named`. Records no owner record of this version names (none, one that is no owner record, an
// earlier version's whose folder holds no checkpoint of them) are the run's when it names every one; with
// `claimed_as`, only in that very folder: where nothing checks the records before they go (a path flagged
// failed, cleared at the end), a folder put in its place may hold another computation's records of the same
// names (`names_prove` false: not at all, the folder's identity unknown). A folder that cannot be opened or
// listed is swap_cannot_open (`unlisted` for the latter), with the system's reason: nothing in it can be
// told free. Nothing is changed.
SwapFolderJudgement judge_swap_folder(const std::wstring& folder, const std::string& run_token,
                                      const std::set<std::wstring>& named, const FolderId* claimed_as = nullptr,
                                      bool names_prove = true);
// The same, the names taken from the current working folder's checkpoint files.
SwapFolderJudgement judge_swap_folder(const std::wstring& folder, const std::string& run_token);

// The refusal a judgement of `folder` gives (its row's lines), empty when the run may use the folder.
std::string swap_folder_refusal(const std::wstring& folder, const SwapFolderJudgement& judged, bool resumed);

// The lifecycle of one run's swap folders, from its start to its end. The configuration is the run's:
// paths flagged failed while it runs stay flagged in it.
class SwapRecordBook {
public:
    SwapRecordBook(RaidConfig& config, std::string run_token, bool resumed);
    SwapRecordBook(const SwapRecordBook&) = delete;
    SwapRecordBook& operator=(const SwapRecordBook&) = delete;
    ~SwapRecordBook();

    // ---- The start, in this order (app/run_folders.cpp); each returns the refusal to end the run with,
    // empty when none. ----
    // Two paths in the run that are one folder (device and inode: a link or a mount makes one the other),
    // before any is locked: each path holds its own part of every number under the same names. Decided
    // here, not by the judgement of one folder.
    std::string check_distinct_folders();
    // Locks every swap folder in the run (a path flagged failed is out of it) for as long as the book lives.
    std::string lock_folders();
    // The working folder: an owner record must be able to name it, and only a regular file that can be read,
    // or nothing, may stand at the run mark's name (mark_not_regular, mark_unreadable).
    std::string check_working_folder() const;
    // Judges every folder in the run before anything changes in any of them. At a resume, a folder that is
    // not the one the run claimed at its path (the checkpoint's claimed_folders) has its records proven
    // the run's by its owner record alone, and is refused (swap_not_claimed) unless it proves them so: a
    // decision of the book from the judgement and the claimed identity. The records of each folder it
    // gives the run, as listed, become the run's own by their names (`note_taken_by_name`), and its owner
    // record by its identity (`note_own_file`); one whose look failed is noted unseen (Folder::unseen). So
    // does the run mark naming the run; one that cannot be read refuses (mark_unreadable).
    std::string judge_folders();
    // Removes the stale records and then their owner record (each named on the console; each only the very
    // file the judgement found: one put at its name since is named at once and left, stale_replaced) and
    // the swap files runs killed left behind. A stale record it cannot remove, or whose look at the
    // judgement failed, refuses the run (stale_not_removed) before anything is claimed: its save would meet
    // it at its name. An owner record that cannot go after its records did is named, and the run goes on
    // (stale_owner_not_removed): its claim writes over it.
    std::string remove_abandoned();

    // ---- While it runs ----
    // Right before the run saves its first record: its line in the working folder's mark (mark), then the
    // owner record of each folder still in the run, so that no record of the run ever stands without the
    // evidence of whose it is. A failure throws and leaves the old records.
    void claim();
    // The run's line in the working folder's mark, once, written from one read of it: a mark that cannot be
    // read throws with mark_unreadable's words (written anew, it would lose the other runs' lines).
    void mark();
    // At each checkpoint write, before its run-time section: the records left on paths flagged failed
    // since the last write join the names this run carries (a resumed run's pool, the numbers saved
    // since), so that its end knows them when the drive is back. `pool` and `saved` are the checkpoint's.
    void note_checkpoint(const std::vector<std::wstring>& pool, const std::vector<std::wstring>& saved);
    // At a resume, right after the RAID 3 dialogue flagged a path: its drive keeps a piece of every record
    // the resumed checkpoint names, which its end must know when no write follows.
    void note_flagged_at_resume();
    // The lines the checkpoint's run-time section carries for the book (after the run token): which folders
    // the run claimed, and the names of the records on the paths flagged failed while one is.
    std::vector<std::pair<const wchar_t*, std::wstring>> checkpoint_lines() const;
    // Whether a run-time line is one of the book's, and a resumed checkpoint's line taken back.
    static bool is_checkpoint_line(const std::wstring& label);
    void restore_checkpoint_line(const std::wstring& label, const std::wstring& text);
    void restore_flagged_records(const std::wstring& text) { restore_checkpoint_line(kFlaggedRecordsLabel, text); }
    // A saved record that cannot be opened again in `folder` (a path of the run, named in any form): not
    // the folder the run claimed there (folder_not_claimed); one where this start removed swap files a
    // stopped run left (record_swept: a power cut may have lost the record's rename, its words in one of
    // those, named in `swept`); or it holds something this run's checkpoint names, or cannot be listed
    // (record_missing: restoring the file can help), or nothing, in the very folder claimed
    // (records_gone: only then is the checkpoint past saving) or in one nothing tells from it
    // (records_untold). Decided here from the claimed folders' identities and the names, not by the
    // judgement, which a resume has already passed.
    SwapFolderState unopened_record_state(const std::wstring& folder, std::string* swept = nullptr) const;
    // At a resume, a path whose folder opens but is not this run's own, for the RAID 3 path dialogue
    // (flag_unreachable_paths): ("is not the folder this computation used", why) when it is not the
    // folder claimed there, ("holds none of the records this checkpoint names", "") when it holds none of
    // those the working folder's checkpoint names; nothing otherwise.
    std::pair<std::string, std::string> not_its_own(const std::wstring& path) const;

    // ---- The end of a finished run ----
    // Judges every folder again (a path flagged failed under its lock, taken now), then removes the
    // working folder's set-aside checkpoint files of this computation (remove_own_set_aside), then deletes
    // the checkpoint file, and only when that is done (and synced) the records and swap files that are this
    // run's own, in the folders the judgement gives it and only there (the checkpoint's numbers
    // are let go with their files kept), and its owner records, each folder synced after them, and its mark
    // line once nothing of it is left (a folder whose removals cannot be synced keeps it: finish_away).
    // Each record it took by its name is named as it goes (finish_taken). An entry at one of those
    // names that is not the run's own is left standing and named
    // (finish_entry_left; at the owner record's name it keeps the mark line). A file of its own it cannot
    // remove gives the folder one account (finish_not_removed) naming the entries left beside it and the
    // run's files still there; so does a file it took for its own while a look at it failed (unseen), which
    // it never removes. A checkpoint file it cannot delete throws the row finish_checkpoint_kept,
    // another file at its name finish_checkpoint_replaced, a set-aside file of the computation left (or one
    // that may be its own) finish_set_aside_kept, with everything else kept: the checkpoint stays resumable,
    // and the lines gathered before are printed first. Each folder it cannot clear is named (one it cannot
    // open or list, flagged or not, as finish_away: the mark line stays for a later run given it), and so is
    // a mark it cannot rewrite or did not write (finish_mark_kept, the file left as it is). Returns the
    // lines to print.
    std::vector<std::string> finish(Checkpoint* checkpoint);

    // What the judgement found in each folder (the start's, then the end's).
    struct Folder {
        std::wstring path;
        bool flagged = false;
        SwapFolderJudgement judged;
        SwapFolderState finished = SwapFolderState::free;
        std::vector<std::wstring> unremoved;  // finish_not_removed: the run's own files left, the first failed
        std::vector<std::pair<std::wstring, std::string>> left;  // entries the end left standing, and their kinds
        std::vector<std::wstring> taken;  // records it removed that the run had taken by their names
        std::vector<std::wstring> swept;  // swap files a stopped run left that the start removed
        // Files the run took for its own (a judgement's records, the owner record) whose look failed, and
        // the errno: it cannot tell them later from a file put at their names, so it never removes them.
        std::vector<std::pair<std::wstring, int>> unseen;
        bool unsynced = false;  // finish_away: the end's removals in it could not be synced
    };
    const std::vector<Folder>& folders() const { return folders_; }
    const std::string& run_token() const { return token_; }
    // The state behind the last refusal of the start, and the folder it is about.
    SwapFolderState refused_state() const { return refused_state_; }
    const std::wstring& refused_folder() const { return refused_folder_; }

private:
    void refresh_folders();
    // The refusal the working folder's run mark gives (mark_not_regular, mark_unreadable), empty when none,
    // with what its one read found in `read`.
    std::string mark_refused(RunMark* read) const;
    // Takes the run's line out of the mark; the line to print when it cannot.
    std::string release_mark();
    // The end, before its checkpoint goes: the working folder's set-aside checkpoint files that carry this
    // run's token, each only the very file looked at, then the folder synced after a removal. One it cannot
    // remove, one that may be the computation's (it cannot be examined or read, or another regular file
    // replaced it during the look), a folder it cannot list and a sync that fails keep the checkpoint: it
    // throws finish_set_aside_kept naming each. Adds to `lines` the line of an entry that is no regular
    // file found at a name at its removal, left standing.
    void remove_own_set_aside(std::vector<std::string>& lines) const;
    // The end, one kind of folder at a time: each judges its folder and says whether its records go.
    std::set<std::wstring> names_at_end(const Checkpoint* checkpoint) const;
    bool finish_flagged(Folder& f, const std::set<std::wstring>& names, std::vector<std::unique_ptr<FolderLock>>& locks);
    SwapFolderState flagged_end_state(const Folder& f, bool busy) const;
    bool finish_run_folder(Folder& f, const std::set<std::wstring>& names);
    bool owner_record_is_ours(const std::wstring& folder) const;
    // Clearing a folder the end found this run's: its records, then its swap files and owner record, each
    // only when it is the run's own (is_own_file, storage/raid_path_file.h); anything else at their names
    // is left standing and named. Beside a file it could not remove, the owner record stays.
    static void clear_records(Folder& f);
    void clear_owner_record(Folder& f) const;
    // The records a judgement gives the run, as listed, become its own by their names (note_taken_by_name),
    // and the owner record there its own (note_own_file), each one whose look failed noted as unseen; so
    // does the run mark that names it, which its end rewrites only then.
    static void adopt_records(Folder& f);
    static void adopt_owner_record(Folder& f);
    void adopt_mark();
    // The stale records of a folder, then their owner record, each named: the refusal when a record
    // cannot go (stale_not_removed), empty otherwise.
    std::string remove_stale(const Folder& f, bool& said);
    void remember_claimed(const std::wstring& path, const FolderId& id);
    const FolderId* claimed_id(const std::wstring& path) const;
    // Whether the opened folder at a path of the run is the one the run claimed there.
    Sameness claimed_sameness(const std::wstring& path, int folder_fd) const;

    RaidConfig& config_;
    std::string token_;
    bool resumed_;
    std::vector<Folder> folders_;
    std::vector<std::unique_ptr<FolderLock>> locks_;
    mutable SwapFolderState refused_state_ = SwapFolderState::free;
    mutable std::wstring refused_folder_;
    bool claimed_ = false;
    bool marked_ = false;
    // Every record name this run's checkpoints have named in this process, and those it carries for
    // flagged paths: the end's "named here".
    std::set<std::wstring> named_;
    std::set<std::wstring> flagged_records_;
    bool flagged_known_ = false;        // the carried names are known (a checkpoint of this version)
    std::set<std::wstring> seen_flagged_;  // paths flagged as of the last write
    std::vector<std::pair<std::wstring, FolderId>> claimed_ids_;  // each folder the run claimed, which it is
    FileIdentity mark_id_;  // the run mark it wrote or found naming it
    bool mark_known_ = false;
    int mark_unseen_ = 0;  // the errno of the look at that mark that failed
};

// The swap files runs killed while writing left in a folder ("nbr_*.sf", "nbf_*.sf"; regular files only, at
// names no one else writes), each name removed added to `removed`. 0, or the errno of the first that could
// not be removed (its name in `failed`).
int remove_left_swap_files(const std::wstring& folder, std::wstring* failed = nullptr,
                           std::vector<std::wstring>* removed = nullptr);

// The locks a tool that writes swap files in the configuration's folders takes (the I/O analysis, the
// swap multiply test), so that it never runs beside a computation there; the refusal, empty when taken.
// Two of its paths that are one folder are refused as such before any lock.
std::string lock_swap_folders_for_tool(const RaidConfig& config, std::vector<std::unique_ptr<FolderLock>>& locks);
