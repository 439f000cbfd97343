/*
 * Compares the residue each exact number carries with one recomputed from its words, and turns a
 * mismatch into a log line, a console report and an exception. The fixed-count entry points gather
 * their numbers into an array for one shared loop, which returns silently when all differences are
 * zero. The fault injector alters a number without touching its carried residue, so that the next
 * check of it fails.
 */
#include "series/modular_check.h"

#include <cinttypes>
#include <cstdio>

#include "bignum/parallel_words.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/hash.h"
#include "runtime/text_format.h"

std::atomic<int> g_inject_residue_faults{0};

nb_BSRModularCheckFailed::nb_BSRModularCheckFailed(std::string report) {
    code = 2;
    message = nullptr;
    text = std::move(report);
    raise_mode = RAISE_PRINT_THROW;
    title = "Generic Exception";
    location = nullptr;
}

// Being virtual, this throws the full derived type even when called through a base reference.
void nb_BSRModularCheckFailed::throw_copy() const { throw nb_BSRModularCheckFailed(*this); }

uint64_t fresh_residue(const ExactFloat& x, uint64_t threads) {
    uint64_t r = nb_words_mt::hash_words(x.T, x.L, threads);
    // The exponent counts 64-bit words, and 2^64 = 8 * 2^61 is 8 modulo 2^61 - 1, so an exponent
    // of 1 multiplies the residue by 8.
    if (x.exp != 0) r = m61_mul(r, m61_word_power(x.exp));
    return r;
}

std::string modular_check_report(uint64_t a, uint64_t b, const uint64_t* d, int count) {
    // Four labels, so count must not exceed 4.
    static const char* const names[] = {"\nhashA = ", "\nhashB = ", "\nhashC = ", "\nhashD = "};
    std::string r = "Modular Redundancy Check Failed:";
    r += "\na = " + format_u64(a, kStyleGrouped);
    r += "\nb = " + format_u64(b, kStyleGrouped);
    for (int i = 0; i < count; i++) r += names[i] + std::to_string(d[i]);
    r += "\n";
    return r;
}

namespace {

void check_all(EventLog* log, uint64_t a, uint64_t b, const ExactFloat* const* xs, int count, uint64_t threads) {
    uint64_t d[4];
    bool intact = true;
    // No early exit at the first mismatch: the report prints every difference, so all of d[0 ..
    // count) must be filled.
    for (int i = 0; i < count; i++) {
        // The carried hash is reduced first, so a stored 2^61 - 1 counts as 0.
        d[i] = m61_sub(xs[i]->hash % kM61, fresh_residue(*xs[i], threads));
        intact = intact && d[i] == 0;
    }
    if (intact) return;
    fail_residue_check(log, a, b, d, count);
}

}  // namespace

void fail_residue_check(EventLog* log, uint64_t a, uint64_t b, const uint64_t* d, int count) {
    // Logging and printing come before the throw, which ends the function.
    log_modular_check_failure(log, a, b);
    const std::string report = modular_check_report(a, b, d, count);
    if (count == 2) {
        Console::print_error(report);
    } else {
        Console::print("\n");
        Console::print(report, 'R');
        Console::apply_color('w');
    }
    nb_BSRModularCheckFailed(report).throw_copy();
}

void check_residues_x2(EventLog* log, uint64_t a, uint64_t b, const ExactFloat& A, const ExactFloat& B,
                       uint64_t threads) {
    const ExactFloat* xs[] = {&A, &B};
    check_all(log, a, b, xs, 2, threads);
}

void check_residues_x3(EventLog* log, uint64_t a, uint64_t b, const ExactFloat& A, const ExactFloat& B,
                       const ExactFloat& C, uint64_t threads) {
    const ExactFloat* xs[] = {&A, &B, &C};
    check_all(log, a, b, xs, 3, threads);
}

void check_residues_x4(EventLog* log, uint64_t a, uint64_t b, const ExactFloat& A, const ExactFloat& B,
                       const ExactFloat& C, const ExactFloat& D, uint64_t threads) {
    const ExactFloat* xs[] = {&A, &B, &C, &D};
    check_all(log, a, b, xs, 4, threads);
}

void log_modular_check_failure(EventLog* log, uint64_t a, uint64_t b) {
    if (log == nullptr) return;
    // Taken before the timestamp is appended, so it marks where this line begins.
    const std::size_t offset = log->text.size();
    log->append_timestamp();
    log->text += "Modular Redundancy Check Failed: " + std::to_string(a) + " : " + std::to_string(b);
    log->end_line(offset);
}

void log_progress(EventLog* log, const char* label, uint64_t index, uint64_t done, uint64_t total) {
    if (log == nullptr) return;
    const std::size_t offset = log->text.size();
    log->append_timestamp();
    log->text += std::string(label) + " ( " + std::to_string(index) + " ) " +
                 format_fixed3(double(done) / double(total) * 100) + "%";
    log->end_line(offset);
}

bool inject_residue_fault(ExactFloat& x) {
    int pending = g_inject_residue_faults.load();
    while (pending > 0) {
        // A failed exchange reloads pending and the loop tests it again, so concurrent callers
        // cannot take the count below zero.
        if (g_inject_residue_faults.compare_exchange_weak(pending, pending - 1)) {
            // The fault is already used up here, even though an empty number has no word to
            // damage.
            if (x.L == 0) return false;
            // Flipping bit 4 changes the word by 16, which is no multiple of 2^61 - 1, so the
            // residue must differ.
            x.T[0] ^= 0x10;
            return true;
        }
    }
    return false;
}
