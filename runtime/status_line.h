#pragma once
// The progress line of a computation, rewritten in place: a row of short coloured segments that nested
// steps push and pop. StatusLine holds the segments and redraws at most once per refresh interval when
// asked with kRedrawWhenDue; StatusScope is a step's handle: it removes exactly the segments it pushed,
// also when the step ends by an exception. A scope on a null line does nothing at all, so code that may
// run without a progress display is still written against a scope.
//
// Time comes from get_wall_time(), so tests drive it through set_clock_source().

#include "runtime/clock.h"

#include <cstdint>
#include <string>
#include <vector>

// Redraw modes passed with every push; any value other than 0 and 1 redraws at once.
constexpr int32_t kRedrawNone = 0;
constexpr int32_t kRedrawWhenDue = 1;
constexpr int32_t kRedrawNow = 2;

constexpr uint64_t kStatusWidth = 79;

struct StatusLabel {
    char color;
    std::string text;
};

class StatusLine {
public:
    uint64_t width;
    bool newline_each_redraw;
    double refresh_seconds;
    WallTime start;
    WallTime last_redraw;
    bool drawn = false;
    std::vector<StatusLabel> segments;

    explicit StatusLine(bool newline_each_redraw = false, uint64_t width = kStatusWidth,
                        double refresh_seconds = 1.0);

    // Rewrites the whole line; segments that do not fit are replaced by " ..." when room is left.
    void redraw(int32_t mode);
    // "\r", width blanks, "\r": blanks the line and puts the cursor at its start.
    void clear();
    void push(std::string text, char color);
    void pop();  // the line must have a segment
    void restart_timer();
    // Closes a timed step: blanks the line and prints "Time:    " and the seconds since start.
    void print_elapsed(char color);
    void apply_color(char color);
};

class StatusScope {
public:
    StatusLine* line;     // not owned; may be null
    uint64_t pushed = 0;  // segments pushed by this scope and not yet popped

    explicit StatusScope(StatusLine* status_line) : line(status_line) {}
    ~StatusScope() { pop_all(); }
    StatusScope(const StatusScope&) = delete;
    StatusScope& operator=(const StatusScope&) = delete;

    void push(std::string text, char color, int32_t mode);
    void push_i64_grouped(int64_t value, char color, int32_t mode);
    void push_count(int64_t value, char color, int32_t mode);                    // "( 5 )"
    void push_progress(int64_t done, int64_t total, char color, int32_t mode);  // "( 3 / 12 )"
    // "33%": (done * 100) / total in integer division; total must not be zero.
    void push_percent(int64_t done, int64_t total, char color, int32_t mode);
    void pop_all();
    void restart_timer();
    void clear();
    void redraw(int32_t mode);
    void print_elapsed(char color);
};
