#pragma once
// Things that can stand where a saved file should be, with the words a refusal gives for each: the rows of
// the tests that a path which is no regular file is refused by name (and a named pipe never opened).

#include <sys/stat.h>
#include <unistd.h>

struct PathKind {
    const char* what;
    int (*make)(const char* path);  // 0 when made
    const char* refusal;            // what the program says of it
};

inline const PathKind kNotRegularFiles[] = {
    {"a folder", [](const char* p) { return mkdir(p, 0775); }, "it is a folder, not a regular file"},
    {"a named pipe", [](const char* p) { return mkfifo(p, 0600); }, "it is a named pipe, not a regular file"},
    {"a link to a device", [](const char* p) { return symlink("/dev/zero", p); },
     "it is a character device, not a regular file"},
};
