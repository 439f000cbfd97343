#include "testers/validator.h"

#include <cstdlib>

#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/file.h"
#include "testers/validation_checksum.h"

namespace {

constexpr const char* kInvalidFile = "Invalid File";

// By its length from the system, before a unit is read: a sparse file of gigabytes would be read whole.
void open_report(BasicFile& file, const std::wstring& path) {
    file.open_read(path, true);
    uint64_t bytes = 0;
    if (!file.length(bytes) || bytes > kLongestReportBytes) fatal_error(kInvalidFile);
}

// Next 16-bit unit; the end of the file is fatal.
char16_t next_unit(BasicFile& file) {
    char16_t unit;
    if (file.read(&unit, 2) < 2) fatal_error(kInvalidFile);
    return unit;
}

// Loose key search: only units before the first ':' of a line count, others are passed over without
// resetting the match.
void find_key(BasicFile& file, const char* key, bool before_colon) {
    const char* expected = key;
    while (*expected != 0) {
        char16_t unit = next_unit(file);
        if (unit == u'\n') before_colon = true;
        if (unit == u':') before_colon = false;
        if (before_colon && unit == char16_t(static_cast<unsigned char>(*expected))) expected++;
    }
}

std::string read_version_value(BasicFile& file) {
    char16_t unit = next_unit(file);
    while (unit == u':' || unit == u' ') unit = next_unit(file);
    std::string value;
    while (unit != u'\r') {
        if (value.size() >= 1000) fatal_error(kInvalidFile);
        value += char(unit & 0xff);
        unit = next_unit(file);
    }
    return value;
}

int32_t version_units(double v) { return int32_t(v * 100000 + 0.5); }

// Every unit up to the fourth '-' of a run that starts a line (not the first line).
std::wstring read_message(BasicFile& file) {
    std::wstring message;
    bool after_newline = false;
    int dashes = 0;
    for (;;) {
        char16_t unit = next_unit(file);
        message += wchar_t(unit);
        if (unit == u'\n') {
            after_newline = true;
            dashes = 0;
        } else if (unit == u'-' && after_newline) {
            if (++dashes == 4) return message;
        } else {
            after_newline = false;
            dashes = 0;
        }
    }
}

std::string read_code(BasicFile& file) {
    std::string code;
    while (code.size() < 64) {
        char16_t unit = next_unit(file);
        if (unit != u' ') code += char(unit & 0xff);
    }
    return code;
}

constexpr const char* kTampered = "Validation Failed - File is either invalid or has been tampered with.";

bool is_line_end(char16_t unit) { return unit == u'\r' || unit == u'\n'; }

// The checksum only covers the text up to the end line, so nothing else may stand outside it: after
// the end line only line ends, then "Checksum:" at the start of a line, the code (blanks among it
// allowed) and trailing blanks and line ends. A line slipped in there would otherwise pass as part of a
// validated report.
std::string read_checksum_block(BasicFile& file) {
    char16_t unit = next_unit(file);
    bool line_started = false;
    while (is_line_end(unit)) {
        line_started = line_started || unit == u'\n';
        unit = next_unit(file);
    }
    for (const char* key = "Checksum:"; *key != 0; key++) {
        if (!line_started || unit != char16_t(*key)) fatal_error(kTampered);
        if (key[1] != 0) unit = next_unit(file);
    }
    std::string code = read_code(file);
    while (file.read(&unit, 2) == 2)
        if (unit != u' ' && !is_line_end(unit)) fatal_error(kTampered);
    return code;
}

}  // namespace

std::wstring validation_file_path(const std::wstring& typed) {
    if (typed.size() > 4 && typed.compare(typed.size() - 4, 4, L".txt") == 0) return typed;
    return typed + L".txt";
}

void check_validation_file(const std::wstring& path) {
    Console::print("\n\nVersion 0.6.1 Validation\n\n");
    BasicFile file;
    open_report(file, path);
    std::wstring message = read_message(file);
    std::string code = read_checksum_block(file);
    file.close();

    float computation_time = 0, total_time = 0;
    bool passed = check_validation_code(code, message, computation_time, total_time);
    Console::print_newline();
    if (!passed) fatal_error("Validation Failed - File is either invalid or has been tampered with.");
    Console::print("Validation Passed!", 'G');
    Console::apply_color('w');
    Console::print("\n\n");
    Console::println_label_f64_padded(20, "Computation Time: ", 6, 'Y', double(computation_time));
    Console::println_label_f64_padded(20, "Total Time:", 6, 'Y', double(total_time));
}

void benchmark_validator() {
    Console::print("Benchmark Validator", 'P');
    Console::print("\n\n", 'w');
    Console::println("Enter Path of Validation File:");
    std::wstring path = validation_file_path(Console::read_answer_w('T'));
    Console::apply_color('w');

    BasicFile file;
    open_report(file, path);
    char16_t first;
    if (file.read(&first, 2) < 2) fatal_error(kInvalidFile);
    file.seek_checked(0);
    if (first != 0xFEFF) fatal_error("Please re-save this validation file in UTF-16.");
    find_key(file, "Validation Version", true);
    std::string value = read_version_value(file);
    int32_t v = version_units(std::strtod(value.c_str(), nullptr));
    int32_t current = version_units(1.2);
    if (v < current) fatal_error("This validation file version is too old.");
    if (v > current) fatal_error("This validation file version is too new.");
    check_validation_file(path);
    file.close();
}

int command_validate(CommandArgs&) {
    benchmark_validator();
    return 0;
}
