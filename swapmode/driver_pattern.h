#pragma once
// What every swap-mode driver shares: its reporting (console phase texts, event-log lines, status labels)
// and its end (the computation's time segment closed, the result handed to the output stage).
//
// A driver runs in numbered steps on a StepFrame (step_frame.h) at depth 0, saving with index 0. It
// takes t0 before it opens its frame; the section time it prints counts from the entry of the current
// run of the driver.
//
// The stopwatch: a driver stops it once, where its value is computed (end_of_computation). A run that
// resumes past that point finds it running since the session began; write_result stops it in every
// driver alike, so the reload counts as computation and the output stage starts a segment of its own.

#include <string>

#include "runtime/clock.h"
#include "runtime/status_line.h"
#include "session/compute_session.h"
#include "storage/swap_float.h"

namespace swap_driver {

// One phase of a step on the session's status line. Newton phases (inverse square root, division)
// print their text, log their event, restart the timer and show "Iterating: "; plain operations log
// their event and show their label. finish() prints the phase time ('T') when there is a status line.
class Phase {
public:
    explicit Phase(ComputeSession& session) : session_(session), scope_(&session.status) {}
    Phase(const Phase&) = delete;
    Phase& operator=(const Phase&) = delete;

    // "InvSqrt..." / "InvSqrt", "Division..." / "Division".
    void newton(const char* console_text, const char* event);
    // An event and a white label, no redraw ("Multiplying: ", "Shifting: ").
    void operation(const char* event, const char* label);
    // A label of its own, redrawn when due ("Adding: ", "Finalizing: ... ").
    void label(const char* label);
    void pop() { scope_.pop_all(); }
    void finish();
    StatusScope& scope() { return scope_; }

private:
    ComputeSession& session_;
    StatusScope scope_;
};

// The end of the computation proper: the stopwatch stopped, the section time from t0 and a blank line.
void end_of_computation(ComputeSession& session, const WallTime& t0, const std::string& label);
// The stopwatch stopped unless it already is.
void stop_clock(ComputeSession& session);
// The last boundary's result to the output stage: hexadecimal, then decimal digits.
void write_result(ComputeSession& session, const SwapFloat& result);

}  // namespace swap_driver
