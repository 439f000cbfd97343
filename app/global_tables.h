#pragma once
// Tables built once before the entry runs and only read afterwards, by any thread: the Advanced Options
// menu, the real-time priority bounds, the checkpoint parse errors, the benchmark sizes and the word maps
// of the command words. The multiplication descriptors and convolution tables live with the arithmetic
// (bignum/convolution_descriptors.h), built on first use for each build.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/menu.h"
#include "runtime/exception.h"

struct CommandArgs;
struct BenchSettings;
struct StressSettings;
struct IOBenchSettings;
class ComputeParameters;

// One fixed size of Benchmark Pi.
struct BenchSize {
    const char* name;      // the size word
    uint64_t digits;       // decimal digits after the point
    uint64_t last_digits;  // the ten digits of Pi that end at `digits`, as a number
};

using CustomOptionHandler = int32_t (*)(ComputeParameters&, CommandArgs&);
using BenchOptionHandler = int32_t (*)(BenchSettings&, CommandArgs&);
using StressOptionHandler = int32_t (*)(StressSettings&, CommandArgs&);
using BenchioOptionHandler = int32_t (*)(IOBenchSettings&, CommandArgs&);

extern const Menu& advanced_options_menu;

// The three "Unexpected end of string." errors that checkpoint text readers raise (fatal).
extern const nmp::Serialization::ParseException (&checkpoint_parse_exceptions)[3];

extern const std::vector<BenchSize>& bench_sizes_decimal;  // 16 rows, menu rows 1 to 16
extern const std::vector<BenchSize>& bench_sizes_binary;   // 18 rows, menu rows 20 to 37

// Keyed by the exact, case-sensitive word.
extern const std::map<std::string, const BenchSize*>& bench_size_map;
extern const std::map<std::string, BenchOptionHandler>& bench_option_map;
extern const std::map<std::string, StressOptionHandler>& stress_option_map;
extern const std::map<std::string, BenchioOptionHandler>& benchio_option_map;
extern const std::map<std::string, int32_t>& constant_word_map;
extern const std::map<std::string, CustomOptionHandler>& custom_option_map;

// Builds everything above in its fixed order; run once by the static initialiser of global_tables.cpp.
void init_global_tables();
