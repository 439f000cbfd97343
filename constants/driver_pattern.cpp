/*
 * Provides the division and the closing steps of swap-mode drivers. Numbers are first handed to
 * the step frame and committed, and later work reads them through the pointers the frame returns.
 */
#include "constants/driver_pattern.h"

#include <utility>

#include "constants/result_output.h"
#include "constants/step_report.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "session/step_frame.h"
#include "swapnum/newton_swap.h"

namespace swap_driver {

SwapFloat divide_at_boundary(StepFrame& frame, ComputeSession& session, const Division& division, SwapFloat& first,
                             SwapFloat& second, const std::function<void()>& keep_more) {
    const SwapFloat* a = frame.keep(division.first_name, first);
    const SwapFloat* b = frame.keep(division.second_name, second);
    if (keep_more) keep_more();
    frame.commit();
    const SwapContext& ctx = session.swap_context();
    StepReport phase(session);
    phase.newton("Division...", "Division");
    // Swaps just the pointers, after the numbers were kept, so each stays saved under its own name
    // whichever one is the numerator.
    if (division.inverted) std::swap(a, b);
    SwapFloat x = nbm_div_t9_S(ctx, division.file, *a, *b, division.p);
    if (division.add != 0) x.add_ip(ctx, division.add, 0);
    phase.scope().print_elapsed('T');
    // Applied after the addition, so the result is (quotient + add) * scale. With add = 2 and
    // scale = 1 that is 2 + P/Q.
    x.mul_sW(division.scale, ctx);
    phase.pop();
    return x;
}

void end_of_computation(ComputeSession& session, const WallTime& t0, const std::string& label) {
    stop_clock(session);
    Console::print_section_time(label, t0);
    Console::print("\n");
}

void stop_clock(ComputeSession& session) {
    // The test lets write_result call this again after end_of_computation has already stopped the
    // clock.
    if (session.stopwatch.running) session.stopwatch.stop();
}

void write_result(ComputeSession& session, const SwapFloat& result) {
    stop_clock(session);
    write_swap_result(session, result);
}

void write_result_at_boundary(StepFrame& frame, ComputeSession& session, uint64_t boundary, const wchar_t* name,
                              SwapFloat& result) {
    frame.boundary(boundary);
    const SwapFloat* kept = frame.keep(name, result);
    frame.commit();
    write_result(session, *kept);
}

}  // namespace swap_driver
