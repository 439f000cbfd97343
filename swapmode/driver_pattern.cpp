/*
 * Reports the phases of a driver on console, event log and status line, then stops the stopwatch
 * and hands over the result.
 */
#include "swapmode/driver_pattern.h"

#include "runtime/console.h"
#include "runtime/event_log.h"
#include "swapmode/result_output.h"

namespace swap_driver {

void Phase::newton(const char* console_text, const char* event) {
    Console::println(console_text);
    EventLog::add_event(&session_.event_log, event);
    scope_.restart_timer();
    scope_.push("Iterating: ", 'W', kRedrawNone);
}

void Phase::operation(const char* event, const char* label) {
    EventLog::add_event(&session_.event_log, event);
    scope_.push(label, 'W', kRedrawNone);
}

void Phase::label(const char* text) { scope_.push(text, 'W', kRedrawWhenDue); }

// The time is printed while the phase's label is still in place; the labels are popped even when
// there is no status line.
void Phase::finish() {
    if (scope_.line != nullptr) scope_.print_elapsed('T');
    scope_.pop_all();
}

void end_of_computation(ComputeSession& session, const WallTime& t0, const std::string& label) {
    stop_clock(session);
    Console::print_section_time(label, t0);
    Console::print("\n");
}

void stop_clock(ComputeSession& session) {
    // write_result can follow end_of_computation in the same run, so a second stop must do
    // nothing.
    if (session.stopwatch.running) session.stopwatch.stop();
}

void write_result(ComputeSession& session, const SwapFloat& result) {
    stop_clock(session);
    write_swap_result(session, result);
}

}  // namespace swap_driver
