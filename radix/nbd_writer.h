#pragma once
// One compressed digit file (.nbd) being written. Layout, all text ASCII:
//
//   "#Compressed Digit File" CRLF CRLF
//   "FileVersion:" TAB "1.1.0" CRLF CRLF          "Base:" TAB 10|16 CRLF CRLF
//   "FirstDigits:" TAB text CRLF CRLF             "TotalDigits:" TAB 20 digits CRLF CRLF
//   "Blocksize:" TAB digits per file CRLF         "BlockID:" TAB id CRLF CRLF
//   "EndHeader" CRLF CRLF NUL                     data: little-endian forward-packed words
//
// TotalDigits is written as twenty zeros and patched when a file is completed before it is full.
// The file is written under a temporary name (runtime/file_atomic.h): close() completes it on disk, its
// errors reaching the caller, and commit() gives it its final name. A writer destroyed before its commit
// deletes the file.

#include <cstdint>
#include <string>

#include "radix/digit_kernels.h"
#include "runtime/file_atomic.h"

class NBDFileWriter {
public:
    std::wstring path;
    AtomicFile file;
    int32_t radix = 0;
    uint64_t digits_per_word = 0;
    CvnPack pack = nullptr;
    uint64_t words_in_file = 0;
    uint64_t digits_per_file = 0;
    uint64_t file_id = 0;
    uint64_t total_offset = 0;
    uint64_t words_written = 0;
    uint64_t digits_written = 0;
    char partial[19] = {};
    uint64_t partial_count = 0;

    NBDFileWriter() = default;
    NBDFileWriter(std::wstring path, const std::string& first_digits, uint64_t digits_per_file, uint64_t file_id,
                  int32_t radix);
    NBDFileWriter(const NBDFileWriter&) = delete;
    NBDFileWriter& operator=(const NBDFileWriter&) = delete;
    // Takes over the other's file; a file this one still holds is dropped, so owners move it out first.
    NBDFileWriter& operator=(NBDFileWriter&& other);

    bool is_open() const { return file.is_open(); }
    // Digits taken (fewer than n when the file became full).
    uint64_t write_digits(const char* digits, uint64_t n, uint64_t* words, uint64_t capacity);
    void write_words(const uint64_t* words, uint64_t count);
    void flush_partial();
    void close();   // the last word and the total written, the file complete on disk
    void commit();  // close, then the final name

    static std::string header_text(const std::string& first_digits, int32_t radix, uint64_t digits_per_file,
                                   uint64_t file_id, uint64_t* total_offset);
};
