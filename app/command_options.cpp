/*
 * Turns the words after a command into settings and starts the work. apply_command_options moves
 * through the arguments and calls the handler its map gives for each word; the handler reads
 * args.parameter, or takes further arguments itself, and returns 0 or 1. Many setters answer with
 * null or an error text, which report_refusal prints and turns into that status. The parsers start
 * their computation or test only after the words have been walked, so a refused value stops the
 * command first.
 */
#include "app/command_options.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "app/bench_pi.h"
#include "app/command_args.h"
#include "app/compute_parameters.h"
#include "app/custom_menu.h"
#include "app/global_tables.h"
#include "app/info_screens.h"
#include "runtime/console.h"
#include "runtime/sysinfo.h"
#include "runtime/text_format.h"
#include "runtime/utf8.h"
#include "storage/raid_descriptor.h"
#include "testers/io_bench.h"
#include "testers/stress_settings.h"

void print_unrecognized(const std::string& text) {
    Console::println("Skipping unrecognized command: " + text, ' ');
}

namespace {

int32_t report_refusal(const char* error) {
    if (!error) return 0;
    Console::println_label_value("Error", error, 'Y');
    Console::print("\n", ' ');
    Console::apply_color('w');
    return 1;
}

// A thread count beyond 64 bits reads as all ones (runtime/text_format.h). Clipping it to 256 would
// run a computation on a number the user never typed, so it is refused like any value out of range.
const char* refuse_too_large(uint64_t value) { return value == kNumberTooLarge ? kParameterOutOfRange : nullptr; }

}  // namespace

int32_t report_option_error(ComputeParameters&, const char* error) { return report_refusal(error); }

int32_t parse_constant_argument(ComputeParameters& params, CommandArgs& args) {
    args.next();
    const auto found = constant_word_map.find(args.command);
    if (found == constant_word_map.end()) {
        print_unrecognized(args.current());
        return 1;
    }
    // The number is passed on whatever the constant is; set_constant decides whether the pair is
    // acceptable.
    const uint64_t n = parse_decimal(args.parameter);
    return report_option_error(params, params.set_constant(found->second, n));
}

int32_t parse_custom_arguments(ComputeParameters& params, CommandArgs& args) {
    if (!args.has_next()) return custom_compute_menu(params);
    if (parse_constant_argument(params, args) != 0) return 1;
    // Every word must be taken before anything is computed: a refused value or an unknown word would
    // otherwise run a computation the user did not ask for.
    if (apply_command_options(params, args, custom_option_map, true) != 0) return 1;
    // Neither a digit buffer nor a checkpoint is passed, so this is a fresh run. It returns a time
    // in seconds, not a status, so coming back at all counts as success.
    params.run(nullptr, nullptr);
    return 0;
}

int32_t option_algorithm(ComputeParameters& params, CommandArgs& args) {
    // An index beyond 32 bits must not wrap onto a valid one.
    const uint64_t index = parse_decimal(args.parameter);
    // In a plain cast 2^32 would turn into 0 and pick an algorithm the user did not name; here it
    // becomes 2147483647, which set_algorithm then judges.
    const int32_t clipped = index > uint64_t(std::numeric_limits<int32_t>::max())
                                ? std::numeric_limits<int32_t>::max()
                                : static_cast<int32_t>(index);
    return report_option_error(params, params.set_algorithm(clipped));
}

int32_t option_dec(ComputeParameters& params, CommandArgs& args) {
    return report_option_error(params, params.set_dec(parse_count_kmbt(args.parameter)));
}

int32_t option_hex(ComputeParameters& params, CommandArgs& args) {
    return report_option_error(params, params.set_hex(parse_count_kmbt(args.parameter)));
}

int32_t option_T(ComputeParameters& params, CommandArgs& args) {
    // The number is parsed here only to catch one that is too large; option_T gets the original
    // text and reads it itself.
    if (const char* error = refuse_too_large(parse_decimal(args.parameter))) return report_option_error(params, error);
    params.option_T(args.parameter);
    return 0;
}

int32_t option_o(ComputeParameters& params, CommandArgs& args) {
    args.next();  // none left: "Expected more parameters."
    const std::wstring folder = utf8_to_w(args.current());  // the user's bytes, any language
    return report_option_error(params, params.set_output_path(folder.c_str()));
}

int32_t option_C(ComputeParameters& params, CommandArgs& args) {
    const auto count = static_cast<int64_t>(parse_count_kmbt(args.parameter));
    return report_option_error(params, params.set_digits_per_file(count));
}

int32_t option_mode(ComputeParameters& params, CommandArgs& args) {
    // Compared exactly, so "RAM" in capitals is unknown and ends the parse.
    if (args.parameter == "ram") return report_option_error(params, params.set_mode(0));
    if (args.parameter == "swap") return report_option_error(params, params.set_mode(1));
    print_unrecognized(args.parameter);
    return 1;
}

int32_t option_M(ComputeParameters& params, CommandArgs& args) {
    return report_option_error(params, params.option_M(args.parameter));
}

int32_t option_minIO(ComputeParameters& params, CommandArgs& args) {
    return report_option_error(params, params.set_minIO(parse_size_kmgtpe(args.parameter)));
}

const char* parse_swap_option(RaidDescriptor& descriptor, CommandArgs& args) {
    // A copy, because each next() below overwrites args.parameter with the split of a path.
    const std::string mode = args.parameter;
    if (!args.has_next()) throw_expected_more_parameters();
    std::vector<std::wstring> paths;
    // Takes every argument left, so the loop in apply_command_options ends after this option, and
    // an option written behind the paths is read as a path.
    while (args.has_next()) {
        args.next();
        // The whole argument is used because next() splits at a colon, which a path may contain.
        paths.push_back(utf8_to_w(args.current()));  // as "-o": the user's bytes, any language
    }
    descriptor.ready = false;  // buffers of another configuration, if any, no longer fit
    return configure_swap_mode(descriptor.config, mode, paths);
}

int32_t option_swap_custom(ComputeParameters& params, CommandArgs& args) {
    if (report_option_error(params, parse_swap_option(params.swap_config, args)) != 0) return 1;
    // Reached only with an accepted configuration; a refusal has already returned 1.
    apply_swap_configuration(params);
    return 0;
}

int32_t option_T_bench(BenchSettings& settings, CommandArgs& args) {
    // Stored before the check; a refusal returns 1, which ends the parse before run can use the
    // value.
    settings.threads = parse_decimal(args.parameter);
    return report_refusal(refuse_too_large(settings.threads));
}

int32_t option_bench_size(BenchSettings& settings, CommandArgs& args) {
    const auto found = bench_size_map.find(args.command);
    // Points at the entry the map holds, and a later size word replaces an earlier one.
    if (found != bench_size_map.end()) settings.size = found->second;
    return 0;
}

int32_t parse_stress_arguments(StressSettings& settings, CommandArgs& args) {
    // Cleared before the options are read, so that any_test afterwards tells whether the user
    // named a test.
    settings.set_all_tests(false);
    if (apply_command_options(settings, args, stress_option_map) != 0) return 1;
    if (!settings.any_test()) settings.set_all_tests(true);
    return settings.run();
}

int32_t option_M_stress(StressSettings& settings, CommandArgs& args) {
    // Capped at 2^63 - 1, so the stored amount also fits a signed 64-bit integer.
    settings.memory = std::min<uint64_t>(parse_size_kmgtpe(args.parameter), std::numeric_limits<int64_t>::max());
    return 0;
}

int32_t option_T_stress(StressSettings& settings, CommandArgs& args) {
    // Out-of-range counts are adjusted, not refused as in "custom" and "bench": 0 becomes 1, and
    // 1000 or a number beyond 64 bits becomes 256.
    settings.threads = std::clamp<uint64_t>(parse_decimal(args.parameter), 1, 256);
    return 0;
}

int32_t option_D_stress(StressSettings& settings, CommandArgs& args) {
    settings.seconds_per_test = parse_decimal(args.parameter);
    return 0;
}

int32_t option_algorithm_stress(StressSettings& settings, CommandArgs& args) {
    // Each call only switches a flag on, so "BKT" followed by "FFT" selects both.
    if (args.command == "BKT") settings.test_bkt = true;
    if (args.command == "FFT") settings.test_fft = true;
    if (args.command == "HNT") settings.test_hnt = true;
    if (args.command == "VST") settings.test_vst = true;
    return 0;
}

int32_t parse_benchio_arguments(IOBenchSettings& settings, CommandArgs& args) {
    if (apply_command_options(settings, args, benchio_option_map, true) != 0) return 1;
    // Comes after the options, so that paths given with the swap option are already in place when
    // this looks for them.
    if (!settings.ensure_swap_paths()) return 1;
    // Must follow the last change to the settings, so that it works on the values the run will
    // use.
    settings.refresh();
    settings.run();
    return 0;
}

int32_t option_M_benchio(IOBenchSettings& settings, CommandArgs& args) {
    // Refused as "custom" refuses it, before the default swap folder is made: no memory of that size is
    // counted with, and the analysis would fail only after making the folder.
    const uint64_t bytes = parse_size_kmgtpe(args.parameter);
    if (bytes > kAvailableMemoryCap) return report_refusal(kParameterOutOfRange);
    settings.set_memory(bytes);
    return 0;
}

int32_t option_T_benchio(IOBenchSettings& settings, CommandArgs& args) {
    // Adjusted as for "stress": 0 becomes 1 and 300 becomes 256.
    settings.threads = std::clamp<uint64_t>(parse_decimal(args.parameter), 1, 256);
    return 0;
}

int32_t option_minIO_benchio(IOBenchSettings& settings, CommandArgs& args) {
    settings.set_min_io(parse_size_kmgtpe(args.parameter));
    return 0;
}

int32_t option_swap_benchio(IOBenchSettings& settings, CommandArgs& args) {
    // On the command path the settings' descriptor is always their own.
    if (const char* error = parse_swap_option(settings.own_descriptor, args)) {
        Console::print_error(error);
        return 1;
    }
    return 0;
}
