/*
 * Checks the event log's line layout, its elapsed seconds, its optional mirror file and the
 * resuming of a saved log. The fixture installs a clock that moves only through at(), and a log
 * counts from the time at its construction, so at() has to come before the EventLog whose seconds
 * are compared. parse_lines() splits the log text back into date, seconds and event. The mirror
 * file has the process id in its name, and TearDown puts the old clock back and deletes the file.
 */
#include "runtime/event_log.h"

#include "runtime/clock.h"
#include "runtime/exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class FixedClock : public ClockSource {
public:
    bool wall_time(WallTime& out) override {
        out = now;
        return true;
    }
    int64_t cpu_ticks() override { return 0; }
    WallTime now{1000, 0};
};

struct ParsedLine {
    std::string date, seconds, event;
};

// Splits a log text into lines, checking the "\r\n" ends and the two TABs of each line.
std::vector<ParsedLine> parse_lines(const std::string& text) {
    std::vector<ParsedLine> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "unterminated line in: " << text;
        // EXPECT_NE does not end the function, so the loop has to be left here; otherwise npos
        // would enter the arithmetic below.
        if (end == std::string::npos) break;
        const std::string line = text.substr(pos, end - pos);
        const size_t tab1 = line.find('\t');
        // Without any TAB, tab1 is npos and tab1 + 1 wraps to 0. This search then finds nothing
        // either, so the check of tab2 covers both cases.
        const size_t tab2 = line.find('\t', tab1 + 1);
        EXPECT_NE(tab2, std::string::npos) << line;
        if (tab2 == std::string::npos) break;
        lines.push_back({line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
        pos = end + 2;
    }
    return lines;
}

// The asctime layout without its newline, e.g. "Sun Sep 16 01:03:52 1973".
bool looks_like_date(const std::string& d) {
    if (d.size() != 24) return false;
    // Position 8 is left out because asctime pads a one-digit day with a space, as in "Jan  1".
    for (int i : {9, 11, 12, 14, 15, 17, 18, 20, 21, 22, 23}) {
        if (d[i] < '0' || d[i] > '9') return false;
    }
    return d[3] == ' ' && d[7] == ' ' && d[10] == ' ' && d[13] == ':' && d[16] == ':' && d[19] == ' ';
}

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The replaced source is kept so that TearDown can restore it; otherwise the installed
        // pointer would outlive clock_, which dies with the fixture.
        previous_ = set_clock_source(&clock_);
        path_ = "nb_event_log_" + std::to_string(getpid()) + ".txt";
    }
    void TearDown() override {
        set_clock_source(previous_);
        std::remove(path_.c_str());
    }

    void at(int64_t seconds, int64_t microseconds) { clock_.now = {seconds, microseconds}; }
    // Widens byte by byte, which is enough for the plain ASCII name built in SetUp.
    std::wstring wpath() const { return std::wstring(path_.begin(), path_.end()); }
    // A file that cannot be opened gives an empty string.
    std::string file_bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    FixedClock clock_;
    ClockSource* previous_ = nullptr;
    std::string path_;
};

TEST_F(EventLogTest, LinesCarryDateSecondsAndEvent) {
    at(1000, 0);
    EventLog log;
    at(1000, 250000);
    EventLog::add_event(&log, "Series");
    at(1062, 999600);  // 62.9996 s rounds half up to 63.000
    EventLog::add_event(&log, "Division");
    const std::vector<ParsedLine> lines = parse_lines(log.text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].seconds, "0.250");
    EXPECT_EQ(lines[0].event, "Series");
    EXPECT_EQ(lines[1].seconds, "63.000");
    EXPECT_EQ(lines[1].event, "Division");
    for (const ParsedLine& l : lines) EXPECT_TRUE(looks_like_date(l.date)) << "'" << l.date << "'";
    EXPECT_FALSE(log.log_file.is_open());
}

TEST_F(EventLogTest, NullLogDoesNothing) {
    EXPECT_NO_THROW(EventLog::add_event(nullptr, "ignored"));
}

TEST_F(EventLogTest, MirrorFileHoldsTheSameBytes) {
    {
        at(50, 0);
        EventLog log(wpath().c_str());
        EXPECT_TRUE(log.log_file.is_open());
        // Saved text goes in as it is: the line keeps its own date and 9.000 seconds, and it
        // reaches the mirror file as well.
        log.append_text("Mon Jan  1 00:00:00 2024\t9.000\tsaved\r\n");
        at(51, 500000);
        EventLog::add_event(&log, "first");
        at(52, 0);
        EventLog::add_event(&log, "second");
        // A line written by hand: time stamp, text, end_line from the length before it.
        const size_t offset = log.text.size();
        log.append_timestamp();
        log.text += "manual";
        log.end_line(offset);
        const std::string expected_text = log.text;
        // The log still has the file open, so buffered bytes must be written out before a second
        // stream reads them.
        log.log_file.flush();
        EXPECT_EQ(file_bytes(), expected_text);
    }
    // Destruction closes the file and leaves the lines in it.
    const std::vector<ParsedLine> lines = parse_lines(file_bytes());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].event, "saved");
    // 51.5 less the start at 50.
    EXPECT_EQ(lines[1].seconds, "1.500");
    EXPECT_EQ(lines[2].seconds, "2.000");
    EXPECT_EQ(lines[3].event, "manual");
}

TEST_F(EventLogTest, ResumedLogKeepsSavedTextAndCountsFromItsOwnStart) {
    at(10, 0);
    EventLog first;
    at(3610, 0);
    EventLog::add_event(&first, "before interruption");
    const std::string saved = first.text;

    // The new log counts from 9000, so its event at 9002.125 shows 2.125, while the saved line
    // keeps its 3600.000, which is 3610 less 10.
    at(9000, 0);
    EventLog resumed;
    resumed.append_text(saved);
    at(9002, 125000);
    EventLog::add_event(&resumed, "after resume");
    ASSERT_EQ(resumed.text.substr(0, saved.size()), saved);
    const std::vector<ParsedLine> lines = parse_lines(resumed.text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].seconds, "3600.000");
    EXPECT_EQ(lines[1].seconds, "2.125");
    EXPECT_EQ(lines[1].event, "after resume");
}

TEST_F(EventLogTest, UncreatableMirrorThrowsFileException) {
    // The folder does not exist, so the file cannot be created and the expected code is 2, the
    // errno for a missing file or folder.
    const std::wstring bad = L"nb_no_such_folder_" + std::to_wstring(getpid()) + L"/log.txt";
    try {
        EventLog log(bad.c_str());
        FAIL() << "the log was created";
    } catch (const FileException& e) {
        EXPECT_EQ(e.path, bad);
        EXPECT_EQ(e.code, 2);
    }
}

}  // namespace
