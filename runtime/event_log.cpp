/*
 * Keeps a growing log text in memory and copies new parts to an optional file; add_event notes the
 * length before it appends, so that end_line can write just the new line.
 */
#include "runtime/event_log.h"

#include "runtime/text_format.h"

EventLog::EventLog(const wchar_t* path) {
    if (path != nullptr) log_file.create(path, false);
    // Read after the file is created, so the time that takes does not count towards the events.
    start = get_wall_time();
}

void EventLog::end_line(std::size_t offset) {
    text += "\r\n";
    // Write results are ignored: the in-memory text is what checkpoints keep.
    if (log_file.is_open()) log_file.write(text.data() + offset, text.size() - offset);
}

void EventLog::append_text(const std::string& saved) {
    text += saved;
    if (log_file.is_open()) log_file.write(saved.data(), saved.size());
}

void EventLog::append_timestamp() {
    text += current_date_text();
    text += '\t';
    text += format_fixed3(seconds_between(get_wall_time(), start));
    text += '\t';
}

void EventLog::add_event(EventLog* log, const std::string& event) {
    if (log == nullptr) return;
    const std::size_t offset = log->text.size();
    log->append_timestamp();
    log->text += event;
    log->end_line(offset);
}
