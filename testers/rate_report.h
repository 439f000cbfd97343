#pragma once
// The count and clock of a timed loop. The owner counts its work items and asks time_left() between
// them; a labelled report prints the rate (items per second) when it ends, an unlabelled one prints
// nothing and its owner reads count and elapsed() itself.

#include <cstdint>

#include "runtime/clock.h"

struct RateReport {
    const char* label;  // null: prints nothing
    uint64_t count = 0;
    double seconds;     // how long the owner's loop aims to run
    WallTime start;

    RateReport(const char* label_, double seconds_);
    ~RateReport();
    RateReport(const RateReport&) = delete;
    RateReport& operator=(const RateReport&) = delete;

    double elapsed() const;
    bool time_left() const { return elapsed() < seconds; }
};
