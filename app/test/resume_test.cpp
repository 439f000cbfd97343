#include "app/resume.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/compute_parameters.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/work_dir.h"
#include "runtime/console.h"
#include "storage/checkpoint.h"

namespace {

std::string file_bytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A checkpoint file of a fresh run of Pi to `dec` digits on one thread.
void write_checkpoint_of(uint64_t dec) {
    ComputeParameters params;
    params.init_defaults();
    ASSERT_EQ(params.set_dec(dec), nullptr);
    params.option_T("1");
    Checkpoint checkpoint(false);
    params.write_checkpoint_section(checkpoint);
    checkpoint.write();
}

void resume_in_child() {
    console_on_stderr();
    static Console::ScriptedInput enter(std::string("\n\n"));
    Console::set_input(&enter);
    resume_from_checkpoint();
    std::exit(0);
}

}  // namespace

using ResumeTest = WorkDirTest;
using ResumeDeathTest = WorkDirTest;

TEST_F(ResumeTest, NothingToResumePrintsNothing) {
    Console::ScopedCapture capture;
    EXPECT_FALSE(resume_from_checkpoint());
    EXPECT_TRUE(capture.out.text.empty());
}

TEST_F(ResumeTest, ResumedRunUsesTheStoredSettings) {
    write_checkpoint_of(1000);
    std::string out;
    {
        Console::ScopedCapture capture;
        Console::ScopedInput enter("\n");
        EXPECT_TRUE(resume_from_checkpoint());
        out = nb::test::without_escapes(capture.out.text);
    }
    EXPECT_EQ(out.find("An unfinished computation has been found.\nResuming...\n"), 0u) << out;
    EXPECT_NE(out.find("Press ENTER to continue . . ."), std::string::npos);
    EXPECT_NE(out.find("Decimal Digits:       1,000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Total Time (with output + verify):  N/A\n"), std::string::npos) << out;
    const std::string report = file_bytes("Validation - Pi - 1,000.txt");
    EXPECT_NE(report.find(std::string("(\0s\0i\0n\0c\0e\0 \0l\0a\0s\0t\0", 20)), std::string::npos);
}

TEST_F(ResumeDeathTest, DamagedCheckpointEndsTheRunAndStays) {
    write_checkpoint_of(1000);
    std::string bytes = file_bytes("numbrook Checkpoint File.txt");
    const std::size_t at = bytes.find(std::string("1\0" "0\0" "0\0" "0\0", 8));
    ASSERT_NE(at, std::string::npos);
    bytes[at] = '2';
    std::ofstream("numbrook Checkpoint File.txt", std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EXIT(resume_in_child(), testing::ExitedWithCode(1), "Checksum Mismatch");
    EXPECT_EQ(file_bytes("numbrook Checkpoint File.txt"), bytes);
}
