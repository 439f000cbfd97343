#pragma once
// The series step of a swap-mode driver: the heading on the console, its event, a restarted timer, the
// number of terms, "Summing: " while the series is summed, then "Finishing Series" and one label per
// finishing product or sum, and the step time at the end.

#include <cstdint>

#include "runtime/status_line.h"
#include "session/compute_session.h"

namespace swap_driver {

class SeriesStep {
public:
    // event null: no event-log line (the correction series of Euler's constant has none).
    SeriesStep(ComputeSession& session, const char* heading, const char* event);
    SeriesStep(const SeriesStep&) = delete;
    SeriesStep& operator=(const SeriesStep&) = delete;

    // "N terms", N grouped with commas.
    void terms(uint64_t N);
    template <class Sum>
    void summing(Sum&& sum) {
        StatusScope label(&session_.status);
        label.push("Summing: ", 'W', kRedrawNone);
        sum();
    }
    // The "Finishing Series" event.
    void finishing();
    template <class Op>
    void finalize(const char* label, Op&& op) {
        StatusScope scope(&session_.status);
        scope.push(label, 'W', kRedrawWhenDue);
        op();
    }
    // The step time ('T').
    void finish();

private:
    ComputeSession& session_;
    StatusScope scope_;
};

}  // namespace swap_driver
