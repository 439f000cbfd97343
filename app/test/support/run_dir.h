#pragma once
// Tests of the settings, the driver and the report run inside a fresh temporary working directory
// (reports, digit files and checkpoints are written to the working directory), removed afterwards.
#include <gtest/gtest.h>

#include <string>

class RunDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir;

private:
    std::string saved_;
};

// Console output to stderr and an ended standard input, for the fatal paths of death tests.
void run_console_on_stderr();

// The console text without its colour escapes.
std::string without_escapes(const std::string& text);
