#pragma once
// Digit writers: the sinks of a result's digits after the point, fed as raw digit values in any number
// of calls. TextDigitWriter writes one text file (integer part, ".", digits; no line breaks);
// CompressedDigitWriter cuts the stream into .nbd files through NBDFileWriter.
//
// The files are written under temporary names (runtime/file_atomic.h). `finish` writes what is still
// buffered and completes the files on disk, its errors reaching the caller; `commit` then gives them
// their final names and syncs the folder they are in, once for all of them (and, for a series, the
// folder that holds the series folder), so that a power cut keeps the names; a failed sync throws
// (sync_result_folder) with the files already under their final names. The output stage commits only
// after the digits are verified: a writer destroyed without commit (an error, a failed check) deletes
// its files, so no partial or unverified digit file ever stands under a final name.

#include <cstdint>
#include <string>
#include <vector>

#include "radix/digit_kernels.h"
#include "radix/nbd_writer.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"

class DigitWriter {
public:
    char* buffer = nullptr;
    uint64_t capacity = 0;
    uint64_t appended = 0;
    uint64_t fill = 0;

    DigitWriter() = default;
    DigitWriter(const DigitWriter&) = delete;
    DigitWriter& operator=(const DigitWriter&) = delete;
    virtual ~DigitWriter();

    // Takes count raw digit values that continue the stream; the text writer converts them in place.
    virtual void write(char* digits, uint64_t count) = 0;
    virtual void finish() = 0;  // everything written and on disk, under the temporary names
    virtual void commit() = 0;  // finish, then every file under its final name, its folder synced

    void flush();
    void append(const char* digits, uint64_t count);

    static constexpr uint64_t kBufferBytes = 0x4000000;
};

class TextDigitWriter : public DigitWriter {
public:
    AtomicFile file;
    CvnInPlace convert = nullptr;

    TextDigitWriter(const std::wstring& path, const std::string& first_digits, bool convert_digits, int32_t radix);
    void write(char* digits, uint64_t count) override;
    void finish() override;
    void commit() override;
};

class CompressedDigitWriter : public DigitWriter {
public:
    using Release = void (*)(void*);

    std::wstring path;
    std::wstring name;
    int32_t radix = 0;
    std::string first_digits;
    uint64_t digits_per_file = 0;  // all ones: one file without limit
    uint64_t next_file_id = 0;
    NBDFileWriter current;
    std::vector<AtomicFile> completed;  // full files waiting for the commit, in id order
    bool borrowed = false;
    uint64_t* word_buffer = nullptr;
    uint64_t word_capacity = 0;
    Release release = nullptr;

    CompressedDigitWriter(std::wstring path, std::wstring name, std::string first_digits, uint64_t digits_per_file,
                          uint64_t first_file_id, int32_t radix, uint64_t buffer_bytes, void* buffer,
                          Release release);
    ~CompressedDigitWriter() override;
    void write(char* digits, uint64_t count) override;
    void finish() override;
    void commit() override;
    void open_file(uint64_t id);

private:
    void give_back_buffer();
};

// Folder text with a separator appended when it is not empty and lacks one.
std::wstring with_separator(std::wstring folder);
