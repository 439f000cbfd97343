#include "constants/driver_pattern.h"

#include "runtime/console.h"
#include "runtime/event_log.h"
#include "constants/result_output.h"

namespace swap_driver {

void end_of_computation(ComputeSession& session, const WallTime& t0, const std::string& label) {
    stop_clock(session);
    Console::print_section_time(label, t0);
    Console::print("\n");
}

void stop_clock(ComputeSession& session) {
    if (session.stopwatch.running) session.stopwatch.stop();
}

void write_result(ComputeSession& session, const SwapFloat& result) {
    stop_clock(session);
    write_swap_result(session, result);
}

}  // namespace swap_driver
