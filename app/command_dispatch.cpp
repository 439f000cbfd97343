/*
 * Looks up the first command word and runs its handler, or opens the main menu when there is no
 * word. A handler receives the arguments still standing on its command word, so its options start
 * at the next one. The handlers defined here build settings, fill in the defaults and pass them to
 * their command's parser, whose status becomes the result.
 */
#include "app/command_dispatch.h"

#include "app/bench_pi.h"
#include "app/command_args.h"
#include "app/command_options.h"
#include "app/compute_parameters.h"
#include "app/info_screens.h"
#include "app/main_menu.h"
#include "testers/io_bench.h"
#include "testers/stress_settings.h"
#include "testers/validator.h"

const std::map<std::string, CommandHandler>& command_table() {
    static const std::map<std::string, CommandHandler> table = {
        {"bench", command_bench},       {"stress", command_stress},     {"benchio", command_benchio},
        {"custom", command_custom},     {"validate", command_validate}, {"about", command_about},
        {"warning", command_warning},
    };
    return table;
}

int32_t dispatch_command(CommandArgs& args) {
    if (!args.has_next()) return main_menu();
    args.next();
    const auto& table = command_table();
    // Only the part before a colon is looked up, while the message for an unknown word shows the
    // whole argument.
    const auto found = table.find(args.command);
    if (found == table.end()) {
        print_unrecognized(args.current());
        return 1;
    }
    return found->second(args);
}

int32_t command_custom(CommandArgs& args) {
    ComputeParameters params;
    params.init_defaults();
    return parse_custom_arguments(params, args);
}

int32_t command_stress(CommandArgs& args) {
    StressSettings settings;
    settings.init_defaults();
    return parse_stress_arguments(settings, args);
}
int32_t command_benchio(CommandArgs& args) {
    IOBenchSettings settings;
    settings.init_defaults();
    return parse_benchio_arguments(settings, args);
}
