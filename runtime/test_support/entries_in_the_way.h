#pragma once
// What can stand at a name the program writes without being a file it wrote, with the kind its refusal
// names: the rows of the tests that such an entry is refused and left standing, never written through,
// waited on or removed.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

struct EntryInTheWayRow {
    const char* what;
    int (*make)(const char* path, const char* victim);  // 0 when made; a link points at `victim`
    const char* kind;                                   // the words of the refusal
};

// A socket entry, left in the folder once its descriptor is closed.
inline int make_socket_entry(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
    return bound;
}

inline const EntryInTheWayRow kEntriesInTheWay[] = {
    {"a link to a file of the user's", [](const char* p, const char* v) { return symlink(v, p); }, "a symbolic link"},
    {"a link to nothing", [](const char* p, const char*) { return symlink("no such file", p); }, "a symbolic link"},
    {"a named pipe", [](const char* p, const char*) { return mkfifo(p, 0600); }, "a named pipe"},
    {"a socket", [](const char* p, const char*) { return make_socket_entry(p); }, "a socket"},
    {"a folder", [](const char* p, const char*) { return mkdir(p, 0700); }, "a folder"},
};

// What stands at a path, a link not followed: its type, inode and link target ("" when nothing is there),
// to show that an entry was left as it was.
inline std::string entry_state(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "";
    std::string state = std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(st.st_ino);
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n > 0) state += " -> " + std::string(target, std::size_t(n));
    return state;
}
