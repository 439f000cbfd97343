/*
 * Keeps a stack of coloured text segments and paints it over a single console line. A StatusScope
 * pushes through to its StatusLine, counts what it added and later takes that many off the end, so
 * scopes sharing a line must finish in reverse order of their pushes. Two times steer the display:
 * start is the base of the elapsed report, and last_redraw limits how often timed redraws happen.
 */
#include "runtime/status_line.h"

#include "runtime/console.h"
#include "runtime/text_format.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

StatusLine::StatusLine(bool newline_each_redraw_, uint64_t width_, double refresh_seconds_)
    : width(width_), newline_each_redraw(newline_each_redraw_), refresh_seconds(refresh_seconds_) {
    start = get_wall_time();
    last_redraw = start;
}

void StatusLine::redraw(int32_t mode) {
    if (mode == kRedrawNone) return;
    if (mode == kRedrawWhenDue) {
        const WallTime now = get_wall_time();
        // Until something has been drawn the interval is ignored, so the first timed request
        // paints at once. last_redraw moves only in this branch; an immediate redraw does not
        // postpone the next timed one.
        if (drawn && seconds_between(now, last_redraw) < refresh_seconds) return;
        last_redraw = now;
    }
    clear();
    drawn = true;
    uint64_t used = 0;
    char current = 'W';
    for (const StatusLabel& segment : segments) {
        // At width 79 with 70 used, a 10-character segment does not fit but " ..." does (74); with
        // 76 used nothing more is printed. The loop stops here, so later segments are dropped even
        // if they are short enough.
        if (used + segment.text.size() > width) {
            if (used + 4 <= width) Console::print(" ...", 'W');
            break;
        }
        if (segment.color != current) apply_color(segment.color);
        Console::print(segment.text, ' ');
        used += segment.text.size();
        current = segment.color;
    }
    // The loop assumes 'W' is in force when it starts and skips the colour change for a leading
    // 'W' segment, so the colour is put back here.
    apply_color('W');
    if (newline_each_redraw) Console::print("\n", ' ');
}

void StatusLine::clear() {
    std::string blank = "\r";
    blank.append(width, ' ');
    blank.push_back('\r');
    Console::print(blank, ' ');
}

void StatusLine::push(std::string text, char color) { segments.push_back({color, std::move(text)}); }

void StatusLine::pop() { segments.pop_back(); }

void StatusLine::restart_timer() {
    start = get_wall_time();
    // drawn stays as it is, so on a line already painted the next timed redraw waits a full
    // interval from here.
    last_redraw = start;
}

void StatusLine::print_elapsed(char color) {
    // The time is taken before any output, so console delays do not count.
    const double seconds = seconds_between(get_wall_time(), start);
    clear();
    Console::print("Time:    ", color);
    Console::println_duration(color, seconds);
}

void StatusLine::apply_color(char color) { Console::apply_color(color); }

void StatusScope::push(std::string text, char color, int32_t mode) {
    if (line == nullptr) return;
    line->push(std::move(text), color);
    // Counted after the push has succeeded and before the redraw: if redraw throws, the destructor
    // still removes this segment.
    ++pushed;
    line->redraw(mode);
}

void StatusScope::push_i64_grouped(int64_t value, char color, int32_t mode) {
    if (line == nullptr) return;
    push(format_i64(value, kStyleGrouped), color, mode);
}

void StatusScope::push_count(int64_t value, char color, int32_t mode) {
    // Tested here as well as in push, so a null line skips the formatting work too.
    if (line == nullptr) return;
    std::string text = "( ";
    text += format_i64(value, kStyleGrouped);
    text += " )";
    push(std::move(text), color, mode);
}

void StatusScope::push_progress(int64_t done, int64_t total, char color, int32_t mode) {
    if (line == nullptr) return;
    std::string text = "( ";
    text += format_i64(done, kStyleGrouped);
    text += " / ";
    text += format_i64(total, kStyleGrouped);
    text += " )";
    push(std::move(text), color, mode);
}

void StatusScope::push_percent(int64_t done, int64_t total, char color, int32_t mode) {
    if (line == nullptr) return;
    char text[32];
    // Multiplying first keeps the fraction until the division: 2 of 3 gives 200 / 3 = 66. The
    // product must fit in int64_t, which holds for done up to about 9.2e16.
    std::snprintf(text, sizeof text, "%" PRId64 "%%", done * 100 / total);
    push(text, color, mode);
}

void StatusScope::pop_all() {
    if (line == nullptr) return;
    // Removes from the end of the shared stack without repainting; the old text stays on screen
    // until the next redraw or clear. The count ends at 0, so a second call, such as the
    // destructor's, does nothing.
    while (pushed > 0) {
        --pushed;
        line->pop();
    }
}

void StatusScope::restart_timer() {
    if (line != nullptr) line->restart_timer();
}

void StatusScope::clear() {
    if (line != nullptr) line->clear();
}

void StatusScope::redraw(int32_t mode) {
    if (line != nullptr) line->redraw(mode);
}

void StatusScope::print_elapsed(char color) {
    if (line != nullptr) line->print_elapsed(color);
}
