#pragma once
// Whole runs of the test process in a folder of their own, and the digit files they leave there.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The decimal digit file a run left in the folder; empty when there is none.
inline std::string decimal_file(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(" - Dec - ") != std::string::npos) return read_file(entry.path());
    return "";
}

// Runs in `folder` (the digit files and the checkpoint are written in the working folder).
template <class Run>
void in_folder(const std::string& folder, Run&& run) {
    std::filesystem::create_directory(folder);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    run();
    ASSERT_EQ(chdir(".."), 0);
}
