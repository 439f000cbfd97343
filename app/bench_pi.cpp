/*
 * Runs the Pi benchmark from a menu or from command words; both routes fill a BenchSettings and
 * end in BenchSettings::run. The menu settles the thread count, then shows the decimal sizes and
 * moves on to the binary ones when 0 is picked. Each list prices its rows on one scratch
 * ComputeParameters and colours them by the memory available. The chosen size is a pointer into a
 * global table, and run needs it set, since it takes from there both the digits to compute and the
 * value their ending must match.
 */
#include "app/bench_pi.h"

#include <cstring>
#include <string>

#include "app/command_args.h"
#include "app/command_options.h"
#include "app/compute_parameters.h"
#include "app/global_tables.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/sysinfo.h"
#include "runtime/text_format.h"

namespace {

constexpr int32_t kPiId = 3;
// As the largest 64-bit value it makes the fit tests come out true, so an unknown amount of memory
// marks no size as too large.
constexpr uint64_t kUnknownMemory = ~uint64_t(0);

// Memory a size needs on parameters that hold every other setting.
uint64_t memory_needed(ComputeParameters& params, uint64_t digits) {
    params.set_dec(digits);
    return params.Osize + params.ML;
}

void print_header_lines() {
    Console::println("Option      Decimal Digits          Approx. Memory Needed", ' ');
    Console::print("\n", ' ');
}

void print_decimal_row(size_t k, uint64_t digits, uint64_t needed, uint64_t available) {
    // Strictly less: a size that needs exactly the available amount is shown as not fitting. Fit
    // shows only in the letter case of the colour codes, and the row can still be chosen.
    const bool fits = needed < available;
    Console::print_i64_align_right(3, static_cast<int64_t>(k), ' ');
    Console::print_align_right(23, format_u64_grouped(digits), fits ? 'G' : 'g');
    Console::print(std::string(16, ' '), ' ');
    Console::println(format_u64_bytes(needed), fits ? 'Y' : 'y');
    Console::apply_color('w');
}

void print_binary_row(size_t e, uint64_t digits, uint64_t needed, uint64_t available) {
    static const char* const kPowers[10] = {"  1", "  2", "  4", "  8", " 16", " 32", " 64", "128", "256", "512"};
    const bool fits = needed < available;
    const char fit = fits ? 'G' : 'g';
    // Row e stands for 2^e digits: 20 gives 1 M, 29 gives 512 M and 30 starts again at 1 G. The
    // label holds for rows 20 to 39 only.
    const char unit = e / 10 == 2 ? 'M' : 'G';
    Console::print_i64_align_right(3, static_cast<int64_t>(e), ' ');
    Console::print(std::string("    ") + kPowers[e % 10] + " " + unit + "   - ", fit);
    Console::print_align_right(17, format_u64_grouped(digits), fit);
    Console::print(std::string(12, ' '), ' ');
    Console::println(format_u64_bytes(needed), fits ? 'Y' : 'y');
    Console::apply_color('w');
}

// The fixed sizes are always accepted where their memory figures allow them: a refusal is fatal.
void fail_if_refused(const char* error) {
    if (error) fatal_error(error);
}

}  // namespace

BenchSettings BenchSettings::with_online_processors() {
    BenchSettings s;
    s.threads = static_cast<uint64_t>(logical_processor_count());
    return s;
}

uint64_t print_available_memory() {
    const uint64_t available = available_physical_memory();
    // Zero counts as unknown too; passed on as a real amount, it would show every size as not
    // fitting.
    if (available == 0 || available == kUnknownMemory) return kUnknownMemory;
    Console::print("Available Memory:   ", ' ');
    Console::println(format_u64_bytes(available), 'Y');
    Console::println("", 'w');
    return available;
}

int32_t bench_size_menu_decimal(BenchSettings& settings) {
    const uint64_t available = print_available_memory();
    print_header_lines();
    ComputeParameters params;
    params.init_defaults();
    params.set_threads(settings.threads);
    for (size_t k = 1; k <= bench_sizes_decimal.size(); ++k) {
        const uint64_t digits = bench_sizes_decimal[k - 1].digits;
        print_decimal_row(k, digits, memory_needed(params, digits), available);
    }
    Console::print("\n", ' ');
    Console::println_label_value_padded(8, "  0", "I prefer SuperPi sizes... (1M, 2M, 4M...)", 'T');
    Console::print("\n", ' ');
    const uint64_t choice = Console::prompt_integer_in_range("option: ", 0, bench_sizes_decimal.size(), 'T');
    // The size stays as it was, so the caller has to run the binary menu before anything uses it.
    if (choice == 0) return 0;
    settings.size = &bench_sizes_decimal[choice - 1];
    return 1;
}

void bench_size_menu_binary(BenchSettings& settings) {
    const uint64_t available = print_available_memory();
    print_header_lines();
    ComputeParameters params;
    params.init_defaults();
    // The row number is the exponent, so the table must hold consecutive powers of two from 2^20
    // for labels and digits to agree. Option 22 picks element 2, labelled 4 M.
    constexpr size_t kFirstRow = 20;
    for (size_t i = 0; i < bench_sizes_binary.size(); ++i) {
        const uint64_t digits = bench_sizes_binary[i].digits;
        print_binary_row(kFirstRow + i, digits, memory_needed(params, digits), available);
    }
    Console::print("\n\n", ' ');
    const uint64_t last = kFirstRow + bench_sizes_binary.size() - 1;
    const uint64_t choice = Console::prompt_integer_in_range("option: ", kFirstRow, last, 'T');
    settings.size = &bench_sizes_binary[choice - kFirstRow];
}

int32_t BenchSettings::menu() {
    Console::println("Benchmark Pi:", 'P');
    Console::print("\n", ' ');
    Console::apply_color('w');
    if (threads > 1) {
        Console::println("Select a Benchmark Type:", ' ');
        Console::print("\n", ' ');
        Console::println_label_value_padded(8, "  0", "Single-Threaded", 'G');
        Console::println_label_value_padded(8, "  1", "Multi-Threaded", 'G');
        Console::print("\n", ' ');
        if (Console::prompt_integer_in_range("option: ", 0, 1, 'T') == 0) threads = 1;
        Console::print("\n", ' ');
    }
    if (bench_size_menu_decimal(*this) == 0) bench_size_menu_binary(*this);
    return run();
}

// Reads from ten characters before the terminator: a text ending in 0012345678 gives 12345678, so
// leading zeros are lost and the expected value has to be a plain number too. Ten digits can
// exceed 32 bits, hence the 64-bit value.
uint64_t last_ten_digits_value(const char* text) {
    const size_t length = std::strlen(text);
    if (length < 10) return 0;
    uint64_t value = 0;
    for (const char* c = text + length - 10; *c; ++c) value = value * 10 + static_cast<uint64_t>(*c - '0');
    return value;
}

int32_t BenchSettings::run() const {
    ComputeParameters params;
    params.init_defaults();
    fail_if_refused(params.set_constant(kPiId, 0));
    fail_if_refused(params.set_algorithm(0));
    fail_if_refused(params.set_dec(size->digits));
    params.hex = 0;
    params.set_threads(threads);
    // ComputeParameters::run copies the session's whole last-digits array here, so this buffer
    // must be at least as large as that array.
    char last_digits[101] = {};
    params.run(last_digits, nullptr);
    const uint64_t value = last_ten_digits_value(last_digits);
    Console::print("\n", ' ');
    if (value != size->last_digits) {
        Console::print_error("Benchmark Failed. The digits are not correct. Please check your hardware.");
        return 1;
    }
    Console::println("Benchmark Successful. The digits appear to be OK.", 'G');
    Console::apply_color('w');
    return 0;
}

int32_t parse_bench_arguments(BenchSettings& settings, CommandArgs& args) {
    if (!args.has_next()) return settings.menu();
    if (apply_command_options(settings, args, bench_option_map) != 0) return 1;
    // Unknown words are skipped with a message, so a mistyped size gets this far with no size set,
    // and run would dereference null.
    if (!settings.size) {
        Console::print_error("No benchmark size selected.");
        return 1;
    }
    return settings.run();
}

int32_t command_bench(CommandArgs& args) {
    BenchSettings settings = BenchSettings::with_online_processors();
    return parse_bench_arguments(settings, args);
}
