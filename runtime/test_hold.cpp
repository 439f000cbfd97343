/*
 * Keeps the asked points in one process-wide object, filled at the first question or by
 * set_test_hold, and blocks the run when it reaches one of them. test_hold looks the point up,
 * marks it done, announces it through one FIFO and then waits on the other.
 */
#include "runtime/test_hold.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Point {
    std::string name;
    bool done = false;
};

struct Hold {
    bool read = false;
    std::vector<Point> points;
    std::string folder;
};

Hold hold;

void set_points(std::string_view points, std::string_view folder) {
    hold.points.clear();
    hold.folder = std::string(folder);
    while (!points.empty()) {
        // Without a comma, min turns npos into the whole rest. "a,,b" gives the points a and b,
        // the empty name left out.
        const size_t comma = std::min(points.find(','), points.size());
        if (comma != 0) hold.points.push_back(Point{std::string(points.substr(0, comma))});
        points.remove_prefix(std::min(comma + 1, points.size()));
    }
}

Point* pending(std::string_view point) {
    // A name listed twice makes two points, so it holds at two visits.
    for (Point& p : hold.points)
        if (!p.done && p.name == point) return &p;
    return nullptr;
}

const Hold& asked() {
    if (!hold.read) {
        hold.read = true;
        if (const char* value = std::getenv("NUMBROOK_TEST_HOLD")) {
            const std::string text(value);
            // The first colon splits the value, so the folder may contain colons but a point's
            // name may not.
            const size_t colon = text.find(':');
            if (colon != std::string::npos) set_points(text.substr(0, colon), text.substr(colon + 1));
        }
    }
    return hold;
}

[[noreturn]] void hold_failed(const std::string& path) {
    std::fprintf(stderr, "Test hold: cannot use %s (errno %d)\n", path.c_str(), errno);
    _exit(kTestHoldFailedStatus);
}

int open_fifo(const std::string& path, int flags) {
    int fd;
    // A signal whose handler returns can interrupt the blocking open, which is then simply tried
    // again.
    while ((fd = open(path.c_str(), flags | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (fd < 0) hold_failed(path);
    return fd;
}

}  // namespace

bool test_holds_asked() { return !asked().points.empty(); }

bool test_hold_pending(std::string_view point) { return test_holds_asked() && pending(point) != nullptr; }

void test_hold(std::string_view point) {
    if (!test_holds_asked()) return;
    Point* p = pending(point);
    if (p == nullptr) return;
    p->done = true;
    const std::string held = hold.folder + "/held", release = hold.folder + "/release";
    const std::string line = p->name + "\n";
    // What the run printed so far is out before the test acts on the hold.
    std::fflush(stdout);
    // Opening a FIFO for writing waits until a reader opens it, so the run stops here until the
    // test opens "held"; "release" is opened only afterwards, and the test must keep that order.
    const int out = open_fifo(held, O_WRONLY);
    if (write(out, line.data(), line.size()) != ssize_t(line.size())) hold_failed(held);
    close(out);
    const int in = open_fifo(release, O_RDONLY);
    char byte;
    while (read(in, &byte, 1) < 0 && errno == EINTR) {
    }
    close(in);
}

void set_test_hold(std::string_view points, std::string_view folder) {
    hold.read = true;
    set_points(points, folder);
}
