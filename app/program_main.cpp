#include "app/program_main.h"

#include <exception>

#include "app/command_args.h"
#include "app/command_dispatch.h"
#include "app/resume.h"
#include "runtime/console.h"
#include "runtime/cpu_features.h"
#include "runtime/exception.h"
#include "runtime/exit_signals.h"
#include "runtime/file_atomic.h"

namespace nb {

namespace {

int32_t start_and_dispatch(int argc, char** argv, void (*bind_engines)()) {
    install_exit_signal_handlers();
    Console::print("\n", ' ');
    // Runs before anything compiled above the baseline, so a machine without the build's features
    // gets a warning instead of a crash.
    check_required_features();
    bind_engines();
    if (resume_from_checkpoint()) return 0;
    CommandArgs args(argc, argv);
    return dispatch_command(args);
}

void report_std_exception(const std::exception& e) {
    Console::apply_color('R');
    Console::println_label_value("Uncaught std exception", e.what(), ' ');
    Console::apply_color('w');
}

}  // namespace

// An error that reaches this point ended the run unfinished, so its status is 1.
int program_main(int argc, char** argv, void (*bind_engines)()) {
    int32_t status = 1;
    try {
        status = start_and_dispatch(argc, argv, bind_engines);
    } catch (const nm_exception& e) {
        if (!e.reported) e.print();
        status = 1;
    } catch (const std::exception& e) {
        report_std_exception(e);
        status = 1;
    }
    // An output file left uncommitted is incomplete: it must not outlive the program.
    remove_pending_files();
    Console::print(Console::kResetColors, ' ');
    Console::print("\n", ' ');
    return status;
}

}  // namespace nb
