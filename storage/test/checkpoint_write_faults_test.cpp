// A checkpoint write that fails at each of its steps, on real record files of a RAID 0 swap folder: the
// swap folder's sync after its records' renames, the new file written, its sync, its rename, the folder's
// sync, the release of the records it supersedes.
// Whatever the step, the checkpoint file in place afterwards (once the next start has settled an
// interrupted replacement) names only records that exist, and resumes to the words the records were saved
// with; the error names the file or folder and the system's reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/exit_signals.h"
#include "runtime/test_fault.h"
#include "runtime/test_support/console_text.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/swap_float.h"
#include "storage/test/support/checkpoint_units.h"
#include "storage/test/support/raid_fixture.h"
#include "storage/test/support/ram_swap.h"

namespace {

const char* kFile = "numbrook Checkpoint File.txt";
constexpr uint64_t kWords = 3000;  // a few blocks of the path file

std::vector<uint64_t> pattern(uint64_t seed) {
    std::vector<uint64_t> w(kWords);
    for (uint64_t i = 0; i < kWords; i++) w[i] = test_pattern_u64(seed + i);
    return w;
}

// The record names the checkpoint file holds, read from its units without the program's reader.
std::set<std::string> names_in_checkpoint() {
    const std::wstring text = checkpoint_units::from_bytes(checkpoint_units::file_bytes(kFile));
    const std::string narrow = w_to_utf8(text);
    std::set<std::string> names;
    const std::regex record("nbr_checkpoint[0-9]+_[0-9]+_[A-Za-z]+\\.nsf");
    for (auto it = std::sregex_iterator(narrow.begin(), narrow.end(), record); it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

struct Step {
    const char* name;
    const char* fault;           // NUMBROOK_TEST_FAIL's list, set right before the failing write
    bool throws;                 // false: told, and the write stands
    const char* message;         // the failing operation's words
    const char* where;           // the file or folder named, relative to the working folder ("" for it)
    const char* reason;
};

const Step kSteps[] = {
    // The records' renames must be on the device before a checkpoint naming them is: a failed sync of their
    // folder is a failed write, with the checkpoint before it in place.
    {"syncing the swap folder after its records' renames", "fsync@nbs-00-0:1", true, "Unable to sync folder.",
     "d0/nbs-00-0", "Input/output error"},
    {"writing the new file", "write@(new).txt:1:ENOSPC", true, "Error writing to file.", kFile,
     "No space left on device"},
    {"syncing the new file", "fdatasync@(new).txt:1", true, "Error writing to file.", kFile, "Input/output error"},
    {"renaming it into place", "rename@numbrook Checkpoint File.txt:1:EROFS", true, "Unable to rename file.", kFile,
     "Read-only file system"},
    // A look that fails tells nothing of what stands at "(new)": nothing is renamed, and the complete file
    // is kept as after a refused rename.
    {"looking at the new file before its rename", "look@(new).txt:1", true, "Unable to rename file.",
     "numbrook Checkpoint File (new).txt", "Input/output error"},
    {"syncing the folder after the rename", "fsync@.:1", true, "Unable to sync folder.", "", "Input/output error"},
    {"releasing a superseded record", "unlink@nbr_checkpoint1_0_B.nsf:1", false, nullptr, nullptr,
     "Input/output error"},
};

class CheckpointWriteFaults : public RaidFixture {
protected:
    void SetUp() override {
        RaidFixture::SetUp();
        configure({{kRaid0, 1}}, 262144);
    }
    void TearDown() override {
        set_test_faults("");
        set_checkpoint_kept(false);
        RaidFixture::TearDown();
    }
    SwapFloat number(uint64_t seed) {
        const std::vector<uint64_t> w = pattern(seed);
        return SwapFloat::create_from_words(&d, nullptr, w.data(), kWords, 0, 1, kWords + 2);
    }
    bool record_there(const std::string& name) const { return exists(piece(0, 0, name)); }
    std::string folder() const { return w_to_utf8(d.config.groups[0].paths[0].Path); }
};

// Step 1 saves A and B; step 2 keeps A, saves C and drops B. With `first`, the fault hits the write of
// step 1, the run's first; otherwise the write of step 2, with step 1's checkpoint in place.
TEST_F(CheckpointWriteFaults, AFailureAtEachStepLeavesACheckpointWhoseRecordsExistAndResume) {
    const std::set<std::string> step1 = {"nbr_checkpoint1_0_A.nsf", "nbr_checkpoint1_0_B.nsf"};
    const std::set<std::string> step2 = {"nbr_checkpoint1_0_A.nsf", "nbr_checkpoint2_0_C.nsf"};
    for (const Step& step : kSteps) {
        for (const bool first : {true, false}) {
            if (first && !step.throws) continue;  // the first write supersedes nothing
            const std::string label = std::string(step.name) + (first ? ", first write" : ", later write");
            std::string error, said;
            {
                Console::ScopedCapture cap;
                Checkpoint cp(false);
                uint64_t s = 0;
                nbg_CPR_frame* f = cp.push_frame(L"g()", s, 0);
                f->next_step(1);
                SwapFloat a = number(1), b = number(5000);
                SwapFloat* kept = f->save_GFP(L"A", 0, a);
                f->save_GFP(L"B", 0, b);
                if (first) set_test_faults(step.fault);
                try {
                    cp.write();
                    if (!first) {
                        f->next_step(2);
                        f->process_GFP_running(kept);
                        SwapFloat c = number(9000);
                        f->save_GFP(L"C", 0, c);
                        set_test_faults(step.fault);
                        cp.write();
                    }
                    EXPECT_FALSE(step.throws) << label << ": no error";
                } catch (const nm_exception& e) {
                    EXPECT_TRUE(step.throws) << label << ": " << e.text;
                    EXPECT_STREQ(e.title, "Unable to write the checkpoint file.") << label;
                    EXPECT_STREQ(e.message, step.message) << label;
                    error = e.text;
                }
                set_test_faults("");
                said = nb::test::without_escapes(cap.text());
                // The checkpoint goes as a failed run's does: nothing of it is cleared; the numbers no
                // file in place may name go with it.
            }
            d.release_kept_files();

            bool in_place = std::ifstream(kFile).good();
            const bool renamed = step.throws && std::string(step.message) == "Unable to sync folder." &&
                                 std::string(step.where).empty();
            // A first write whose rename failed leaves no checkpoint file: its complete new file is the
            // only one that resumes, and stays under its "(new)" name.
            const bool kept_new = step.throws && first && std::string(step.message) == "Unable to rename file.";
            if (step.throws) {
                const std::string where = std::string(step.where).empty() ? dir : dir + "/" + step.where;
                EXPECT_EQ(error.substr(0, error.find('\n')), where + ": " + step.reason) << label;
                EXPECT_EQ(checkpoint_kept(), in_place || kept_new) << label;
                const std::string way_out =
                    kept_new ? "This write's checkpoint is kept, complete, as " + dir +
                                   "/numbrook Checkpoint File (new).txt: once the cause is fixed, start the program "
                                   "again in this folder to resume from it."
                    : in_place ? "The checkpoint is kept: start the program again in this folder to resume."
                               : "This computation has no checkpoint yet";
                EXPECT_NE(error.find(way_out), std::string::npos) << label << ": " << error;
            } else {
                EXPECT_NE(said.find("Unable to delete file " + folder() + "/nbr_checkpoint1_0_B.nsf: " + step.reason),
                          std::string::npos)
                    << label << ": " << said;
            }
            // The next start puts a kept "(new)" file in place.
            if (kept_new) {
                Console::ScopedCapture cap;
                EXPECT_TRUE(settle_checkpoint_replacement()) << label;
                in_place = std::ifstream(kFile).good();
            }
            // Only a rename that happened, or the next start's, puts a first checkpoint in place.
            EXPECT_EQ(in_place, !first || renamed || kept_new) << label;
            if (in_place) {
                const std::set<std::string> named = names_in_checkpoint();
                EXPECT_EQ(named, first || (step.throws && !renamed) ? step1 : step2) << label;
                for (const std::string& name : named) EXPECT_TRUE(record_there(name)) << label << ": " << name;
                // Until the new file is durable, the records of the one before it stay too.
                if (renamed && !first) {
                    for (const std::string& name : step1) EXPECT_TRUE(record_there(name)) << label << ": " << name;
                }

                Checkpoint back(true);
                back.checkpoint_id = 2;
                uint64_t s = 0;
                nbg_CPR_frame* f = back.resume_frame(L"g()", s, 0, 2);
                const uint64_t seeds[] = {1, named.count("nbr_checkpoint2_0_C.nsf") ? 9000u : 5000u};
                for (const uint64_t seed : seeds) {
                    const SwapFloat* x = f->process_GFP_loading(&d);
                    std::vector<uint64_t> words(kWords);
                    x->read_range(words.data(), 0, kWords);
                    EXPECT_EQ(words, pattern(seed)) << label << ": " << w_to_utf8(x->file);
                }
            }
            // Wiped for the next case, as a later run would clear its own folder.
            d.release_kept_files();
            std::remove(kFile);
            std::remove("numbrook Checkpoint File (new).txt");
            for (const char* name : {"nbr_checkpoint1_0_A.nsf", "nbr_checkpoint1_0_B.nsf", "nbr_checkpoint2_0_C.nsf"})
                std::remove(piece(0, 0, name).c_str());
        }
    }
}

}  // namespace
