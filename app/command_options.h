#pragma once
// The words after a command word: the "custom" parser with its constant word, the "stress" parser, the
// option handlers of "custom", "bench" and "stress", and the common report of a refused option value. A
// handler takes the settings of its command and the arguments (the current word and parameter already
// split) and returns 0 when the value was taken, 1 when it was refused.

#include <cstdint>
#include <string>

#include "app/command_args.h"

struct BenchSettings;
struct StressSettings;
struct IOBenchSettings;
class ComputeParameters;
class RaidDescriptor;

// "custom" after its word: the constant word, then options, then the computation. A refused or
// unknown word ends it with 1 before anything is computed.
int32_t parse_custom_arguments(ComputeParameters& params, CommandArgs& args);
int32_t parse_constant_argument(ComputeParameters& params, CommandArgs& args);

// Null: 0, nothing printed. Otherwise "Error: " and the text in yellow, an empty line, and 1.
int32_t report_option_error(ComputeParameters& params, const char* error);

// "Skipping unrecognized command: " and the text, on its own line.
void print_unrecognized(const std::string& text);

// Every remaining argument through its word's handler in the map; a word not in the map prints its
// message and is skipped, or ends the parse with 1 when unknown_ends. 1 as soon as a handler refuses its
// value (it has said why), else 0.
template <typename Settings, typename Map>
int32_t apply_command_options(Settings& settings, CommandArgs& args, const Map& map, bool unknown_ends = false) {
    while (args.has_next()) {
        args.next();
        const auto found = map.find(args.command);
        if (found == map.end()) {
            print_unrecognized(args.current());
            if (unknown_ends) return 1;
            continue;
        }
        if (found->second(settings, args) != 0) return 1;
    }
    return 0;
}

int32_t option_algorithm(ComputeParameters& params, CommandArgs& args);
int32_t option_dec(ComputeParameters& params, CommandArgs& args);
int32_t option_hex(ComputeParameters& params, CommandArgs& args);
int32_t option_T(ComputeParameters& params, CommandArgs& args);
int32_t option_o(ComputeParameters& params, CommandArgs& args);
int32_t option_C(ComputeParameters& params, CommandArgs& args);
int32_t option_mode(ComputeParameters& params, CommandArgs& args);
int32_t option_M(ComputeParameters& params, CommandArgs& args);
int32_t option_minIO(ComputeParameters& params, CommandArgs& args);
int32_t option_swap_custom(ComputeParameters& params, CommandArgs& args);
// "-swap:<mode>" and every argument after it as a swap path (so it comes last): the configuration of
// "raid0" (one group per path) or "raid3" (one group), or the refusal's text. No path after it throws
// "Expected more parameters.".
const char* parse_swap_option(RaidDescriptor& descriptor, CommandArgs& args);

int32_t option_T_bench(BenchSettings& settings, CommandArgs& args);
int32_t option_bench_size(BenchSettings& settings, CommandArgs& args);

// "stress" after its word: every test off, then the options (an unknown word is skipped with its
// message); no algorithm named runs all four. Returns the loop's status: 1 when it stopped on errors or
// no test could run.
int32_t parse_stress_arguments(StressSettings& settings, CommandArgs& args);
int32_t option_M_stress(StressSettings& settings, CommandArgs& args);
int32_t option_T_stress(StressSettings& settings, CommandArgs& args);
int32_t option_D_stress(StressSettings& settings, CommandArgs& args);
int32_t option_algorithm_stress(StressSettings& settings, CommandArgs& args);

// "benchio" after its word: the options, then the analysis. An unknown word or a refused "-swap" ends it
// with 1 before anything is measured.
int32_t parse_benchio_arguments(IOBenchSettings& settings, CommandArgs& args);
int32_t option_M_benchio(IOBenchSettings& settings, CommandArgs& args);
int32_t option_T_benchio(IOBenchSettings& settings, CommandArgs& args);
int32_t option_minIO_benchio(IOBenchSettings& settings, CommandArgs& args);
int32_t option_swap_benchio(IOBenchSettings& settings, CommandArgs& args);
