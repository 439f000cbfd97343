#pragma once
// The checkpoint of a computation: a stack of text frames (the header, the compute parameters, one per
// active swap-mode function, then the run-time sections while a write is under way) and the file
// "numbrook Checkpoint File.txt" they are written to. The file is UTF-16LE, one unit per character,
// closed by an end marker and a SHA-256 line over everything before it; a load refuses a file of
// another build or with a wrong hash, so a resumed run never starts from damaged or foreign state.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/file.h"

class Checkpoint;
class SwapDescriptor;
class nm_exception;
class SwapFloat;
class SwapRecordBook;

// One section of the checkpoint. A step frame belongs to one active swap-mode function: its text holds
// the function's step and the numbers (and integers) the later steps need, and `saved` keeps those
// numbers alive until the function moves on. The protocol is in checkpoint_frames.cpp.
struct nbg_CPR_frame {
    Checkpoint* owner = nullptr;
    uint8_t loading = 0;            // replaying the boundary of a resumed step
    const wchar_t* name = nullptr;  // function name of a step frame; null for text sections
    int depth = 0;
    std::wstring text;              // the section text, header included
    const wchar_t* pos = nullptr;   // parse position while the frame is read back
    std::vector<std::shared_ptr<SwapFloat>> saved;

    // Starts step `step` (nothing while loading): new checkpoint id, the old records dropped.
    void next_step(uint64_t step);
    // Moves x into a new record named "nbr_checkpoint<id>_<n>_<name>.nsf" (its file renamed, read-only),
    // its entry holding the check value of its words.
    SwapFloat* save_GFP(const wchar_t* name, uint64_t n, SwapFloat& x);
    // The next record of a loading frame, its file reopened through the descriptor. Every value is
    // checked first: a record that could not have been written refuses the checkpoint, and words that
    // no longer give the entry's check value end the program naming the number and its file.
    SwapFloat* process_GFP_loading(SwapDescriptor* descriptor);
    // Records again a number an earlier boundary saved (it must be in the pool).
    SwapFloat* process_GFP_running(SwapFloat* x);
    // An integer of the function's own: written while live, read back and checked while loading.
    void record_index(const wchar_t* label, uint64_t& value, uint64_t low, uint64_t high);
};

inline constexpr const wchar_t* kCheckpointFileName = L"numbrook Checkpoint File.txt";
inline constexpr const wchar_t* kCheckpointNewFileName = L"numbrook Checkpoint File (new).txt";
inline constexpr const wchar_t* kCheckpointSetAsideFileName = L"numbrook Checkpoint File (set aside).txt";
// A later replacement interrupted beside an earlier one set aside goes to "(set aside 2)" and on, up to
// this many: a long run may be stopped inside a write more than once.
inline constexpr unsigned kCheckpointSetAsideNames = 99;
// The n-th set-aside name, n from 1 (kCheckpointSetAsideFileName).
std::wstring checkpoint_set_aside_name(unsigned n);
// Whether a file name is one of the set-aside names.
bool is_checkpoint_set_aside_name(const std::wstring& name);
// "Run-Time Parameters": the run's token (storage/swap_owner.h); then, for the lifecycle of its swap
// folders (storage/swap_records.h), which folders it claimed and, while a path is flagged failed, the names
// of the records its drive holds. Checkpoints of earlier versions have none of these lines.
inline constexpr const wchar_t* kRunTokenLabel = L"run_token         :";
inline constexpr const wchar_t* kFlaggedRecordsLabel = L"flagged_records   :";
inline constexpr const wchar_t* kClaimedFoldersLabel = L"claimed_folders   :";
// No checkpoint file is read beyond this (far above the longest run's): a longer one is refused by name.
inline constexpr std::size_t kCheckpointLengthLimit = std::size_t(256) << 20;

// What keeps a file's bytes from being a whole checkpoint file (its layout, then its hash; the version is
// the load's business), as a reason; empty when it is whole. Only a whole file, set aside, could be put
// back and resumed.
std::string checkpoint_file_fault(const std::string& bytes);
// The checkpoint file or its "(new)" file stands in the working folder (of whatever kind).
bool checkpoint_files_there();
// At start-up, under the working folder's lock and before anything looks for the checkpoint: a
// replacement of the checkpoint file that a stop or a power cut interrupted is finished the way its
// state allows, so that the resume and the swap-folder judgement of other runs (which counts each of
// the three names as a checkpoint file) agree on which checkpoint exists. The write renames the complete
// "(new)" file over the old one and releases the old records only after that, so:
//   "(new)" no regular file (a folder, a     refused by its kind and left standing: the program did not
//     link, a named pipe)                    write it
//   "(new)" that cannot be read (EACCES,     refused, nothing renamed: it may be the whole checkpoint;
//     EIO), no whole checkpoint file beside  beside a whole one it is set aside as below
//   "(new)" whole, no checkpoint file        the checkpoint: renamed into place, the folder synced
//   "(new)" beside a whole checkpoint file   set aside (the checkpoint file stays: the records fit it)
//   "(new)" not whole (cut short, damaged,   set aside; a checkpoint file beside it is loaded as ever
//     too long)
//   "(new)" whole beside an entry that is    refused by the entry's kind: once it is moved, "(new)" is
//     no regular file                        renamed into place
//   "(new)" whole beside a checkpoint file   refused: the user chooses and deletes one by hand
//     that is not
//   a "(new)" to set aside, every set-aside  refused, naming both
//     name taken
// "Whole" is the layout and the hash; a whole file of another build is renamed like any, and its load
// then refuses the version as it refuses every checkpoint of another build. A set-aside file is renamed
// to the first free set-aside name, never deleted here (the end of the computation whose token it carries
// deletes it: SwapRecordBook::finish). Each rename is named on the console in one line; a
// refusal ends the program with status 1, nothing renamed. Returns whether a checkpoint file is there.
bool settle_checkpoint_replacement();

// "0.6.7 Build 9457 (Linux - <build name>)" of the running build.
std::string program_version_text();

class Checkpoint {
public:
    uint64_t checkpoint_id = 0;
    uint64_t next_frame = 1;
    std::vector<std::unique_ptr<nbg_CPR_frame>> frames;
    // Every number a frame recorded, by file name, as of the last write.
    std::map<std::wstring, std::shared_ptr<SwapFloat>> pool;
    // The lifecycle of the run's swap folders, when it has any (not owned): a record that cannot be
    // reopened is explained from what its folder holds.
    const SwapRecordBook* records = nullptr;

    // load false: a new checkpoint holding its header frame. load true: reads the file and checks its
    // version, then its hash; a failed check ends the program and leaves the file in place.
    explicit Checkpoint(bool load);
    Checkpoint(const Checkpoint&) = delete;
    Checkpoint& operator=(const Checkpoint&) = delete;
    ~Checkpoint();

    void push_text_frame(std::wstring text);
    void pop_frame();
    uint64_t frame_count() const { return frames.size(); }
    // Nothing stored is left to resume: the next function pushes a new frame.
    bool at_top() const { return next_frame >= frames.size(); }

    // A new step frame at step 0.
    nbg_CPR_frame* push_frame(const wchar_t* name, uint64_t& step, int depth);
    // The stored frame at next_frame; its depth must be `depth` and its step at most `last_step`,
    // else the checkpoint is refused (the program ends, the file stays).
    nbg_CPR_frame* resume_frame(const wchar_t* name, uint64_t& step, int depth, uint64_t last_step);

    // The swap folders of the numbers saved since the last write synced ahead of the write (their renames
    // into record names on the device first), so that a RAID 3 path its sync flags failed (the descriptor's
    // sync_folders asks the user) is in the text the write puts in place: a caller that builds that text
    // from the flags (ComputeSession::write_checkpoint) calls this first. A failure throws as the write's
    // own sync does, the old checkpoint and its numbers in place.
    void sync_swap_folders();
    // Writes the whole file: the swap folders of the numbers saved since the last write are synced (their
    // renames into record names on the device first; not again for those sync_swap_folders synced since
    // the last write), the new file is written, checked, synced and renamed over the old one, the folder
    // synced; only then are the numbers no frame refers to any more released. A RAID 3 path flagged at the
    // write's own sync is left out and the write goes on, but its text was built before: only a sync ahead
    // of the write gets the flag recorded. A failure throws (status 1 at the top) naming the file or folder
    // and the system's reason: before the rename the old file and its numbers stay; from the rename on, the
    // numbers of both checkpoints are kept (the unwinding deletes none of them), so whichever file is in
    // place resumes. Only a regular file (taken for the checkpoint file) or nothing is replaced at the final
    // name: anything else there is refused by its kind and left standing. When nothing that resumes is at
    // the final name after a failed rename, the complete new file stays under its "(new)" name, which the
    // next start puts in place.
    void write();
    // Deletes the checkpoint file (only the one this process wrote or resumed from; none when it did
    // neither) and syncs its folder,
    // then releases the recorded numbers (their files go), or with `keep_files` lets go of them with their
    // files kept: the end of a swap-mode run removes those with the folders its judgement gives it
    // (SwapRecordBook::finish). 0, or the errno of the deletion or the sync: then nothing is let go.
    // EEXIST with `in_the_way` set: another entry stands at the name ("a regular file" for another
    // file), left as it is.
    int clear(bool keep_files = false, const char** in_the_way = nullptr);
    void print_frames() const;

    const wchar_t* frame_body(uint64_t index) const;
    const wchar_t* next_frame_body() const { return frame_body(next_frame); }

    // The whole file text of the frames: concatenation, end marker and hash line.
    std::wstring file_text() const;

private:
    // The checkpoint file this process wrote last or resumed from, when known.
    FileIdentity file_id_;
    bool file_id_known_ = false;
    // Numbers saved since the last write whose swap folders sync_swap_folders synced: the write that
    // follows does not sync them again.
    std::set<std::wstring> synced_;
    // Every number the frames hold now, by file name.
    std::map<std::wstring, std::shared_ptr<SwapFloat>> saved_numbers() const;
    // Where a write failed: writing the new file (no rename tried), renaming it, or syncing the folder
    // after its rename.
    enum class WriteStage { writing, renaming, syncing };
    // The error a failed write ends with: where, why, and what can still be resumed (`earlier`: a
    // checkpoint file of the run stood before this write).
    // `kept_new`: the complete new file stays under its "(new)" name; `in_the_way`: what stands at the
    // final name instead of a checkpoint, when the rename was refused for it.
    [[noreturn]] void raise_write_failure(const nm_exception& cause, WriteStage stage, bool earlier,
                                          bool kept_new = false, const char* in_the_way = nullptr);
};

// The check value a checkpoint entry keeps of a number's words, in one streaming pass: the polynomial in
// `base` modulo p = 2^61-1 whose coefficients are the words' 32-bit halves, lowest first, with a leading 1
// above the top half, so that a zero word added or dropped on top changes it too. Halves are below p, so
// distinct words give distinct polynomials: a change confined to one half always changes the value, and
// any other change of the words leaves it unchanged for fewer than 2L of the p - 2 bases (the roots of
// the difference), wherever the change lies.
uint64_t saved_words_check(const SwapFloat& x, uint64_t base);
// The base of a newly saved number: drawn at random in [2, p - 1], so no pattern of change (a period of
// the words, a class of bit positions) slips through for every number.
uint64_t draw_check_base();

// Refuses a checkpoint whose values could not have been written (a hash proves only that the file is
// whole): prints the reason and ends the program with status 1, leaving every file in place.
[[noreturn]] void refuse_checkpoint(const std::string& reason);

// Test seam: the process ends with kTestStopStatus right after its N-th checkpoint write, as if killed
// there (no clean-up runs). N comes from the environment variable NUMBROOK_TEST_STOP_AFTER_WRITE, read
// at the first write; tests in one process may set it here instead (0: never). No user option reaches it.
inline constexpr int kTestStopStatus = 86;
void set_test_stop_after_write(uint64_t n);
uint64_t checkpoint_writes_so_far();

// Appends "\r\n", 64 '=', "\r\n", "==> ", the title, "\r\n\r\n".
void append_checkpoint_section_header(std::wstring& text, const std::wstring& title);
// A checkpoint file's bytes as its text: UTF-16LE units, one per character (a last odd byte is none).
std::wstring checkpoint_text_of_units(const std::string& bytes);
// SHA-256 of the text taken as 32-bit little-endian units, as 64 lowercase hexadecimal digits.
std::string checkpoint_hash(const wchar_t* text, uint64_t count);

// Text readers; each moves the position forward. The end of the text where a line, a TAB or a number is
// expected ends the program through the parse error ("Unexpected end of string.").
void checkpoint_skip_line(const wchar_t*& pos);
void checkpoint_skip_to_tab(const wchar_t*& pos);
void checkpoint_read_field(const wchar_t*& pos, std::wstring& out);
void ckpt_read_int(const wchar_t*& pos, int64_t& out);
int64_t ckpt_read_int(const wchar_t*& pos);
// The label of the line at pos, up to its TAB (or the whole line when it has none).
std::wstring checkpoint_line_label(const wchar_t* pos);
// A text for a message: characters outside printable ASCII as '?'.
std::string checkpoint_printable(const std::wstring& w);
// Sections are read in the order they are written; a line out of place would hand its value to another
// field, so each reader names the label the writer puts there. A mismatch refuses the checkpoint, naming
// the line found and the one expected.
void checkpoint_expect_label(const wchar_t* pos, const wchar_t* label);
int64_t ckpt_read_int(const wchar_t*& pos, const wchar_t* label);
void checkpoint_read_field(const wchar_t*& pos, const wchar_t* label, std::wstring& out);
// One decimal integer up to the end of its line (also skips a line).
int64_t checkpoint_read_number(const wchar_t*& pos);
// The first body line of the section at or after pos; null when a '*' comes first.
const wchar_t* checkpoint_section_body(const wchar_t* pos);
const wchar_t* checkpoint_next_value(const wchar_t*& pos);
// Copies the section that starts at the next '=' into out; null when a '*' comes first.
const wchar_t* split_next_frame(const wchar_t* pos, std::wstring& out);
