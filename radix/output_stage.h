#pragma once
// The output stage: converts the final value x to radix 10^19, verifies the conversion, writes the
// decimal and hexadecimal digit files, and fills what the validation report prints (last digits, digit
// counts, binary hash floor(x 10^dec) mod 2^61-1). The _B forms take x in memory; the _S forms take x in
// a swap file, convert into the swap file "nbr_R.sf" with `memory_bytes` of working memory and write the
// digits in chunks sized from what the heap has free.
//
// OutputSession carries the parts of the computation's session the stage reads, and the record it fills
// (DigitResults, the session's own), so the session binds its output operations to these functions.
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
#include "radix/digit_results.h"
#include "radix/digit_writer.h"
#include "storage/swap_float.h"

class EventLog;
class StatusLine;
class SwapDescriptor;
struct AllocationHeap;
struct Stopwatch;
struct TwiddleTables;

constexpr int kRadixAttempts = 3;

struct OutputSession {
    explicit OutputSession(DigitResults& filled) : results(filled) {}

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
    // Swap mode only.
    SwapDescriptor* swap = nullptr;  // where the conversion's swap files go
    uint64_t memory_bytes = 0;       // ML: the working memory of the conversion and of its verification
    // Written.
    DigitResults& results;
};

void write_hex_digits_B(OutputSession& session, const BigFloat& x);
void convert_and_write_dec_B(OutputSession& session, const BigFloat& x);
void write_hex_digits_S(OutputSession& session, const SwapFloat& x);
void convert_and_write_dec_S(OutputSession& session, const SwapFloat& x);
// A new writer for the session's output folder, names and format; the caller owns it.
DigitWriter* make_digit_writer(OutputSession& session, int32_t radix, const std::string& first_digits);

// Pieces of the decimal step, exposed for their tests.
void fill_last_digits(DigitResults& results, const char* raw_digits, uint64_t dec);
// Where the last digits of `dec` digits start: 0 up to 100 digits, else the last multiple of 50 that leaves
// 51 to 100 digits.
uint64_t last_digits_start(uint64_t dec);
void set_last_digits(DigitResults& results, uint64_t start, const char* raw_digits, uint64_t count);
uint64_t pow10_mod_m61(uint64_t e);
// floor(x 10^dec) mod p from the hash R of all 19m digits, the tail digits after `dec` and the integer word.
uint64_t binary_hash_of(uint64_t R, const char* raw_digits, uint64_t dec, uint64_t total_digits,
                        uint64_t integer_word);
// The same from the `tail` digits that follow the first `dec`.
uint64_t binary_hash_of_tail(uint64_t R, const char* tail_digits, uint64_t tail, uint64_t dec,
                             uint64_t integer_word);
