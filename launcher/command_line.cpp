#include "launcher/launcher.h"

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

std::string launcher_directory(const char* arg0) {
    const std::string path = arg0 ? arg0 : "";
    for (size_t i = path.size(); i-- > 0;)
        if (is_path_separator(path[i])) return path.substr(0, i + 1);

    // A bare name was found through the search path: "Binaries/" must not be looked up relative to
    // the working directory, but beside the launcher's own executable.
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    const std::string self(exe, static_cast<size_t>(n));
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? "" : self.substr(0, slash + 1);
}

std::string build_command_line(const char* build_name) {
    const char* arg0 = launcher_argc > 0 ? launcher_argv[0] : nullptr;
    std::string command;
    append_quoted(command, launcher_directory(arg0) + "Binaries/" + build_name + ".out");
    append_quoted_args(command);
    return command;
}
