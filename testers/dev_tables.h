#pragma once
// Developer printers, started by no command (bench/dev_tools.cpp reaches them): which algorithm serves
// which product length in the in-memory convolution tables, and the partition plan of a series.

#include "bignum/convolution.h"

struct SeriesPartitionPlan;

// Decimal digits one word holds: 32 log10(2) and 64 log10(2).
inline constexpr double kDigitsPerWord32 = 9.632959861247398;
inline constexpr double kDigitsPerWord64 = 19.265919722494797;
// Lengths shown at most: about 1.8e14 digits in either word size.
inline constexpr uint64_t kConvTableCap32 = 18685845533793ull;
inline constexpr uint64_t kConvTableCap64 = 9342922766896ull;

void show_conv_table_c32i();
void show_conv_table_c64i();
void print_conv_table_c32i(const ConvolutionTable_c32i& table, const char* title, double digits_per_word);
void print_conv_table_c64i(const ConvolutionTable_c64i& table, const char* title, double digits_per_word);

void print_eulergamma_param_table(const SeriesPartitionPlan& plan);
