// Readers and writers of the checkpoint's text layout: section headers, field lines, the hash.
#include <cstring>
#include <vector>

#include "runtime/exception.h"
#include "runtime/fatal.h"
#include "runtime/sha256.h"
#include "storage/checkpoint.h"

namespace {

[[noreturn]] void parse_error() {
    nmp::Serialization::ParseException().raise();
    fatal_error("Unexpected end of string.");  // raise() of a fatal error does not return
}

// Moves to the next '=' of the text; false when a '*' comes first.
bool find_section_rule(const wchar_t*& pos) {
    for (;; pos++) {
        if (*pos == L'=') return true;
        if (*pos == L'*') return false;
        if (*pos == 0) fatal_error("Unexpected end of string.");
    }
}

}  // namespace

void append_checkpoint_section_header(std::wstring& text, const std::wstring& title) {
    text += L"\r\n";
    // The rule, the title line and the empty line after it are the three lines the section readers
    // step over, so their number must stay the same on both sides.
    text.append(64, L'=');
    text += L"\r\n==> ";
    text += title;
    text += L"\r\n\r\n";
}

std::string checkpoint_hash(const wchar_t* text, uint64_t count) {
    // Characters as 32-bit little-endian units holding the 16-bit code the file stores, so a text
    // hashes the same before it is written and after it is read back.
    std::vector<uint8_t> bytes(4 * count);
    for (uint64_t i = 0; i < count; i++) {
        // Only the low 16 bits count, and the upper two bytes of each unit keep the vector's
        // zeros: 'A' becomes 41 00 00 00.
        uint32_t unit = uint32_t(text[i]) & 0xFFFF;
        bytes[4 * i] = uint8_t(unit);
        bytes[4 * i + 1] = uint8_t(unit >> 8);
    }
    char hex[64];
    sha256_hex_bytes(bytes.data(), bytes.size(), hex);
    return std::string(hex, 64);
}

void checkpoint_skip_line(const wchar_t*& pos) {
    while (*pos != L'\n') {
        if (*pos == 0) parse_error();
        pos++;
    }
    pos++;
}

void checkpoint_skip_to_tab(const wchar_t*& pos) {
    while (*pos != L'\t') {
        // A line end before the tab is an error, so a field is never taken from a later line.
        if (*pos == 0 || *pos == L'\n') parse_error();
        pos++;
    }
    pos++;
}

void checkpoint_read_field(const wchar_t*& pos, std::wstring& out) {
    checkpoint_skip_to_tab(pos);
    out.clear();
    for (;;) {
        wchar_t c = *pos;
        // The end of the text closes the field too but is not stepped over, so the next reader
        // still meets it; a line end or '*' is consumed.
        if (c == 0) return;
        pos++;
        if (c == L'\n' || c == L'*') return;
        if (c != L'\r') out += c;
    }
}

void ckpt_read_int(const wchar_t*& pos, int64_t& out) { out = ckpt_read_int(pos); }

std::string checkpoint_printable(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += (c >= 32 && c < 127) ? char(c) : '?';
    return s;
}

std::wstring checkpoint_line_label(const wchar_t* pos) {
    std::wstring label;
    while (*pos != 0 && *pos != L'\t' && *pos != L'\r' && *pos != L'\n') label += *pos++;
    return label;
}

namespace {

// A label as the user reads it: without the padding and the colon that align the file's columns.
std::string label_name(const std::wstring& label) {
    std::size_t begin = label.find_first_not_of(L' ');
    // The colon is cut only at the end: "  Paths: " gives "Paths", while a label of nothing but
    // spaces is shown unchanged.
    std::size_t end = label.find_last_not_of(L" :");
    if (begin == std::wstring::npos || end == std::wstring::npos || end < begin) return checkpoint_printable(label);
    return checkpoint_printable(label.substr(begin, end - begin + 1));
}

}  // namespace

// Works on its own copy of the position, so the caller still stands on the label and its reader
// can skip to the tab. The match is exact, padding included.
void checkpoint_expect_label(const wchar_t* pos, const wchar_t* label) {
    const std::wstring found = checkpoint_line_label(pos);
    if (found != label)
        refuse_checkpoint("the line \"" + label_name(found) + "\" stands where the line \"" + label_name(label) +
                          "\" belongs.");
}

int64_t ckpt_read_int(const wchar_t*& pos, const wchar_t* label) {
    checkpoint_expect_label(pos, label);
    return ckpt_read_int(pos);
}

void checkpoint_read_field(const wchar_t*& pos, const wchar_t* label, std::wstring& out) {
    checkpoint_expect_label(pos, label);
    checkpoint_read_field(pos, out);
}

int64_t ckpt_read_int(const wchar_t*& pos) {
    checkpoint_skip_to_tab(pos);
    bool negative = false;
    if (*pos == L'-') {
        negative = true;
        pos++;
    }
    uint64_t value = 0;
    for (;;) {
        wchar_t c = *pos++;
        if (c == L'\n') break;
        if (c == L'\r') continue;
        // The end of the text fails this test too, so a number must close with a line feed.
        // "-12\r\n" gives -12, and a field without digits gives 0.
        if (c < L'0' || c > L'9') parse_error();
        value = value * 10 + uint64_t(c - L'0');
    }
    return negative ? -int64_t(value) : int64_t(value);
}

// Gathers the digits of the whole line, label included, and a '-' anywhere makes the result
// negative: "a1 -20" gives -120.
int64_t checkpoint_read_number(const wchar_t*& pos) {
    bool negative = false;
    uint64_t value = 0;
    for (;;) {
        wchar_t c = *pos;
        if (c == 0) parse_error();
        pos++;
        if (c == L'\n') break;
        if (c == L'-') negative = true;
        if (c >= L'0' && c <= L'9') value = value * 10 + uint64_t(c - L'0');
    }
    return negative ? -int64_t(value) : int64_t(value);
}

const wchar_t* checkpoint_section_body(const wchar_t* pos) {
    if (!find_section_rule(pos)) return nullptr;
    for (int i = 0; i < 3; i++) checkpoint_skip_line(pos);
    return pos;
}

// The numbers read here only serve to pass the three header lines. The caller's own position moves
// as well, and on null it is left at the '*'.
const wchar_t* checkpoint_next_value(const wchar_t*& pos) {
    if (!find_section_rule(pos)) return nullptr;
    for (int i = 0; i < 3; i++) checkpoint_read_number(pos);
    return pos;
}

const wchar_t* split_next_frame(const wchar_t* pos, std::wstring& out) {
    out.clear();
    // The first loop below takes the rule, its line end and the "==" of "==>", since the second
    // would otherwise stop at the title's arrow. The second stops before the next '=', so the
    // returned position can start the next call.
    if (!find_section_rule(pos)) return nullptr;
    while (*pos == L'=' || *pos == L'\r' || *pos == L'\n') out += *pos++;
    while (*pos != 0 && *pos != L'=' && *pos != L'*') out += *pos++;
    return pos;
}
