#include "storage/checkpoint.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/build_values.h"
#include "runtime/console.h"
#include "runtime/exit_signals.h"
#include "runtime/fatal.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"
#include "runtime/strings.h"
#include "storage/swap_float.h"

namespace {

constexpr const wchar_t* kEndMarker = L"\r\n** End Stack Frames **\r\n\r\n";

std::wstring read_checkpoint_file() {
    BasicFile file;
    file.open_read(kCheckpointFileName, true);
    std::u16string units;
    char16_t unit;
    while (file.read(&unit, 2) == 2) units += unit;
    file.close();
    return u16_to_w_direct(units);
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

void check_version(const Checkpoint& checkpoint) {
    const wchar_t* body = checkpoint.frames.empty() ? nullptr : checkpoint.frame_body(0);
    std::wstring version;
    if (body != nullptr) checkpoint_read_field(body, version);
    if (body == nullptr || version != a_to_w_direct(program_version_text()))
        fatal_error("Cannot resume computation. The version does not match.");
}

void check_hash(const std::wstring& text) {
    const wchar_t* end = end_of_hashed_text(text.c_str());
    if (end == nullptr) fatal_error("Checksum Mismatch. Checkpoint file is corrupted.");
    std::string computed = checkpoint_hash(text.c_str(), uint64_t(end - text.c_str()));
    std::wstring stored;
    checkpoint_read_field(end, stored);
    if (stored != a_to_w_direct(computed)) fatal_error("Checksum Mismatch. Checkpoint file is corrupted.");
}

// ---- Test seam: stop after the N-th write ----

uint64_t writes_done = 0;
uint64_t stop_after = 0;
bool stop_read = false;

void stop_if_asked() {
    writes_done++;
    // NUMBROOK_TEST_WRITE_LOG=<file>: each write appends its number, so a test knows a run's writes.
    if (const char* log = std::getenv("NUMBROOK_TEST_WRITE_LOG")) {
        if (std::FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%llu\n", static_cast<unsigned long long>(writes_done));
            std::fclose(f);
        }
    }
    if (!stop_read) {
        stop_read = true;
        if (const char* n = std::getenv("NUMBROOK_TEST_STOP_AFTER_WRITE")) stop_after = std::strtoull(n, nullptr, 10);
    }
    if (stop_after != 0 && writes_done == stop_after) {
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
    if (!stop_read) {
        stop_read = true;
        if (const char* n = std::getenv("NUMBROOK_TEST_STOP_AFTER_WRITE")) stop_after = std::strtoull(n, nullptr, 10);
    }
    if (stop_after != 0 && writes_done + 1 == stop_after) _exit(kTestStopStatus);
}

std::string units_of(const std::wstring& text) {
    std::string bytes(2 * text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); i++) {
        bytes[2 * i] = char(uint32_t(text[i]) & 0xFF);
        bytes[2 * i + 1] = char((uint32_t(text[i]) >> 8) & 0xFF);
    }
    return bytes;
}

}  // namespace

void set_test_stop_after_write(uint64_t n) {
    stop_read = true;
    stop_after = n;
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
        std::wstring text(1, wchar_t(0xFEFF));
        append_checkpoint_section_header(text, L"numbrook Checkpoint File - DO NOT EDIT!!!");
        append_field_w(text, L"Program Version: ", a_to_w_direct(program_version_text()));
        text += L"\r\n";
        push_text_frame(std::move(text));
        return;
    }
    std::wstring text = read_checkpoint_file();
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

void Checkpoint::write() {
    std::map<std::wstring, std::shared_ptr<SwapFloat>> fresh;
    for (const auto& frame : frames)
        for (const auto& number : frame->saved) fresh.emplace(number->file, number);
    const std::string bytes = units_of(file_text());
    // A failed write, sync or rename throws with the old file in place, and the old pool with it.
    AtomicFile file;
    file.create(kCheckpointFileName, kCheckpointNewFileName);
    file.write(bytes.data(), bytes.size());
    file.complete();
    stop_in_replacement("written");
    // The file is there from its rename on, before the folder sync returns: a signal in between must
    // already say that it is kept.
    const bool kept_before = checkpoint_kept();
    set_checkpoint_kept(true);
    try {
        file.commit_durable();
    } catch (...) {
        set_checkpoint_kept(kept_before);
        throw;
    }
    stop_in_replacement("renamed");
    // Only now may the numbers of the previous checkpoint go.
    pool.swap(fresh);
    fresh.clear();
    stop_if_asked();
}

void Checkpoint::clear() {
    // The number files go first: a stop in between leaves a checkpoint that names missing numbers (its
    // resume fails and says so), never numbers that no checkpoint names and nothing would delete.
    pool.clear();
    remove_file(kCheckpointFileName);
    set_checkpoint_kept(false);
}

void Checkpoint::print_frames() const {
    for (std::size_t i = 0; i < frames.size(); i++) {
        Console::println("----------------------");
        Console::println_label_i64("Frame", int64_t(i), ' ');
        Console::println_w(frames[i]->text);
    }
}
