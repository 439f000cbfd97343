#pragma once
// The output stage of an in-memory computation: converts the final value x to radix 10^19, verifies the
// conversion, writes the decimal and hexadecimal digit files, and fills what the validation report
// prints (last digits, digit counts, binary hash floor(x 10^dec) mod 2^61-1).
//
// OutputSession carries the parts of the computation's session the stage reads and writes, so the
// session binds its two output operations to these functions.
//
// The digit files are written under temporary names and named only when they may be trusted: the
// hexadecimal ones once written, the decimal ones once the conversion they hold is verified. Any
// failure before that leaves no digit file under a final name.
//
// Retries: a failed attempt of the conversion or of the verification (a hash mismatch or a power-table
// fault, both possible hardware faults) is run again, at most kRadixAttempts times in all; a failure
// that cannot change (a sizing error) or one that persists ends the program through the fatal path.

#include <cstdint>
#include <functional>
#include <string>

#include "bignum/bigfloat.h"
#include "radix/digit_writer.h"

class EventLog;
class StatusLine;
struct AllocationHeap;
struct Stopwatch;
struct TwiddleTables;

constexpr int kRadixAttempts = 3;

struct OutputSession {
    // Read.
    const TwiddleTables* tables = nullptr;
    uint64_t dec = 0;
    uint64_t hex = 0;
    uint64_t threads = 1;
    StatusLine* status = nullptr;
    AllocationHeap* heap = nullptr;  // null: the system allocator
    EventLog* log = nullptr;
    Stopwatch* stopwatch = nullptr;
    std::function<void()> record_timer_sample;
    std::wstring output_folder;
    uint64_t digits_per_file = 0;  // 0 text, all ones one compressed file
    std::string constant_name;
    std::string algorithm_name;
    // Written.
    uint64_t last_digits_start = 0;
    char last_digits[101] = {};
    uint64_t dec_counts[10] = {};
    uint64_t hex_counts[16] = {};
    uint64_t binary_hash = 0;
};

void write_hex_digits_B(OutputSession& session, const BigFloat& x);
void convert_and_write_dec_B(OutputSession& session, const BigFloat& x);
// A new writer for the session's output folder, names and format; the caller owns it.
DigitWriter* make_digit_writer(OutputSession& session, int32_t radix, const std::string& first_digits);

// Pieces of the decimal step, exposed for their tests.
void fill_last_digits(OutputSession& session, const char* raw_digits, uint64_t dec);
uint64_t pow10_mod_m61(uint64_t e);
// floor(x 10^dec) mod p from the hash R of all 19m digits, the tail digits after `dec` and the integer word.
uint64_t binary_hash_of(uint64_t R, const char* raw_digits, uint64_t dec, uint64_t total_digits,
                        uint64_t integer_word);
