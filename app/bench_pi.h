#pragma once
// Benchmark Pi: Pi by the Chudnovsky formula, in memory, to one of the fixed sizes of the benchmark
// tables, checked by its last ten digits.

#include <cstdint>

struct BenchSize;
struct CommandArgs;

struct BenchSettings {
    const BenchSize* size = nullptr;  // null: no size chosen
    uint64_t threads = 1;

    // Both callers start here: no size, every online processor.
    static BenchSettings with_online_processors();

    // The interactive benchmark; returns the status of the run.
    int32_t menu();
    // Computes the chosen size (not null) and compares its last ten digits: 0 they match, 1 they do not.
    int32_t run() const;
};

// "bench" after its word.
int32_t parse_bench_arguments(BenchSettings& settings, CommandArgs& args);
int32_t command_bench(CommandArgs& args);

// 1 when a size was chosen, 0 when the power-of-two sizes were asked for.
int32_t bench_size_menu_decimal(BenchSettings& settings);
void bench_size_menu_binary(BenchSettings& settings);

// Prints and returns the available physical memory; all ones (nothing printed) when unknown.
uint64_t print_available_memory();

// The ten characters that end the text read as a number (each character minus '0'); 0 when shorter.
uint64_t last_ten_digits_value(const char* text);
