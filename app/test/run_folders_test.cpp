// Temporary output files that killed runs left: only the program's own names, only when their process is
// gone, in the output folder, its digit-series folders and the working folder.
#include "app/run_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "app/compute_parameters.h"
#include "runtime/console.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/work_dir.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The id of a process that has ended and been reaped.
long ended_process_id() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return long(child);
}

}  // namespace

using StaleOutputFiles = WorkDirTest;

TEST_F(StaleOutputFiles, OnlyOurNamesOfEndedProcessesGo) {
    const std::string dead = std::to_string(ended_process_id());
    const std::string alive = std::to_string(long(getppid()));  // the process that started this test
    ASSERT_EQ(mkdir("out", 0755), 0);
    ASSERT_EQ(mkdir("out/Pi - Dec - Chudnovsky", 0755), 0);  // a series of compressed files
    ASSERT_EQ(mkdir("out/mine", 0755), 0);                    // the user's own folder
    struct Case {
        std::string path;
        bool removed;
    };
    const Case cases[] = {
        {"out/Pi - Dec - Chudnovsky.txt." + dead + ".tmp", true},
        {"out/e - Hex - Taylor.txt." + dead + ".tmp", true},
        {"out/Pi - Dec - Chudnovsky/Pi - Dec - Chudnovsky - 3.nbd." + dead + ".tmp", true},
        {"out/Pi - Dec - Chudnovsky - 0.nbd." + dead + ".tmp", true},  // one compressed file: no series folder
        {"Validation - Pi - 1,000,000.txt." + dead + ".tmp", true},     // the report, in the working folder
        {"Pi - Dec - Chudnovsky.txt." + dead + ".tmp", true},           // digits of an earlier run without -o
        // A live process is writing it, or its id was reused: either way not ours to judge.
        {"out/Pi - Dec - Chudnovsky.txt." + alive + ".tmp", false},
        {"out/Pi - Dec - Chudnovsky.txt." + std::to_string(long(getpid())) + ".tmp", false},
        // Look-alikes of the pattern.
        {"out/notes.txt." + dead + ".tmp", false},
        {"out/Pi - Dec - Chudnovsky.txt." + dead + ".tmp.bak", false},
        {"out/Pi - Dec - Chudnovsky.txt." + dead + "x.tmp", false},
        {"out/Pi - Dec - Chudnovsky.txt.0" + dead + ".tmp", false},
        {"out/Pi - Dec - Chudnovsky.txt.-" + dead + ".tmp", false},
        {"out/Pi - Dec - Chudnovsky.txt..tmp", false},
        {"out/Pi - Dec - Chudnovsky.txt.99999999999.tmp", false},
        {"out/Pi - Dec - Chudnovsky.pdf." + dead + ".tmp", false},
        {"out/Pi - Dec - Chudnovsky.txt", false},
        {"out/mine/Pi - Dec - Chudnovsky.txt." + dead + ".tmp", false},  // not a folder the program writes
        {"other/Pi - Dec - Chudnovsky.txt." + dead + ".tmp", false},     // another folder altogether
    };
    ASSERT_EQ(mkdir("other", 0755), 0);
    for (const Case& c : cases) std::ofstream(c.path) << "partial digits";
    // Only files: a folder with the name of one is left alone.
    const std::string folder_named_so = "out/e - Dec - Taylor.txt." + dead + ".tmp";
    ASSERT_EQ(mkdir(folder_named_so.c_str(), 0755), 0);

    ComputeParameters params;
    params.path = L"out";
    std::string said;
    {
        Console::ScopedCapture capture;
        remove_stale_output_files(params);
        said = nb::test::without_escapes(capture.text());
    }
    for (const Case& c : cases) {
        EXPECT_EQ(exists(c.path), !c.removed) << c.path;
        // Each removal is named; nothing else is.
        EXPECT_EQ(said.find(": " + c.path + "\n") != std::string::npos, c.removed) << c.path << "\n" << said;
    }
    EXPECT_TRUE(exists(folder_named_so));
}
