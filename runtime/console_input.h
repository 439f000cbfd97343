#pragma once
// Typed answers: integers, memory sizes and prompts, each answer one line of standard input echoed in the
// caller's colour. Nothing is validated beyond the range prompt's check; callers decide what answers mean.

#include <cstdint>
#include <string>

namespace Console {

// "-" then decimal digits up to the first non-digit; no blanks or '+'. Beyond 64 bits: -1 (all ones).
int64_t parse_integer_line(const std::string& line);
// Digits, optional fraction, blanks, optional K..E suffix; the fraction rounds half away from zero;
// beyond 64 bits: all ones.
uint64_t parse_size_line(const std::string& line);

// One answer line. When standard input ends before a line begins there is no answer and never will be:
// the program ends through the fatal path (status 1) instead of reading an empty line as "0" or asking
// again for ever. A last line without its newline is still an answer.
std::string read_answer(char color);
std::wstring read_answer_w(char color);

int64_t read_integer(char color);
uint64_t read_size(char color);

std::string prompt_line(const std::string& prompt, char color);
std::wstring prompt_line_w(const std::string& prompt, char color);
int64_t prompt_integer(const std::string& prompt, char color);
// Asks again until minimum <= answer <= maximum (unsigned comparison); ends the program through the
// fatal path when standard input ends before an answer in range.
uint64_t prompt_integer_in_range(const std::string& prompt, uint64_t minimum, uint64_t maximum, char color);
uint64_t prompt_integer_range(const std::string& prompt, uint64_t minimum, uint64_t maximum, char color);
uint64_t prompt_size(const std::string& prompt, char color);

}  // namespace Console
