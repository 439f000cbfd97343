#include "radix/digit_writer.h"

#include <algorithm>
#include <cstring>

#include "radix/kernels/cvn_kernel_set.h"
#include "radix/radix_errors.h"
#include "runtime/exception.h"
#include "runtime/heap.h"
#include "runtime/kernel_table.h"
#include "runtime/test_hold.h"

std::wstring with_separator(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'/';
    return folder;
}

DigitWriter::~DigitWriter() { heap_free_if_set(buffer); }

void DigitWriter::flush() {
    if (buffer == nullptr) {
        buffer = static_cast<char*>(heap_alloc(nullptr, kBufferBytes, 16));
        capacity = kBufferBytes;
        return;
    }
    const uint64_t n = fill;
    fill = 0;
    if (n != 0) write(buffer, n);
}

void DigitWriter::append(const char* digits, uint64_t count) {
    while (count > 0) {
        if (fill == capacity) flush();
        const uint64_t piece = std::min(count, capacity - fill);
        std::memcpy(buffer + fill, digits, piece);
        fill += piece;
        appended += piece;
        digits += piece;
        count -= piece;
    }
}

// ---- Text files ----

TextDigitWriter::TextDigitWriter(const std::wstring& path, const std::string& first_digits, bool convert_digits,
                                 int32_t radix) {
    // The text is checked before the file exists, so a refused one leaves nothing behind.
    const size_t point = first_digits.find('.');
    if (!first_digits.empty() && point == std::string::npos)
        radix_raise(nm_code::invalid_parameters, "No decimal place was found.");
    file.create(path);
    if (!first_digits.empty()) file.write(first_digits.data(), point + 1);
    if (convert_digits) {
        if (radix == 10) convert = nb::this_kernels().cvn->raw_to_str_dec;
        else if (radix == 16) convert = nb::this_kernels().cvn->raw_to_str_hex;
        else radix_raise(nm_code::unsupported_radix, "Unsupported Radix");
    }
}

void TextDigitWriter::write(char* digits, uint64_t count) {
    if (fill != 0 && digits != buffer) flush();
    if (convert != nullptr) convert(digits, count);
    // Test seam: held with half of this write on disk, so a test signals while the file is being written.
    const uint64_t first = test_hold_pending("digits") ? count / 2 : count;
    file.write(digits, first);
    if (first == count) return;
    test_hold("digits");
    file.write(digits + first, count - first);
}

void TextDigitWriter::finish() {
    if (fill != 0) flush();
    file.complete();
}

void TextDigitWriter::commit() {
    finish();
    file.commit();
    sync_result_folder(folder_of(file.path()));
}

// ---- Compressed files ----

CompressedDigitWriter::CompressedDigitWriter(std::wstring path_, std::wstring name_, std::string first_digits_,
                                             uint64_t digits_per_file_, uint64_t first_file_id, int32_t radix_,
                                             uint64_t buffer_bytes, void* buffer_, Release release_)
    : path(std::move(path_)), name(std::move(name_)), radix(radix_), first_digits(std::move(first_digits_)),
      digits_per_file(digits_per_file_), next_file_id(first_file_id), release(release_) {
    if (buffer_bytes < 4096) radix_raise(nm_code::invalid_parameters, "Requested buffer size is too small.");
    if (radix != 10 && radix != 16) radix_raise(nm_code::unsupported_radix, "Unsupported Radix");
    path = with_separator(path);
    if (digits_per_file != ~uint64_t(0)) {
        path += name + L"/";
        make_directory(path);
    }
    word_capacity = buffer_bytes / 8;
    if (buffer_ != nullptr) {
        borrowed = true;
        word_buffer = static_cast<uint64_t*>(buffer_);
    } else {
        word_buffer = static_cast<uint64_t*>(heap_alloc(nullptr, word_capacity * 8, 16));
    }
}

void CompressedDigitWriter::give_back_buffer() {
    if (word_buffer == nullptr) return;
    if (!borrowed) heap_free(word_buffer);
    else if (release != nullptr) release(word_buffer);
    word_buffer = nullptr;
}

// Files not committed are deleted with `completed` and `current`.
CompressedDigitWriter::~CompressedDigitWriter() { give_back_buffer(); }

void CompressedDigitWriter::open_file(uint64_t id) {
    if (current.file.pending()) {
        current.close();
        completed.push_back(std::move(current.file));
    }
    std::wstring file_name = path + name + L" - " + std::to_wstring(id) + L".nbd";
    current = NBDFileWriter(std::move(file_name), first_digits, digits_per_file, id, radix);
}

void CompressedDigitWriter::write(char* digits, uint64_t count) {
    if (word_buffer == nullptr) radix_raise(nm_code::invalid_state, "This file is already closed.");
    while (true) {
        if (!current.is_open()) open_file(next_file_id++);
        const uint64_t taken = current.write_digits(digits, count, word_buffer, word_capacity);
        if (taken == count) return;
        digits += taken;
        count -= taken;
    }
}

// The word buffer is all the working heap had free: it goes back here, because the files wait for
// their commit while the conversion is verified, and the verification needs that memory.
void CompressedDigitWriter::finish() {
    current.close();
    give_back_buffer();
}

void CompressedDigitWriter::commit() {
    finish();
    for (AtomicFile& f : completed) f.commit();
    completed.clear();
    if (current.file.pending()) current.file.commit();
    // One sync after all the renames in the folder; a series folder's own entry lives in the folder above.
    sync_result_folder(path);
    if (digits_per_file != ~uint64_t(0)) sync_result_folder(folder_of(path.substr(0, path.size() - 1)));
}
