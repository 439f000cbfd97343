// Console wrappers over the number formatters.
#include "runtime/console.h"
#include "runtime/text_format.h"

namespace Console {

namespace {

std::size_t print_line(std::string text, char color) { return println(std::move(text), color); }

}  // namespace

std::size_t print_u64(uint64_t v, char color) { return print(format_u64(v, kStylePlain), color); }
std::size_t println_u64(uint64_t v, char color) { return print_line(format_u64(v, kStylePlain), color); }
std::size_t print_u64_grouped(uint64_t v, char color) { return print(format_u64(v, kStyleGrouped), color); }
std::size_t println_u64_grouped(uint64_t v, char color) { return print_line(format_u64(v, kStyleGrouped), color); }
std::size_t print_u64_bytes(uint64_t v, char color) { return print(format_u64(v, kStyleBytes), color); }
std::size_t println_u64_bytes(uint64_t v, char color) { return print_line(format_u64(v, kStyleBytes), color); }
std::size_t print_u64_grouped_bytes(uint64_t v, char color) {
    return print(format_u64(v, kStyleGroupedBytes), color);
}
std::size_t println_u64_grouped_bytes(uint64_t v, char color) {
    return print_line(format_u64(v, kStyleGroupedBytes), color);
}
std::size_t print_i64(int64_t v, char color) { return print(format_i64(v, kStylePlain), color); }
std::size_t println_i64(int64_t v, char color) { return print_line(format_i64(v, kStylePlain), color); }
std::size_t print_i64_grouped(int64_t v, char color) { return print(format_i64(v, kStyleGrouped), color); }
std::size_t println_i64_grouped(int64_t v, char color) { return print_line(format_i64(v, kStyleGrouped), color); }

std::size_t print_fixed(int32_t decimals, char color, double x) { return print(format_fixed(decimals, x), color); }
std::size_t println_fixed(int32_t decimals, char color, double x) {
    return print_line(format_fixed(decimals, x), color);
}
std::size_t print_f64(int32_t precision, char color, double x) { return print(format_f64(precision, x), color); }
std::size_t println_f64(int32_t precision, char color, double x) {
    return print_line(format_f64(precision, x), color);
}

namespace {

void print_duration_text(char color, double seconds, const char* end) {
    std::string text = format_fixed(3, seconds) + " seconds  ( " + format_fixed(3, seconds / 3600) + " hours )" + end;
    print(text, color);
    if (color != ' ') apply_color('w');
}

}  // namespace

void print_duration(char color, double seconds) { print_duration_text(color, seconds, ""); }
void println_duration(char color, double seconds) { print_duration_text(color, seconds, "\n"); }

}  // namespace Console
