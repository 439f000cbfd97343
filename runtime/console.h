#pragma once
// Every line the program writes to the console goes through Console. Text is written in a colour named by
// one letter ('B','G','P','R','T','Y' bold blue/green/magenta/red/cyan/yellow, lower case the same at normal
// intensity, every other letter bold white, ' ' keeps the current colour and writes no escape), to the
// narrow or wide standard stream by the stream's orientation, and standard output is flushed after every
// call so that progress text shows at once.
//
// Output and input go through a replaceable Console::Output / Console::Input (the standard streams by
// default); tests install a CaptureOutput / ScriptedInput to see every byte, colour escapes included.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace Console {

// ---- Where the console writes and reads ----

class Output {
public:
    virtual ~Output() = default;
    virtual bool wide() const = 0;  // the stream is wide-oriented (asked without changing it)
    virtual void write(std::string_view text) = 0;
    virtual void write_w(std::wstring_view text) = 0;
    virtual void flush() = 0;
};

class Input {
public:
    virtual ~Input() = default;
    virtual bool wide() const = 0;
    virtual int get() = 0;          // next byte, or -1 at the end of input
    virtual long get_w() = 0;       // next wide character, or -1 at the end of input
    virtual bool at_end() const = 0;  // the end of input has been met
};

// Installs a new output / input (null: the standard streams) and returns the previous one.
Output* set_output(Output* out);
Input* set_input(Input* in);
Output& output();
Input& input();

// Collects everything written; wide() tells the console to take its wide branches.
class CaptureOutput : public Output {
public:
    explicit CaptureOutput(bool wide_oriented = false) : wide_(wide_oriented) {}
    bool wide() const override { return wide_; }
    void write(std::string_view t) override { text += t; }
    void write_w(std::wstring_view t) override { wtext += t; }
    void flush() override { ++flushes; }

    std::string text;    // narrow writes
    std::wstring wtext;  // wide writes
    int flushes = 0;

private:
    bool wide_;
};

// Writes narrow text to a C stream (a file of a death test, for example).
class FileOutput : public Output {
public:
    explicit FileOutput(std::FILE* f) : f_(f) {}
    bool wide() const override { return false; }
    void write(std::string_view t) override;
    void write_w(std::wstring_view t) override;
    void flush() override;

private:
    std::FILE* f_;
};

// Serves a fixed text as standard input.
class ScriptedInput : public Input {
public:
    explicit ScriptedInput(std::string narrow) : narrow_(std::move(narrow)), wide_(false) {}
    explicit ScriptedInput(std::wstring wide_text) : wtext_(std::move(wide_text)), wide_(true) {}
    bool wide() const override { return wide_; }
    int get() override;
    long get_w() override;
    bool at_end() const override { return ended_; }

private:
    std::string narrow_;
    std::wstring wtext_;
    std::size_t pos_ = 0;
    bool wide_;
    bool ended_ = false;
};

// Captures the console output for the lifetime of the object.
class ScopedCapture {
public:
    explicit ScopedCapture(bool wide_oriented = false) : out(wide_oriented), prev_(set_output(&out)) {}
    ~ScopedCapture() { set_output(prev_); }
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
    const std::string& text() const { return out.text; }
    const std::wstring& wtext() const { return out.wtext; }
    void clear() { out.text.clear(); out.wtext.clear(); }

    CaptureOutput out;

private:
    Output* prev_;
};

// Feeds the given text as standard input for the lifetime of the object.
class ScopedInput {
public:
    explicit ScopedInput(std::string text) : in(std::move(text)), prev_(set_input(&in)) {}
    explicit ScopedInput(std::wstring text) : in(std::move(text)), prev_(set_input(&in)) {}
    ~ScopedInput() { set_input(prev_); }
    ScopedInput(const ScopedInput&) = delete;
    ScopedInput& operator=(const ScopedInput&) = delete;

    ScriptedInput in;

private:
    Input* prev_;
};

// ---- Colours ----

extern bool colors_enabled;  // on from the start; the program never turns it off, tests do for plain text

// The escape sequence of a colour letter (without checking the flag).
std::string_view color_escape(char color);
inline constexpr std::string_view kResetColors = "\033[39;49m";

void set_color(char color);    // writes the escape; does not test colors_enabled
void apply_color(char color);  // set_color when enabled and the letter is not blank
void reset_color();            // the terminal's own default colours

// ---- Core output ----

std::size_t print(std::string_view text, char color = ' ');
std::size_t println(std::string text, char color = ' ');
std::size_t print_newline();
std::size_t print_w(std::wstring_view text, char color = ' ');
std::size_t println_w(std::wstring text, char color = ' ');

// ---- Input ----

std::string read_line(char color);
std::wstring read_line_w(char color);
bool input_ended();  // standard input has reached its end

// ---- Fixed printers ----

void print_error(std::string_view message, bool keep_color = false);
std::size_t print_label_value(std::string label, std::string_view value, char color);
std::size_t println_label_value(std::string label, std::string_view value, char color);
std::size_t print_label_value_w(std::string label, std::wstring_view value, char color);
std::size_t println_label_value_w(std::string label, std::wstring_view value, char color);
void print_yes_no(bool flag);
void print_pass_fail(bool flag);
void println_pass_fail(bool flag);
void clear_line(int32_t width);
void pause(char color);
void print_hex32(const unsigned char bytes[32]);

}  // namespace Console

// Direct narrow/wide conversions of texts made only of characters 0..127. A character above 127
// prints a red message and throws an nm_exception naming the refused text.
std::string w_to_a_direct(std::wstring_view text);
std::wstring a_to_w_direct(std::string_view text);

#include "runtime/console_input.h"
#include "runtime/label_lines.h"
