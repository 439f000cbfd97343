/*
 * Brackets a driver's series with console and event-log output. The constructor restarts the timer
 * last, so the time printed by finish() leaves out the heading and event and covers everything up
 * to that call.
 */
#include "swapmode/series_step.h"

#include "constants/summing_step.h"
#include "runtime/console.h"
#include "runtime/event_log.h"

namespace swap_driver {

SeriesStep::SeriesStep(ComputeSession& session, const char* heading, const char* event)
    : session_(session), scope_(&session.status) {
    Console::print(heading);
    if (event != nullptr) EventLog::add_event(&session.event_log, event);
    scope_.restart_timer();
}

void SeriesStep::terms(uint64_t N) { SummingStep::print_terms(N); }

void SeriesStep::finishing() { EventLog::add_event(&session_.event_log, "Finishing Series"); }

void SeriesStep::finish() {
    scope_.print_elapsed('T');
    scope_.pop_all();
}

}  // namespace swap_driver
