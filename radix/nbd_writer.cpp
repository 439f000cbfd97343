/*
 * Writes one digit file: the constructor puts out the header, write_digits packs raw digit values
 * into 64-bit words, and close finishes the last word and the total. Digits that do not fill a
 * word wait in partial between calls, so input may arrive in pieces of any length. digits_written
 * includes those waiting digits, while words_written counts only words handed to the file.
 */
#include "radix/nbd_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "radix/kernels/cvn_kernel_set.h"
#include "radix/radix_errors.h"
#include "runtime/exception.h"
#include "runtime/kernel_table.h"

// total_offset receives the position of the twenty zeros, which is also their file offset because
// the header is written first.
std::string NBDFileWriter::header_text(const std::string& first_digits, int32_t radix, uint64_t digits_per_file,
                                       uint64_t file_id, uint64_t* total_offset) {
    char num[32];
    std::string h = "#Compressed Digit File\r\n\r\nFileVersion:\t1.1.0\r\n\r\nBase:\t";
    std::snprintf(num, sizeof num, "%d", radix);
    h += num;
    h += "\r\n\r\nFirstDigits:\t";
    h += first_digits;
    h += "\r\n\r\nTotalDigits:\t";
    *total_offset = h.size();
    // Twenty digits hold any 64-bit value, so close can overwrite them without moving what
    // follows.
    h += "00000000000000000000\r\n\r\nBlocksize:\t";
    std::snprintf(num, sizeof num, "%" PRIu64, digits_per_file);
    h += num;
    h += "\r\nBlockID:\t";
    std::snprintf(num, sizeof num, "%" PRIu64, file_id);
    h += num;
    h += "\r\n\r\nEndHeader\r\n\r\n";
    // Pushed separately because appending a string literal stops at its first NUL. NBDFile
    // searches for this byte to find the data.
    h.push_back('\0');
    return h;
}

NBDFileWriter::NBDFileWriter(std::wstring path_, const std::string& first_digits, uint64_t digits_per_file_,
                             uint64_t file_id_, int32_t radix_)
    : path(std::move(path_)), radix(radix_), digits_per_file(digits_per_file_), file_id(file_id_) {
    // Checked before the file is created, so a bad radix leaves none behind.
    if (radix != 10 && radix != 16) radix_raise(nm_code::unsupported_radix, "Unsupported Radix");
    file.create(path);
    const std::string header = header_text(first_digits, radix, digits_per_file, file_id, &total_offset);
    file.write(header.data(), header.size());
    if (radix == 10) {
        digits_per_word = 19;
        pack = nb::this_kernels().cvn->raw_to_u64_dec;
    } else {
        digits_per_word = 16;
        pack = nb::this_kernels().cvn->raw_to_u64_hex;
    }
    words_in_file = (digits_per_file - 1) / digits_per_word + 1;
}

NBDFileWriter& NBDFileWriter::operator=(NBDFileWriter&& other) {
    if (this == &other) return *this;
    path = std::move(other.path);
    file = std::move(other.file);
    radix = other.radix;
    digits_per_word = other.digits_per_word;
    pack = other.pack;
    words_in_file = other.words_in_file;
    digits_per_file = other.digits_per_file;
    file_id = other.file_id;
    total_offset = other.total_offset;
    words_written = other.words_written;
    digits_written = other.digits_written;
    // These digits are not in the file yet and would be lost if they stayed behind.
    std::memcpy(partial, other.partial, sizeof partial);
    partial_count = other.partial_count;
    other.path.clear();
    other.partial_count = 0;
    return *this;
}

void NBDFileWriter::write_words(const uint64_t* words, uint64_t count) {
    if (words_written + count > words_in_file)
        radix_raise(nm_code::invalid_state, "Attempted to write beyond the range of this file.");
    file.write(words, count * 8);
    words_written += count;
}

// words is scratch space for capacity words, at least 1. When an empty file of 100 decimal digits
// is offered 120, 95 go out as whole words and 5 through partial, and the result is 100 with the
// file closed. If the input ends just as the file fills, closing waits for the next call.
uint64_t NBDFileWriter::write_digits(const char* digits, uint64_t n, uint64_t* words, uint64_t capacity) {
    if (!is_open()) radix_raise(nm_code::invalid_state, "This file is already closed.");
    if (n == 0) return 0;
    if (digits_written == digits_per_file) {
        close();
        return 0;
    }
    uint64_t taken = 0;
    while (digits_written < digits_per_file) {
        const uint64_t rest = n - taken, room = digits_per_file - digits_written;
        if (partial_count != 0 || rest < digits_per_word || room < digits_per_word) {
            partial[partial_count++] = digits[taken++];
            digits_written++;
            if (partial_count == digits_per_word) {
                uint64_t w;
                pack(&w, partial, 1);
                write_words(&w, 1);
                partial_count = 0;
            }
        } else {
            const uint64_t k = std::min(std::min(rest, room) / digits_per_word, capacity);
            pack(words, digits + taken, k);
            write_words(words, k);
            taken += k * digits_per_word;
            digits_written += k * digits_per_word;
        }
        if (taken == n) return n;
    }
    close();
    return taken;
}

void NBDFileWriter::flush_partial() {
    if (partial_count == 0) return;
    // Zeros fill the low places, so the digits stay at the front: hexadecimal 1, 2, 3 become
    // 0x1230000000000000.
    std::memset(partial + partial_count, 0, digits_per_word - partial_count);
    uint64_t w;
    pack(&w, partial, 1);
    partial_count = 0;
    write_words(&w, 1);
}

void NBDFileWriter::close() {
    if (!is_open()) return;
    // Must come before the seek below, because the last word belongs at the end of the data.
    flush_partial();
    if (digits_written != digits_per_file) {
        file.seek(total_offset);
        char total[32];
        // The total counts the series, with earlier files taken as full: file 2 with 100 digits
        // per file and 50 written gives 250.
        std::snprintf(total, sizeof total, "%020" PRIu64, file_id * digits_per_file + digits_written);
        file.write(total, 20);
    }
    file.complete();
}

void NBDFileWriter::commit() {
    close();
    file.commit();
}
