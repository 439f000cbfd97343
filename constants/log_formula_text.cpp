/*
 * Connects the formula search to the console: it builds the primary and secondary formulas,
 * verifies them and turns them into text. The primary is always built first, because the secondary
 * search takes it as input and avoids its arguments. Precision reaches the search in nats, so word
 * and digit counts are converted on the way in. Failures travel up as a text pointer, null meaning
 * success, until a caller ends the program with it; the developer listing calls the builder
 * directly and stops at the first formula that fails verification.
 */
#include "constants/log_formula_text.h"

#include <cstdio>

#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/text_format.h"

namespace {

constexpr double kNatsPerWord = 44.3614195558365;  // 64 ln 2
constexpr double kNatsPerDigit = 2.302585092994046;
// Equals kNatsPerDigit / kNatsPerWord: one decimal digit takes about a nineteenth of a 64-bit
// word.
constexpr double kWordsPerDigit = 0.051905126482615034;

std::string dec(int64_t v) { return std::to_string(v); }
std::string udec(uint64_t v) { return std::to_string(v); }

// Ends the program after a generator failure: the text in the colour, then the bug line.
[[noreturn]] void report_generator_failure(const char* text, char color) {
    // The colour is reset before fatal_error because nothing after that call runs.
    Console::println_label_value("Error", text, color);
    Console::print("\n");
    if (Console::colors_enabled) Console::set_color('w');
    fatal_error("Please report this as a bug.");
}

double elapsed_since(const WallTime& start) {
    const WallTime now = get_wall_time();
    return static_cast<double>(now.seconds - start.seconds) +
           static_cast<double>(now.microseconds - start.microseconds) * 1e-6;
}

// Builds one formula with its timing line; returns null or the error text.
const char* generate_one(MachinFormula& out, uint64_t n, const MachinFormula* other, double X,
                         const char* heading) {
    const WallTime start = get_wall_time();
    // Printed before the search so the user sees what is running. The time is taken before
    // verification and so covers the search alone.
    Console::print(heading);
    const double cost = build_log_formula(out, n, other, X);
    Console::print_fixed(3, ' ', elapsed_since(start));
    Console::println(" seconds");
    // Must precede verification: at infinite cost there is no finished formula in out to check.
    if (cost >= kInfiniteCost) return "Unable to derive formula.";
    if (verify_log_formula(out, n) != 0) return "Unable to verify correctness of formula.";
    return nullptr;
}

void show_formula(uint64_t n, const MachinFormula& f, uint64_t p) {
    Console::print("        ");
    Console::print(format_log_formula(n, f, p), 'T');
    if (Console::colors_enabled) Console::set_color('w');
}

}  // namespace

// The array must hold two formulas. If the primary fails, formula[1] is left untouched and the
// secondary search never starts.
const char* generate_log_formulas(MachinFormula formula[2], uint64_t n, double X) {
    if (const char* err = generate_one(formula[0], n, nullptr, X, "Generating Primary Formula...       "))
        return err;
    return generate_one(formula[1], n, &formula[0], X, "Generating Secondary Formula...     ");
}

void regenerate_log_formulas(MachinFormula formula[2], uint64_t n, uint64_t p) {
    // One unsigned comparison checks both ends of 2 .. 2147483647: n = 0 and n = 1 wrap round to
    // huge values and are rejected.
    if (n - 2 > 2147483645ull) fatal_error("Parameter out of range");
    const char* err = generate_log_formulas(formula, n, static_cast<double>(p) * kNatsPerWord);
    if (err != nullptr) report_generator_failure(err, ' ');
}

std::string log_algorithm_name(uint64_t index, const MachinFormula& f) {
    std::string text = index == 0 ? "Primary Machin-like Formula (" : "Secondary Machin-like Formula (";
    return text + udec(f.count) + " terms)";
}

std::string format_log_formula(uint64_t n, const MachinFormula& f, uint64_t p) {
    std::string text = "Log[" + udec(n) + "] = \n";
    for (uint64_t i = 0; i < f.count; ++i) {
        const int64_t c = f.slots[i].value;
        text += std::string(20, ' ');
        // Negating in unsigned arithmetic gives the magnitude without overflow even for the
        // smallest int64_t; c = -2 prints as "- 2".
        text += c < 0 ? "- " + udec(0 - static_cast<uint64_t>(c)) : "+ " + dec(c);
        text += " * ArcCoth[" + dec(static_cast<int64_t>(f.slots[i].key)) + "]\n";
    }
    text += "\n        Cost = " + format_fixed3(log_formula_cost(f, static_cast<double>(p) * kNatsPerWord));
    return text + "\n\n";
}

void log_formula_generator_menu() {
    Console::println("\nLog(n)", 'w');
    const uint64_t n = Console::prompt_integer_in_range("n = ", 2, 2147483647, 'T');
    Console::println("\nDecimal Digits");
    const uint64_t digits = Console::prompt_integer_in_range("dec = ", 1, ~0ull, 'T');
    Console::println("\n");
    MachinFormula formula[2];
    const char* err = generate_log_formulas(formula, n, static_cast<double>(digits) * kNatsPerDigit);
    if (err != nullptr) report_generator_failure(err, 'Y');
    Console::println("\n");
    Console::println("Primary Formula:\n");
    // Truncates to whole words: 1000 digits are 51.9 words and give 51. Only the displayed cost
    // uses p; the search above got its precision straight from the digits.
    const uint64_t p = static_cast<uint64_t>(static_cast<double>(digits) * kWordsPerDigit);
    show_formula(n, formula[0], p);
    Console::println("Secondary Formula:\n");
    show_formula(n, formula[1], p);
}

// The caller's function text carries the opening bracket and this code adds the closing one. A
// leading positive term gets no sign, a leading negative one gets "- ", and an empty list gives
// just the newline.
std::string compact_formula_text(const MachinFormula& f, const char* function) {
    std::string text;
    for (uint64_t i = 0; i < f.count; ++i) {
        const int64_t c = f.slots[i].value;
        if (c >= 0) {
            text += (i == 0 ? "" : " + ") + dec(c);
        } else {
            text += (i == 0 ? "- " : " - ") + udec(0 - static_cast<uint64_t>(c));
        }
        text += function + udec(f.slots[i].key) + "]";
    }
    return text + "\n";
}

void print_formula_compact(const MachinFormula& f) { Console::print(compact_formula_text(f, "*ArcCoth[")); }

// Weights are in half logarithms, hence the "/2": the factors of 12 print as 4/2*Log[2] +
// 2/2*Log[3].
void print_factor_list(const FactorList& f) { Console::print(compact_formula_text(f, "/2*Log[")); }

void list_log_formulas(uint64_t last_n, double X) {
    for (uint64_t n = 2; n <= last_n; ++n) {
        MachinFormula formula[2];
        for (int i = 0; i < 2; ++i) {
            const double cost = build_log_formula(formula[i], n, i == 0 ? nullptr : &formula[0], X);
            char head[64];
            std::snprintf(head, sizeof head, "%.7f", cost);
            Console::print(std::string(head) + "\tLog[" + udec(n) + "] = ");
            print_formula_compact(formula[i]);
        }
        // Checked after both lines are printed, so a formula that fails is still visible in the
        // listing.
        if (verify_log_formula(formula[0], n) != 0) fatal_error("Formula 0 failed to pass verification.");
        if (verify_log_formula(formula[1], n) != 0) fatal_error("Formula 1 failed to pass verification.");
    }
}
