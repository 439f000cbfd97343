#pragma once
// Modular redundancy checks of exact series results.
//
// Every exact operation derives its result's residue modulo 2^61 - 1 from its operands' residues. After
// a block of terms is evaluated, the residue of each result is computed afresh from its words and
// compared with the carried one: a difference means a damaged product, sum or memory word, and the
// block has to be evaluated again. The check reports on the console and in the event log and throws
// nb_BSRModularCheckFailed; the caller decides what to repeat.

#include <atomic>
#include <cstdint>
#include <string>

#include "bignum/exact_float.h"
#include "runtime/exception.h"

class EventLog;

class nb_BSRModularCheckFailed : public nm_exception {
public:
    explicit nb_BSRModularCheckFailed(std::string report);
    [[noreturn]] void throw_copy() const override;
};

// Each returns when every residue agrees; otherwise logs, prints the report and throws. Long numbers
// are hashed on up to `threads` threads.
void check_residues_x2(EventLog* log, uint64_t a, uint64_t b, const ExactFloat& A, const ExactFloat& B,
                       uint64_t threads = 1);
void check_residues_x3(EventLog* log, uint64_t a, uint64_t b, const ExactFloat& A, const ExactFloat& B,
                       const ExactFloat& C, uint64_t threads = 1);
void check_residues_x4(EventLog* log, uint64_t a, uint64_t b, const ExactFloat& A, const ExactFloat& B,
                       const ExactFloat& C, const ExactFloat& D, uint64_t threads = 1);

// Reports and logs a failed check of the range with the residue differences d[0 .. count), and throws.
[[noreturn]] void fail_residue_check(EventLog* log, uint64_t a, uint64_t b, const uint64_t* d, int count);

// Residue of the number's value from its words, scaled by its word exponent.
uint64_t fresh_residue(const ExactFloat& x, uint64_t threads = 1);

// The console text of a failed check: the range grouped with commas, then each difference.
std::string modular_check_report(uint64_t a, uint64_t b, const uint64_t* differences, int count);

// Event-log lines of the series (the log stays the runtime's; these only append to it).
void log_modular_check_failure(EventLog* log, uint64_t a, uint64_t b);
// "Series: ( 3 ) 25.000%": label, index, done/total in percent with three decimals.
void log_progress(EventLog* log, const char* label, uint64_t index, uint64_t done, uint64_t total);

// Test seam: while positive, each evaluated exact block has one word of its Q damaged after the
// arithmetic and before its check, and the count drops by one. Always 0 outside tests.
extern std::atomic<int> g_inject_residue_faults;
// Damages x's lowest word when a fault is pending; returns whether it did.
bool inject_residue_fault(ExactFloat& x);
