#pragma once
// What every swap-mode driver shares beside its step reports (step_report.h): its end (the computation's
// time segment closed, the result handed to the output stage).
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

// The end of the computation proper: the stopwatch stopped, the section time from t0 and a blank line.
void end_of_computation(ComputeSession& session, const WallTime& t0, const std::string& label);
// The stopwatch stopped unless it already is.
void stop_clock(ComputeSession& session);
// The last boundary's result to the output stage: hexadecimal, then decimal digits.
void write_result(ComputeSession& session, const SwapFloat& result);

}  // namespace swap_driver
