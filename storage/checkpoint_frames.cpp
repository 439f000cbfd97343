// The step protocol of the checkpoint's function frames: a function opens its frame (new or stored), and
// at each step boundary records the numbers and integers its later steps need, in one fixed order; a
// resumed function replays its stored boundary, reading the same records back in the same order.
//
// A resumed run trusts nothing it reads back: the hash only proves the file is whole. Every stored value
// is checked against what a write could have produced before anything uses it, and a value out of range
// refuses the checkpoint with the reason (status 1, every file left in place).
#include <memory>
#include <string>

#include "runtime/exception.h"
#include "runtime/fatal.h"
#include "runtime/file.h"
#include "runtime/hash.h"
#include "runtime/random.h"
#include "runtime/strings.h"
#include "runtime/test_hold.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/stream_kernels.h"
#include "storage/swap_float.h"
#include "storage/swap_records.h"

namespace {

// Far beyond any swap file, far below where 8 AL or exp + L could wrap.
constexpr uint64_t kMaxStoredWords = uint64_t(1) << 56;
constexpr int64_t kMaxStoredExponent = int64_t(1) << 60;

std::wstring frame_text(const wchar_t* name, int depth, uint64_t step) {
    std::wstring text;
    append_checkpoint_section_header(text, name);
    append_field_i64_w(text, L"Depth:", depth);
    append_field_i64_w(text, L"Step:", int64_t(step));
    return text;
}

std::wstring record_file_name(uint64_t id, uint64_t n, const wchar_t* name) {
    return L"nbr_checkpoint" + std::to_wstring(id) + L"_" + std::to_wstring(n) + L"_" + name + L".nsf";
}

[[noreturn]] void protocol_error(const char* location, const char* message) {
    nm_exception e;
    e.code = 0;
    e.message = message;
    e.location = location;
    e.raise_mode = RAISE_PRINT_THROW;
    e.raise();
    throw e;  // not reached: the raise mode throws
}

// A decimal run of at least one digit at pos; false when there is none or it does not fit.
bool read_decimal(const std::wstring& s, std::size_t& pos, uint64_t& value) {
    const std::size_t start = pos;
    value = 0;
    while (pos < s.size() && s[pos] >= L'0' && s[pos] <= L'9') {
        const uint64_t digit = uint64_t(s[pos] - L'0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        pos++;
    }
    return pos > start && pos - start < 20;
}

// "nbr_checkpoint<id>_<n>_<name>.nsf" with an id no later than the checkpoint's and a plain name: the
// name becomes a path in every swap folder, so nothing but letters, digits and '_' may reach it.
bool valid_record_name(const std::wstring& file, uint64_t checkpoint_id) {
    const std::wstring head = L"nbr_checkpoint", tail = L".nsf";
    if (file.size() <= head.size() + tail.size() || file.compare(0, head.size(), head) != 0 ||
        file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    std::size_t pos = head.size();
    uint64_t id = 0, n = 0;
    if (!read_decimal(file, pos, id) || id > checkpoint_id || file[pos++] != L'_') return false;
    if (!read_decimal(file, pos, n) || file[pos++] != L'_') return false;
    const std::size_t end = file.size() - tail.size();
    if (pos >= end) return false;
    for (; pos < end; pos++) {
        const wchar_t c = file[pos];
        if (!(c == L'_' || (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')))
            return false;
    }
    return true;
}

// The record's own name: "SeriesP" of "nbr_checkpoint3_0_SeriesP.nsf" (the name is checked before).
std::string record_name(const std::wstring& file) {
    std::size_t at = file.find(L'_', 14);
    at = file.find(L'_', at + 1);
    return checkpoint_printable(file.substr(at + 1, file.size() - at - 5));
}

// A private buffer: the session's work buffer may hold a caller's data across a boundary. 4 MiB keeps
// the reads large enough to stream at the disks' pace.
constexpr uint64_t kCheckBufferHalves = uint64_t(1) << 20;

// The check line of an entry: its label tells the entries of earlier builds (a "    hash:" line of the
// plain residue, or none) from these.
constexpr const wchar_t* kCheckLabel = L"    chk :";

void append_check_line(std::wstring& text, const SwapFloat& x) {
    append_field_w(text, kCheckLabel, std::to_wstring(x.check_base) + L" " + std::to_wstring(x.words_check));
}

// "<base> <value>" after the label's TAB, up to the line end; false for anything else.
bool read_check_line(const wchar_t*& pos, uint64_t& base, uint64_t& value) {
    checkpoint_skip_to_tab(pos);
    std::wstring line;
    while (*pos != 0 && *pos != L'\n') line += *pos++;
    if (*pos == L'\n') pos++;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    std::size_t at = 0;
    return read_decimal(line, at, base) && at < line.size() && line[at++] == L' ' && read_decimal(line, at, value) &&
           at == line.size();
}

// A saved number whose file cannot be opened again: the number, its file, the folder and the reason, as
// an error that unwinds to the program's top (status 1). Nothing is deleted on the way.
[[noreturn]] void raise_unopened_record(const nm_exception& e, const std::string& number, const std::wstring& file,
                                       const SwapRecordBook* records) {
    // The path the layer tried (a piece of a striped record: its folder is one of the swap folders).
    const std::string tried = w_to_utf8(e.wtext);
    const std::size_t slash = tried.rfind('/');
    const std::string folder = absolute_folder_text(slash == std::string::npos ? "" : tried.substr(0, slash));
    std::string reason = e.text;
    if (reason.empty() && e.message != nullptr) reason = e.message;
    if (reason.empty()) reason = "error code " + std::to_string(e.code);
    nm_exception refused;
    refused.code = e.code;
    refused.title = "Unable to open file.";
    SwapFolderText t;
    t.number = number;
    t.file = checkpoint_printable(file);
    t.folder = folder;
    t.reason = reason;
    t.resumed = true;
    // Whether restoring the file can resume the run: the folder may hold none of its records any more.
    const SwapFolderState state = records != nullptr ? records->unopened_record_state(utf8_to_w(folder), &t.swept)
                                                     : SwapFolderState::record_missing;
    refused.text = swap_folder_message(state, t);
    refused.raise_mode = RAISE_THROW;
    refused.raise();
    throw refused;  // not reached: the mode throws
}

}  // namespace

uint64_t saved_words_check(const SwapFloat& x, uint64_t base) {
    if (x.L == 0) return 1;
    const std::unique_ptr<uint32_t[]> buffer(new uint32_t[kCheckBufferHalves]);
    return nmd_hash_base_u32(base, x.swap_file, x.T, 2 * x.L, 1, buffer.get(), kCheckBufferHalves, nullptr);
}

uint64_t draw_check_base() {
    // Should the system's source fail, the fallback still varies from save to save, and nothing about a
    // disk fault depends on it.
    for (;;) {
        const uint64_t base = draw_random_u64() & kM61;
        if (base >= 2 && base < kM61) return base;
    }
}

// ---- Opening ----

nbg_CPR_frame* Checkpoint::push_frame(const wchar_t* name, uint64_t& step, int depth) {
    step = 0;
    auto frame = std::make_unique<nbg_CPR_frame>();
    frame->owner = this;
    frame->name = name;
    frame->depth = depth;
    frame->text = frame_text(name, depth, 0);
    frame->pos = frame->text.c_str();
    frames.push_back(std::move(frame));
    next_frame++;
    return frames.back().get();
}

nbg_CPR_frame* Checkpoint::resume_frame(const wchar_t* name, uint64_t& step, int depth, uint64_t last_step) {
    if (at_top()) refuse_checkpoint("no stored frame is left for " + checkpoint_printable(name) + ".");
    nbg_CPR_frame* frame = frames[next_frame].get();
    // The title line: a frame of another function would hand this one numbers of another meaning.
    const std::wstring title = std::wstring(L"==> ") + name + L"\r\n";
    if (frame->text.find(title) == std::wstring::npos)
        refuse_checkpoint("the next stored frame does not belong to " + checkpoint_printable(name) + ".");
    frame->name = name;
    frame->depth = depth;
    frame->loading = 1;
    frame->pos = checkpoint_section_body(frame->text.c_str());
    if (frame->pos == nullptr) refuse_checkpoint("the frame of " + checkpoint_printable(name) + " has no body.");
    if (checkpoint_line_label(frame->pos) != L"Depth:" || ckpt_read_int(frame->pos) != depth)
        fatal_error("Depth mismatch - Checkpoint corrupted.");
    if (checkpoint_line_label(frame->pos) != L"Step:") refuse_checkpoint("the frame of " + checkpoint_printable(name) + " has no step.");
    const int64_t stored = ckpt_read_int(frame->pos);
    if (stored < 0 || uint64_t(stored) > last_step)
        refuse_checkpoint("step " + std::to_string(stored) + " of " + checkpoint_printable(name) + " is out of range.");
    step = uint64_t(stored);
    if (step == 0) frame->loading = 0;
    next_frame++;
    return frame;
}

// ---- Boundaries ----

void nbg_CPR_frame::next_step(uint64_t step) {
    if (loading) return;
    owner->checkpoint_id++;
    saved.clear();
    text = frame_text(name, depth, step);
}

SwapFloat* nbg_CPR_frame::save_GFP(const wchar_t* record, uint64_t n, SwapFloat& x) {
    const std::wstring file = record_file_name(owner->checkpoint_id, n, record);
    bool taken = owner->pool.count(file) != 0;
    for (const auto& s : saved) taken = taken || s->file == file;
    if (taken)
        protocol_error("nbg_CPR_frame::save_GFP()", "Frame::process_GFP_loading(): Naming Conflict.");
    if (!x.owner) protocol_error("nbg_CPR_frame::save_GFP()", "nbg_CPR_frame::save_GFP(): Number without a file.");
    auto kept = std::make_shared<SwapFloat>(std::move(x));
    kept->file = file;
    kept->rename_file(file, true);
    test_hold("saved");  // test seam: a record on disk that no checkpoint names yet
    kept->check_base = draw_check_base();
    kept->words_check = saved_words_check(*kept, kept->check_base);
    text += file + L"\r\n";
    kept->append_fields(text);
    append_check_line(text, *kept);
    saved.push_back(kept);
    return kept.get();
}

SwapFloat* nbg_CPR_frame::process_GFP_running(SwapFloat* x) {
    if (x == nullptr || x->file.empty()) protocol_error("nbg_CPR_frame::process_GFP_running()", nullptr);
    text += x->file + L"\r\n";
    x->append_fields(text);
    append_check_line(text, *x);
    const auto it = owner->pool.find(x->file);
    if (it == owner->pool.end())
        protocol_error("nbg_CPR_frame::process_GFP_running()",
                       "nbg_CPR_frame::process_GFP_running(): Object not found in pool.");
    saved.push_back(it->second);
    return it->second.get();
}

SwapFloat* nbg_CPR_frame::process_GFP_loading(SwapDescriptor* descriptor) {
    const std::wstring entry = checkpoint_line_label(pos);
    checkpoint_skip_line(pos);
    std::wstring file;
    checkpoint_read_field(pos, L"    file:", file);
    const int64_t T = ckpt_read_int(pos, L"    T   :");
    const int64_t exp = ckpt_read_int(pos, L"    exp :");
    const int64_t L = ckpt_read_int(pos, L"    L   :");
    const int64_t AL = ckpt_read_int(pos, L"    AL  :");
    const int64_t sign = ckpt_read_int(pos, L"    sign:");
    // Entries of earlier builds carry no check line, or one of the plain residue: another build's checkpoint.
    if (checkpoint_line_label(pos) != kCheckLabel) fatal_error("Cannot resume computation. The version does not match.");
    uint64_t base = 0, check = 0;
    const bool check_read = read_check_line(pos, base, check);

    const std::string where = " of " + checkpoint_printable(name) + " (" + checkpoint_printable(file) + ")";
    if (entry != file || !valid_record_name(file, owner->checkpoint_id))
        refuse_checkpoint("a number file name" + where + " is not one this program writes.");
    if (AL < 0 || uint64_t(AL) > kMaxStoredWords || L < 0 || L > AL || T < 0 || T % 8 != 0 || T / 8 > AL - L ||
        exp < -kMaxStoredExponent || exp > kMaxStoredExponent || (sign != 0 && sign != 1))
        refuse_checkpoint("the size, position or sign of a number" + where + " is out of range.");
    if (!check_read || base < 2 || base >= kM61 || check >= kM61)
        refuse_checkpoint("the check value of a number" + where + " is not one this program writes.");
    if (owner->pool.count(file) != 0)
        protocol_error("nbg_CPR_frame::process_GFP_loading()", "Frame::process_GFP_loading(): Naming Conflict.");

    // Not owned until the pool holds it: an error before that (a file that cannot be read through) must
    // leave the file on disk like every other file of the checkpoint.
    auto number = std::make_shared<SwapFloat>();
    number->owned = 0;
    try {
        number->owner = descriptor->open_file(8 * uint64_t(AL), file.c_str());
    } catch (const nm_exception& e) {
        raise_unopened_record(e, record_name(file) + checkpoint_printable(L" of ") + checkpoint_printable(name), file,
                              owner->records);
    }
    number->swap_file = number->owner.get();
    number->file = file;
    number->T = uint64_t(T);
    number->exp = exp;
    number->L = uint64_t(L);
    number->AL = uint64_t(AL);
    number->sign = uint8_t(sign);
    number->words_check = check;
    number->check_base = base;
    // The hash of the checkpoint file says nothing of the number files: a changed word would resume into
    // wrong digits. Nothing is deleted, so restoring the file and starting again resumes.
    if (saved_words_check(*number, base) != check) {
        fatal_error("Cannot resume computation. The saved number " + record_name(file) + checkpoint_printable(L" of ") +
                    checkpoint_printable(name) + " in the file " + checkpoint_printable(file) +
                    " has changed since it was saved.\nEvery file is kept: restore that file and start again "
                    "to resume. Deleting the checkpoint file abandons the unfinished computation.");
    }
    saved.push_back(number);
    owner->pool.emplace(file, number);
    number->owned = 1;
    return number.get();
}

void nbg_CPR_frame::record_index(const wchar_t* label, uint64_t& value, uint64_t low, uint64_t high) {
    if (!loading) {
        append_field_i64_w(text, label, int64_t(value));
        return;
    }
    if (checkpoint_line_label(pos) != label)
        refuse_checkpoint("the frame of " + checkpoint_printable(name) + " lacks its \"" + checkpoint_printable(label) + "\" line.");
    const int64_t stored = ckpt_read_int(pos);
    if (stored < 0 || uint64_t(stored) < low || uint64_t(stored) > high)
        refuse_checkpoint("\"" + checkpoint_printable(label) + "\" " + std::to_string(stored) + " of " + checkpoint_printable(name) +
                          " is out of range.");
    value = uint64_t(stored);
}
