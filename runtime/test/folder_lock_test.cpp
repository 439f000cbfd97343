// Folder locks: one process at a time per folder, counted within a process, gone with the process.
#include "runtime/folder_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "runtime/test_support/work_dir.h"

namespace {

// Whether another process can lock the folder now, asking the system as that process would (a forked
// child shares this process's table of held folders, so it cannot ask through FolderLock).
bool other_process_takes(const char* folder) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(folder, O_RDONLY | O_DIRECTORY);
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

using FolderLockTest = WorkDirTest;

TEST_F(FolderLockTest, OneProcessAtATimeCountedWithinTheProcess) {
    ASSERT_EQ(mkdir("swap", 0755), 0);
    {
        FolderLock first;
        ASSERT_TRUE(first.take(L"swap"));
        {
            FolderLock again;  // the same process, e.g. a resume check and then its run
            EXPECT_TRUE(again.take(L"swap"));
        }
        // Still held after the inner release: the count, not the last object, decides.
        EXPECT_FALSE(other_process_takes("swap"));
        // The working folder ("") is a folder of its own.
        FolderLock working;
        EXPECT_TRUE(working.take(L""));
    }
    EXPECT_TRUE(other_process_takes("swap"));
}

TEST_F(FolderLockTest, AMissingFolderOrAFileIsNotTaken) {
    FolderLock lock;
    EXPECT_FALSE(lock.take(L"missing"));
    ASSERT_EQ(close(creat("plain", 0644)), 0);
    EXPECT_FALSE(lock.take(L"plain"));
}
