// Core console output, colour escapes, line input, the direct narrow/wide conversions and the small
// fixed printers (errors, label/value lines, yes/no, pass/fail, the line eraser, the ENTER wait).

#include "runtime/console.h"

#include <atomic>
#include <cwchar>

#include "runtime/exception.h"
#include "runtime/utf8.h"

namespace Console {

bool colors_enabled = true;

namespace {

// The standard streams. Orientation is asked with fwide(.., 0), which never changes it.
class StandardOutput : public Output {
public:
    bool wide() const override { return std::fwide(stdout, 0) > 0; }
    void write(std::string_view t) override {
        if (wide()) {
            // C does not allow byte output on a wide-oriented stream, so each byte goes out as one
            // wide character. The unsigned char step keeps bytes above 127 from turning negative.
            for (char c : t) std::fputwc(wchar_t(static_cast<unsigned char>(c)), stdout);
        } else {
            std::fwrite(t.data(), 1, t.size(), stdout);
        }
    }
    void write_w(std::wstring_view t) override {
        for (wchar_t c : t) std::fputwc(c, stdout);
    }
    void flush() override { std::fflush(stdout); }
};

class StandardInput : public Input {
public:
    bool wide() const override { return std::fwide(stdin, 0) > 0; }
    int get() override {
        int c = std::fgetc(stdin);
        // Set again by each read, so at_end() describes the latest one: after a line that ended in
        // a newline it is still false, and the next read finds the end.
        ended_ = (c == EOF);
        return ended_ ? -1 : c;
    }
    long get_w() override {
        wint_t c = std::fgetwc(stdin);
        ended_ = (c == WEOF);
        return ended_ ? -1 : long(c);
    }
    bool at_end() const override { return ended_; }

private:
    bool ended_ = false;
};

StandardOutput standard_output;
StandardInput standard_input;
// Borrowed pointers: an installed object must outlive its installation. ScopedCapture and
// ScopedInput restore the previous one in their destructors.
std::atomic<Output*> current_output{&standard_output};
std::atomic<Input*> current_input{&standard_input};

constexpr std::string_view kBoldWhite = "\033[01;37m";

// The letters with a colour of their own; every other letter is bold white.
struct ColorEntry {
    char letter;
    std::string_view escape;
};
// Matching is case-sensitive. The letter 'w', with which the printers return to the default text
// colour, has no row and so yields bold white.
constexpr ColorEntry kColors[] = {
    {'B', "\033[01;34m"}, {'G', "\033[01;32m"}, {'P', "\033[01;35m"}, {'R', "\033[01;31m"},
    {'T', "\033[01;36m"}, {'Y', "\033[01;33m"}, {'b', "\033[22;34m"}, {'g', "\033[22;32m"},
    {'p', "\033[22;35m"}, {'r', "\033[22;31m"}, {'t', "\033[22;36m"}, {'y', "\033[22;33m"},
};

}  // namespace

// The result is never null: the standard stream object itself comes back as the previous one, and
// passing it in again restores it.
Output* set_output(Output* out) { return current_output.exchange(out ? out : &standard_output); }
Input* set_input(Input* in) { return current_input.exchange(in ? in : &standard_input); }
Output& output() { return *current_output.load(); }
Input& input() { return *current_input.load(); }

void FileOutput::write(std::string_view t) { std::fwrite(t.data(), 1, t.size(), f_); }
void FileOutput::write_w(std::wstring_view t) { write(w_to_utf8(t)); }
void FileOutput::flush() { std::fflush(f_); }

// get() and get_w() hand over to each other when the text is of the other kind. Each tests wide_
// first, so a call crosses over at most once, and both share pos_ and ended_.
int ScriptedInput::get() {
    if (wide_) {
        long c = get_w();
        return c < 0 ? -1 : int(c);
    }
    ended_ = pos_ >= narrow_.size();
    return ended_ ? -1 : static_cast<unsigned char>(narrow_[pos_++]);
}

long ScriptedInput::get_w() {
    if (!wide_) return get();
    ended_ = pos_ >= wtext_.size();
    return ended_ ? -1 : long(wtext_[pos_++]);
}

std::string_view color_escape(char color) {
    // Letters outside 'B'..'y' fall back to bold white, as do the letters of the range without a colour.
    for (const ColorEntry& e : kColors)
        if (e.letter == color) return e.escape;
    return kBoldWhite;
}

// The escape is printed with a blank colour because print() calls apply_color(), which comes back
// here for other letters; with a letter the calls would recurse without end while colours are
// enabled.
void set_color(char color) { print(color_escape(color), ' '); }

void apply_color(char color) {
    if (colors_enabled && color != ' ') set_color(color);
}

void reset_color() { print(kResetColors, ' '); }

// The escape goes out through its own nested print(), so a coloured call flushes twice. The result
// counts the bytes of text and leaves the escape out.
std::size_t print(std::string_view text, char color) {
    apply_color(color);
    Output& out = output();
    out.write(text);
    out.flush();
    return text.size();
}

std::size_t println(std::string text, char color) {
    text += '\n';
    return print(text, color);
}

std::size_t print_newline() { return print("\n", ' '); }

// Returns wide characters, not bytes written: for the single character U+00E9 on a narrow stream
// the result is 1 although two UTF-8 bytes go out.
std::size_t print_w(std::wstring_view text, char color) {
    apply_color(color);
    Output& out = output();
    if (out.wide()) {
        out.write_w(text);
    } else {
        // Wide texts are mostly paths, the user's own bytes: they go out as UTF-8, unchanged.
        out.write(w_to_utf8(text));
    }
    out.flush();
    return text.size();
}

std::size_t println_w(std::wstring text, char color) {
    text += L'\n';
    return print_w(text, color);
}

bool input_ended() { return input().at_end(); }

// The newline is consumed but not returned, so a blank line and the end of input both give an
// empty string; input_ended() tells them apart. Wide input is read by read_line_w() and then
// passes w_to_a_direct(), which throws on a character above 127.
std::string read_line(char color) {
    Input& in = input();
    if (in.wide()) return w_to_a_direct(read_line_w(color));
    apply_color(color);
    std::string line;
    for (int c = in.get(); c != -1 && c != '\n'; c = in.get()) line += char(c);
    apply_color(color == ' ' ? ' ' : 'w');
    return line;
}

std::wstring read_line_w(char color) {
    Input& in = input();
    // Wide answers are paths: the typed bytes are kept as they are (UTF-8), not refused above 127.
    if (!in.wide()) return utf8_to_w(read_line(color));
    apply_color(color);
    std::wstring line;
    for (long c = in.get_w(); c != -1 && c != L'\n'; c = in.get_w()) line += wchar_t(c);
    apply_color(color == ' ' ? ' ' : 'w');
    return line;
}

}  // namespace Console

namespace {

// Upper-case hexadecimal of v with at least min_digits digits.
std::string hex_of(uint32_t v, std::size_t min_digits) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    // Digits are taken from the low end and inserted in front, with zeros up to the minimum width:
    // 0xE9 with four digits gives "00E9", while 0x1F600 grows to "1F600".
    for (; v != 0 || s.size() < min_digits; v >>= 4) s.insert(s.begin(), kHex[v & 15]);
    return s;
}

// The error of a refused direct conversion: the red line, then an nm_exception naming the text.
[[noreturn]] void refuse_conversion(const char* message, std::string shown) {
    // Printed before the throw, so the line appears even when a caller catches the exception.
    Console::print_error(message, false);
    nm_exception e(nm_code::invalid_parameters, "Refused text: \"" + shown + "\"");
    e.message = message;
    throw e;
}

}  // namespace

std::string w_to_a_direct(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // The unsigned cast also refuses negative wchar_t values. The whole text is then rebuilt
        // for the message: 'a' followed by U+00E9 shows as a<U+00E9>.
        if (static_cast<uint32_t>(c) > 127) {
            std::string shown;
            for (wchar_t d : text)
                shown += static_cast<uint32_t>(d) <= 127 ? std::string(1, char(d))
                                                         : "<U+" + hex_of(static_cast<uint32_t>(d), 4) + ">";
            refuse_conversion("w_to_a_direct(): Direct Conversion of > 127 wchar_t to char.", shown);
        }
        out += char(c);
    }
    return out;
}

std::wstring a_to_w_direct(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // The unsigned value matters where char is signed: byte 0xC3 would otherwise be negative
        // and pass the test.
        if (b >= 128) {
            std::string shown;
            for (char d : text) {
                const auto db = static_cast<unsigned char>(d);
                shown += db < 128 ? std::string(1, d) : "<0x" + hex_of(db, 2) + ">";
            }
            refuse_conversion("a_to_w_direct(): Direct Conversion of > 127 char to wchar_t.", shown);
        }
        out += wchar_t(b);
    }
    return out;
}

// ---- Fixed printers ----

namespace Console {

namespace {

// The colour that ends a coloured piece: the default colour, or nothing for a blank colour.
char closing(char color) { return color == ' ' ? ' ' : 'w'; }

}  // namespace

// With keep_color no escape follows the message, so later text printed with a blank colour stays
// red.
void print_error(std::string_view message, bool keep_color) {
    print("\n", ' ');
    println(std::string(message), 'R');
    if (!keep_color && colors_enabled) set_color('w');
}

std::size_t print_label_value(std::string label, std::string_view value, char color) {
    label += ": ";
    if (color == ' ') return print(label, ' ') + print(value, ' ');
    apply_color('w');
    std::size_t n = print(label, ' ');
    apply_color(color);
    n += print(value, ' ');
    apply_color('w');
    return n;
}

std::size_t println_label_value(std::string label, std::string_view value, char color) {
    return print_label_value(std::move(label), value, color) + print("\n", ' ');
}

std::size_t print_label_value_w(std::string label, std::wstring_view value, char color) {
    label += ": ";
    if (color == ' ') return print(label, ' ') + print_w(value, ' ');
    apply_color('w');
    std::size_t n = print(label, ' ');
    apply_color(color);
    n += print_w(value, ' ');
    apply_color(closing(color));
    return n;
}

std::size_t println_label_value_w(std::string label, std::wstring_view value, char color) {
    return print_label_value_w(std::move(label), value, color) + print("\n", ' ');
}

void print_yes_no(bool flag) {
    print(flag ? "Yes" : "No", flag ? 'G' : 'R');
    if (colors_enabled) set_color('w');
    print("\n", ' ');
}

void print_pass_fail(bool flag) {
    print(flag ? "Passed" : "Failed", flag ? 'G' : 'R');
    if (colors_enabled) set_color('w');
}

void println_pass_fail(bool flag) {
    print(flag ? "Passed\n" : "Failed\n", flag ? 'G' : 'R');
    if (colors_enabled) set_color('w');
}

// Overwrites width columns with blanks between two carriage returns and leaves the cursor at the
// start of the line: width 3 sends five characters. A negative width counts as zero, since
// converting it to size_t would ask for a huge string.
void clear_line(int32_t width) {
    std::string line = "\r";
    line.append(width > 0 ? std::size_t(width) : 0, ' ');
    line += '\r';
    print(line, ' ');
}

// Uses read_line(), not read_answer(), so the end of input counts as the key press and does not
// end the program.
void pause(char color) {
    print("Press ENTER to continue . . .", color);
    read_line('T');
}

// Byte 0x1A comes out as "a1", so reading the 64 digits back as ordinary hexadecimal needs each
// pair swapped. No newline is added.
void print_hex32(const unsigned char bytes[32]) {
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring text;
    for (int i = 0; i < 32; ++i) {
        text += kHex[bytes[i] & 15];  // low nibble first
        text += kHex[bytes[i] >> 4];
    }
    print_w(text, ' ');
}

}  // namespace Console
