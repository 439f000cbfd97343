/*
 * Reports a step through the console, the event log and the status line. Labels pile up in one
 * scope until finish() prints the elapsed time and pops them, so open() or newton() comes first to
 * restart the timer.
 */
#include "constants/step_report.h"

#include "constants/driver_context.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/text_format.h"
#include "session/compute_session.h"

StepReport::StepReport(const DriverContext& ctx) : StepReport(ctx.status, ctx.log) {}

StepReport::StepReport(ComputeSession& session) : StepReport(&session.status, &session.event_log) {}

void StepReport::open(const char* heading, const char* event_text, const char* label_text) {
    if (heading != nullptr) Console::print(heading);
    event(event_text);
    scope_.restart_timer();
    if (label_text != nullptr) scope_.push(label_text, 'W', kRedrawNone);
}

void StepReport::newton(const char* console_text, const char* event_text) {
    Console::println(console_text);
    // The heading is null because the text was already printed above, with its line break.
    open(nullptr, event_text, "Iterating: ");
}

void StepReport::operation(const char* event_text, const char* label_text) {
    event(event_text);
    scope_.push(label_text, 'W', kRedrawNone);
}

void StepReport::label(const char* text) { scope_.push(text, 'W', kRedrawWhenDue); }

void StepReport::event(const char* text) {
    // This check is what lets open() and operation() take a null event.
    if (text != nullptr) EventLog::add_event(log_, text);
}

void StepReport::print_terms(uint64_t terms) {
    Console::print_u64_grouped(terms, ' ');
    Console::println(" terms");
}

void StepReport::finish() {
    scope_.print_elapsed('T');
    scope_.pop_all();
}
