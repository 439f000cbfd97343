/*
 * Carries a number held in memory out to digit files. For decimal, the binary fraction becomes
 * radix 10^19 words in Q, then one raw value per byte in D, and D feeds the statistics before the
 * writer consumes it. A hash R of Q and a hash B computed from x then decide whether the written
 * files are committed. Hexadecimal needs neither the conversion nor the hashes. The output_parts
 * helpers and several of the digit and hash functions also serve swap mode.
 */
#include "radix/output_stage.h"

#include <cstring>
#include <memory>

#include "radix/cbr_convert.h"
#include "radix/cbr_verify.h"
#include "radix/kernels/cvn_kernel_set.h"
#include "radix/output_stage_parts.h"
#include "runtime/build_values.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/fatal.h"
#include "runtime/hash.h"
#include "runtime/heap.h"
#include "runtime/kernel_table.h"
#include "runtime/text_format.h"

using namespace output_parts;

namespace output_parts {

uint64_t unit() { return nb::this_build().alignment; }

void event(OutputSession& s, const char* text) { EventLog::add_event(s.log, text); }

// A valid sum is 0 or 1, and the unsigned cast turns a negative sum into a huge value, so one
// comparison rejects both sides. With exp = -5, L = 5 or 6 passes, while L = 4 gives -1 and ends
// the program.
void check_range(int64_t exp, uint64_t L) {
    if (uint64_t(exp + int64_t(L)) > 1) fatal_error("Number is out of range.");
}

// All ones is how the sizing functions report a request they cannot size, so it is caught before
// it reaches the allocator.
void* take(OutputSession& s, uint64_t bytes, const char* what) {
    if (bytes == ~uint64_t(0)) fatal_error(std::string(what) + ": unable to size the working memory.");
    return bytes == 0 ? nullptr : heap_alloc(s.heap, bytes, unit());
}

// Adds to the counts already there, so chunks can be counted one by one. The values index the
// array directly and must still be raw digits, not characters.
void count_digits(uint64_t* counts, const char* raw, uint64_t n) {
    for (uint64_t i = 0; i < n; i++) counts[static_cast<unsigned char>(raw[i])]++;
}

uint64_t begin_conversion(OutputSession& s, int64_t exp, uint64_t L) {
    if (s.record_timer_sample) s.record_timer_sample();
    Console::println("Base Converting:");
    event(s, "Base Converting");
    check_range(exp, L);
    // Leaves 39 to 57 digits beyond dec: for dec = 100, m is 8 and 152 digits are produced, 52 to
    // spare. Swap mode's 57-byte tail buffer relies on this bound.
    return s.dec / 19 + 3;
}

// Truncation can leave the converted value one unit low, so a difference of one is accepted. The
// subtraction is modular, so 0 and 2^61 - 2 also agree.
bool hashes_agree(uint64_t R, uint64_t B) { return B == R || m61_sub(R, B) == 1 || m61_sub(B, R) == 1; }

void checksum_mismatch(uint64_t R, uint64_t B) {
    if (Console::colors_enabled) Console::set_color('R');
    Console::print("R = " + std::to_string(R) + "\n");
    Console::print("B = " + std::to_string(B) + "\n");
    fatal_error("Base Conversion Failed: Checksum Mismatch");
}

HeapBlock::~HeapBlock() { heap_free_if_set(p); }

}  // namespace output_parts

namespace {

uint64_t integer_word(const BigFloat& x) { return x.exp <= 0 && x.top() > 0 ? x.T[-x.exp] : 0; }
uint64_t fraction_count(const BigFloat& x) { return x.exp < 0 ? uint64_t(-x.exp) : 0; }
// Points one past the fraction words: point(x)[-1] is the first word after the point, and deeper
// words lie at lower addresses.
const uint64_t* point(const BigFloat& x) { return x.T + (x.exp < 0 ? -x.exp : 0); }

// Writes the digits and completes the files on disk, still under their temporary names; the caller
// commits them when they may be trusted. Destroying the writer without a commit deletes them.
std::unique_ptr<DigitWriter> write_digits(OutputSession& s, int32_t radix, const std::string& first, char* raw,
                                          uint64_t n) {
    std::unique_ptr<DigitWriter> w(make_digit_writer(s, radix, first));
    w->write(raw, n);
    w->finish();
    return w;
}

}  // namespace

// Square and multiply from the top bit down; h = 10 already accounts for the highest set bit. For
// e = 5 (binary 101) h goes 10, 10^2, 10^4, 10^5. Zero returns early because __builtin_clzll(0) is
// undefined.
uint64_t pow10_mod_m61(uint64_t e) {
    if (e == 0) return 1;
    uint64_t h = 10;
    for (int bit = 62 - __builtin_clzll(e); bit >= 0; bit--) {
        h = m61_mul(h, h);
        if ((e >> bit) & 1) h = m61_mul(h, 10);
    }
    return h;
}

// For dec = 150 the start is 99 / 50 * 50 = 50, leaving 100 digits; for dec = 151 it is 100,
// leaving 51.
uint64_t last_digits_start(uint64_t dec) { return dec <= 100 ? 0 : (dec - 51) / 50 * 50; }

// Needs room for count + 1 characters, at most 101 with a start from last_digits_start. The raw
// digits are left unchanged for later steps.
void set_last_digits(DigitResults& r, uint64_t start, const char* raw, uint64_t count) {
    r.last_digits_start = start;
    for (uint64_t i = 0; i < count; i++) r.last_digits[i] = char('0' + raw[i]);
    r.last_digits[count] = '\0';
}

void fill_last_digits(DigitResults& r, const char* raw, uint64_t dec) {
    const uint64_t start = last_digits_start(dec);
    set_last_digits(r, start, raw + start, dec - start);
}

uint64_t binary_hash_of(uint64_t R, const char* raw, uint64_t dec, uint64_t total, uint64_t int_word) {
    return binary_hash_of_tail(R, raw + dec, total - dec, dec, int_word);
}

// R stands for all dec + tail digits read as one integer. Subtracting the tail's value and
// dividing by 10^tail leaves the first dec digits, and the integer word is added back above them.
// With digits 12345, dec = 3 and integer word 7: (12345 - 45) / 100 = 123, plus 7 * 10^3 gives
// 7123.
uint64_t binary_hash_of_tail(uint64_t R, const char* tail_digits, uint64_t tail, uint64_t dec, uint64_t int_word) {
    uint64_t tv = 0;
    for (uint64_t i = 0; i < tail; i++) {
        tv = m61_add(tv, static_cast<unsigned char>(tail_digits[i]));
        if (i + 1 < tail) tv = m61_mul(tv, 10);
    }
    const uint64_t H1 = m61_sub(R, tv);
    // Division by 10^tail is multiplication by its inverse: 2^61 - 1 is prime, so 10^(p-1) is 1
    // and 10^(p-1-tail) undoes 10^tail.
    const uint64_t H2 = m61_mul(H1, pow10_mod_m61(kM61 - 1 - tail));
    // 2^61 is 1 modulo p, so the top three bits are added to the low 61. The sum is at most p + 7,
    // so one subtraction fully reduces it.
    uint64_t I = (int_word & kM61) + (int_word >> 61);
    if (I >= kM61) I -= kM61;
    return m61_add(H2, m61_mul(I, pow10_mod_m61(dec)));
}

DigitWriter* make_digit_writer(OutputSession& s, int32_t radix, const std::string& first_digits) {
    const wchar_t* infix = radix == 10 ? L" - Dec - " : radix == 16 ? L" - Hex - " : nullptr;
    if (infix == nullptr) fatal_error("Invalid Base");
    const std::wstring folder = with_separator(s.output_folder);
    const std::wstring name = a_to_w_direct(s.constant_name) + infix + a_to_w_direct(s.algorithm_name);
    if (s.digits_per_file == 0) return new TextDigitWriter(folder + name + L".txt", first_digits, true, radix);
    if (s.heap == nullptr)
        return new CompressedDigitWriter(folder, name, first_digits, s.digits_per_file, 0, radix,
                                         DigitWriter::kBufferBytes, nullptr, nullptr);
    // The compressed writer is offered nearly all the free tail of the heap, so callers allocate
    // their digit buffers before making it. The guard keeps the unsigned subtraction from wrapping
    // when little is free.
    const uint64_t free = s.heap->free_tail_bytes();
    const uint64_t bytes = free > 80 ? free - 80 : 0;
    void* block = heap_alloc_or_empty(s.heap, bytes, 16);
    return new CompressedDigitWriter(folder, name, first_digits, s.digits_per_file, 0, radix, bytes, block,
                                     heap_free_if_set);
}

void write_hex_digits_B(OutputSession& s, const BigFloat& x) {
    if (s.hex == 0) return;
    Console::print("Writing Hexadecimal Digits:   ");
    event(s, "Writing hexadecimal Digits");
    check_range(x.exp, x.L);
    const uint64_t words = fraction_count(x);
    const std::string first = first_digits_hex(s.hex, point(x), integer_word(x));
    // The kernel writes 16 digits for every word even if fewer are wanted, and more may be wanted
    // than the words hold. With 2 words and hex = 40, the last 8 digits stay at the zeros set
    // below.
    const uint64_t digits = std::max(16 * words, s.hex);
    char* raw = static_cast<char*>(heap_alloc(s.heap, digits, unit()));
    std::memset(raw, 0, digits);
    nb::this_kernels().cvn->cdi_to_raw_hex(raw, x.T, words);
    count_digits(s.results.hex_counts, raw, s.hex);
    try {
        // Hexadecimal digits come straight from the binary words: nothing is left to verify.
        write_digits(s, 16, first, raw, s.hex)->commit();
    } catch (...) {
        heap_free(raw);
        throw;
    }
    heap_free(raw);
    Console::print(format_u64_grouped(s.hex));
    Console::println("  digits written");
    Console::print("\n");
}

// The digits go to disk before verification, so D and Q can be freed before the verification
// memory is taken. Only the hash R and the uncommitted writer outlive them.
void convert_and_write_dec_B(OutputSession& s, const BigFloat& x) {
    const uint64_t m = begin_conversion(s, x.exp, x.L);
    auto* Q = static_cast<uint64_t*>(heap_alloc(s.heap, 8 * m, unit()));
    void* ws = take(s, CBR_convert_bytes_B(kR, m, s.threads), "Radix Conversion");
    if (s.stopwatch != nullptr) s.stopwatch->start();
    run_with_retries(s, "Radix Conversion Failed - Reattempting...\n", "Radix Conversion", [&] {
        return CBR_convert_B(s.tables, kR, Q + m, m, nullptr, point(x), fraction_count(x), ws, s.threads, s.status);
    });
    heap_free_if_set(ws);
    if (s.stopwatch != nullptr) s.stopwatch->stop();

    Console::print("\n");
    Console::print("Writing Decimal Digits:   ");
    event(s, "Writing Decimal Digits");
    const std::string first = first_digits_dec(s.dec, Q + m, integer_word(x));
    // Sized for all 19 * m digits, not just dec, because the binary hash needs the digits after
    // dec.
    char* D = static_cast<char*>(heap_alloc(s.heap, 19 * m, unit()));
    nb::this_kernels().cvn->cdi_to_raw_dec(D, Q, m);
    fill_last_digits(s.results, D, s.dec);
    count_digits(s.results.dec_counts, D, s.dec);
    // The tail is read before the writer converts the written digits to characters in place.
    uint64_t R;
    m61_hash_u64_radix(&R, kR, Q, m, 0);
    s.results.binary_hash = binary_hash_of(R, D, s.dec, 19 * m, integer_word(x));
    std::unique_ptr<DigitWriter> digits;
    try {
        digits = write_digits(s, 10, first, D, s.dec);
    } catch (...) {
        heap_free(D);
        heap_free(Q);
        throw;
    }
    heap_free(D);
    Console::print(format_u64_grouped(s.dec));
    Console::println("  digits written");
    Console::print("\n");
    Console::print("Verifying Base Conversion...");
    Console::print("\n");
    event(s, "Verifying Base Conversion");
    heap_free(Q);

    void* vw = take(s, CBR_verify_bytes_B(kR, m, s.threads), "Verification");
    uint64_t B = 0;
    run_with_retries(s, "Verification Failed - Reattempting...\n", "Verification", [&] {
        return CBR_verify_B(s.tables, kR, m, point(x), fraction_count(x), &B, vw, s.threads, s.status);
    });
    heap_free_if_set(vw);
    // The decimal files get their final names only once the conversion they hold is verified.
    if (!hashes_agree(R, B)) checksum_mismatch(R, B);
    digits->commit();
}
