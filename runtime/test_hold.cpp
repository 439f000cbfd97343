#include "runtime/test_hold.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Hold {
    bool read = false;
    bool done = false;
    std::string point;
    std::string folder;
};

Hold hold;

const Hold& asked() {
    if (!hold.read) {
        hold.read = true;
        if (const char* value = std::getenv("NUMBROOK_TEST_HOLD")) {
            const std::string text(value);
            const size_t colon = text.find(':');
            if (colon != std::string::npos) {
                hold.point = text.substr(0, colon);
                hold.folder = text.substr(colon + 1);
            }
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
    while ((fd = open(path.c_str(), flags | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (fd < 0) hold_failed(path);
    return fd;
}

}  // namespace

bool test_hold_pending(std::string_view point) {
    const Hold& h = asked();
    return !h.done && !h.point.empty() && h.point == point;
}

void test_hold(std::string_view point) {
    if (!test_hold_pending(point)) return;
    hold.done = true;
    const std::string held = hold.folder + "/held", release = hold.folder + "/release";
    const std::string line = hold.point + "\n";
    // What the run printed so far is out before the test acts on the hold.
    std::fflush(stdout);
    const int out = open_fifo(held, O_WRONLY);
    if (write(out, line.data(), line.size()) != ssize_t(line.size())) hold_failed(held);
    close(out);
    const int in = open_fifo(release, O_RDONLY);
    char byte;
    while (read(in, &byte, 1) < 0 && errno == EINTR) {
    }
    close(in);
}

void set_test_hold(std::string_view point, std::string_view folder) {
    hold.read = true;
    hold.done = false;
    hold.point = std::string(point);
    hold.folder = std::string(folder);
}
