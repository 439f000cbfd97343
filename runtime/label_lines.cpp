// Padded label lines, aligned columns and the number families built on them.

#include "runtime/label_lines.h"

#include "runtime/console.h"
#include "runtime/text_format.h"

namespace Console {

namespace {

// Column width shared by the label16 and align16 forms; 15 columns remain for a label's text,
// since fit_label blanks the last one.
constexpr unsigned kModuleWidth = 16;

// The default colour after a coloured piece, or nothing for a blank colour.
char closing(char color) { return color == ' ' ? ' ' : 'w'; }

// Cuts or blank-pads the label to the width; its last column is always a blank before the value.
std::string fit_label(std::string label, unsigned width) {
    // With width 6, Start becomes five letters and a blank, while a six-letter label loses its
    // last letter to the blank. Width 0 gives an empty label, and the test keeps width - 1 from
    // wrapping.
    label.resize(width, ' ');
    if (width > 0) label[width - 1] = ' ';
    return label;
}

// The unit becomes part of the value text and so takes the value's colour. An empty unit still
// leaves the blank behind the number.
std::string grouped_unit(int64_t value, std::string_view unit) {
    return format_i64(value, kStyleGrouped) + " " + std::string(unit);
}

}  // namespace

// ---- Primitives ----

std::size_t print_label_value_padded(unsigned width, std::string label, std::string_view value, char color) {
    // With colour 'G' the sequence is 'w', label, 'G', value, 'w'; a blank colour passes a blank
    // at all three places. The pieces themselves are printed with a blank, so the colour is set by
    // the apply_color calls alone.
    apply_color(closing(color));
    std::size_t n = print(fit_label(std::move(label), width), ' ');
    apply_color(color);
    n += print(value, ' ');
    apply_color(closing(color));
    return n;
}

std::size_t println_label_value_padded(unsigned width, std::string label, std::string_view value, char color) {
    // The label is taken by value and moved from call to call, so the chain of wrappers passes the
    // string along without copying it.
    return print_label_value_padded(width, std::move(label), value, color) + print("\n", ' ');
}

std::size_t print_label16_value(std::string label, std::string_view value, char color) {
    return print_label_value_padded(kModuleWidth, std::move(label), value, color);
}

std::size_t println_label16_value(std::string label, std::string_view value, char color) {
    return println_label_value_padded(kModuleWidth, std::move(label), value, color);
}

std::size_t print_label_value_padded_w(unsigned width, std::string label, std::wstring_view value, char color) {
    // Same order of colours and pieces as print_label_value_padded, with the value going through
    // print_w. The two bodies are separate, so a change of the colour order has to be made in
    // both.
    apply_color(closing(color));
    std::size_t n = print(fit_label(std::move(label), width), ' ');
    apply_color(color);
    n += print_w(value, ' ');
    apply_color(closing(color));
    return n;
}

std::size_t println_label_value_padded_w(unsigned width, std::string label, std::wstring_view value, char color) {
    return print_label_value_padded_w(width, std::move(label), value, color) + print("\n", ' ');
}

std::size_t print_label16_value_w(std::string label, std::wstring_view value, char color) {
    return print_label_value_padded_w(kModuleWidth, std::move(label), value, color);
}

std::size_t println_label16_value_w(std::string label, std::wstring_view value, char color) {
    return println_label_value_padded_w(kModuleWidth, std::move(label), value, color);
}

// The aligned forms leave their colour set for what follows.
std::size_t print_align_left(unsigned width, std::string text, char color) {
    // Unlike fit_label this does not cut and reserves no blank: text of width or more is printed
    // whole and pushes what follows to the right.
    if (text.size() < width) text.resize(width, ' ');
    return print(text, color);
}

std::size_t println_align_left(unsigned width, std::string text, char color) {
    return print_align_left(width, std::move(text), color) + print("\n", ' ');
}

std::size_t print_align_right(unsigned width, std::string text, char color) {
    // The test also protects the subtraction, which would wrap for longer text. 42 at width 6 gets
    // four blanks in front.
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return print(text, color);
}

std::size_t println_align_right(unsigned width, std::string text, char color) {
    return print_align_right(width, std::move(text), color) + print("\n", ' ');
}

// ---- Label/value lines ----

std::size_t print_label_i64(std::string label, int64_t value, char color) {
    // The eight functions of this group pass the label on as given, without fit_label; they differ
    // in the number style and in whether print_label_value or println_label_value is called.
    return print_label_value(std::move(label), format_i64(value, kStylePlain), color);
}
std::size_t println_label_i64(std::string label, int64_t value, char color) {
    return println_label_value(std::move(label), format_i64(value, kStylePlain), color);
}
std::size_t print_label_i64_grouped(std::string label, int64_t value, char color) {
    return print_label_value(std::move(label), format_i64(value, kStyleGrouped), color);
}
std::size_t println_label_i64_grouped(std::string label, int64_t value, char color) {
    return println_label_value(std::move(label), format_i64(value, kStyleGrouped), color);
}
std::size_t print_label_i64_bytes(std::string label, int64_t value, char color) {
    return print_label_value(std::move(label), format_i64(value, kStyleBytes), color);
}
std::size_t println_label_i64_bytes(std::string label, int64_t value, char color) {
    return println_label_value(std::move(label), format_i64(value, kStyleBytes), color);
}
std::size_t print_label_i64_grouped_bytes(std::string label, int64_t value, char color) {
    return print_label_value(std::move(label), format_i64(value, kStyleGroupedBytes), color);
}
std::size_t println_label_i64_grouped_bytes(std::string label, int64_t value, char color) {
    return println_label_value(std::move(label), format_i64(value, kStyleGroupedBytes), color);
}

// ---- Padded lines ----

std::size_t print_label_i64_padded(unsigned width, std::string label, int64_t value, char color) {
    // The padded group formats the value and leaves label width and colours to the padded
    // primitives, so lines with the same width start their values in the same column, whatever the
    // label's length.
    return print_label_value_padded(width, std::move(label), format_i64(value, kStylePlain), color);
}
std::size_t println_label_i64_padded(unsigned width, std::string label, int64_t value, char color) {
    return println_label_value_padded(width, std::move(label), format_i64(value, kStylePlain), color);
}
std::size_t print_label_i64_grouped_padded(unsigned width, std::string label, int64_t value, char color) {
    return print_label_value_padded(width, std::move(label), format_i64(value, kStyleGrouped), color);
}
std::size_t println_label_i64_grouped_padded(unsigned width, std::string label, int64_t value, char color) {
    return println_label_value_padded(width, std::move(label), format_i64(value, kStyleGrouped), color);
}
std::size_t print_label_i64_bytes_padded(unsigned width, std::string label, int64_t value, char color) {
    return print_label_value_padded(width, std::move(label), format_i64(value, kStyleBytes), color);
}
std::size_t println_label_i64_bytes_padded(unsigned width, std::string label, int64_t value, char color) {
    return println_label_value_padded(width, std::move(label), format_i64(value, kStyleBytes), color);
}
std::size_t print_label_i64_grouped_bytes_padded(unsigned width, std::string label, int64_t value, char color) {
    return print_label_value_padded(width, std::move(label), format_i64(value, kStyleGroupedBytes), color);
}
std::size_t println_label_i64_grouped_bytes_padded(unsigned width, std::string label, int64_t value, char color) {
    return println_label_value_padded(width, std::move(label), format_i64(value, kStyleGroupedBytes), color);
}
std::size_t print_label_i64_grouped_unit_padded(unsigned width, std::string label, int64_t value,
                                                std::string_view unit, char color) {
    // grouped_unit returns a temporary string; the view on it is valid until the call returns, so
    // the callee must not keep it.
    return print_label_value_padded(width, std::move(label), grouped_unit(value, unit), color);
}
std::size_t println_label_i64_grouped_unit_padded(unsigned width, std::string label, int64_t value,
                                                  std::string_view unit, char color) {
    return println_label_value_padded(width, std::move(label), grouped_unit(value, unit), color);
}
std::size_t print_label_f64_padded(unsigned width, std::string label, int precision, char color, double value) {
    // Here the colour precedes the value and follows the precision. Both int and char convert
    // silently, so swapped arguments compile: 'G' would become a precision of 71.
    return print_label_value_padded(width, std::move(label), format_f64(precision, value), color);
}
std::size_t println_label_f64_padded(unsigned width, std::string label, int precision, char color, double value) {
    return println_label_value_padded(width, std::move(label), format_f64(precision, value), color);
}

// ---- Width 16 ----

std::size_t print_label16_i64(std::string label, int64_t value, char color) {
    // The width 16 group just fixes the width and forwards, so the padding and colour rules stay
    // in one place and hold for both groups.
    return print_label_i64_padded(kModuleWidth, std::move(label), value, color);
}
std::size_t println_label16_i64(std::string label, int64_t value, char color) {
    return println_label_i64_padded(kModuleWidth, std::move(label), value, color);
}
std::size_t print_label16_i64_grouped(std::string label, int64_t value, char color) {
    return print_label_i64_grouped_padded(kModuleWidth, std::move(label), value, color);
}
std::size_t println_label16_i64_grouped(std::string label, int64_t value, char color) {
    return println_label_i64_grouped_padded(kModuleWidth, std::move(label), value, color);
}
std::size_t print_label16_i64_bytes(std::string label, int64_t value, char color) {
    return print_label_i64_bytes_padded(kModuleWidth, std::move(label), value, color);
}
std::size_t println_label16_i64_bytes(std::string label, int64_t value, char color) {
    return println_label_i64_bytes_padded(kModuleWidth, std::move(label), value, color);
}
std::size_t print_label16_i64_grouped_bytes(std::string label, int64_t value, char color) {
    return print_label_i64_grouped_bytes_padded(kModuleWidth, std::move(label), value, color);
}
std::size_t println_label16_i64_grouped_bytes(std::string label, int64_t value, char color) {
    return println_label_i64_grouped_bytes_padded(kModuleWidth, std::move(label), value, color);
}
std::size_t print_label16_i64_grouped_unit(std::string label, int64_t value, std::string_view unit, char color) {
    return print_label_i64_grouped_unit_padded(kModuleWidth, std::move(label), value, unit, color);
}
std::size_t println_label16_i64_grouped_unit(std::string label, int64_t value, std::string_view unit, char color) {
    return println_label_i64_grouped_unit_padded(kModuleWidth, std::move(label), value, unit, color);
}
std::size_t print_label16_f64(std::string label, int precision, char color, double value) {
    return print_label_f64_padded(kModuleWidth, std::move(label), precision, color, value);
}
std::size_t println_label16_f64(std::string label, int precision, char color, double value) {
    return println_label_f64_padded(kModuleWidth, std::move(label), precision, color, value);
}

// ---- Aligned numbers ----

std::size_t print_i64_align_right(unsigned width, int64_t value, char color) {
    // Right alignment keeps the last digits of a column under each other: at width 6, 7 gets five
    // blanks in front and 1234 gets two. A number longer than the width is printed whole.
    return print_align_right(width, format_i64(value, kStylePlain), color);
}
std::size_t println_i64_align_right(unsigned width, int64_t value, char color) {
    return println_align_right(width, format_i64(value, kStylePlain), color);
}
std::size_t print_i64_grouped_align_right(unsigned width, int64_t value, char color) {
    // The width is compared with the finished text, so separators use up columns as digits do.
    return print_align_right(width, format_i64(value, kStyleGrouped), color);
}
std::size_t println_i64_grouped_align_right(unsigned width, int64_t value, char color) {
    return println_align_right(width, format_i64(value, kStyleGrouped), color);
}
std::size_t print_f64_align_left(unsigned width, int precision, char color, double value) {
    return print_align_left(width, format_f64(precision, value), color);
}
std::size_t println_f64_align_left(unsigned width, int precision, char color, double value) {
    return println_align_left(width, format_f64(precision, value), color);
}
std::size_t print_f64_align_left_unit(unsigned width, std::string_view unit, int precision, char color,
                                      double value) {
    // No blank is inserted before the unit; the padding provides it. At width 8 the text 3.142
    // leaves three blanks, while 1234.567 fills the width and touches the unit.
    std::size_t n = print_f64_align_left(width, precision, color, value);
    // The aligned print leaves its colour set, so the closing colour has to come first; otherwise
    // the unit would appear in the number's colour.
    apply_color(closing(color));
    return n + print(unit, ' ');
}
std::size_t println_f64_align_left_unit(unsigned width, std::string_view unit, int precision, char color,
                                        double value) {
    // Uses the print form, not println_f64_align_left, because a newline there would separate the
    // number from its unit.
    std::size_t n = print_f64_align_left(width, precision, color, value);
    apply_color(closing(color));
    return n + println(std::string(unit), ' ');
}
std::size_t print_f64_align16_unit(std::string_view unit, int precision, char color, double value) {
    // The 16 columns hold the number here, while in the label16 forms they hold the label.
    return print_f64_align_left_unit(kModuleWidth, unit, precision, color, value);
}
std::size_t println_f64_align16_unit(std::string_view unit, int precision, char color, double value) {
    return println_f64_align_left_unit(kModuleWidth, unit, precision, color, value);
}

}  // namespace Console

// Stands in the global namespace, hence the Console prefix. Prints a single label line with its
// value in colour 'G' and returns that line's count.
std::size_t ConsoleIO_module_info() { return Console::println_label16_value("Console IO", "Color Codes", 'G'); }
