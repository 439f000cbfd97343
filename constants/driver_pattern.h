#pragma once
// What every swap-mode driver shares beside its step reports (step_report.h): the division at a boundary
// and its end (the computation's time segment closed, the result handed to the output stage).
//
// A driver runs in numbered steps on a StepFrame (step_frame.h) at depth 0, saving with index 0. It
// takes t0 before it opens its frame; the section time it prints counts from the entry of the current
// run of the driver.
//
// The stopwatch: a driver stops it once, where its value is computed (end_of_computation). A run that
// resumes past that point finds it running since the session began; write_result stops it in every
// driver alike, so the reload counts as computation and the output stage starts a segment of its own.

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/clock.h"
#include "runtime/status_line.h"
#include "session/compute_session.h"
#include "storage/swap_float.h"

class StepFrame;

namespace swap_driver {

// A division at a driver's boundary: the names the frame keeps its two numbers under, in this order, and
// the quotient's swap file and precision.
struct Division {
    const wchar_t* first_name;
    const wchar_t* second_name;
    const wchar_t* file;
    uint64_t p;
    bool inverted = false;  // the second number over the first (Pi, exp(-1))
    uint64_t add = 0;       // a word added to the quotient within the step's time (e = 2 + P/Q)
    int64_t scale = 1;      // a word factor applied after the step's time (a series' m)
};

// The boundary step before a swap division, on a boundary the frame has opened: `first` and `second`
// kept under their names, then whatever `keep_more` keeps beside them, the frame committed (a resumed
// run continues from here), then "Division..." and the quotient, a new swap number.
SwapFloat divide_at_boundary(StepFrame& frame, ComputeSession& session, const Division& division, SwapFloat& first,
                             SwapFloat& second, const std::function<void()>& keep_more = {});


// The end of the computation proper: the stopwatch stopped, the section time from t0 and a blank line.
void end_of_computation(ComputeSession& session, const WallTime& t0, const std::string& label);
// The stopwatch stopped unless it already is.
void stop_clock(ComputeSession& session);
// The last boundary's result to the output stage: hexadecimal, then decimal digits.
void write_result(ComputeSession& session, const SwapFloat& result);
// The last boundary of a driver: `boundary` opened, the result kept under `name`, the frame committed, then
// write_result.
void write_result_at_boundary(StepFrame& frame, ComputeSession& session, uint64_t boundary, const wchar_t* name,
                              SwapFloat& result);

}  // namespace swap_driver
