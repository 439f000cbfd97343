/*
 * Gives random and sequential access to packed digits stored over several files. Positions passed
 * to read and read_chars count digits of the whole series from zero, while read_words counts words
 * within one file. A total_digits of 0 stands for a length not stated. Reading can switch files
 * and fill in the total, so one reader must not be used by several threads at once without a lock.
 */
#pragma once
// Reading compressed digit files: NBDFile (one file and its parsed header) and CompressedDigitReader,
// which finds the other files of a series by name, checks each against the one before, and reads
// digit ranges across file boundaries.

#include <cstdint>
#include <string>
#include <vector>

#include "radix/digit_reader.h"

class NBDFile {
public:
    std::wstring path;
    BasicFile file;
    std::string file_version;
    int32_t radix = 0;
    std::string first_digits;
    uint64_t total_digits = 0;
    // The header's Blocksize, lowered to total_digits when that is known and smaller.
    uint64_t digits_per_file = 0;
    uint64_t file_id = 0;
    uint64_t digits_per_word = 0;
    uint64_t words_in_this_file = 0;
    // Byte offset of the first word, just past the NUL that ends the header.
    uint64_t data_offset = 0;

    NBDFile() = default;
    explicit NBDFile(const std::wstring& path);
    NBDFile(NBDFile&&) = default;
    NBDFile& operator=(NBDFile&&) = default;

    bool is_open() const { return !file.path.empty(); }
    void read_words(uint64_t position, uint64_t* out, uint64_t count);
    void read_chars(uint64_t position, char* out, uint64_t count, uint64_t* words, uint64_t capacity,
                    CvnUnpack kernel);
    void print() const;

private:
    void parse_header();
};

class CompressedDigitReader : public DigitReader {
public:
    std::wstring name;
    // Length of the longest file number met so far, leading zeros included.
    uint64_t max_id_length = 0;
    std::vector<std::wstring> search_paths;
    int32_t radix = 0;
    CvnUnpack kernel = nullptr;
    uint64_t digits_per_word = 0;
    std::string first_digits;
    uint64_t total_digits = 0;
    uint64_t digits_per_file = 0;
    uint64_t blocks_per_file = 0;
    NBDFile current;
    // Owned by the reader and freed in the destructor; holds packed words between the file read
    // and the unpacking.
    uint64_t* bin_buffer = nullptr;
    uint64_t bin_buffer_L = 0;

    CompressedDigitReader(const std::wstring& path, bool raw, uint64_t buffer_bytes);
    ~CompressedDigitReader() override;

    void load_file(uint64_t id);
    void open_file_checked(const std::wstring& path, uint64_t id);
    void print_search_paths() const;
    uint64_t search_path_count() const { return search_paths.size(); }
    const std::wstring& get_name() const { return name; }
    uint64_t get_digits_per_file() const { return digits_per_file; }

    void print() const override;
    int32_t get_radix() const override { return radix; }
    uint64_t get_total_digits() const override { return total_digits; }
    void set_raw_output(bool raw) override;
    bool check_range(uint64_t start, uint64_t end) override;
    // The argument is ignored, and the header's text is returned whole.
    std::string get_first_digits(uint64_t) override { return first_digits; }
    void read(uint64_t position, char* out, uint64_t count) override;
    void reload() override;
};
