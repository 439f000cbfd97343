/*
 * Checks that injected faults make chosen system calls fail with a chosen errno, without the call
 * being carried out. A spec is a comma-separated list of kind, optional @name, call number and
 * optional errno. The sys_ wrappers count calls against that list, which is shared by the whole
 * process. Tests prepare files with plain system calls, so that the preparation does not advance
 * the counts.
 */
#include "runtime/test_fault.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/test_support/work_dir.h"

namespace {

// The list outlives a test, so it is emptied here, before the base class does its own teardown.
class TestFault : public WorkDirTest {
protected:
    void TearDown() override {
        set_test_faults("");
        WorkDirTest::TearDown();
    }
};

// lstat does not follow links, so a dangling link still counts as there.
bool there(const char* name) {
    struct stat st {};
    return lstat(name, &st) == 0;
}

void touch(const char* name) { ::close(::open(name, O_CREAT | O_WRONLY, 0644)); }

// The n-th call of a kind fails, and only that one: the calls before and after reach the system.
TEST_F(TestFault, TheNthCallOfAKindFailsWithItsErrnoAndOnlyThatOne) {
    struct Case {
        const char* spec;
        int expected_errno;
    };
    // Without an errno the fault is EIO; otherwise it is given by name or by number. The rename
    // item in the last row must not disturb the unlink count, as each item counts its own kind.
    const Case cases[] = {{"unlink:2", EIO}, {"unlink:2:EROFS", EROFS}, {"unlink:2:28", ENOSPC},
                          {"rename:1,unlink:2:EACCES", EACCES}};
    for (const Case& c : cases) {
        // Setting a list starts the counts afresh, so in every round b is the second unlink and
        // its retry the fourth.
        set_test_faults(c.spec);
        touch("a");
        touch("b");
        touch("c");
        EXPECT_EQ(sys_unlink("a"), 0) << c.spec;
        // Cleared so that a value left by an earlier call cannot pass for the injected one.
        errno = 0;
        EXPECT_EQ(sys_unlink("b"), -1) << c.spec;
        EXPECT_EQ(errno, c.expected_errno) << c.spec;
        EXPECT_TRUE(there("b")) << c.spec << ": the failed call reached the system";
        EXPECT_EQ(sys_unlink("c"), 0) << c.spec;
        EXPECT_EQ(sys_unlink("b"), 0) << c.spec;
        EXPECT_FALSE(there("a") || there("b") || there("c")) << c.spec;
    }
}

TEST_F(TestFault, ANameCountsOnlyTheCallsOnPathsEndingInIt) {
    set_test_faults("unlink@keep.txt:1,rename@to.txt:2:EROFS");
    touch("other.txt");
    touch("keep.txt");
    // Does not match keep.txt, so the next unlink is still the first one counted.
    EXPECT_EQ(sys_unlink("other.txt"), 0);
    EXPECT_EQ(sys_unlink("keep.txt"), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(there("keep.txt"));
    EXPECT_EQ(sys_rename("keep.txt", "to.txt"), 0);
    EXPECT_EQ(sys_rename("to.txt", "elsewhere.txt"), 0);  // the name is the target's
    EXPECT_EQ(sys_rename("elsewhere.txt", "to.txt"), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_TRUE(there("elsewhere.txt"));
}

// A swap path's files have names no test can know: a folder of the name counts every call on a path in it.
TEST_F(TestFault, ANameAlsoCountsThePathsInAFolderOfThatName) {
    ASSERT_EQ(mkdir("nbs-00-1", 0700), 0);
    ASSERT_EQ(mkdir("nbs-00-10", 0700), 0);
    // The open of a.sf is number 1, the one in nbs-00-10 is not counted, and c.sf is number 2,
    // which fails.
    set_test_faults("open@nbs-00-1:2:EROFS,write@nbs-00-1:1");
    const int first = sys_open("nbs-00-1/a.sf", O_CREAT | O_WRONLY, 0600);
    EXPECT_GE(first, 0);
    ::close(first);
    EXPECT_GE(::open("nbs-00-10/b.sf", O_CREAT | O_WRONLY, 0600), 0);
    const int other = sys_open("nbs-00-10/b.sf", O_WRONLY, 0);  // another folder whose name starts the same
    EXPECT_GE(other, 0);
    ::close(other);
    errno = 0;
    EXPECT_EQ(sys_open("nbs-00-1/c.sf", O_CREAT | O_WRONLY, 0600), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_FALSE(there("nbs-00-1/c.sf")) << "the failed open reached the system";
    // Asks the fault list directly: the answer is the errno to fail with, or 0 to go ahead. No
    // such file needs to exist, and the folder may stand anywhere in the path.
    EXPECT_EQ(test_fault("write", "/deep/nbs-00-10/b.sf"), 0);
    EXPECT_EQ(test_fault("write", "/deep/nbs-00-1/b.sf"), EIO);
    EXPECT_EQ(test_fault("write", "/deep/nbs-00-1/b.sf"), 0);
}

TEST_F(TestFault, SyncsFailWithoutTouchingTheDescriptorAndNoListFailsNothing) {
    touch("f");
    const int fd = ::open("f", O_RDWR);
    ASSERT_GE(fd, 0);
    set_test_faults("fsync:1:EIO,fdatasync:2:EROFS");
    // A null name still counts for an item that has no @name.
    EXPECT_EQ(sys_fsync(fd, nullptr), -1);
    EXPECT_EQ(sys_fsync(fd, nullptr), 0);
    EXPECT_EQ(sys_fdatasync(fd, "f"), 0);
    EXPECT_EQ(sys_fdatasync(fd, "f"), -1);
    EXPECT_EQ(errno, EROFS);
    // Malformed items are no faults.
    set_test_faults("fsync,fsync:0,:3");
    for (int i = 0; i < 4; i++) EXPECT_EQ(sys_fsync(fd, nullptr), 0);
    ::close(fd);
}

}  // namespace
