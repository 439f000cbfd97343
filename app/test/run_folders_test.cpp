// Temporary output files that killed runs left: only the program's own names, only when their process is
// gone, in the output folder, its digit-series folders and the working folder. Swap folders claimed for a
// run: stale records removed and named, a refusal that leaves every folder as it was.
#include "app/run_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/compute_parameters.h"
#include "runtime/console.h"
#include "runtime/utf8.h"
#include "storage/raid_descriptor.h"
#include "storage/swap_owner.h"
#include "storage/swap_records.h"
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

namespace {

std::string real(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

const std::string kThisRun = "0123456789abcdef0123456789abcdef";
const std::string kOtherRun = "fedcba9876543210fedcba9876543210";

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// RAID 0 over "d0" and "d1" in swap mode; "w2" is another working folder.
class SwapFolderClaims : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        ASSERT_EQ(mkdir("d0", 0755), 0);
        ASSERT_EQ(mkdir("d1", 0755), 0);
        ASSERT_EQ(mkdir("w2", 0755), 0);
        params.mode = 1;
        ASSERT_EQ(params.swap_config.config.configure_raid0({L"d0", L"d1"}), nullptr);
    }
    // A record in a swap folder, its owner record written by a run in `owner`, which holds that run's mark;
    // the owner's checkpoint names it when `named` (else it was deleted).
    void stopped_run(const std::string& folder, const std::string& owner, const std::string& record, bool named) {
        std::ofstream(folder + "/" + record) << "words";
        const std::string swap = real(folder);
        ASSERT_EQ(chdir(owner.c_str()), 0);
        RaidConfig config;
        config.groups.emplace_back();
        config.groups[0].paths.emplace_back();
        config.groups[0].paths[0].Path = utf8_to_w(swap);
        SwapRecordBook book(config, kOtherRun, false);
        book.claim();
        book.mark();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        if (!named) return;
        std::string units;  // UTF-16LE, as checkpoints are written
        for (char c : "\r\n" + record + "\r\n") units += std::string{c, '\0'};
        std::ofstream(owner + "/numbrook Checkpoint File.txt") << units;
    }
    // The run's start: every folder locked, the swap folders judged and the stale records removed.
    std::string start(SwapRecordBook& book) {
        Console::ScopedCapture capture;
        locks = lock_run_folders(params, false, &book);
        return nb::test::without_escapes(capture.text());
    }
    FolderLocks locks;
    ComputeParameters params;
};

using SwapFolderClaimsDeathTest = SwapFolderClaims;

}  // namespace

// A record of a folder whose checkpoint was deleted goes, named (absolute) with that folder; every folder
// is left to be claimed, and the claims name this working folder and this run.
TEST_F(SwapFolderClaims, StaleRecordsGoAndEveryFolderIsClaimed) {
    stopped_run("d0/nbs-00-0", "w2", "nbr_checkpoint4_0_Pi.nsf", false);
    SwapRecordBook book(params.swap_config.config, kThisRun, false);
    const std::string said = start(book);
    EXPECT_NE(said.find("Removed a saved record of the computation in " + real("w2") + ", which has no checkpoint left: " +
                        real(".") + "/d0/nbs-00-0/nbr_checkpoint4_0_Pi.nsf\n"),
              std::string::npos)
        << said;
    EXPECT_FALSE(exists("d0/nbs-00-0/nbr_checkpoint4_0_Pi.nsf"));
    book.claim();
    for (const char* folder : {"d0/nbs-00-0", "d1/nbs-01-0"}) {
        const std::string record = slurp(std::string(folder) + "/numbrook Swap Owner.txt");
        EXPECT_EQ(record.substr(0, record.find('\n') + 1), real(".") + "\n") << folder;
        EXPECT_NE(record.find("\nrun " + kThisRun + "\n"), std::string::npos) << folder;
    }
}

// The owner's folder replaced by another at its path (a drive not mounted leaves its mount point): both
// folders named, what may be deleted by hand said, nothing removed.
TEST_F(SwapFolderClaimsDeathTest, AFolderMadeAgainIsNotTheOwner) {
    stopped_run("d0/nbs-00-0", "w2", "nbr_checkpoint4_0_Pi.nsf", false);
    ASSERT_EQ(rename("w2", "w2.away"), 0);
    ASSERT_EQ(mkdir("w2", 0755), 0);
    const std::string w2 = real("w2");
    EXPECT_EXIT(
        {
            console_on_stderr();
            SwapRecordBook book(params.swap_config.config, kThisRun, false);
            lock_run_folders(params, false, &book);
            std::exit(0);
        },
        testing::ExitedWithCode(1),
        "The swap folder " + real(".") + "/d0/nbs-00-0 holds saved records of the computation in " + w2 +
            ", but the folder now at " + w2 + " is not the folder of that computation \\(a drive not mounted, or a "
            "folder moved away or made again\\)\\.\n.*nothing was removed\\.\n.*deleting its files "
            "\"nbr_checkpoint\\*\\.nsf\" and \"numbrook Swap Owner\\.txt\" in " + real(".") + "/d0/nbs-00-0\\.");
    EXPECT_TRUE(exists("d0/nbs-00-0/nbr_checkpoint4_0_Pi.nsf"));
    EXPECT_EQ(slurp("d0/nbs-00-0/numbrook Swap Owner.txt").substr(0, w2.size() + 1), w2 + "\n");
    EXPECT_FALSE(exists("d1/nbs-01-0/numbrook Swap Owner.txt"));
}

// One folder another checkpoint owns refuses the run before anything changes in any folder: the stale
// record of the first folder stays, and no owner record is written.
TEST_F(SwapFolderClaimsDeathTest, ARefusalChangesNoFolder) {
    stopped_run("d0/nbs-00-0", "w2", "nbr_checkpoint4_0_Pi.nsf", false);
    ASSERT_EQ(mkdir("w3", 0755), 0);
    stopped_run("d1/nbs-01-0", "w3", "nbr_checkpoint9_0_Series.nsf", true);
    EXPECT_EXIT(
        {
            console_on_stderr();
            SwapRecordBook book(params.swap_config.config, kThisRun, false);
            lock_run_folders(params, false, &book);
            std::exit(0);
        },
        testing::ExitedWithCode(1),
        "The swap folder " + real(".") + "/d1/nbs-01-0 holds saved records of the unfinished computation in " +
            real("w3") + ".");
    EXPECT_TRUE(exists("d0/nbs-00-0/nbr_checkpoint4_0_Pi.nsf"));
    EXPECT_TRUE(exists("d1/nbs-01-0/nbr_checkpoint9_0_Series.nsf"));
    const std::string record = slurp("d0/nbs-00-0/numbrook Swap Owner.txt");
    EXPECT_EQ(record.substr(0, record.find('\n') + 1), real("w2") + "\n");
    EXPECT_NE(record.find("\nrun " + kOtherRun + "\n"), std::string::npos);
}
