#pragma once
// Number, byte-size and duration texts, and the parsers of typed numbers. Every number the program
// shows or writes into a report is formatted here, so the layouts stay identical everywhere.
// All functions are pure; results are new strings owned by the caller.

#include <cstddef>
#include <cstdint>
#include <string>

// 0 plain, 1 grouped in threes, 2 byte count with a binary unit, 3 grouped then " (bytes)".
// Any other value behaves as 0.
using NumberStyle = int32_t;
constexpr NumberStyle kStylePlain = 0;
constexpr NumberStyle kStyleGrouped = 1;
constexpr NumberStyle kStyleBytes = 2;
constexpr NumberStyle kStyleGroupedBytes = 3;

// Rounding modes of format_u64_bytes_rounded: up, truncate, bit-run rounding then truncate.
constexpr int32_t kRoundUp = 1;
constexpr int32_t kRoundDown = 0;
constexpr int32_t kRoundBitRun = -1;

std::string format_u64(uint64_t value, NumberStyle style);
std::string format_i64(int64_t value, NumberStyle style);
std::string format_u64_grouped(uint64_t value);   // "1,234,567"
std::string format_i64_grouped(int64_t value);    // "-1,234"
std::string format_u64_bytes(uint64_t value);     // "1.50 KiB", " 954 MiB", "999 bytes"
std::string format_i64_bytes(int64_t value);      // "-2.00 KiB"
std::string format_u64_crlf(uint64_t value, NumberStyle style);
std::string format_i64_crlf(int64_t value, NumberStyle style);

// Byte-unit text for the validation report, with an explicit rounding mode (see kRound*).
std::string format_u64_bytes_rounded(uint64_t value, int32_t mode);
std::wstring format_u64_bytes_rounded_w(uint64_t value, int32_t mode);

// Exactly three decimals, rounded half up: 12.9996 -> "13.000".
std::string format_fixed3(double x);
std::wstring format_fixed3_w(double x);

// Standard stream fixed notation with `decimals` decimals, and default notation with `precision`
// significant digits.
std::string format_fixed(int32_t decimals, double x);
std::string format_fixed_crlf(int32_t decimals, double x);
std::string format_f64(int32_t precision, double x);
std::string format_f64_crlf(int32_t precision, double x);

// Appends the grouped value to a wide text (validation report lines).
void append_i64_grouped_w(std::wstring& text, int64_t value);

// Parsers stop at the first character they do not accept and never fail. A value beyond 64 bits, or one
// its suffix scales beyond them, reads as kNumberTooLarge (all ones) instead of wrapping onto a small
// number that a setter would accept: every range the program checks refuses it.
inline constexpr uint64_t kNumberTooLarge = ~uint64_t(0);
// value * factor + addend, or kNumberTooLarge when that does not fit below it (kNumberTooLarge stays).
uint64_t saturating_mul_add(uint64_t value, uint64_t factor, uint64_t addend);
// Leading decimal digits; 0 when the text does not begin with a digit.
uint64_t parse_decimal(const char* text);
uint64_t parse_decimal(const std::string& text);
// Digits with an optional K/M/B/T suffix (decimal multipliers, either case) right after them.
uint64_t parse_count_kmbt(const char* text);
uint64_t parse_count_kmbt(const std::string& text);
// Digits, optional '.' and fraction, blanks, optional K/M/G/T/P/E suffix (binary multipliers);
// the fraction times the multiplier is rounded up and dropped without a suffix.
uint64_t parse_size_kmgtpe(const char* text);
uint64_t parse_size_kmgtpe(const std::string& text);

// Plain print wrappers: format the value and print it in the colour; the result is the count of
// characters printed.
namespace Console {

std::size_t print_u64(uint64_t value, char color);
std::size_t println_u64(uint64_t value, char color);
std::size_t print_u64_grouped(uint64_t value, char color);
std::size_t println_u64_grouped(uint64_t value, char color);
std::size_t print_u64_bytes(uint64_t value, char color);
std::size_t println_u64_bytes(uint64_t value, char color);
std::size_t print_u64_grouped_bytes(uint64_t value, char color);
std::size_t println_u64_grouped_bytes(uint64_t value, char color);
std::size_t print_i64(int64_t value, char color);
std::size_t println_i64(int64_t value, char color);
std::size_t print_i64_grouped(int64_t value, char color);
std::size_t println_i64_grouped(int64_t value, char color);
std::size_t print_fixed(int32_t decimals, char color, double x);
std::size_t println_fixed(int32_t decimals, char color, double x);
std::size_t print_f64(int32_t precision, char color, double x);
std::size_t println_f64(int32_t precision, char color, double x);

// "5400.000 seconds  ( 1.500 hours )" in the colour, then back to the default colour.
void print_duration(char color, double seconds);
void println_duration(char color, double seconds);

}  // namespace Console
