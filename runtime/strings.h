#pragma once
// Small text tools of the report, checkpoint and digit-file code: path joining, the wide <-> 16-bit
// conversions of UTF-16 files, key/TAB/value lines, fixed-width number fields of file headers, line
// readers for header parsing and console printers of word arrays.

#include <cstddef>
#include <cstdint>
#include <string>

struct AllocationHeap;
class BasicFile;

// The folder, "/" unless it is empty or already ends in '/' or '\', then the name.
std::wstring path_append_w(std::wstring folder, const std::wstring& name);

// Unit for unit: zero-extended, or cut to the low 16 bits (surrogates are neither made nor combined).
std::wstring u16_to_w_direct(const std::u16string& text);
std::u16string w_to_u16_direct(const std::wstring& text);
// A guarded block (heap_alloc, null heap = system allocator) of the characters cut to 16 bits;
// the empty block for an empty text. Release with heap_free_if_set.
char16_t* w_to_u16_buffer(AllocationHeap* heap, const std::wstring& text);

// Key/value lines: key, TAB, value, "\r\n".
void append_field_w(std::wstring& text, const std::wstring& key, const std::wstring& value);
void append_field_i64_w(std::wstring& text, const std::wstring& key, int64_t value);
// The double's bit pattern as a signed decimal integer: an exact image of the value.
void append_field_f64_bits_w(std::wstring& text, const std::wstring& key, double value);
void append_crlf_w(std::wstring& text);

// Exactly 20 decimal digits with leading zeros (2^64 - 1 has 20 digits).
std::string u64_to_str20(uint64_t value);
void u64_to_digits20(char out[20], uint64_t value);  // no terminator
void format_hex8(char out[8], uint32_t value);        // lowercase, most significant first, no terminator
uint32_t parse_hex8(const char* text);                // first 8 characters, not validated

// Bytes of an open file read one at a time up to `delim` (consumed, not stored), CR bytes dropped.
// The end of the file (or a read error) first raises nm_exception "Unexpected End of File" with the
// path; what was read is discarded.
std::string read_until(BasicFile& file, char delim);

// Appends the characters from `pos` up to `delim` (or the end of the text) to `out`, skipping CR.
// Returns the position after the delimiter, or the position of the terminating NUL.
const char* read_until_cstr(std::string& out, const char* pos, char delim);

// value = value * 10 + (c - '0') for every character up to the NUL, digits or not.
uint64_t parse_digits_unchecked(const char* text);
// The leading decimal digits into `value`; returns the position of the first non-digit.
const char* parse_decimal_end(const char* text, uint64_t& value);

// A finite x equals (positive ? +1 : -1) * mantissa * 2^exponent. `positive` is 1 when the sign bit
// is clear. Returns the 11-bit exponent field.
int32_t split_double(double x, uint64_t& mantissa, int32_t& exponent, uint8_t& positive);

// "{1,20,300}" ("{}" when empty), each piece printed on its own in the colour applied first.
namespace Console {

void print_u64_array(const uint64_t* words, std::size_t count, char color);
void println_u64_array(const uint64_t* words, std::size_t count, char color);
void print_i32_array(const int32_t* words, std::size_t count, char color);
void println_i32_array(const int32_t* words, std::size_t count, char color);
void print_i64_array(const uint64_t* words, std::size_t count, char color);  // words read as signed
void println_i64_array(const uint64_t* words, std::size_t count, char color);

}  // namespace Console
