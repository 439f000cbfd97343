/*
 * Prints two kinds of developer tables to the console. Thin wrappers for 32-bit and 64-bit words
 * hand a convolution table, a title, the digits per word and a length cap to one shared template,
 * which prints a line per row. The series printer is separate: it takes a partition plan and
 * prints a line per partition, padding the numbers to fixed columns.
 */
#include "testers/dev_tables.h"

#include <string>

#include "runtime/console.h"
#include "runtime/text_format.h"
#include "series/series_plan.h"

namespace {

template <typename Word>
void print_conv_table(const ConvolutionTableT<Word>& table, const char* title, double digits_per_word,
                      uint64_t cap) {
    Console::print(std::string("Convolution Algorithm Table (") + title + ")", ' ');
    Console::print("\n\n", ' ');
    Console::print("Decimal Digits/word: ", ' ');
    Console::print_fixed(3, 'G', digits_per_word);
    Console::apply_color('w');
    Console::print("\n\n", ' ');
    Console::println("   Maximum Convolution Length  (words/digits)  -  Algorithm", ' ');
    for (const ConvolutionRow<Word>& row : table) {
        // Besides bounding what is shown, the cap keeps a huge max_length from turning negative in
        // the signed cast below.
        const uint64_t length = row.max_length > cap ? cap : row.max_length;
        Console::print_i64_grouped_align_right(20, int64_t(length), 'G');
        Console::print("  -  ", 'w');
        // Truncated toward zero: 1000 words of 32 bits show as 9632 digits.
        Console::print_i64_grouped_align_right(20, int64_t(double(length) * digits_per_word), 'G');
        Console::print("  -  ", 'w');
        Console::print_align_left(7, row.descriptor->name, 'T');
        Console::print(std::string("(") + row.descriptor->description + ")", ' ');
        Console::apply_color('w');
        Console::print("\n", ' ');
    }
    Console::print("\n\n", ' ');
}

std::string grouped_right(unsigned width, uint64_t value) {
    std::string text = format_u64_grouped(value);
    // Text already as wide as the column stays whole; without the test the unsigned subtraction
    // could wrap to a huge padding.
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace

void print_conv_table_c32i(const ConvolutionTable_c32i& table, const char* title, double digits_per_word) {
    print_conv_table(table, title, digits_per_word, kConvTableCap32);
}

void print_conv_table_c64i(const ConvolutionTable_c64i& table, const char* title, double digits_per_word) {
    print_conv_table(table, title, digits_per_word, kConvTableCap64);
}

void show_conv_table_c32i() { print_conv_table_c32i(conv_table_c32i(), "32-bit Word", kDigitsPerWord32); }
void show_conv_table_c64i() { print_conv_table_c64i(conv_table_c64i(), "64-bit Word", kDigitsPerWord64); }

void print_eulergamma_param_table(const SeriesPartitionPlan& plan) {
    // An empty plan has no first partition, so it shows 0 as its start and no rows.
    const uint64_t start = plan.partitions.empty() ? 0 : plan.partitions.front().start;
    Console::println(format_u64_grouped(start) + " : " + format_u64_grouped(plan.terms), ' ');
    Console::println("   #         Precision                 b             Terms  ASR", ' ');
    for (size_t i = 0; i < plan.partitions.size(); ++i) {
        const SeriesPartition& part = plan.partitions[i];
        // Share of the terms that lie past this partition, in percent: an end of 750 out of 1000
        // terms gives 25. It fills the last column, which has no heading.
        const double after = double(plan.terms - part.end) * 100 / double(plan.terms);
        Console::println(grouped_right(4, i) + "  " + grouped_right(16, part.sum_words) + "  " +
                             grouped_right(16, part.end) + "  " + grouped_right(16, part.end - part.start) + "  " +
                             (part.truncated ? "yes" : " no") + "  " + format_f64(6, after),
                         ' ');
    }
}
