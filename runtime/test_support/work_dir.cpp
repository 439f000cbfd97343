#include "runtime/test_support/work_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "runtime/console.h"

void WorkDirTest::SetUp() {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_ = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "nb_work_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

void WorkDirTest::TearDown() {
    ASSERT_EQ(chdir(saved_.c_str()), 0);
    std::filesystem::remove_all(dir);
}

void MemoryWorkDirTest::SetUp() {
    const char* saved = std::getenv("TMPDIR");
    saved_tmpdir_ = saved != nullptr ? saved : "";
    had_tmpdir_ = saved != nullptr;
    if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
    WorkDirTest::SetUp();
}

void MemoryWorkDirTest::TearDown() {
    WorkDirTest::TearDown();
    if (had_tmpdir_)
        setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

void console_on_stderr() {
    static Console::FileOutput err(stderr);
    static Console::ScriptedInput none(std::string{});
    Console::set_output(&err);
    Console::set_input(&none);
}
