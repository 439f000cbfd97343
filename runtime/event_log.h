#pragma once
// The time-stamped text record of one computation. Each line is the local date and time, TAB, the
// seconds since the log was created with three decimals, TAB, the event text and "\r\n". The text lives
// in memory (it is the authority and goes into checkpoints); it may also be mirrored line by line into
// a file. Used by the thread that drives the computation only.

#include "runtime/clock.h"
#include "runtime/file.h"

#include <cstddef>
#include <string>

class EventLog {
public:
    std::string text;
    BasicFile log_file;  // closed when the log has no mirror file
    WallTime start;

    // With a path the mirror file is created without prompt; a failure throws FileException.
    explicit EventLog(const wchar_t* path = nullptr);
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Appends "\r\n" and mirrors text[offset..] (the line just finished) with one write.
    void end_line(std::size_t offset);
    // Appends saved text unchanged (a resumed run's earlier log) and mirrors it.
    void append_text(const std::string& saved);
    // Appends the date, TAB, the seconds since start, TAB.
    void append_timestamp();
    // One whole event line; a null log does nothing, so callers without a log pass null.
    static void add_event(EventLog* log, const std::string& event);
};
