/*
 * Turns positions in a digit series into digits in memory. CompressedDigitReader splits a
 * requested range at file boundaries, load_file makes the needed file the current one, and
 * NBDFile::read_chars maps the positions to 64-bit words, reads them and has the chosen kernel
 * unpack them. A header is parsed once, when its NBDFile is constructed, and its values drive the
 * later bounds checks and offsets. The reader holds a single open file and one word buffer, so a
 * read may replace the file an earlier one left open.
 */
#include "radix/nbd_reader.h"

#include <algorithm>
#include <cstring>

#include "radix/kernels/cvn_kernel_set.h"
#include "radix/radix_errors.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/heap.h"
#include "runtime/kernel_table.h"
#include "runtime/text_format.h"

namespace {

// Builds the value digit by digit: "250" goes through 2, 25 and 250. An empty string gives 0,
// which is what a header key without a value yields.
uint64_t parse_u64(const std::string& s) {
    uint64_t v = 0;
    for (char c : s) v = v * 10 + uint64_t(c - '0');
    return v;
}

std::string u64_text(uint64_t v) { return std::to_string(v); }

// Any radix other than 10 selects the hexadecimal kernels, so callers make sure beforehand that it
// is 10 or 16.
CvnUnpack kernel_for(int32_t radix, bool raw) {
    if (radix == 10) return raw ? nb::this_kernels().cvn->u64_to_raw_dec : nb::this_kernels().cvn->u64_to_str_dec;
    return raw ? nb::this_kernels().cvn->u64_to_raw_hex : nb::this_kernels().cvn->u64_to_str_hex;
}

}  // namespace

// ---- One file ----

NBDFile::NBDFile(const std::wstring& path_) : path(path_) {
    file.open_read(path, false);
    parse_header();
    if (file_version.empty()) radix_raise_message(nm_code::file_format, "No version # found.", path);
    if (file_version != "1.0.0" && file_version != "1.1.0")
        radix_raise_message(nm_code::file_format,
                            "This .nbd file is of a later format version.\n"
                            "This version of the digit viewer is unable to view this file.",
                            path);
    // A missing Blocksize line leaves 0 and is refused here too. The check comes before the clamp
    // below, so a series of fewer than 100 digits in total still opens.
    if (digits_per_file < 100) radix_raise(nm_code::file_format, "Invalid Digits per File");
    uint64_t digits = digits_per_file;
    if (total_digits != 0) {
        // With a total of 60 and a block size of 100, digits_per_file becomes 60. With a total of
        // 250 and 100 digits per file, file 2 starts at 200 and holds the remaining 50.
        digits_per_file = std::min(digits_per_file, total_digits);
        const uint64_t start = digits_per_file * file_id;
        if (start >= total_digits)
            radix_raise(nm_code::out_of_range, "This file is out of range.\nStart:        " + u64_text(start) +
                                                   "\nEnd:          " + u64_text(start + digits_per_file) +
                                                   "\nTotal Digits: " + u64_text(total_digits) + "\n");
        digits = std::min(total_digits, start + digits_per_file) - start;
    }
    if (radix == 10) digits_per_word = 19;
    else if (radix == 16) digits_per_word = 16;
    else radix_raise(nm_code::unsupported_radix, "Unsupported Radix");
    // Rounds up so that a partly used last word is counted: 50 decimal digits need (50 - 1) / 19 +
    // 1 = 3 words. digits is at least 1 here, so the subtraction cannot wrap.
    words_in_this_file = (digits - 1) / digits_per_word + 1;
}

// Goes through the header twice, byte by byte: first for the settings in its text lines, then for
// the place where the data begins. The first line is skipped whatever it says, unknown keys are
// ignored, and an absent key leaves its field at the default.
void NBDFile::parse_header() {
    char c;
    do {
        if (file.read(&c, 1) != 1) radix_raise_errno("Invalid File Format", path);
    } while (c != '\n');
    while (true) {
        std::string line;
        while (true) {
            if (file.read(&c, 1) != 1) radix_raise_errno("Unexpected End of File", path);
            if (c == '\n') break;
            // Dropping CR lets lines end in either CRLF or a bare LF.
            if (c != '\r') line.push_back(c);
        }
        if (line.empty()) continue;
        if (line == "EndHeader") break;
        // Without a tab, find returns npos, so the whole line becomes the key and the value stays
        // empty.
        const size_t tab = line.find('\t');
        const std::string key = line.substr(0, tab);
        const std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        if (key == "FileVersion:") file_version = value;
        else if (key == "Base:") radix = int32_t(parse_u64(value));
        else if (key == "FirstDigits:") first_digits = value;
        else if (key == "TotalDigits:") total_digits = parse_u64(value);
        else if (key == "Blocksize:") digits_per_file = parse_u64(value);
        else if (key == "BlockID:") file_id = parse_u64(value);
    }
    // The words start right after the first NUL byte. Counting from byte 0 makes the offset
    // absolute, whatever stands between EndHeader and the NUL.
    file.seek_checked(0);
    uint64_t offset = 0;
    do {
        if (file.read(&c, 1) != 1) radix_raise_errno("Error Reading File", path);
        offset++;
    } while (c != '\0');
    data_offset = offset;
}

// position counts words from the start of this file's data, not digits. The words land in memory
// as stored, without a byte swap.
void NBDFile::read_words(uint64_t position, uint64_t* out, uint64_t count) {
    if (position + count > words_in_this_file) {
        Console::print_error("Internal Error: Read out of Bounds");
        radix_raise(nm_code::out_of_range, "NBDFile::read_words(ufL_t pos,u64_t* T,upL_t L)\nRead out of bounds.\n"
                                           "Requested Range: " + u64_text(position) + " - " +
                                               u64_text(position + count) + "\nAvailable Range: 0 - " +
                                               u64_text(words_in_this_file));
    }
    file.seek_checked(data_offset + 8 * position);
    if (file.read(out, count * 8) / 8 != count) radix_raise_errno("Error Reading File", path);
}

// p is a position in the whole series, and words is scratch space for capacity words, at least 1
// so that the whole-word branch makes progress. With 19 digits per word, q = 30 and n = 50, the
// loop takes 8 digits from word 1, all 38 of words 2 and 3, and 4 from word 4.
void NBDFile::read_chars(uint64_t p, char* out, uint64_t n, uint64_t* words, uint64_t capacity, CvnUnpack kernel) {
    if (n == 0) return;
    const uint64_t start = file_id * digits_per_file;
    uint64_t end = start + digits_per_file;
    // The last file may hold fewer than digits_per_file digits. This limit keeps the padding of
    // its final word out of the result, which read_words cannot do because it only checks whole
    // words.
    if (total_digits != 0 && total_digits < end) end = total_digits;
    if (p < start || p + n > end)
        radix_raise(nm_code::out_of_range, "void NBDFile::read_chars()\nRead out of bounds.\nRequested Range: " +
                                               u64_text(p) + " - " + u64_text(p + n) + "\nAvailable Range: " +
                                               u64_text(start) + " - " + u64_text(end));
    const uint64_t dpw = digits_per_word;
    uint64_t q = p - start;
    // Fits the longer of the two word sizes, 19 decimal or 16 hexadecimal digits.
    char scratch[19];
    while (n > 0) {
        const uint64_t word = q / dpw, skip = q % dpw;
        // A short tail must take this path too: the kernel writes whole words, so unpacking
        // directly into out would run past the n digits asked for.
        if (skip != 0 || n < dpw) {
            // A partial word passes through the one-word scratch.
            uint64_t w;
            read_words(word, &w, 1);
            kernel(scratch, &w, 1);
            const uint64_t take = std::min(n, dpw - skip);
            std::memcpy(out, scratch + skip, take);
            out += take;
            q += take;
            n -= take;
            continue;
        }
        const uint64_t k = std::min(n / dpw, capacity);
        read_words(word, words, k);
        kernel(out, words, k);
        out += k * dpw;
        q += k * dpw;
        n -= k * dpw;
    }
}

// digits_per_file appears as clamped by the constructor, so it can be smaller than the header's
// Blocksize. A total of 0 means that the file states none.
void NBDFile::print() const {
    Console::println_w(path);
    Console::println("");
    Console::println_label16_value("file_version:", file_version, ' ');
    Console::println_label16_i64("radix:", radix, ' ');
    Console::println_label16_value("first_digits:", first_digits, ' ');
    Console::println_label16_i64_grouped("total_digits:", int64_t(total_digits), ' ');
    Console::println_label16_i64_grouped("digits_per_file:", int64_t(digits_per_file), ' ');
    Console::println_label16_i64("file_id:", int64_t(file_id), ' ');
    Console::println("");
    Console::println_label16_i64("digits_per_word:", int64_t(digits_per_word), ' ');
    Console::println_label16_i64_grouped("words_in_this_file:", int64_t(words_in_this_file), ' ');
    Console::println_label16_i64("data_offset:", int64_t(data_offset), ' ');
    Console::println("");
}

// ---- A series ----

CompressedDigitReader::CompressedDigitReader(const std::wstring& path, bool raw, uint64_t buffer_bytes) {
    // Gives bin_buffer at least 512 words, so read_chars gets a nonzero capacity.
    if (buffer_bytes < 4096) radix_raise(nm_code::invalid_parameters, "Requested buffer size is too small.");
    if (path.size() < 4) radix_raise_message(nm_code::file_format, "File name is too short.", path);
    if (path.compare(path.size() - 4, 4, L".nbd") != 0) radix_raise(nm_code::invalid_extension, "Invalid Extension");
    // The path "a/pi - 012.nbd" gives the folder "a/", the name "pi - " and a max_id_length of 3.
    // The folder keeps its separator so that load_file can simply join the parts; with no
    // separator it is empty and names stay relative.
    const size_t sep = path.find_last_of(L"/\\");
    const std::wstring folder = sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1);
    std::wstring file_name = sep == std::wstring::npos ? path : path.substr(sep + 1);
    search_paths.push_back(folder);
    file_name.resize(file_name.size() - 4);
    // The trailing digits are counted but not converted, because the file's id comes from its
    // header.
    while (!file_name.empty() && file_name.back() >= L'0' && file_name.back() <= L'9') {
        file_name.pop_back();
        max_id_length++;
    }
    name = file_name;
    // This file sets the terms for the series: its header supplies the reader's own values, and
    // files opened later have to agree with it.
    current = NBDFile(path);
    radix = current.radix;
    digits_per_word = current.digits_per_word;
    first_digits = current.first_digits;
    total_digits = current.total_digits;
    digits_per_file = current.digits_per_file;
    blocks_per_file = (digits_per_file + digits_per_word - 1) / digits_per_word;
    // An offset of buffer_L marks the iteration buffer as empty.
    iterator_buffer_offset = buffer_L;
    kernel = kernel_for(radix, raw);
    bin_buffer_L = buffer_bytes / 8;
    bin_buffer = static_cast<uint64_t*>(heap_alloc(nullptr, bin_buffer_L * 8, 16));
}

CompressedDigitReader::~CompressedDigitReader() { heap_free_if_set(bin_buffer); }

// Tries each folder in turn, with the plain number first and then with more leading zeros: id 7
// with a max_id_length of 3 tries 7, 07 and 007. The first name that exists ends the search, so an
// error in opening that file reaches the caller.
void CompressedDigitReader::load_file(uint64_t id) {
    if (current.is_open() && current.file_id == id) return;
    const std::wstring id_text = std::to_wstring(id);
    const uint64_t width = std::max<uint64_t>(max_id_length, id_text.size());
    for (const std::wstring& folder : search_paths) {
        for (std::wstring padded = id_text;; padded.insert(0, 1, L'0')) {
            const std::wstring candidate = folder + name + padded + L".nbd";
            if (file_exists(candidate)) {
                open_file_checked(candidate, id);
                return;
            }
            if (padded.size() >= width) break;
        }
    }
    radix_raise(nm_code::file_of_set_missing, "Unable to open file #" + u64_text(id));
}

// The new file is opened and compared on the side, and current is replaced only after the last
// check, so a mismatch leaves the reader on its old file.
void CompressedDigitReader::open_file_checked(const std::wstring& path, uint64_t id) {
    NBDFile next(path);
    if (next.file_version != current.file_version) radix_raise(nm_code::files_disagree, "File version does not match.");
    if (next.radix != current.radix) radix_raise(nm_code::files_disagree, "Radix does not match.");
    if (next.digits_per_file != current.digits_per_file)
        radix_raise(nm_code::files_disagree, "Digits per file does not match.");
    if (next.digits_per_word != current.digits_per_word)
        radix_raise(nm_code::files_disagree, "Digits per word does not match.");
    // Full files carry a total of 0, so the total may become known only when a later file is
    // opened. A file without one is accepted beside a known total, but two different totals are
    // not.
    if (total_digits != 0) {
        if (next.total_digits != 0 && next.total_digits != total_digits)
            radix_raise(nm_code::files_disagree, "Total digit does not match.");
    } else {
        total_digits = next.total_digits;
    }
    // A longer number widens the padding that load_file tries for later ids.
    max_id_length = std::max<uint64_t>(max_id_length, std::to_wstring(id).size());
    current = std::move(next);
}

// With 100 digits per file, 120 digits from position 250 are read as 50 from file 2 and 70 from
// file 3. While the total is unknown, the end is checked only file by file in read_chars.
void CompressedDigitReader::read(uint64_t position, char* out, uint64_t count) {
    if (count == 0) return;
    if (total_digits != 0 && position + count > total_digits) radix_raise(nm_code::out_of_range, "Out of range.");
    while (count > 0) {
        const uint64_t id = position / digits_per_file;
        const uint64_t piece = std::min(count, (id + 1) * digits_per_file - position);
        load_file(id);
        current.read_chars(position, out, piece, bin_buffer, bin_buffer_L, kernel);
        position += piece;
        out += piece;
        count -= piece;
    }
}

// Refills the buffer from iterator_file_offset, going no further than the end of the file that
// holds it. A short piece is placed at the back: with a buffer_L of 1000 and 300 digits left, they
// fill 700 to 999 and the offset becomes 700. The valid digits thus end at buffer_L in both cases.
void CompressedDigitReader::reload() {
    ensure_buffer();
    // Set ahead of the checks, so that running out of digits or failing to load the file leaves
    // the buffer marked empty.
    iterator_buffer_offset = buffer_L;
    const uint64_t pos = iterator_file_offset;
    if (total_digits != 0 && pos >= total_digits)
        radix_raise(nm_code::no_more_digits, "No more digits left: " + u64_text(total_digits));
    // Loading comes before the end is computed, since opening the file can make total_digits
    // known.
    load_file(pos / digits_per_file);
    uint64_t end = std::min((pos / digits_per_file + 1) * digits_per_file, pos + buffer_L);
    if (total_digits != 0) end = std::min(end, total_digits);
    if (end < pos + buffer_L) {
        iterator_buffer_offset = buffer_L - (end - pos);
        read(pos, buffer + iterator_buffer_offset, end - pos);
    } else {
        read(pos, buffer, buffer_L);
        iterator_buffer_offset = 0;
    }
}

// Tries to load each file that the range touches, with end exclusive, and goes on after a failure
// so that the missing names are listed together. With 100 digits per file, 250 to 401 covers ids
// 2, 3 and 4. current is left at the last file that loaded.
bool CompressedDigitReader::check_range(uint64_t start, uint64_t end) {
    if (start >= end) return true;
    bool ok = true;
    const uint64_t last = (end + digits_per_file - 1) / digits_per_file;
    for (uint64_t id = start / digits_per_file; id < last; id++) {
        try {
            load_file(id);
        } catch (const nm_exception& e) {
            // Only negative codes count as trouble with the file being tried; others go on to the
            // caller.
            if (e.code >= 0) throw;
            if (e.code == nm_code::files_disagree) Console::print_error("Corrupt or inconsistent file:");
            // A file loaded earlier in this loop may have supplied the total. A stream known to be
            // too short is then reported as such, and no further names are listed.
            if (total_digits != 0 && total_digits < end) {
                Console::print_error("This digit stream does not have enough digits.");
                return false;
            }
            if (ok) Console::print_error("The following needed files are missing or inaccessible:");
            ok = false;
            Console::println_w(name + std::to_wstring(id) + L".nbd");
        }
    }
    return ok;
}

// Digits still in the buffer were unpacked by the old kernel, so the buffer is marked empty.
void CompressedDigitReader::set_raw_output(bool raw) {
    iterator_buffer_offset = buffer_L;
    if (radix == 10 || radix == 16) kernel = kernel_for(radix, raw);
}

void CompressedDigitReader::print_search_paths() const {
    for (const std::wstring& p : search_paths) {
        Console::print("    ");
        Console::println_w(p);
    }
}

void CompressedDigitReader::print() const {
    Console::println_label_value_padded_w(8, "Name:", name, ' ');
    Console::println_label_i64_padded(20, "max_id_length:", int64_t(max_id_length), ' ');
    Console::println("Search Paths:");
    print_search_paths();
    Console::println("");
    Console::println_label_i64_padded(20, "Radix:", radix, ' ');
    Console::println_label_i64_padded(20, "digits_per_word:", int64_t(digits_per_word), ' ');
    Console::println_label_value_padded(20, "first_digits:", first_digits, ' ');
    Console::println_label_i64_grouped_padded(20, "total_digits:", int64_t(total_digits), ' ');
    Console::println_label_i64_grouped_padded(20, "digits_per_file:", int64_t(digits_per_file), ' ');
    Console::println_label_i64_grouped_padded(20, "blocks_per_file:", int64_t(blocks_per_file), ' ');
    Console::println_label_i64_grouped_padded(20, "bin_buffer_L:", int64_t(bin_buffer_L), ' ');
    Console::println_label_i64_grouped_padded(20, "buffer_L:", int64_t(buffer_L), ' ');
    Console::println_label_i64_grouped_padded(24, "Iterator File Offset:", int64_t(iterator_file_offset), ' ');
    Console::println_label_i64_grouped_padded(24, "Iterator Buffer Offset:", int64_t(iterator_buffer_offset), ' ');
    Console::println("");
}

// The extension runs from the last dot and must match in exact case. The caller owns the returned
// reader, and buffer_bytes matters only for .nbd files.
DigitReader* open_digit_reader(const std::wstring& path, bool raw, uint64_t buffer_bytes) {
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) radix_raise_message(0, "No Extension found.", path);
    const std::wstring ext = path.substr(dot);
    if (ext == L".txt") return new TextDigitReader(path, raw, 0);
    if (ext == L".nbd") return new CompressedDigitReader(path, raw, buffer_bytes);
    radix_raise_message(0, "Unrecognized Extension", path);
}
