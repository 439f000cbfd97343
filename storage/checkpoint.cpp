#include "storage/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "runtime/build_values.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/exit_signals.h"
#include "runtime/fatal.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"
#include "runtime/strings.h"
#include "runtime/test_hold.h"
#include "runtime/utf8.h"
#include "storage/swap_float.h"
#include "storage/swap_owner.h"
#include "storage/swap_space.h"

namespace {

constexpr const wchar_t* kEndMarker = L"\r\n** End Stack Frames **\r\n\r\n";

std::string path_here(const wchar_t* name) { return working_folder_path() + "/" + w_to_utf8(name); }

std::string checkpoint_path() { return path_here(kCheckpointFileName); }

// Ends the program on a file no check could even start on; without this, the first text reader to run
// off its end would say "Unexpected end of string." and name nothing, whatever the command.
[[noreturn]] void refuse_unreadable(const std::string& reason) {
    fatal_error("The checkpoint file " + checkpoint_path() + " cannot be read: " + reason +
                ".\nDeleting it abandons the unfinished computation.");
}

std::wstring header_start() {
    std::wstring text(1, wchar_t(0xFEFF));
    append_checkpoint_section_header(text, L"numbrook Checkpoint File - DO NOT EDIT!!!");
    return text;
}

// Position just after the empty line that follows the end marker; null when there is none.
const wchar_t* end_of_hashed_text(const wchar_t* text) {
    const wchar_t* pos = text;
    while (*pos != L'*') {
        while (*pos != 0 && *pos != L'\n') pos++;
        if (*pos == 0) return nullptr;
        pos++;
    }
    for (int i = 0; i < 2; i++) {
        while (*pos != 0 && *pos != L'\n') pos++;
        if (*pos == 0) return nullptr;
        pos++;
    }
    return pos;
}


// What is wrong with the layout every later reader relies on, checked without those readers: the header
// section first, the end marker, then a whole hash line. Empty when it holds.
std::string layout_fault(const std::string& bytes, const std::wstring& text) {
    if (bytes.empty()) return "it is empty";
    // From its first rule on: a checkpoint written again after a resume has no byte-order mark and no
    // line end before the rule.
    const std::wstring start = header_start().substr(3);
    const std::size_t rule = text.find_first_not_of(L"\xFEFF\r\n");
    if (rule > 3 || text.compare(rule, start.size(), start) != 0 || text.find(wchar_t(0)) != std::wstring::npos)
        return "it does not begin as a checkpoint file of this program";
    const wchar_t* end = end_of_hashed_text(text.c_str());
    const std::wstring marker = kEndMarker;
    if (end == nullptr) return "it ends before its end marker (the file was cut short)";
    const std::size_t hashed = std::size_t(end - text.c_str());
    if (hashed < start.size() + marker.size() || text.compare(hashed - marker.size(), marker.size(), marker) != 0)
        return "its sections do not end in the end marker";
    const std::wstring hash_label = L"Hash:\t";
    if (text.size() < hashed + hash_label.size() + 64 || text.compare(hashed, hash_label.size(), hash_label) != 0)
        return "it ends before its hash line is whole (the file was cut short)";
    return {};
}

bool hash_matches(const std::wstring& text) {
    const wchar_t* end = end_of_hashed_text(text.c_str());
    if (end == nullptr) return false;
    const std::string computed = checkpoint_hash(text.c_str(), uint64_t(end - text.c_str()));
    std::wstring stored;
    checkpoint_read_field(end, stored);
    return stored == a_to_w_direct(computed);
}

// The checkpoint file's text, its layout checked. Nothing but a regular file of a bounded length is
// opened: a folder reads as no bytes at all, a named pipe holds the open, a device never ends.
std::wstring readable_text() {
    std::string bytes, why;
    switch (read_regular_file_at(AT_FDCWD, native_path(kCheckpointFileName), kCheckpointLengthLimit, bytes, why)) {
        case RegularRead::absent: refuse_unreadable(std::strerror(ENOENT));
        case RegularRead::refused:
        case RegularRead::failed: refuse_unreadable(why);
        case RegularRead::done: break;
    }
    const std::wstring text = checkpoint_text_of_units(bytes);
    const std::string fault = layout_fault(bytes, text);
    if (!fault.empty()) refuse_unreadable(fault);
    return text;
}

void check_version(const Checkpoint& checkpoint) {
    const wchar_t* body = checkpoint.frames.empty() ? nullptr : checkpoint.frame_body(0);
    const std::wstring line = L"Program Version: \t" + a_to_w_direct(program_version_text()) + L"\r\n";
    if (body == nullptr || std::wcsncmp(body, line.c_str(), line.size()) != 0)
        fatal_error("Cannot resume computation. The version does not match.");
}

void check_hash(const std::wstring& text) {
    if (!hash_matches(text)) fatal_error("Checksum Mismatch. Checkpoint file is corrupted.");
}

// ---- Test seam: stop after the N-th write ----

uint64_t writes_done = 0;

uint64_t stop_after_n = 0;
bool stop_read = false;

// The write to stop after: set by a test, else NUMBROOK_TEST_STOP_AFTER_WRITE=N, read once; 0 for none.
uint64_t stop_after() {
    if (!stop_read) {
        stop_read = true;
        if (const char* n = std::getenv("NUMBROOK_TEST_STOP_AFTER_WRITE")) stop_after_n = std::strtoull(n, nullptr, 10);
    }
    return stop_after_n;
}

void stop_if_asked() {
    writes_done++;
    // NUMBROOK_TEST_WRITE_LOG=<file>: each write appends its number and the monotonic clock in
    // milliseconds, so a test knows a run's writes and when they came.
    if (const char* log = std::getenv("NUMBROOK_TEST_WRITE_LOG")) {
        if (std::FILE* f = std::fopen(log, "a")) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(f, "%llu %lld\n", static_cast<unsigned long long>(writes_done),
                         static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
            std::fclose(f);
        }
    }
    if (test_holds_asked()) test_hold("checkpoint" + std::to_string(writes_done));
    if (stop_after() != 0 && writes_done == stop_after()) {
        // As a kill right after the write: nothing is flushed, deleted or destroyed.
        _exit(kTestStopStatus);
    }
}

// NUMBROOK_TEST_STOP_IN_REPLACEMENT=written|renamed moves the stop of that write into its replacement:
// after the new file is complete under its temporary name and before the rename, or after the rename
// and before the old records are released.
void stop_in_replacement(const char* window) {
    const char* asked = std::getenv("NUMBROOK_TEST_STOP_IN_REPLACEMENT");
    if (asked == nullptr || std::strcmp(asked, window) != 0) return;
    if (stop_after() != 0 && writes_done + 1 == stop_after()) _exit(kTestStopStatus);
}

std::string units_of(const std::wstring& text) {
    std::string bytes(2 * text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); i++) {
        bytes[2 * i] = char(uint32_t(text[i]) & 0xFF);
        bytes[2 * i + 1] = char((uint32_t(text[i]) >> 8) & 0xFF);
    }
    return bytes;
}

bool entry_there(const wchar_t* name) {
    struct stat st {};
    return lstat(native_path(name).c_str(), &st) == 0 || errno != ENOENT;
}

bool regular_file_there(const wchar_t* name) {
    struct stat st {};
    return lstat(native_path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The numbers saved since the last write were renamed into their swap folders: those renames must be on
// the device before the file that names them is, or a power cut could keep it and lose them. Each
// descriptor once, none for numbers whose folders were synced ahead of the write (`synced`); a failure
// throws as a failed write does, the old checkpoint in place.
void sync_renamed_folders(const std::map<std::wstring, std::shared_ptr<SwapFloat>>& fresh,
                          const std::map<std::wstring, std::shared_ptr<SwapFloat>>& pool,
                          const std::set<std::wstring>& synced) {
    std::set<SwapDescriptor*> renamed;
    for (const auto& [name, number] : fresh)
        if (pool.count(name) == 0 && synced.count(name) == 0 && number->swap_file != nullptr)
            renamed.insert(number->swap_file->descriptor);
    for (SwapDescriptor* descriptor : renamed) {
        std::wstring folder;
        if (const int err = descriptor->sync_folders(folder)) {
            nm_exception e(err, std::strerror(err), utf8_to_w(absolute_folder_text(native_path(folder))));
            e.message = "Unable to sync folder.";
            throw e;
        }
    }
}

// A rename of the settlement, kept across a power cut: the folder is synced after it.
void move_checkpoint_file(const wchar_t* from, const wchar_t* to) {
    if (current_file_layer()->rename(native_path(from), native_path(to)) != 0 || sync_folder_of(to) != 0)
        fatal_error("Unable to rename file.\n" + path_here(from) + " to " + path_here(to) + "\n" +
                    std::strerror(errno));
}

}  // namespace

// A last odd byte is no character: the hash line before it says whether anything is missing.
std::wstring checkpoint_text_of_units(const std::string& bytes) {
    std::wstring text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += wchar_t(uint8_t(bytes[i]) | (uint32_t(uint8_t(bytes[i + 1])) << 8));
    return text;
}

std::wstring checkpoint_set_aside_name(unsigned n) {
    if (n <= 1) return kCheckpointSetAsideFileName;
    return L"numbrook Checkpoint File (set aside " + std::to_wstring(n) + L").txt";
}

bool is_checkpoint_set_aside_name(const std::wstring& name) {
    for (unsigned n = 1; n <= kCheckpointSetAsideNames; n++)
        if (name == checkpoint_set_aside_name(n)) return true;
    return false;
}

std::string checkpoint_file_fault(const std::string& bytes) {
    const std::wstring text = checkpoint_text_of_units(bytes);
    std::string fault = layout_fault(bytes, text);
    if (fault.empty() && !hash_matches(text)) fault = "its hash does not match its text";
    return fault;
}

bool checkpoint_files_there() { return entry_there(kCheckpointFileName) || entry_there(kCheckpointNewFileName); }

bool settle_checkpoint_replacement() {
    // Only a regular file at "(new)" is one the program could have written: anything else stays as it is.
    if (const char* kind = entry_kind_at(native_path(kCheckpointNewFileName)))
        fatal_error(entry_in_the_way_line(native_path(kCheckpointNewFileName), kind) +
                    "\nMove or delete that entry and start again" +
                    (entry_there(kCheckpointFileName) ? "; the checkpoint is kept." : "."));
    const CheckpointLook fresh = look_at_checkpoint(AT_FDCWD, kCheckpointNewFileName);
    if (!fresh.there()) return entry_there(kCheckpointFileName);
    const CheckpointLook kept = look_at_checkpoint(AT_FDCWD, kCheckpointFileName);
    const std::string fresh_path = path_here(kCheckpointNewFileName), kept_path = checkpoint_path();
    // A read that failed tells nothing of the file: it may be the whole checkpoint to resume from, unless a
    // whole one stands beside it, which the records fit whatever "(new)" holds.
    if (fresh.kind == CheckpointLook::unread && !kept.whole())
        fatal_error("The interrupted checkpoint replacement " + fresh_path + " cannot be read: " + fresh.why +
                    ".\nStart again once it can be read; nothing was changed" +
                    (kept.there() ? "; the checkpoint is kept." : "."));
    // A write whose rename an entry at the final name refused kept its complete file: it goes in place once
    // the entry is moved.
    if (const char* kind = entry_kind_at(native_path(kCheckpointFileName)); fresh.whole() && kind != nullptr)
        fatal_error(entry_in_the_way_line(native_path(kCheckpointFileName), kind) +
                    "\nMove or delete that entry and start again: the complete checkpoint " + fresh_path +
                    " is resumed then.");
    std::string aside_path = path_here(kCheckpointSetAsideFileName);
    if (fresh.whole() && !kept.there()) {
        // Stopped after the new file was complete and before its rename took the old one's place.
        move_checkpoint_file(kCheckpointNewFileName, kCheckpointFileName);
        Console::println("Finished the interrupted checkpoint replacement: " + fresh_path + " renamed to " +
                             kept_path + ".",
                         'Y');
        return true;
    }
    if (fresh.whole() && !kept.whole())
        // The writer renames only a complete file over a complete one: something else damaged the old one,
        // and which to keep is the user's choice (the records of both are still there).
        fatal_error("The checkpoint file " + kept_path + " cannot be read: " + kept.why + "; beside it, " +
                    fresh_path + " is complete, written after it and never put in its place.\nTo resume from " +
                    fresh_path + ", delete " + kept_path + " by hand and start again; nothing was changed.");
    // The old records go only after the rename, so a whole checkpoint file beside it is still the one
    // the records fit; a "(new)" file that is not whole fits nothing.
    std::string why = fresh.kind == CheckpointLook::unread ? "it cannot be read (" + fresh.why + ")" : fresh.why;
    if (fresh.whole()) why = "the checkpoint file beside it is complete, and the saved records fit it";
    std::wstring aside_name;
    for (unsigned n = 1; n <= kCheckpointSetAsideNames && aside_name.empty(); n++)
        if (!entry_there(checkpoint_set_aside_name(n).c_str())) aside_name = checkpoint_set_aside_name(n);
    if (aside_name.empty())
        fatal_error("The interrupted checkpoint replacement " + fresh_path + " cannot be used (" + why + "), and " +
                    aside_path + " and every other name where it would be set aside are taken.\nNeither is " +
                    "the checkpoint to resume from: delete one of them by hand and start again; nothing was changed.");
    aside_path = path_here(aside_name.c_str());
    move_checkpoint_file(kCheckpointNewFileName, aside_name.c_str());
    Console::println("Set aside the interrupted checkpoint replacement (" + why + "): " + fresh_path +
                         " renamed to " + aside_path + ".",
                     'Y');
    return kept.there();
}

void set_test_stop_after_write(uint64_t n) {
    stop_read = true;
    stop_after_n = n;
    writes_done = 0;
}

uint64_t checkpoint_writes_so_far() { return writes_done; }

void refuse_checkpoint(const std::string& reason) {
    fatal_error("Cannot resume computation. The checkpoint file is invalid: " + reason);
}

std::string program_version_text() {
    return std::string("0.6.7 Build 9457 (Linux - ") + nb::this_build().name + ")";
}

Checkpoint::Checkpoint(bool load) {
    if (!load) {
        std::wstring text = header_start();
        append_field_w(text, L"Program Version: ", a_to_w_direct(program_version_text()));
        text += L"\r\n";
        push_text_frame(std::move(text));
        return;
    }
    const std::wstring text = readable_text();
    // The file resumed from is the run's own: its end deletes that file and nothing put at its name since.
    unsigned mode = 0;
    file_id_known_ = identify(AT_FDCWD, native_path(kCheckpointFileName).c_str(), file_id_, mode) && S_ISREG(mode);
    const wchar_t* pos = text.c_str();
    std::wstring section;
    while ((pos = split_next_frame(pos, section)) != nullptr) push_text_frame(section);
    check_version(*this);
    check_hash(text);
    set_checkpoint_kept(true);
}

Checkpoint::~Checkpoint() {
    // What the pool holds belongs to the file on disk: a later start resumes from it.
    for (auto& [name, number] : pool) number->owned = 0;
}

void Checkpoint::push_text_frame(std::wstring text) {
    auto frame = std::make_unique<nbg_CPR_frame>();
    frame->owner = this;
    frame->text = std::move(text);
    frame->pos = frame->text.c_str();
    frames.push_back(std::move(frame));
}

void Checkpoint::pop_frame() {
    if (!frames.empty()) frames.pop_back();
}

const wchar_t* Checkpoint::frame_body(uint64_t index) const {
    if (index >= frames.size()) fatal_error("Invalid Checkpoint");
    return checkpoint_section_body(frames[index]->text.c_str());
}

std::wstring Checkpoint::file_text() const {
    std::wstring text;
    for (const auto& frame : frames) text += frame->text;
    text += kEndMarker;
    std::string hash = checkpoint_hash(text.c_str(), text.size());
    append_field_w(text, L"Hash:", a_to_w_direct(hash));
    return text;
}

std::map<std::wstring, std::shared_ptr<SwapFloat>> Checkpoint::saved_numbers() const {
    std::map<std::wstring, std::shared_ptr<SwapFloat>> fresh;
    for (const auto& frame : frames)
        for (const auto& number : frame->saved) fresh.emplace(number->file, number);
    return fresh;
}

void Checkpoint::sync_swap_folders() {
    const auto fresh = saved_numbers();
    try {
        sync_renamed_folders(fresh, pool, synced_);
    } catch (const nm_exception& e) {
        raise_write_failure(e, WriteStage::writing, checkpoint_kept());
    }
    for (const auto& [name, number] : fresh) synced_.insert(name);
}

void Checkpoint::write() {
    std::map<std::wstring, std::shared_ptr<SwapFloat>> fresh = saved_numbers();
    // What was synced ahead serves this write only.
    const std::set<std::wstring> synced = std::move(synced_);
    synced_.clear();
    const std::string bytes = units_of(file_text());
    // Until the rename the new file is no checkpoint: a failed create, write or sync leaves the old file
    // and its pool in place, and the numbers saved since, which it does not name, go as the error unwinds.
    AtomicFile file;
    try {
        sync_renamed_folders(fresh, pool, synced);
        file.create(kCheckpointFileName, kCheckpointNewFileName);
        file.write(bytes.data(), bytes.size());
        file.complete();
    } catch (const EntryInTheWay&) {
        throw;  // named by its kind with the way out already
    } catch (const nm_exception& e) {
        raise_write_failure(e, WriteStage::writing, checkpoint_kept());
    }
    stop_in_replacement("written");
    // The file is there from its rename on, before the folder sync returns: a signal in between must
    // already say that it is kept.
    const bool earlier = checkpoint_kept();
    set_checkpoint_kept(true);
    WriteStage stage = WriteStage::renaming;
    const char* in_the_way = nullptr;
    try {
        // The rename would take away whatever stands at the final name: only a regular file, taken for the
        // checkpoint file, or nothing is this program's to replace there.
        if ((in_the_way = entry_kind_at(native_path(kCheckpointFileName))) != nullptr) {
            nm_exception e(EEXIST, std::string(in_the_way), file.path());
            e.message = "Unable to rename file.";
            throw e;
        }
        file.commit(true);
        file_id_known_ = file.identity(file_id_);
        stage = WriteStage::syncing;
        // The rename lives in the folder's entries: until they are on the device a power cut may bring
        // back the old name.
        if (const int err = sync_folder_of(file.path())) {
            nm_exception e(err, std::strerror(err), file.path());
            e.message = "Unable to sync folder.";
            throw e;
        }
    } catch (const EntryInTheWay& e) {
        // Refused before the rename: the "(new)" name holds an entry put there since, left standing, and the
        // file in place is the last write's, if any.
        set_checkpoint_kept(earlier);
        throw EntryInTheWay(e.title, native_path(file.temp_path()), e.kind);
    } catch (const nm_exception& e) {
        // The file at the name may be this one or the last (a failed rename may still have happened):
        // every number either names stays for the resume.
        for (auto& [name, number] : fresh) number->owned = 0;
        for (auto& [name, number] : pool) number->owned = 0;
        // With no checkpoint file at the final name the complete new file is the only one that resumes: it
        // stays as "(new)", which the next start puts in place (settle_checkpoint_replacement).
        const bool keep_new = stage == WriteStage::renaming && file.pending() && !regular_file_there(kCheckpointFileName);
        if (keep_new) file.keep();
        raise_write_failure(e, stage, earlier, keep_new, in_the_way);
    }
    stop_in_replacement("renamed");
    // Only now may the numbers of the previous checkpoint go. A record whose file cannot be deleted is
    // told by its path file and left: no checkpoint names it, and the end of the run clears its folder.
    pool.swap(fresh);
    fresh.clear();
    stop_if_asked();
}

void Checkpoint::raise_write_failure(const nm_exception& cause, WriteStage stage, bool earlier, bool kept_new,
                                     const char* in_the_way) {
    const bool there = kept_new || entry_there(kCheckpointFileName);
    set_checkpoint_kept(there);
    const std::string file = checkpoint_path();
    nm_exception e;
    e.code = cause.code;
    e.title = "Unable to write the checkpoint file.";
    e.message = cause.message != nullptr ? cause.message : cause.title;  // the step that failed
    const std::string reason = cause.reason();
    // The folder for its sync; otherwise the file that failed (the new file, or an entry in its way).
    std::string where = working_folder_path();
    if (stage != WriteStage::syncing) {
        const std::string name = cause.wtext.empty() ? file : w_to_utf8(cause.wtext);
        where = name[0] == '/' ? name : where + "/" + name;
    }
    e.text = where + ": " + reason + "\n";
    const std::string fresh = path_here(kCheckpointNewFileName);
    if (in_the_way != nullptr)
        e.text = entry_in_the_way_line(native_path(kCheckpointFileName), in_the_way) + "\n";
    if (kept_new && in_the_way != nullptr)
        e.text += "This write's checkpoint is kept, complete, as " + fresh + ": move or delete that entry and start "
                  "the program again in this folder to resume from it.";
    else if (kept_new)
        e.text += "This write's checkpoint is kept, complete, as " + fresh + ": once the cause is fixed, start the "
                  "program again in this folder to resume from it.";
    else if (!there)
        e.text += "This computation has no checkpoint yet: nothing of it can be resumed. Start it again once the "
                  "cause is fixed.";
    else if (stage == WriteStage::writing)
        e.text += "The checkpoint file " + file + " is the last write's, and every saved record it names is kept.";
    else if (stage == WriteStage::renaming && earlier)
        e.text += "The checkpoint file " + file + " may be this write's or the last one's: the saved records of "
                  "both are kept.";
    else if (stage == WriteStage::renaming)
        e.text += "The checkpoint file " + file + " is this write's, and every saved record it names is kept.";
    else if (earlier)
        e.text += "The checkpoint file " + file + " is this write's, but until its folder is synced a power cut "
                  "may bring back the last one: the saved records of both are kept.";
    else
        e.text += "The checkpoint file " + file + " is this write's, and every saved record it names is kept "
                  "(until its folder is synced a power cut may still take it away).";
    if (there && !kept_new) e.text += " The checkpoint is kept: start the program again in this folder to resume.";
    e.raise_mode = RAISE_THROW;
    e.raise();
    throw e;  // not reached: the mode throws
}

int Checkpoint::clear(bool keep_files, const char** in_the_way) {
    // The checkpoint file goes first, and for good, before any number it names: a file left behind then
    // still resumes, and a stop after it leaves numbers whose run has no checkpoint and keeps its line in
    // the working folder's mark, which the next run given their folder removes as abandoned.
    // Only the file it wrote or resumed from: anything put at its name since is left standing, and so is
    // any file there when it knows none (it never wrote or loaded one).
    const char* kind = nullptr;
    const int err = unlink_if_same(
        native_path(kCheckpointFileName), [&](const FileIdentity& id) { return file_id_known_ && id == file_id_; },
        kind);
    if (in_the_way != nullptr) *in_the_way = kind;
    if (err != 0) return err;
    set_checkpoint_kept(false);
    if (const int err = sync_folder_of(kCheckpointFileName)) return err;
    if (keep_files)
        for (auto& [name, number] : pool) number->owned = 0;
    pool.clear();
    return 0;
}

void Checkpoint::print_frames() const {
    for (std::size_t i = 0; i < frames.size(); i++) {
        Console::println("----------------------");
        Console::println_label_i64("Frame", int64_t(i), ' ');
        Console::println_w(frames[i]->text);
    }
}
