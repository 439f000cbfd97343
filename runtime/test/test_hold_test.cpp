// The test hold: held once at the asked point until released, inert at every other point.
#include "runtime/test_hold.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "runtime/test_support/work_dir.h"

using TestHoldTest = WorkDirTest;

TEST_F(TestHoldTest, HeldOnceAtTheAskedPointUntilReleased) {
    ASSERT_EQ(mkfifo("held", 0600), 0);
    ASSERT_EQ(mkfifo("release", 0600), 0);
    // Both ends open in this process: the hold's opens do not wait, and its read waits for the byte.
    const int held = open("held", O_RDWR);
    const int release = open("release", O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_GE(release, 0);
    set_test_hold("digits", dir);

    test_hold("started");  // another point: returns at once
    EXPECT_TRUE(test_hold_pending("digits"));
    std::atomic<bool> passed{false};
    std::thread run([&] {
        test_hold("digits");
        passed = true;
    });
    char line[8] = {};
    ASSERT_EQ(read(held, line, sizeof line), 7);
    EXPECT_EQ(std::string(line, 7), "digits\n");
    EXPECT_FALSE(passed);  // still held: nothing has been written to "release"
    ASSERT_EQ(write(release, "x", 1), 1);
    run.join();
    EXPECT_TRUE(passed);

    EXPECT_FALSE(test_hold_pending("digits"));
    test_hold("digits");  // once only: a second call would block on the empty "release"
    set_test_hold("", "");
    EXPECT_FALSE(test_holds_asked());
    close(held);
    close(release);
}

TEST(TestHoldPoints, EachPointOfTheListOnce) {
    set_test_hold("checkpoint1,,checkpoint12", "/nowhere");
    EXPECT_TRUE(test_holds_asked());
    EXPECT_TRUE(test_hold_pending("checkpoint1"));
    EXPECT_TRUE(test_hold_pending("checkpoint12"));
    EXPECT_FALSE(test_hold_pending("checkpoint"));
    EXPECT_FALSE(test_hold_pending(""));
    EXPECT_FALSE(test_hold_pending("checkpoint2"));
    set_test_hold("", "");
    EXPECT_FALSE(test_hold_pending("checkpoint1"));
}
