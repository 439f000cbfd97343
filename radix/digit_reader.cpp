/*
 * Serves the digits after a file's point in two ways: direct reads at a given position, and a
 * sequential stream through a buffer filled on demand. The stream's state is a file offset and a
 * buffer offset; the buffer counts as empty when the latter equals buffer_L, which also holds
 * before the first allocation, when both are 0. Buffered reads drain the buffer and reload it when
 * empty, and the reload fetches through the virtual read. For text files the constructor settles
 * radix, conversion and the place of the point, on which later reads depend.
 */
#include "radix/digit_reader.h"

#include <algorithm>

#include "radix/kernels/cvn_kernel_set.h"
#include "radix/radix_errors.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/kernel_table.h"
#include "runtime/text_format.h"

DigitReader::~DigitReader() { delete[] buffer; }

void DigitReader::ensure_buffer() {
    if (buffer_L != 0) return;
    delete[] buffer;
    buffer = new char[kBufferDigits];
    buffer_L = kBufferDigits;
}

void DigitReader::reload() {
    ensure_buffer();
    // Set before anything below can throw, so a failed read leaves the buffer empty instead of
    // offering stale digits. It follows ensure_buffer, which may change buffer_L from 0.
    iterator_buffer_offset = buffer_L;
    const uint64_t total = get_total_digits();
    if (total == 0)
        radix_raise(nm_code::invalid_state,
                    "DigitReader::reload() does not support unknown sizes.\n"
                    "You must override this function when total_digits could be 0.");
    const uint64_t pos = iterator_file_offset;
    if (pos >= total) radix_raise(nm_code::no_more_digits, "No more digits left: " + std::to_string(total));
    const uint64_t left = total - pos;
    // A short remainder is placed against the end of the buffer, so running out still means
    // reaching buffer_L. With 100 digits in total and position 40, the 60 left fill the last 60
    // bytes.
    if (left < buffer_L) {
        read(pos, buffer + (buffer_L - left), left);
        iterator_buffer_offset = buffer_L - left;
    } else {
        read(pos, buffer, buffer_L);
        iterator_buffer_offset = 0;
    }
}

void DigitReader::seek(uint64_t position) {
    const uint64_t total = get_total_digits();
    // A position equal to the total is accepted, and an unknown total (0) skips the check.
    if (total != 0 && total < position) radix_raise(nm_code::out_of_range, "Out of range.");
    iterator_file_offset = position;
    iterator_buffer_offset = buffer_L;
}

void DigitReader::read_buffered(char* out, uint64_t count) {
    while (count > 0) {
        if (iterator_buffer_offset == buffer_L) reload();
        const uint64_t piece = std::min(count, buffer_L - iterator_buffer_offset);
        std::copy(buffer + iterator_buffer_offset, buffer + iterator_buffer_offset + piece, out);
        iterator_buffer_offset += piece;
        // Moves in step with the buffer offset, so the next reload continues right after the last
        // digit handed out.
        iterator_file_offset += piece;
        out += piece;
        count -= piece;
    }
}

uint64_t DigitReader::discard_buffer() { return iterator_buffer_offset = buffer_L; }

// ---- Text files ----

TextDigitReader::TextDigitReader(const std::wstring& path, bool raw, int32_t radix_) : radix(radix_) {
    file.open_read(path, false);
    // Must precede set_raw_output, which refuses radix 0; the seek below then undoes the bytes
    // consumed here.
    if (radix == 0) detect_radix();
    set_raw_output(raw);
    file.seek_checked(0);
    for (uint64_t i = 1; i <= 63; i++) {
        char c;
        if (file.read(&c, 1) != 1) radix_raise_errno("Unexpected End of File", file.path);
        if (c == '.') {
            // i counts the point itself: for "3.14" it is 2, the offset of the first digit after
            // the point, and 4 - 2 leaves 2 digits.
            decimal_place_offset = i;
            digits_in_file = file_size_probe(path) - i;
            return;
        }
    }
    radix_raise(nm_code::no_decimal_point, "A decimal place was not found within the first 63 bytes of the file.");
}

void TextDigitReader::detect_radix() {
    iterator_buffer_offset = buffer_L;
    file.seek_checked(0);
    radix = 10;
    for (int i = 0; i < 64; i++) {
        char c;
        if (file.read(&c, 1) != 1) break;
        if (c == '.' || (c >= '0' && c <= '9')) continue;
        // One letter settles radix 16; if none turns up in the first 64 bytes, 10 stands.
        if (c >= 'a' && c <= 'f') {
            radix = 16;
            return;
        }
        radix_raise_message(0, "Invalid Digit", std::wstring());
    }
}

void TextDigitReader::set_radix(int32_t r) {
    if (r != 10 && r != 16) radix_raise(nm_code::unsupported_radix, "Unsupported Radix");
    radix = r;
    if (raw_) convert = radix == 10 ? nb::this_kernels().cvn->str_to_raw_dec : nb::this_kernels().cvn->str_to_raw_hex;
}

void TextDigitReader::set_raw_output(bool raw) {
    // Digits already buffered are in the old form, so they are dropped and fetched again.
    iterator_buffer_offset = buffer_L;
    if (radix != 10 && radix != 16) radix_raise(nm_code::unsupported_radix, "Unsupported Radix");
    raw_ = raw;
    const CvnKernelSet& k = *nb::this_kernels().cvn;
    convert = raw ? (radix == 10 ? k.str_to_raw_dec : k.str_to_raw_hex) : nullptr;
}

bool TextDigitReader::check_range(uint64_t start, uint64_t end) {
    if (start >= end) radix_raise(nm_code::invalid_parameters, "Invalid Parameters");
    return start < digits_in_file && end <= digits_in_file;
}

std::string TextDigitReader::get_first_digits(uint64_t n) {
    if (n == 0) return std::string();
    std::string s(n, '\0');
    file.seek_checked(0);
    // The text starts with the integer part and the point, and is cut to what the file holds: n =
    // 9 on "3.14" gives 4 characters.
    s.resize(file.read(s.data(), n));
    return s;
}

void TextDigitReader::read(uint64_t position, char* out, uint64_t count) {
    if (position + count > digits_in_file) radix_raise(nm_code::out_of_range, "Out of range.");
    file.seek_checked(decimal_place_offset + position);
    if (file.read(out, count) != count) radix_raise_errno("Error Reading from File", file.path);
    // convert returns true for a bad digit after rewriting all of out; the message names the whole
    // requested range, not the digit.
    if (convert != nullptr && convert(out, count))
        radix_raise(nm_code::invalid_digit,
                    "Invalid Digit: " + std::to_string(position) + " - " + std::to_string(position + count));
}

void TextDigitReader::print() const {
    Console::println_w(L"File: " + file.path);
    Console::println("");
    Console::println("Radix:                  " + std::to_string(radix));
    Console::println("Decimal Place Offset:   " + std::to_string(decimal_place_offset));
    Console::println("Digits in File:         " + format_u64_grouped(digits_in_file));
    Console::println("Iterator File Offset:   " + std::to_string(iterator_file_offset));
    Console::println("Iterator Buffer Offset: " + std::to_string(iterator_buffer_offset));
    Console::println("");
}
