#include "launcher/launcher.h"

#include <stdlib.h>
#include <unistd.h>

#include <climits>

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

void append_quoted(std::string& command, const std::string& text) {
    command += '"';
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') command += '\\';
        command += c;
    }
    command += '"';
}

void append_quoted_args(std::string& command) {
    for (int i = 1; i < launcher_argc; ++i) {
        command += ' ';
        append_quoted(command, launcher_argv[i]);
    }
}

namespace {

const char* own_file_override = nullptr;

// Up to and including the last separator; empty for a bare name.
std::string folder_of(const std::string& path) {
    for (size_t i = path.size(); i-- > 0;)
        if (is_path_separator(path[i])) return path.substr(0, i + 1);
    return "";
}

std::string own_file() {
    if (own_file_override) return own_file_override;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

}  // namespace

void set_launcher_file(const char* path) { own_file_override = path; }

std::string launcher_directory(const std::string& own, const char* arg0) {
    // Argument 0 is only what the caller typed: a link's own folder ("./nb-link") or nothing at all for a
    // name found through the search path. The kernel's name of the running file is the real one.
    if (!own.empty()) return folder_of(own);
    const std::string path = arg0 ? arg0 : "";
    if (folder_of(path).empty()) return "";
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) != nullptr) return folder_of(real);
    return folder_of(path);
}

std::string launcher_directory(const char* arg0) { return launcher_directory(own_file(), arg0); }

std::string build_command_line(const char* build_name) {
    const char* arg0 = launcher_argc > 0 ? launcher_argv[0] : nullptr;
    std::string command;
    append_quoted(command, launcher_directory(arg0) + "Binaries/" + build_name + ".out");
    append_quoted_args(command);
    return command;
}
