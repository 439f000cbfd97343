/*
 * Turns a ComputeSession into the text of a validation report and stores it as a file.
 * build_validation_text starts one wide string and hands it by reference through the append
 * helpers, so their call order is the order of the sections. The checksum is appended after all of
 * them, when the rest of the text is complete. The result is a ValidationReport with UTF-16 text,
 * constant name and digit count, from which write_validation_file gets both file name and contents
 * without the session. The complete flag changes only the total time's suffix and the timer
 * verdict.
 */
#include "app/validation_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "runtime/build_values.h"
#include "runtime/console.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"
#include "runtime/strings.h"
#include "runtime/text_format.h"
#include "session/compute_session.h"
#include "storage/raid_descriptor.h"
#include "session/timer_samples.h"
#include "testers/validation_checksum.h"

// Read when append_checks runs, so errors counted after the text is built do not show in that
// report.
uint64_t ecc_recovered_errors = 0;

namespace {

std::wstring w(const std::string& s) { return a_to_w_direct(s); }
std::wstring grouped(uint64_t v) { return w(format_u64_grouped(v)); }

// Labels carry their own padding, so the value column stays aligned only while each label keeps
// its width.
void line(std::wstring& t, const wchar_t* label, const std::wstring& value) {
    t += label;
    t += value;
    t += L"\r\n";
}

// Joins n plain ungrouped values, for example {3,0,5} for n = 3; c must point to at least n
// entries.
std::wstring counts(const uint64_t* c, int n) {
    std::wstring s = L"{";
    for (int i = 0; i < n; i++) {
        if (i > 0) s += L",";
        s += std::to_wstring(c[i]);
    }
    return s + L"}";
}

// An empty brand string or a zero number means the value was not detected, and is reported as such
// instead of as 0.
void append_machine(std::wstring& t, const ComputeSession& s) {
    const std::wstring unknown = L"Unable to Detect";
    line(t, L"Processor(s):          ", s.cpu_brand.empty() ? unknown : w(s.cpu_brand));
    line(t, L"Logical Cores:         ", s.cpu_count == 0 ? unknown : grouped(s.cpu_count));
    line(t, L"Physical Memory:       ",
         s.physical_memory == 0 ? unknown
                                : grouped(s.physical_memory) + L" bytes  ( " +
                                      format_u64_bytes_rounded_w(s.physical_memory, kRoundBitRun) + L" )");
    line(t, L"CPU Frequency:         ", s.cpu_frequency == 0 ? unknown : grouped(s.cpu_frequency) + L" Hz");
    t += L"\r\n";
}

void append_settings(std::wstring& t, const ComputeSession& s) {
    const RunResources& r = s.resources;
    line(t, L"Program Version:       ", w(std::string("0.6.7 Build 9457 (Linux - ") + nb::this_build().name + ")"));
    line(t, L"Constant:              ", w(s.long_name));
    line(t, L"Algorithm:             ", w(s.algorithm_name));
    t += L"\r\n";
    line(t, L"Decimal Digits:        ", grouped(s.dec));
    line(t, L"Hexadecimal Digits:    ", s.hex == 0 ? std::wstring(L"Disabled") : grouped(s.hex));
    line(t, L"Threading Mode:        ", grouped(r.threads) + L" threads");
    line(t, L"Computation Mode:      ", s.mode == 0 ? L"Ram Only" : L"Swap Mode");
    line(t, L"Working Memory:        ",
         grouped(r.work_bytes) + L" bytes  ( " + format_u64_bytes_rounded_w(r.work_bytes, kRoundDown) + L" )");
    // Stays 0 for a RAM-only run and also when no swap space object exists, so the pointer is
    // never followed when null.
    uint64_t disk = s.mode == 0 || r.swap_space == nullptr ? 0 : r.swap_space->peak_bytes;
    line(t, L"Logical Disk Usage:    ", grouped(disk) + L" bytes  ( " + format_u64_bytes_rounded_w(disk, kRoundDown) + L" )");
    if (s.mode == 1 && r.swap_space != nullptr) {
        t += L"\r\n";
        // The cast is unchecked: in mode 1 the swap space has to be a RaidDescriptor, whose own
        // config then writes its section into the report.
        const auto* raid = static_cast<const RaidDescriptor*>(r.swap_space);
        raid->config.write_checkpoint_section(t, *raid);
        t += L"\r\n";
    }
}

void append_times(std::wstring& t, const ComputeSession& s, bool complete) {
    t += L"\r\n";
    line(t, L"Start Date:            ", s.m_time_start);
    line(t, L"End Date:              ", s.time_end);
    t += L"\r\n";
    line(t, L"Computation Time:      ", format_fixed3_w(s.stopwatch.wall_seconds) + L" seconds");
    line(t, L"Total Time:            ",
         format_fixed3_w(s.total_time) + L" seconds" + (complete ? L"" : L" (since last checkpoint)"));
    t += L"\r\n";
    // CPU time over wall time in percent, so several busy threads push it above 100: 80 CPU
    // seconds in 10 wall seconds give 800 %, which on 16 logical cores becomes 50 % efficiency
    // below. A wall time of zero yields 0 instead of a division by zero, and 0 prints as "Not
    // Available".
    const double u = s.stopwatch.wall_seconds > 0 ? 100 * s.stopwatch.cpu_seconds / s.stopwatch.wall_seconds : 0;
    const bool cpu_known = s.stopwatch.cpu_seconds > 0 && u != 0;
    line(t, L"CPU Utilization:           ", cpu_known ? format_fixed3_w(u) + L" %" : L"Not Available");
    const double per_core = s.cpu_count == 0 ? 0 : u / double(s.cpu_count);
    line(t, L"Multi-core Efficiency:     ", per_core != 0 ? format_fixed3_w(per_core) + L" %" : L"Not Available");
    t += L"\r\n";
}

void append_digits(std::wstring& t, const ComputeSession& s) {
    const DigitResults& d = s.digits;
    t += L"Last Digits:\r\n";
    for (const LastDigitsRow& row : last_digit_rows(s.dec, d.last_digits_start, d.last_digits)) {
        // Each full group of ten is followed by a space and a partial last group is not. Only a
        // full row of 50 gets the running count; a shorter last row just ends.
        for (std::size_t g = 0; g < row.digits.size(); g += 10) {
            t += w(row.digits.substr(g, 10));
            if (g + 10 <= row.digits.size()) t += L" ";
        }
        t += row.digits.size() == 50 ? L" :  " + grouped(row.count) + L"\r\n" : L"\r\n";
    }
    t += L"\r\n";
    line(t, L"Dec Counts: ", counts(d.dec_counts, 10));
    // Left out when hexadecimal output was disabled, matching the "Disabled" line in the settings.
    if (s.hex != 0) line(t, L"Hex Counts: ", counts(d.hex_counts, 16));
    t += L"\r\n";
    line(t, L"Binary Hash: Floor(bin * 10^dec) mod (2^61 - 1) = ", std::to_wstring(d.binary_hash));
    t += L"\r\n";
}

void append_checks(std::wstring& t, const ComputeSession& s, bool complete) {
    std::wstring verdict = L"Disabled due to checkpoint restart";
    // The timer check runs only for a run without a checkpoint restart; otherwise the preset
    // verdict stands. Zero means passed, a positive result failed, and a negative one that no
    // judgement was possible.
    if (complete) {
        int r = TimerSamples::sanity_check(s.timer_samples, s);
        verdict = r == 0 ? L"Passed" : r > 0 ? L"Failed" : L"Unable to Validate";
    }
    line(t, L"Timer Sanity Check:        ", verdict);
    line(t, L"Frequency Sanity Check:    ", L"Disabled in this version of numbrook");
    line(t, L"ECC Recovered Errors:      ", grouped(ecc_recovered_errors));
    t += L"\r\n";
    t += L"Event Log:\r\n";
    t += w(s.event_log.text);
    t += L"\r\n----";
}

}  // namespace

std::vector<LastDigitsRow> last_digit_rows(uint64_t dec, uint64_t start, const char* text) {
    // Starts on a multiple of 50 so that the last 51 to 100 digits are shown once dec reaches 100:
    // dec = 1000 gives 949 / 50 * 50 = 900 and two full rows, dec = 1001 gives 950 and rows of 50
    // and 1. The test for small dec also keeps the unsigned subtraction from wrapping below 51.
    const uint64_t s = dec <= 99 ? 0 : (dec - 51) / 50 * 50;
    std::vector<LastDigitsRow> rows;
    const uint64_t stored = std::strlen(text);
    for (uint64_t i = s; i < dec; i++) {
        if (rows.empty() || rows.back().digits.size() == 50) rows.push_back({"", 0});
        // A digit the output stage did not leave shows as '?' instead of reading past its text.
        rows.back().digits += i >= start && i - start < stored ? text[i - start] : '?';
        rows.back().count = i + 1;
    }
    return rows;
}

std::wstring read_username() {
    const std::wstring name = L"Username.txt";
    if (!file_exists(name)) return L"\"Username.txt\" Not found.";
    // A pipe would block the report and a device never ends: only a regular file is read.
    if (not_a_regular_file(native_path(name)) != nullptr) return L"Invalid Username";
    BasicFile file;
    file.open_read(name, true);
    const wchar_t* key = L"Username";
    std::size_t matched = 0;
    bool matching = false;
    char16_t unit = 0;
    bool have = false;
    // Reads one 16-bit unit and records success in have; after a failed read, unit must not be
    // taken as new input.
    auto next = [&]() { return have = file.read(&unit, 2) == 2; };
    while (matched < 8 && next()) {
        // A newline opens the search for the key, while '#' or ':' closes it until the next
        // newline, so comments and the values of other entries are not searched.
        if (unit == u'\n') matching = true;
        else if (unit == u'#' || unit == u':') matching = false;
        if (matching && wchar_t(unit) == key[matched]) matched++;
    }
    std::wstring value;
    bool valid = matched == 8;
    if (valid) {
        while (next() && (unit == u':' || unit == u' ')) {
        }
        // The file ended before anything followed the separators, so there is no value to report.
        valid = have;
        // The value runs to the end of the line or file. It is rejected as a whole, not cut, when
        // it exceeds 1001 units or has a control character after its first unit.
        while (valid && have && unit != u'\r' && unit != u'\n') {
            if (value.size() >= 1001 || (!value.empty() && (unit <= 31 || unit == 127))) valid = false;
            value += wchar_t(unit);
            next();
        }
    }
    file.close();
    return valid ? value : L"Invalid Username";
}

ValidationReport build_validation_text(const ComputeSession& s, bool complete) {
    // The byte-order mark is the first unit of the text itself, so the file needs no separate
    // header write.
    std::wstring t(1, wchar_t(0xFEFF));
    t += L"Validation Version:    1.2\r\n\r\n";
    line(t, L"Program:               ", L"numbrook");
    t += L"\r\n\r\n";
    t += L"User:                  " + read_username() + L"\r\n\r\n\r\n";
    append_machine(t, s);
    append_settings(t, s);
    append_times(t, s, complete);
    append_digits(t, s);
    append_checks(t, s, complete);
    append_validation_checksum(t, s);
    return ValidationReport{w_to_u16_direct(t), s.short_name, s.dec};
}

std::wstring validation_file_name(const std::string& constant_name, uint64_t digits) {
    return L"Validation - " + a_to_w_direct(constant_name) + L" - " + grouped(digits) + L".txt";
}

void write_validation_file(const ValidationReport& report) {
    const std::wstring name = validation_file_name(report.constant_name, report.digits);
    // A report is proof of a run: it appears whole or not at all, and a failed write ends the run with
    // an error instead of a "Result File:" line.
    AtomicFile file;
    file.create(name);
    // The size is in bytes, two for each UTF-16 unit.
    file.write(report.text.data(), 2 * report.text.size());
    file.commit();
    // Durable before the run counts as finished: in swap mode the end deletes the checkpoint next.
    sync_result_folder(L"");
    Console::print("\n");
    Console::print("Result File: ", 'G');
    Console::println_w(name, 'P');
    Console::apply_color('w');
}
