/*
 * Moves a test into a fresh temporary folder and back again, and provides console helpers for
 * death tests and text comparisons.
 */
#include "app/test/support/run_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "runtime/console.h"

void RunDirTest::SetUp() {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_ = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "nb_run_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

void RunDirTest::TearDown() {
    // Leaves the folder before it is deleted.
    ASSERT_EQ(chdir(saved_.c_str()), 0);
    std::filesystem::remove_all(dir);
}

void run_console_on_stderr() {
    static Console::FileOutput err(stderr);
    static Console::ScriptedInput none(std::string{});
    Console::set_output(&err);
    Console::set_input(&none);
}

std::string without_escapes(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); i++) {
        // Drops everything from ESC through the next 'm': "\033[1mA" gives "A". Without an 'm',
        // the rest of the text is dropped.
        if (text[i] == '\033') {
            while (i < text.size() && text[i] != 'm') i++;
            continue;
        }
        plain += text[i];
    }
    return plain;
}
