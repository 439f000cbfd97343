#pragma once
// Runs a test inside a fresh temporary working directory (checkpoint files live in the working
// directory) and removes it afterwards.
#include <gtest/gtest.h>

#include <string>

class WorkDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir;

private:
    std::string saved_;
};

// A WorkDirTest in a memory-backed folder where there is one (/dev/shm), for tests that write the checkpoint
// many times: what they test is the resumption, not the disk's flushes. TMPDIR is set for the test's
// length, so the swap folders the test makes go there too.
class MemoryWorkDirTest : public WorkDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::string saved_tmpdir_;
    bool had_tmpdir_ = false;
};

// Console output to stderr and an ended standard input, for the fatal paths of death tests.
void console_on_stderr();
