/*
 * Measures a loop's rate from construction to destruction: items counted by the owner, divided by
 * the wall-clock seconds elapsed.
 */
#include "testers/rate_report.h"

#include "runtime/console.h"

RateReport::RateReport(const char* label_, double seconds_)
    : label(label_), seconds(seconds_), start(get_wall_time()) {}

RateReport::~RateReport() {
    if (!label) return;
    Console::println_f64_align_left_unit(16, label, 6, ' ', double(count) / elapsed());
}

double RateReport::elapsed() const { return seconds_between(get_wall_time(), start); }
