/*
 * Converts text and numbers between the forms used in files, in memory and on the console. The
 * append functions extend the caller's string in place, and the fixed-width writers fill their
 * field from the last digit backwards. The number parsers signal no error; among the readers only
 * read_until raises, when the file gives no further byte before the delimiter. The array printers
 * share one template and differ in the element printer they hand to it.
 */
#include "runtime/strings.h"

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/heap.h"
#include "runtime/text_format.h"

#include <cerrno>
#include <cstring>

std::wstring path_append_w(std::wstring folder, const std::wstring& name) {
    // "out" and "a" give "out/a", and "out/" gives the same; an empty folder leaves the bare name,
    // so the path stays relative.
    if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder.push_back(L'/');
    folder += name;
    return folder;
}

std::wstring u16_to_w_direct(const std::u16string& text) {
    std::wstring out(text.size(), L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<wchar_t>(static_cast<uint16_t>(text[i]));
    return out;
}

std::u16string w_to_u16_direct(const std::wstring& text) {
    std::u16string out(text.size(), u'\0');
    // Where wchar_t has 32 bits, a character above 0xFFFF loses its upper part: 0x1F600 becomes
    // 0xF600.
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char16_t>(static_cast<uint32_t>(text[i]));
    return out;
}

char16_t* w_to_u16_buffer(AllocationHeap* heap, const std::wstring& text) {
    // The size is in bytes, two per character, with no room for a terminator, so the caller must
    // keep the length itself.
    void* block = heap_alloc_or_empty(heap, 2 * static_cast<uint64_t>(text.size()), 0);
    if (text.empty()) return static_cast<char16_t*>(block);
    char16_t* units = static_cast<char16_t*>(block);
    for (std::size_t i = 0; i < text.size(); ++i) units[i] = static_cast<char16_t>(static_cast<uint32_t>(text[i]));
    return units;
}

void append_field_w(std::wstring& text, const std::wstring& key, const std::wstring& value) {
    text += key;
    text += L'\t';
    text += value;
    text += L"\r\n";
}

void append_field_i64_w(std::wstring& text, const std::wstring& key, int64_t value) {
    append_field_w(text, key, std::to_wstring(value));
}

void append_field_f64_bits_w(std::wstring& text, const std::wstring& key, double value) {
    int64_t bits;
    // Copying the bytes keeps values that decimal text could blur: 1.0 is written as
    // 4607182418800017408, and -0.0 as the smallest int64_t, distinct from 0.
    std::memcpy(&bits, &value, sizeof bits);
    append_field_i64_w(text, key, bits);
}

void append_crlf_w(std::wstring& text) { text += L"\r\n"; }

void u64_to_digits20(char out[20], uint64_t value) {
    // All 20 places are written whatever the value, so 42 becomes eighteen zeros and "42", and no
    // old bytes remain in out.
    for (int i = 19; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

std::string u64_to_str20(uint64_t value) {
    std::string out(20, '0');
    u64_to_digits20(out.data(), value);
    return out;
}

void format_hex8(char out[8], uint32_t value) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 7; i >= 0; --i) {
        out[i] = kDigits[value & 15];
        value >>= 4;
    }
}

uint32_t parse_hex8(const char* text) {
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = text[i];
        // 'a' is 97, so subtracting 87 gives 10. Letters must be lowercase, as format_hex8 writes
        // them: 'A' would take the other branch and count as 17.
        const uint32_t digit = c >= 'a' ? static_cast<uint32_t>(c - 87) : static_cast<uint32_t>(c - '0');
        value = (value << 4) + digit;
    }
    return value;
}

namespace {

[[noreturn]] void raise_unexpected_end(const BasicFile& file) {
    nm_exception e;
    // errno is saved before the string assignments, which may allocate and change it.
    e.code = errno;
    e.message = "Unexpected End of File";
    e.wtext = file.path;
    e.raise_mode = RAISE_PRINT_THROW;
    e.raise();
    e.throw_copy();  // raise() already threw in this mode
}

}  // namespace

std::string read_until(BasicFile& file, char delim) {
    std::string out;
    for (;;) {
        char c;
        if (file.read(&c, 1) != 1) raise_unexpected_end(file);
        // The delimiter test comes before the CR test, so '\r' can itself serve as delimiter. On
        // return the file stands just past the delimiter, and repeated calls read successive
        // fields.
        if (c == delim) return out;
        if (c != '\r') out.push_back(c);
    }
}

const char* read_until_cstr(std::string& out, const char* pos, char delim) {
    for (; *pos != '\0'; ++pos) {
        // For "a\r\nb" with '\n' this appends "a" and returns the position of 'b'. Text already in
        // out is kept, so the caller clears it between fields.
        if (*pos == delim) return pos + 1;
        if (*pos != '\r') out.push_back(*pos);
    }
    // Stays on the NUL rather than past it, so calling again from here appends nothing.
    return pos;
}

uint64_t parse_digits_unchecked(const char* text) {
    uint64_t value = 0;
    // A character below '0' contributes a negative amount through the signed cast, and sums wrap
    // modulo 2^64: "1/" gives 10 - 1 = 9.
    for (; *text != '\0'; ++text) value = value * 10 + static_cast<uint64_t>(static_cast<int64_t>(*text - '0'));
    return value;
}

const char* parse_decimal_end(const char* text, uint64_t& value) {
    // Cleared first, so text without leading digits yields 0 and returns text itself, which tells
    // it apart from a real "0". "12ab" yields 12 and the position of 'a'. Values beyond 64 bits
    // wrap.
    value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<uint64_t>(*text++ - '0');
    return text;
}

int32_t split_double(double x, uint64_t& mantissa, int32_t& exponent, uint8_t& positive) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int32_t field = static_cast<int32_t>((bits >> 52) & 0x7FF);
    positive = (bits >> 63) == 0 ? 1 : 0;
    mantissa = bits & ((uint64_t{1} << 52) - 1);
    // A nonzero field implies a leading 1 bit above the 52 stored ones. 1075 is the bias 1023 plus
    // 52, because the mantissa is taken as an integer: 1.0 has field 1023, so mantissa 2^52 and
    // exponent -52. Infinities and NaNs pass through here too, and the caller knows them by the
    // returned field 2047.
    if (field != 0) {
        mantissa += uint64_t{1} << 52;
        exponent = field - 1075;
    } else {
        // Zero and subnormals have no implied bit and share the exponent of field 1, that is 1 -
        // 1075.
        exponent = -1074;
    }
    return field;
}

namespace Console {

namespace {

template <typename Word, typename PrintOne>
void print_array(const Word* words, std::size_t count, char color, PrintOne print_one) {
    // Set once for the whole list, even an empty one, and not put back afterwards.
    apply_color(color);
    if (count == 0) {
        print("{}", ' ');
        return;
    }
    print("{", ' ');
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) print(",", ' ');
        print_one(words[i]);
    }
    print("}", ' ');
}

void print_unsigned(uint64_t v) { print_u64(v, ' '); }
void print_signed32(int32_t v) { print_i64(v, ' '); }
// Reinterprets the stored word, so 2^64 - 1 prints as -1.
void print_signed64(uint64_t v) { print_i64(static_cast<int64_t>(v), ' '); }

}  // namespace

void print_u64_array(const uint64_t* words, std::size_t count, char color) {
    print_array(words, count, color, print_unsigned);
}
void println_u64_array(const uint64_t* words, std::size_t count, char color) {
    print_u64_array(words, count, color);
    print("\n", ' ');
}
void print_i32_array(const int32_t* words, std::size_t count, char color) {
    print_array(words, count, color, print_signed32);
}
void println_i32_array(const int32_t* words, std::size_t count, char color) {
    print_i32_array(words, count, color);
    print("\n", ' ');
}
void print_i64_array(const uint64_t* words, std::size_t count, char color) {
    print_array(words, count, color, print_signed64);
}
void println_i64_array(const uint64_t* words, std::size_t count, char color) {
    print_i64_array(words, count, color);
    print("\n", ' ');
}

}  // namespace Console
