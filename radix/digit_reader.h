#pragma once
// Digit readers: random access to the digits after the point of a digit file, as characters or raw
// digit values, through a 64 MiB buffer. TextDigitReader reads a text file; CompressedDigitReader
// (nbd_reader.h) a series of .nbd files; open_digit_reader picks one by the extension.

#include <cstdint>
#include <string>

#include "radix/digit_kernels.h"
#include "runtime/file.h"

class DigitReader {
public:
    char* buffer = nullptr;
    uint64_t buffer_L = 0;
    uint64_t iterator_file_offset = 0;
    uint64_t iterator_buffer_offset = 0;

    DigitReader() = default;
    DigitReader(const DigitReader&) = delete;
    DigitReader& operator=(const DigitReader&) = delete;
    virtual ~DigitReader();

    virtual void print() const = 0;
    virtual int32_t get_radix() const = 0;
    virtual uint64_t get_total_digits() const = 0;  // 0 when not known
    virtual void set_raw_output(bool raw) = 0;
    virtual bool check_range(uint64_t start, uint64_t end) = 0;
    virtual std::string get_first_digits(uint64_t n) = 0;
    virtual void read(uint64_t position, char* out, uint64_t count) = 0;
    virtual void reload();

    void seek(uint64_t position);
    void read_buffered(char* out, uint64_t count);
    uint64_t discard_buffer();

    static constexpr uint64_t kBufferDigits = 0x4000000;

protected:
    void ensure_buffer();
};

class TextDigitReader : public DigitReader {
public:
    BasicFile file;
    int32_t radix = 0;
    CvnCheck convert = nullptr;
    uint64_t decimal_place_offset = 0;
    uint64_t digits_in_file = 0;

    // radix 0: detected from the file.
    TextDigitReader(const std::wstring& path, bool raw, int32_t radix);
    void set_radix(int32_t radix);
    void detect_radix();

    void print() const override;
    int32_t get_radix() const override { return radix; }
    uint64_t get_total_digits() const override { return digits_in_file; }
    void set_raw_output(bool raw) override;
    bool check_range(uint64_t start, uint64_t end) override;
    std::string get_first_digits(uint64_t n) override;
    void read(uint64_t position, char* out, uint64_t count) override;

private:
    bool raw_ = false;
};

// A reader for a ".txt" or ".nbd" digit file; the caller owns it.
DigitReader* open_digit_reader(const std::wstring& path, bool raw, uint64_t buffer_bytes);
