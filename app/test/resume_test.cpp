/*
 * Drives resume_from_checkpoint against files placed in the working folder and judges it by its
 * return value, its console text and the files left behind. Checkpoints come from
 * write_checkpoint_of, which writes into the current folder and so must run before the resume.
 * Console input is scripted wherever a checkpoint has been written, because the resume asks for
 * ENTER. The fatal case runs in a child process, so that its exit does not end the test program.
 */
#include "app/resume.h"

#include <gtest/gtest.h>

#include <cstdio>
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
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(params.set_dec(dec), nullptr);
    params.option_T("1");
    Checkpoint checkpoint(false);
    params.write_checkpoint_section(checkpoint);
    checkpoint.write();
}

// Body of a death test child. Console text goes to stderr, where EXPECT_EXIT looks for its
// message, and a resume that returns ends with status 0, which cannot pass for the expected 1.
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
    // The length is given because a plain C string would end at the first zero byte; 20 bytes are
    // the ten two-byte units of "(since las".
    EXPECT_NE(report.find(std::string("(\0s\0i\0n\0c\0e\0 \0l\0a\0s\0t\0", 20)), std::string::npos);
}

// A stop between the complete "(new)" file and its rename leaves no checkpoint file: the start renames it
// into place and resumes it; a "(new)" file cut short is set aside and nothing is resumed.
TEST_F(ResumeTest, AnInterruptedReplacementIsFinishedBeforeTheResumeLooks) {
    const char* kNew = "numbrook Checkpoint File (new).txt";
    const char* kAside = "numbrook Checkpoint File (set aside).txt";
    struct Row {
        const char* what;
        bool cut;
        bool resumes;
        const char* first_line;
    };
    const Row rows[] = {
        {"a whole (new) file alone", false, true, "Finished the interrupted checkpoint replacement: "},
        {"a (new) file cut short alone", true, false, "Set aside the interrupted checkpoint replacement (it ends "},
    };
    for (const Row& row : rows) {
        write_checkpoint_of(1000);
        const std::string whole = file_bytes("numbrook Checkpoint File.txt");
        std::remove("numbrook Checkpoint File.txt");
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the resume opens it.
        std::ofstream(kNew, std::ios::binary) << (row.cut ? whole.substr(0, whole.size() / 2) : whole);
        std::string out;
        {
            Console::ScopedCapture capture;
            Console::ScopedInput enter("\n");
            EXPECT_EQ(resume_from_checkpoint(), row.resumes) << row.what;
            out = nb::test::without_escapes(capture.out.text);
        }
        EXPECT_EQ(out.find(row.first_line), 0u) << row.what << ": " << out;
        EXPECT_EQ(out.find("An unfinished computation has been found.") != std::string::npos, row.resumes) << row.what;
        EXPECT_FALSE(std::ifstream(kNew).good()) << row.what;
        EXPECT_EQ(std::ifstream(kAside).good(), row.cut) << row.what;
        std::remove(kAside);
        std::remove("numbrook Checkpoint File.txt");
    }
}

TEST_F(ResumeDeathTest, DamagedCheckpointEndsTheRunAndStays) {
    write_checkpoint_of(1000);
    std::string bytes = file_bytes("numbrook Checkpoint File.txt");
    // Looks for "1000" as two-byte units, eight bytes in all. The literal is split because "\00"
    // would be read as a single octal escape.
    const std::size_t at = bytes.find(std::string("1\0" "0\0" "0\0" "0\0", 8));
    ASSERT_NE(at, std::string::npos);
    // 1000 becomes 2000 and the length stays the same, so the file is altered but not cut short.
    bytes[at] = '2';
    std::ofstream("numbrook Checkpoint File.txt", std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EXIT(resume_in_child(), testing::ExitedWithCode(1), "Checksum Mismatch");
    // The child shares this folder, so a checkpoint it deleted or rewrote would show here.
    EXPECT_EQ(file_bytes("numbrook Checkpoint File.txt"), bytes);
}
