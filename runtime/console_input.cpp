// Typed integers and sizes, and the prompts that read them.

#include "runtime/console_input.h"

#include <cmath>

#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/text_format.h"

namespace Console {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The colour in which a prompt's text shows: default white, or no escape for a blank colour.
char prompt_color(char color) { return color == ' ' ? ' ' : 'w'; }

// Gives the power of two of a suffix: K is 10, so one unit is 1 << 10 = 1024. The -1 tells
// parse_size_line() that there is no suffix.
int size_suffix_shift(char c) {
    switch (c) {
        case 'K': case 'k': return 10;
        case 'M': case 'm': return 20;
        case 'G': case 'g': return 30;
        case 'T': case 't': return 40;
        case 'P': case 'p': return 50;
        case 'E': case 'e': return 60;
        default: return -1;
    }
}

}  // namespace

// A line without leading digits gives 0. Values from 2^63 upward come back negative with their
// bits kept, so 18446744073709551614 returns as -2 and the range prompt's unsigned cast recovers
// it.
int64_t parse_integer_line(const std::string& line) {
    std::size_t i = 0;
    const bool negative = !line.empty() && line[0] == '-';
    if (negative) i = 1;
    uint64_t value = 0;
    for (; i < line.size() && is_digit(line[i]); ++i) value = saturating_mul_add(value, 10, uint64_t(line[i] - '0'));
    // Beyond 64 bits, either sign: all ones, which the range prompts (unsigned) refuse.
    if (value == kNumberTooLarge) return -1;
    return static_cast<int64_t>(negative ? 0 - value : value);
}

// For "1.5K" whole is 1, fraction 0.5 and shift 10, giving 1 * 1024 + 512 = 1536. Characters after
// the suffix letter are ignored, so "2KB" is 2048.
uint64_t parse_size_line(const std::string& line) {
    std::size_t i = 0;
    uint64_t whole = 0;
    for (; i < line.size() && is_digit(line[i]); ++i) whole = saturating_mul_add(whole, 10, uint64_t(line[i] - '0'));
    double fraction = 0.0;
    if (i < line.size() && line[i] == '.') {
        double weight = 0.1;
        for (++i; i < line.size() && is_digit(line[i]); ++i, weight *= 0.1) fraction += double(line[i] - '0') * weight;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    const int shift = i < line.size() ? size_suffix_shift(line[i]) : -1;
    // Without a suffix the fraction is dropped: "1.9" gives 1.
    if (shift < 0) return whole;
    // llround rounds halves away from zero.
    return saturating_mul_add(whole, uint64_t(1) << shift, uint64_t(std::llround(std::ldexp(fraction, shift))));
}

std::string read_answer(char color) {
    std::string line = read_line(color);
    // Both tests are needed: a blank line is empty while input remains, and an unterminated last
    // line meets the end with text still to return.
    if (line.empty() && input_ended()) fatal_input_ended();
    return line;
}

std::wstring read_answer_w(char color) {
    std::wstring line = read_line_w(color);
    if (line.empty() && input_ended()) fatal_input_ended();
    return line;
}

int64_t read_integer(char color) { return parse_integer_line(read_answer(color)); }

uint64_t read_size(char color) { return parse_size_line(read_answer(color)); }

std::string prompt_line(const std::string& prompt, char color) {
    print(prompt + ": ", prompt_color(color));
    return read_answer(color);
}

std::wstring prompt_line_w(const std::string& prompt, char color) {
    print(prompt + ": ", prompt_color(color));
    return read_answer_w(color);
}

// Prints the prompt exactly as given, whereas prompt_line() adds ": " to it.
int64_t prompt_integer(const std::string& prompt, char color) {
    print(prompt, prompt_color(color));
    const int64_t value = read_integer(color);
    apply_color(prompt_color(color));
    return value;
}

// A blank or non-numeric line parses as 0, so it is accepted when minimum is 0. "-1" becomes the
// largest uint64_t and is refused unless maximum is that value.
uint64_t prompt_integer_in_range(const std::string& prompt, uint64_t minimum, uint64_t maximum, char color) {
    for (;;) {
        const auto answer = static_cast<uint64_t>(prompt_integer(prompt, color));
        if (minimum <= answer && answer <= maximum) {
            apply_color(prompt_color(color));
            return answer;
        }
        // Asking again after the end of input would loop forever.
        if (input_ended()) fatal_input_ended();
    }
}

uint64_t prompt_integer_range(const std::string& prompt, uint64_t minimum, uint64_t maximum, char color) {
    return prompt_integer_in_range(prompt, minimum, maximum, color);
}

// The size is returned without a range check, and a line without leading digits or a fraction
// gives 0.
uint64_t prompt_size(const std::string& prompt, char color) {
    print(prompt, prompt_color(color));
    return read_size(color);
}

}  // namespace Console
