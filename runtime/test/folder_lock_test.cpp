// Folder locks: one process at a time per folder, counted within a process, gone with the process.
#include "runtime/folder_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
        ASSERT_EQ(first.take(L"swap"), FolderLock::Result::taken);
        {
            FolderLock again;  // the same process, e.g. a resume check and then its run
            EXPECT_EQ(again.take(L"swap"), FolderLock::Result::taken);
        }
        // Still held after the inner release: the count, not the last object, decides.
        EXPECT_FALSE(other_process_takes("swap"));
        // The working folder ("") is a folder of its own.
        FolderLock working;
        EXPECT_EQ(working.take(L""), FolderLock::Result::taken);
    }
    EXPECT_TRUE(other_process_takes("swap"));
}

// A run refused for a missing folder must not be told that another run holds it, and the reverse.
TEST_F(FolderLockTest, AFolderHeldElsewhereIsBusyAMissingOneCannotBeOpened) {
    ASSERT_EQ(mkdir("held", 0755), 0);
    int to_child[2], from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Holds "held" until the parent has asked.
        const int fd = open("held", O_RDONLY | O_DIRECTORY);
        char c = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!write(from_child[1], &c, 1);
        (void)!read(to_child[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(from_child[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    FolderLock lock;
    EXPECT_EQ(lock.take(L"held"), FolderLock::Result::busy);
    (void)!write(to_child[1], &c, 1);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(lock.take(L"held"), FolderLock::Result::taken);

    const struct {
        const wchar_t* folder;
        int error;
    } unusable[] = {{L"missing", ENOENT}, {L"missing/deeper", ENOENT}, {L"plain", ENOTDIR}};
    ASSERT_EQ(close(creat("plain", 0644)), 0);
    for (const auto& row : unusable) {
        FolderLock other;
        EXPECT_EQ(other.take(row.folder), FolderLock::Result::cannot_open) << row.folder;
        EXPECT_EQ(other.error(), row.error);
    }
}
