#pragma once
// The report of one step of a driver or a series engine, in memory and in swap mode alike: the console
// heading, the event-log line, the restarted timer, the white labels on the status line while the
// step's work runs, and the step time at the end.
//
//   StepReport step(ctx);                                  // or (session), or (status, log)
//   step.open("Summing Series...  ", "Summing Series", "Summing: ");
//   step.print_terms(terms);
//   ... the work ...
//   step.finish();                                         // "Time: ..." when there is a status line
//
// Newton steps open with newton(): their text on a line of its own, the event, "Iterating: ".

#include <cstdint>

#include "runtime/status_line.h"

class ComputeSession;
class EventLog;
struct DriverContext;

class StepReport {
public:
    StepReport(StatusLine* status, EventLog* log) : log_(log), scope_(status) {}
    explicit StepReport(const DriverContext& ctx);
    explicit StepReport(ComputeSession& session);
    StepReport(const StepReport&) = delete;
    StepReport& operator=(const StepReport&) = delete;

    // The heading (printed as is), the event and the label are each left out when null; the timer
    // restarts in every case.
    void open(const char* heading, const char* event, const char* label);
    // "Division..." / "Division", "InvSqrt..." / "InvSqrt": the text and a line break, the event, the
    // timer restarted, "Iterating: ".
    void newton(const char* console_text, const char* event);
    // An event and a white label, timer running on ("Multiplying: ", "Shifting: ").
    void operation(const char* event, const char* label);
    // A white label of its own, redrawn when due ("Adding: ").
    void label(const char* text);
    // Any event-log line of the step ("Finishing Series").
    void event(const char* text);
    // "N terms" with N grouped.
    static void print_terms(uint64_t terms);

    // The work of `run` under a label pushed for its time only: "Summing: " (no redraw), or a
    // finishing product's "Finalizing: ... " (redrawn when due).
    template <class Run>
    void summing(Run&& run) {
        StatusScope label(scope_.line);
        label.push("Summing: ", 'W', kRedrawNone);
        run();
    }
    template <class Run>
    void finalize(const char* text, Run&& run) {
        StatusScope label(scope_.line);
        label.push(text, 'W', kRedrawWhenDue);
        run();
    }

    void pop() { scope_.pop_all(); }
    // The step time ('T') when there is a status line, and the labels popped.
    void finish();
    StatusScope& scope() { return scope_; }

private:
    EventLog* log_;
    StatusScope scope_;
};
