// A checkpoint of a stopped swap-mode run, changed in one place, is refused at the next start: status 1,
// a message that says why, and every file left as it was for the user to decide. A changed character
// breaks the hash; the other rows keep a valid hash (the test writes it again), so only the checks of
// the values read back can catch them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/test/support/swap_runs.h"
#include "runtime/strings.h"
#include "storage/checkpoint.h"
#include "storage/test/support/checkpoint_units.h"

namespace {

using swap_runs::Case;
using swap_runs::InFolder;

const Case kSqrt{"sqrt2", 0, 2, 0, 4500, 12 << 10};
const Case kPi{"pi", 3, 0, 0, 40000, 0};  // several checkpoint writes
const char* kFile = "numbrook Checkpoint File.txt";

// The hash line made to match the changed text again.
void rehash(std::wstring& text) {
    const std::wstring marker = L"\r\n** End Stack Frames **\r\n\r\n";
    const std::size_t end = text.find(marker) + marker.size();
    text = text.substr(0, end) + L"Hash:\t" + a_to_w_direct(checkpoint_hash(text.c_str(), end)) + L"\r\n";
}

struct Row {
    const char* what;
    const wchar_t* find;
    const wchar_t* replace;
    bool rehash;
    const char* message;  // regular expression
};

// The stopped run's checkpoint has the frame "nbf_Sqrt_S()" at step 1 with the record
// "nbr_checkpoint1_0_Sqrt.nsf" and checkpoint id 1.
const Row kRows[] = {
    {"one changed character", L"    T   :\t0", L"    T   :\t8", false,
     "Checksum Mismatch. Checkpoint file is corrupted."},
    {"another build's version", L"0.6.7 Build 9457", L"0.6.7 Build 9458", false,
     "Cannot resume computation. The version does not match."},
    {"a depth change", L"Depth:\t0", L"Depth:\t1", true, "Depth mismatch - Checkpoint corrupted."},
    {"a step beyond the last boundary", L"Step:\t1", L"Step:\t2", true, "step 2 of nbf_Sqrt_S.. is out of range"},
    {"a negative step", L"Step:\t1", L"Step:\t-1", true, "step -1 of nbf_Sqrt_S.. is out of range"},
    {"the frame of another function", L"==> nbf_Sqrt_S()", L"==> nbf_GoldenRatio_S()", true,
     "does not belong to nbf_Sqrt_S"},
    {"more stored words than allocated", L"    AL  :\t", L"    AL  :\t-", true, "is out of range"},
    {"a sign other than 0 and 1", L"    sign:\t1", L"    sign:\t2", true, "is out of range"},
    {"a record id beyond the checkpoint id", L"nbr_checkpoint1_0_Sqrt.nsf\r\n    file:\tnbr_checkpoint1_",
     L"nbr_checkpoint7_0_Sqrt.nsf\r\n    file:\tnbr_checkpoint7_", true, "is not one this program writes"},
    {"a record name that leaves the swap folder", L"_0_Sqrt.nsf\r\n    file:\tnbr_checkpoint1_0_Sqrt.nsf",
     L"_0_../x.nsf\r\n    file:\tnbr_checkpoint1_0_../x.nsf", true, "is not one this program writes"},
    {"a negative checkpoint id", L"checkpoint_id     :\t1", L"checkpoint_id     :\t-1", true,
     "disk peak or checkpoint id is out of range"},
    {"a thread count the settings refuse", L"tds               :\t2", L"tds               :\t0", true,
     "Invalid Checkpoint"},
    {"a run token this program does not write", L"run_token         :\t", L"run_token         :\tX", true,
     "the stored run token is not one this program writes"},
};

}  // namespace

using SwapCheckpointChecksDeathTest = WorkDirTest;

TEST_F(SwapCheckpointChecksDeathTest, ChangedCheckpointIsRefusedWithStatusOneAndEveryFileStays) {
    InFolder in("stopped");
    swap_runs::run_stopped_at(kSqrt, 1);
    const std::string good = swap_runs::file_bytes(kFile);
    ASSERT_FALSE(good.empty());
    // The record and the folder's owner record.
    const std::vector<std::string> records = swap_runs::files_below(in.path + "/d0");
    ASSERT_EQ(records.size(), 2u);
    const auto is_record = [](const std::string& f) { return f.find("nbr_checkpoint1_0_Sqrt.nsf") != std::string::npos; };
    EXPECT_EQ(std::count_if(records.begin(), records.end(), is_record), 1);

    for (const Row& row : kRows) {
        std::wstring text = checkpoint_units::from_bytes(good);
        const std::size_t at = text.find(row.find);
        ASSERT_NE(at, std::wstring::npos) << row.what;
        text.replace(at, std::wcslen(row.find), row.replace);
        if (row.rehash) rehash(text);
        const std::string bad = checkpoint_units::to_bytes(text);
        std::ofstream(kFile, std::ios::binary | std::ios::trunc) << bad;

        swap_runs::resume_refused(row.what, row.message);
        EXPECT_EQ(swap_runs::file_bytes(kFile), bad) << row.what;
        EXPECT_EQ(swap_runs::files_below(in.path + "/d0"), records) << row.what;
        EXPECT_EQ(swap_runs::files_below(in.path + "/d1").size(), 2u) << row.what;
    }

    // The unchanged file still resumes: the refusals above were the changes, not the file.
    std::ofstream(kFile, std::ios::binary | std::ios::trunc) << good;
    swap_runs::resume_in_child("the unchanged checkpoint");
    EXPECT_FALSE(swap_runs::exists(kFile));
    EXPECT_TRUE(swap_runs::files_below(in.path + "/d0").empty());
}

// A checkpoint of an earlier version carries no run token: it resumes (its own folder's records are
// known by the folder), and the resumed run's checkpoints carry the token it drew.
TEST_F(SwapCheckpointChecksDeathTest, ACheckpointWithoutARunTokenResumes) {
    InFolder in("stopped");
    swap_runs::run_stopped_at(kPi, 1);
    std::wstring text = checkpoint_units::from_bytes(swap_runs::file_bytes(kFile));
    const std::size_t at = text.find(L"run_token         :\t");
    ASSERT_NE(at, std::wstring::npos);
    text.erase(at, text.find(L"\r\n", at) + 2 - at);
    rehash(text);
    std::ofstream(kFile, std::ios::binary | std::ios::trunc) << checkpoint_units::to_bytes(text);
    // Stopped again at its next write: that checkpoint names the token of the record's owner.
    SWAP_RUNS_IN_CHILD(kTestStopStatus, "resumed and stopped at its next write", {
        set_test_stop_after_write(1);
        static Console::ScriptedInput enter(std::string("\n"));
        Console::set_input(&enter);
        resume_from_checkpoint();
    });
    const std::wstring again = checkpoint_units::from_bytes(swap_runs::file_bytes(kFile));
    const std::size_t token = again.find(L"run_token         :\t");
    ASSERT_NE(token, std::wstring::npos);
    const std::string drawn = w_to_a_direct(again.substr(token + 20, 32));
    EXPECT_NE(swap_runs::file_bytes(in.path + "/d0/nbs-00-0/numbrook Swap Owner.txt").find("\nrun " + drawn + "\n"),
              std::string::npos)
        << drawn;
    swap_runs::resume_in_child("resumed to its end");
    EXPECT_FALSE(swap_runs::exists(kFile));
    EXPECT_TRUE(swap_runs::files_below(in.path + "/d0").empty());
}
