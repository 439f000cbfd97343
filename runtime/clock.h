#pragma once
// Wall and process CPU clocks, the time-stamp counter, and the Stopwatch that accumulates the time of
// a run. The wall and CPU readings go through a replaceable ClockSource so that tests can drive time.

#include <cstdint>
#include <string>

struct WallTime {
    int64_t seconds;
    int64_t microseconds;  // 0 .. 999999
};

struct CpuTime {
    int64_t ticks;   // microseconds of process CPU time
    double seconds;  // ticks * 1e-6
};

// Where the clocks read from; the default reads the operating system.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    // False when the time-of-day call fails.
    virtual bool wall_time(WallTime& out) = 0;
    virtual int64_t cpu_ticks() = 0;
};

// Installs a clock source (null: the system clocks); returns the previous one.
ClockSource* set_clock_source(ClockSource* source);

// Time of day; a failing system call ends the program ("Unable to access gettimeofday().").
WallTime get_wall_time();
// later - earlier in seconds, borrowing a second when the microseconds go negative.
double seconds_between(const WallTime& later, const WallTime& earlier);
CpuTime get_cpu_time();
// Local date and time in the asctime layout, without the trailing newline.
std::string current_date_text();

uint64_t read_time_stamp_counter();
// Time-stamp counter ticks per second, measured over at least 1/16 s of busy waiting.
uint64_t estimate_cpu_frequency();

struct Stopwatch {
    bool running = false;
    WallTime start_wall{0, 0};
    double start_cpu = 0;
    double wall_seconds = 0;
    double cpu_seconds = 0;

    void start();
    // Adds the interval since start; stopping a stopwatch that is not running is fatal.
    void stop();
};

namespace Console {
// "\n", the label and ":  " in 'G', then the time since start as a duration in 'Y' with a newline.
void print_section_time(const std::string& label, const WallTime& start);
void print_section_time_w(const std::wstring& label, const WallTime& start);
}  // namespace Console

void Time_module_info();
