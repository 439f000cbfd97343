#pragma once
// The validation report every finished computation leaves in the working directory: who ran what on
// which machine, the settings, times, last digits, digit statistics and check values, the timer check,
// the event log and the closing checksum. UTF-16LE with a byte-order mark; the line layout is fixed.

#include <cstdint>
#include <string>
#include <vector>

class ComputeSession;

extern uint64_t ecc_recovered_errors;

struct ValidationReport {
    std::u16string text;
    std::string constant_name;
    uint64_t digits = 0;
};

// One row of the last-digits block: up to five groups of ten digits and the count up to its end.
struct LastDigitsRow {
    std::string digits;
    uint64_t count;
};

// Rows of the last digits: positions floor((dec - 51) / 50) * 50 (0 when dec <= 99) to dec - 1 taken
// from the output stage's text, which starts at `start`.
std::vector<LastDigitsRow> last_digit_rows(uint64_t dec, uint64_t start, const char* text);

// The "User:" value from "Username.txt" in the working directory.
std::wstring read_username();

ValidationReport build_validation_text(const ComputeSession& session, bool complete);
// "Validation - <name> - <digits grouped>.txt"
std::wstring validation_file_name(const std::string& constant_name, uint64_t digits);
// Writes the report into the working folder whole (a temporary file renamed, then the folder synced) and
// prints its "Result File:" line; any failure throws, the line unprinted.
void write_validation_file(const ValidationReport& report);
