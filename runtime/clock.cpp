/*
 * Reads wall time, process CPU time and the time-stamp counter, and builds interval measurement
 * and timing printouts on them. Wall and CPU readings pass through the one source held in
 * current_source, so replacing it redirects the Stopwatch and the section printers together. The
 * date text and the time-stamp counter bypass that source. A Stopwatch needs a start before each
 * stop, and its totals add up over repeated pairs.
 */
#include "runtime/clock.h"

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/text_format.h"

#include <sys/time.h>
#include <x86intrin.h>

#include <ctime>

namespace {

class SystemClock : public ClockSource {
public:
    bool wall_time(WallTime& out) override {
        timeval tv{};
        if (gettimeofday(&tv, nullptr) != 0) return false;
        out = WallTime{int64_t(tv.tv_sec), int64_t(tv.tv_usec)};
        return true;
    }
    // CLOCKS_PER_SEC is 1000000 here, so a tick is a microsecond.
    int64_t cpu_ticks() override { return int64_t(std::clock()); }
};

SystemClock system_clock;
ClockSource* current_source = &system_clock;

}  // namespace

// The system clock is reported as null, which is also the value that installs it, so passing the
// result back in restores the earlier state. The source is borrowed and must outlive its
// installation.
ClockSource* set_clock_source(ClockSource* source) {
    ClockSource* previous = current_source;
    current_source = source != nullptr ? source : &system_clock;
    return previous == &system_clock ? nullptr : previous;
}

WallTime get_wall_time() {
    WallTime t{0, 0};
    if (!current_source->wall_time(t)) {
        Console::print_error("Unable to access gettimeofday().");
        exit_program(1);
    }
    return t;
}

double seconds_between(const WallTime& later, const WallTime& earlier) {
    int64_t seconds = later.seconds - earlier.seconds;
    int64_t micro = later.microseconds - earlier.microseconds;
    // From 3 s 900000 us to 5 s 100000 us the differences are 2 and -800000; the borrow makes them
    // 1 and 200000, hence 1.2 s.
    if (micro < 0) {
        micro += 1000000;
        seconds -= 1;
    }
    return double(seconds) + double(micro) * 1e-6;
}

CpuTime get_cpu_time() {
    const int64_t ticks = current_source->cpu_ticks();
    return CpuTime{ticks, double(ticks) * 1e-6};
}

std::string current_date_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64] = {};
    asctime_r(&local, buffer);
    std::string text;
    // asctime_r ends its text with a newline; stopping at the first control character drops it.
    for (const char* p = buffer; *p != '\0' && static_cast<unsigned char>(*p) >= 0x20; p++) text += *p;
    return text;
}

uint64_t read_time_stamp_counter() { return __rdtsc(); }

uint64_t estimate_cpu_frequency() {
    const WallTime t0 = get_wall_time();
    const uint64_t c0 = read_time_stamp_counter();
    while (seconds_between(get_wall_time(), t0) < 0.0625) {
    }
    // Both clocks are read again in the same order as at the start, so the division uses the time
    // that really passed, not the nominal 0.0625 s. A source whose wall time stands still would
    // keep the loop above running.
    const WallTime t1 = get_wall_time();
    const uint64_t c1 = read_time_stamp_counter();
    return uint64_t(double(c1 - c0) / seconds_between(t1, t0));
}

void Stopwatch::start() {
    // The totals are left alone; starting again while running discards the open interval.
    start_wall = get_wall_time();
    start_cpu = get_cpu_time().seconds;
    running = true;
}

void Stopwatch::stop() {
    if (!running) fatal_error("Stopwatch is not running.");
    wall_seconds += seconds_between(get_wall_time(), start_wall);
    cpu_seconds += get_cpu_time().seconds - start_cpu;
    running = false;
}

namespace Console {

void print_section_time(const std::string& label, const WallTime& start) {
    print("\n", ' ');
    print(label, 'G');
    print(":  ", 'G');
    println_duration('Y', seconds_between(get_wall_time(), start));
}

void print_section_time_w(const std::wstring& label, const WallTime& start) {
    print("\n", ' ');
    print_w(label, 'G');
    print(":  ", 'G');
    println_duration('Y', seconds_between(get_wall_time(), start));
}

}  // namespace Console

void Time_module_info() { Console::println_label16_value("Time", "POSIX", 'G'); }
