/*
 * Takes the launcher from its saved arguments through the version line and the feature report to
 * the try order for the processor's vendor, where a launched build normally ends the process.
 */
#include "launcher/launcher.h"

#include "runtime/console.h"

namespace {
constexpr const char* kVersionText = "0.6.7 Build 9457";
}

int launcher_argc = 0;
char** launcher_argv = nullptr;

// Keeps the caller's pointer without copying, so argv must outlive later calls of
// build_command_line.
void save_launcher_args(int argc, char** argv) {
    launcher_argc = argc;
    launcher_argv = argv;
}

int launcher_main(int argc, char** argv, const CpuidSource& source) {
    save_launcher_args(argc, argv);
    Console::print("numbrook v", 'g');
    Console::print(kVersionText, ' ');  // still green
    Console::print("\n\n", 'w');
    Console::print("Detecting Environment...\n\n", ' ');

    cpu_features_t features{};
    detect_cpu_features(features, source);
    print_cpu_features(features);

    if (features.AMD)
        select_build_amd(features);
    else
        select_build_default(features);

    // Only reached when no build could be started.
    Console::print(Console::kResetColors, ' ');
    return 0;
}
