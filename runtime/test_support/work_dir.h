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

// Console output to stderr and an ended standard input, for the fatal paths of death tests.
void console_on_stderr();
