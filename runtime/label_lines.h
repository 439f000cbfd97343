/*
 * Declares text-line printers in two layers: string calls that place a label or a text, and number
 * calls that take a typed value in its place. The number calls follow one scheme: the name selects
 * grouping, bytes or a unit, and the width is either the first argument, fixed at 16, or absent.
 * Integer calls take the colour last, while floating-point calls take the value last. No call
 * takes a stream or handle, so the caller does not choose the output target here.
 */
#pragma once
// Lines of reports and screens: padded label columns, aligned numbers, and the number families that
// format a value (format_i64 / format_f64) and hand it to one of those primitives. Each returns the
// number of characters it printed. A blank colour writes no escape anywhere in the line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Console {

// ---- Primitives ----

std::size_t print_label_value_padded(unsigned width, std::string label, std::string_view value, char color);
// The width is unsigned, so a negative int passed here converts to a huge column: -1 arrives as
// 4294967295 where unsigned has 32 bits. Keep computed widths at zero or above before the call.
std::size_t println_label_value_padded(unsigned width, std::string label, std::string_view value, char color);
// label is built as a std::string, so a null char pointer must not be passed; an empty literal is
// a valid argument. value is a view whose characters must live until the call returns.
std::size_t print_label16_value(std::string label, std::string_view value, char color);
std::size_t println_label16_value(std::string label, std::string_view value, char color);
// The _w names take a wide value while the label stays narrow. A wide literal does not convert to
// std::string_view, so passing one to the plain name fails to compile.
std::size_t print_label_value_padded_w(unsigned width, std::string label, std::wstring_view value, char color);
std::size_t println_label_value_padded_w(unsigned width, std::string label, std::wstring_view value,
                                         char color);
std::size_t print_label16_value_w(std::string label, std::wstring_view value, char color);
std::size_t println_label16_value_w(std::string label, std::wstring_view value, char color);

// text is taken by value, so an lvalue argument is copied and the caller's string stays unchanged.
std::size_t print_align_left(unsigned width, std::string text, char color);
std::size_t println_align_left(unsigned width, std::string text, char color);
std::size_t print_align_right(unsigned width, std::string text, char color);
std::size_t println_align_right(unsigned width, std::string text, char color);

// ---- Label families: label/value lines ----

std::size_t print_label_i64(std::string label, int64_t value, char color);
std::size_t println_label_i64(std::string label, int64_t value, char color);
std::size_t print_label_i64_grouped(std::string label, int64_t value, char color);
std::size_t println_label_i64_grouped(std::string label, int64_t value, char color);
// The count is signed: a uint64_t above 9223372036854775807 wraps on conversion, so
// 18446744073709551615 arrives here as -1.
std::size_t print_label_i64_bytes(std::string label, int64_t value, char color);
std::size_t println_label_i64_bytes(std::string label, int64_t value, char color);
std::size_t print_label_i64_grouped_bytes(std::string label, int64_t value, char color);
std::size_t println_label_i64_grouped_bytes(std::string label, int64_t value, char color);

// ---- Label families: padded lines (width given) ----

std::size_t print_label_i64_padded(unsigned width, std::string label, int64_t value, char color);
std::size_t println_label_i64_padded(unsigned width, std::string label, int64_t value, char color);
std::size_t print_label_i64_grouped_padded(unsigned width, std::string label, int64_t value, char color);
std::size_t println_label_i64_grouped_padded(unsigned width, std::string label, int64_t value, char color);
std::size_t print_label_i64_bytes_padded(unsigned width, std::string label, int64_t value, char color);
std::size_t println_label_i64_bytes_padded(unsigned width, std::string label, int64_t value, char color);
std::size_t print_label_i64_grouped_bytes_padded(unsigned width, std::string label, int64_t value, char color);
std::size_t println_label_i64_grouped_bytes_padded(unsigned width, std::string label, int64_t value,
                                                   char color);
// unit sits between value and colour; being a view, it needs no terminator but must outlive the
// call.
std::size_t print_label_i64_grouped_unit_padded(unsigned width, std::string label, int64_t value,
                                                std::string_view unit, char color);
std::size_t println_label_i64_grouped_unit_padded(unsigned width, std::string label, int64_t value,
                                                  std::string_view unit, char color);
// Colour comes before the value here, the reverse of the integer calls. Both convert implicitly,
// so a swapped call can still compile: with 2.5 then 'c', the colour becomes character code 2 and
// the value 99.0 in ASCII.
std::size_t print_label_f64_padded(unsigned width, std::string label, int precision, char color, double value);
std::size_t println_label_f64_padded(unsigned width, std::string label, int precision, char color,
                                     double value);

// ---- Label families: width 16 ----

std::size_t print_label16_i64(std::string label, int64_t value, char color);
std::size_t println_label16_i64(std::string label, int64_t value, char color);
std::size_t print_label16_i64_grouped(std::string label, int64_t value, char color);
std::size_t println_label16_i64_grouped(std::string label, int64_t value, char color);
std::size_t print_label16_i64_bytes(std::string label, int64_t value, char color);
std::size_t println_label16_i64_bytes(std::string label, int64_t value, char color);
std::size_t print_label16_i64_grouped_bytes(std::string label, int64_t value, char color);
std::size_t println_label16_i64_grouped_bytes(std::string label, int64_t value, char color);
std::size_t print_label16_i64_grouped_unit(std::string label, int64_t value, std::string_view unit, char color);
std::size_t println_label16_i64_grouped_unit(std::string label, int64_t value, std::string_view unit,
                                             char color);
std::size_t print_label16_f64(std::string label, int precision, char color, double value);
std::size_t println_label16_f64(std::string label, int precision, char color, double value);

// ---- Aligned numbers ----

std::size_t print_i64_align_right(unsigned width, int64_t value, char color);
// Both leading arguments are integers, so swapping them compiles: (8, 1200) asks for 1200 in a
// column of 8, (1200, 8) for 8 in a column of 1200.
std::size_t println_i64_align_right(unsigned width, int64_t value, char color);
std::size_t print_i64_grouped_align_right(unsigned width, int64_t value, char color);
std::size_t println_i64_grouped_align_right(unsigned width, int64_t value, char color);
std::size_t print_f64_align_left(unsigned width, int precision, char color, double value);
std::size_t println_f64_align_left(unsigned width, int precision, char color, double value);
// The unit stands ahead of the precision, unlike the integer unit calls, where it follows the
// value. It also separates width from precision, so those two cannot be swapped unnoticed as in
// the call without a unit.
std::size_t print_f64_align_left_unit(unsigned width, std::string_view unit, int precision, char color,
                                      double value);
std::size_t println_f64_align_left_unit(unsigned width, std::string_view unit, int precision, char color,
                                        double value);
std::size_t print_f64_align16_unit(std::string_view unit, int precision, char color, double value);
std::size_t println_f64_align16_unit(std::string_view unit, int precision, char color, double value);

}  // namespace Console

// One line of the compilation-options module listing.
std::size_t ConsoleIO_module_info();
