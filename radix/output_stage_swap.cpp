// The output stage of swap mode: x and its radix words stay in swap files; digits are written in chunks
// sized from what the working heap has free after the computation.
#include <algorithm>
#include <cstring>
#include <memory>

#include "radix/cbr_convert_swap.h"
#include "radix/cbr_plan_swap.h"
#include "radix/cbr_verify_swap.h"
#include "radix/kernels/cvn_kernel_set.h"
#include "radix/output_stage.h"
#include "radix/output_stage_parts.h"
#include "radix/swap_digits.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/kernel_table.h"
#include "runtime/status_line.h"
#include "runtime/text_format.h"
#include "storage/stream_kernels.h"

using namespace output_parts;

namespace {

uint64_t fraction_count(const SwapFloat& x) { return x.exp < 0 ? uint64_t(-x.exp) : 0; }
// Byte offset of x's point in its file: its fraction words end there.
uint64_t point_offset(const SwapFloat& x) { return x.T + 8 * fraction_count(x); }
uint64_t integer_word(const SwapFloat& x) { return x.top() != 0 ? x.read_word(0) : 0; }

// Without a working heap (tools and tests) the chunks are sized as if the working memory were free.
uint64_t free_bytes(const OutputSession& s) {
    return s.heap != nullptr ? s.heap->free_tail_bytes() : s.memory_bytes + (uint64_t(1) << 20);
}

// Chunk words for `per_word` bytes of buffers per word, the rest left to a compressed writer.
uint64_t chunk_words(const OutputSession& s, uint64_t per_word) {
    const uint64_t c = free_bytes(s) / per_word;
    if (c < 16) fatal_allocation_failure();
    return c;
}

void progress(const char* label, uint64_t written) {
    Console::clear_line(kStatusWidth);
    Console::print(label);
    Console::print(format_u64_grouped(written));
    Console::print("  digits written");
}

// Writes `digits` digits of the words below position 0 of r in chunks of `chunk` words; `per_word` digits
// per word. The files stay under their temporary names.
template <typename Convert>
void write_chunks(DigitWriter& w, const SwapFloat& r, uint64_t digits, uint64_t per_word,
                  uint64_t chunk, char* raw, uint64_t* words, uint64_t* counts, const char* label, Convert convert) {
    int64_t pos = 0;
    for (uint64_t written = 0; written < digits;) {
        const uint64_t k = std::min(per_word * chunk, digits - written);
        const uint64_t v = (k + per_word - 1) / per_word;
        pos -= int64_t(v);
        r.read_range(words, pos, v);
        convert(raw, words, v);
        count_digits(counts, raw, k);
        w.write(raw, k);
        written += k;
        progress(label, written);
    }
}

// The radix words r of x, converted in the swap file "nbr_R.sf".
SwapFloat convert(OutputSession& s, const SwapFloat& x, uint64_t m) {
    SwapFloat r;
    r.owner = s.swap->create_file(8 * m, L"nbr_R.sf");
    r.swap_file = r.owner.get();
    r.T = 0;
    r.L = m;
    r.exp = -int64_t(m);
    r.sign = 1;
    r.AL = m;
    r.owned = 1;
    HeapBlock W(take(s, s.memory_bytes, "Radix Conversion"));
    if (s.stopwatch != nullptr) s.stopwatch->start();
    run_with_retries(
        s, "Radix Conversion Failed - Reattempting...\n", "Radix Conversion",
        [&] {
            return CBR_convert_S(s.swap, s.tables, kR, r.swap_file, 8 * m, m, nullptr, x.swap_file, point_offset(x),
                                 fraction_count(x), W.p, s.memory_bytes, s.threads, s.status);
        },
        [&] { r = SwapFloat(); });
    if (s.stopwatch != nullptr) s.stopwatch->stop();
    return r;
}

// The memory the conversion and its verification need: below it every attempt would fail the same way.
void check_memory(const OutputSession& s, uint64_t m) {
    const uint64_t min_io = swap_min_io(s.swap);
    uint64_t convert = 0, swap = 0;
    CBR_convert_bytes_S(kR, m, s.memory_bytes, min_io, s.threads, &convert, &swap);
    uint64_t index = 0, verify = 0, operand = 0;
    CBR_verify_sizes_S(kR, m, s.memory_bytes, min_io, s.threads, &index, &verify, &operand);
    const uint64_t need = std::max(convert, verify);
    if (need > s.memory_bytes)
        fatal_error("Radix Conversion: " + format_u64_grouped(need) + " bytes of working memory needed, " +
                    format_u64_grouped(s.memory_bytes) + " bytes given.");
}

}  // namespace

void write_hex_digits_S(OutputSession& s, const SwapFloat& x) {
    if (s.hex == 0) return;
    Console::print("Writing Hexadecimal Digits:   ");
    event(s, "Writing hexadecimal Digits");
    check_range(x.exp, x.L);
    uint64_t top[4];
    x.read_range(top, -4, 4);
    const std::string first = first_digits_hex(s.hex, top + 4, integer_word(x));
    const uint64_t c = chunk_words(s, 48);
    HeapBlock raw(heap_alloc(s.heap, 16 * c, unit()));
    HeapBlock words(heap_alloc(s.heap, 8 * c, unit()));
    std::unique_ptr<DigitWriter> w(make_digit_writer(s, 16, first));
    write_chunks(*w, x, s.hex, 16, c, raw.as<char>(), words.as<uint64_t>(), s.results.hex_counts,
                 "Writing Hexadecimal Digits:   ", nb::this_kernels().cvn->cdi_to_raw_hex);
    // The progress line ends, then one empty line, as after the in-memory stage's count.
    Console::println("\n");
    // Hexadecimal digits come straight from the binary words: nothing is left to verify.
    w->commit();
}

void convert_and_write_dec_S(OutputSession& s, const SwapFloat& x) {
    const uint64_t m = begin_conversion(s, x.exp, x.L);
    check_memory(s, m);
    SwapFloat r = convert(s, x, m);

    Console::print("\n");
    Console::print("Writing Decimal Digits:   ");
    event(s, "Writing Decimal Digits");
    uint64_t top[3];
    r.read_range(top, -3, 3);
    const std::string first = first_digits_dec(s.dec, top + 3, integer_word(x));
    std::unique_ptr<DigitWriter> digits;
    {
        const uint64_t c = chunk_words(s, 54);
        HeapBlock raw(heap_alloc(s.heap, 19 * c, unit()));
        HeapBlock words(heap_alloc(s.heap, 8 * c, unit()));
        const uint64_t start = last_digits_start(s.dec);
        extract_digits_dec(r, start, s.dec - start, raw.as<char>(), words.as<uint64_t>());
        set_last_digits(s.results, start, raw.as<char>(), s.dec - start);
        digits.reset(make_digit_writer(s, 10, first));
        write_chunks(*digits, r, s.dec, 19, c, raw.as<char>(), words.as<uint64_t>(), s.results.dec_counts,
                     "Writing Decimal Digits:   ", nb::this_kernels().cvn->cdi_to_raw_dec);
        Console::println("\n");
        // On disk under the temporary names; a compressed writer gives back the heap it borrowed.
        digits->finish();
    }
    Console::println("Verifying Base Conversion...");
    event(s, "Verifying Base Conversion");

    uint64_t R = 0;
    {
        // The streaming hash wants two words at least.
        uint64_t spare[64];
        HeapBlock Wh(s.memory_bytes >= sizeof spare ? take(s, s.memory_bytes / 8 * 8, "Verification") : nullptr);
        uint64_t* hw = Wh.p != nullptr ? Wh.as<uint64_t>() : spare;
        const uint64_t hw_words = Wh.p != nullptr ? s.memory_bytes / 8 : 64;
        {
            StatusScope scope(s.status);
            scope.push("Hashing Decimal...  ", 'W', kRedrawWhenDue);
            R = nmd_hash_radix_u64(kR, r.swap_file, 0, m, 0, hw, hw_words, s.status);
        }
        char tail[57];
        const uint64_t tail_digits = 19 * m - s.dec;
        extract_digits_dec(r, s.dec, tail_digits, tail, hw);
        s.results.binary_hash = binary_hash_of_tail(R, tail, tail_digits, s.dec, integer_word(x));
    }

    uint64_t B = 0;
    {
        HeapBlock W(take(s, s.memory_bytes, "Verification"));
        run_with_retries(
            s, "Verification Failed - Reattempting...\n", "Verification",
            [&] {
                return CBR_verify_S(s.swap, s.tables, kR, m, x.swap_file, point_offset(x), fraction_count(x), &B, W.p,
                                    s.memory_bytes, s.threads, s.status);
            },
            [&] { r = SwapFloat(); });
    }
    if (!hashes_agree(R, B)) {
        r = SwapFloat();
        checksum_mismatch(R, B);
    }
    // The decimal files get their final names only once the conversion they hold is verified.
    digits->commit();
}
