// A checkpoint write that fails at each of its steps, on real record files of a RAID 0 swap folder: the
// swap folder's sync after its records' renames, the new file written, its sync, its rename, the folder's
// sync, the release of the records it supersedes.
// Whatever the step, the checkpoint file in place afterwards (once the next start has settled an
// interrupted replacement) names only records that exist, and resumes to the words the records were saved
// with; the error names the file or folder and the system's reason. Then the swap folders' sync on any
// path of RAID 0 and RAID 3 groups, where a RAID 3 path parity can spare is put to the user.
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

// The checkpoint in place resumed: A's words, then C's where it names C (step 2's) or B's (step 1's).
void expect_resumes_to_saved_words(SwapDescriptor& d, const std::set<std::string>& named, const std::string& label) {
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

                expect_resumes_to_saved_words(d, named, label);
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

// ---- The swap folders' sync on any path of any group ----

// A checkpoint write whose sync of a swap folder fails, wherever the folder is in the configuration. A RAID 3
// group that can spare the path takes the failure as that path's I/O error: put to the user with the
// system's reason, re-attempted or flagged, and flagged, the write goes on without it. Anywhere else the
// write fails, the checkpoint before it in place.
class SwapFolderSyncFaults : public RaidFixture {
protected:
    struct Path {
        int g, j;
    };
    static constexpr Path kNone{-1, -1};

    void TearDown() override {
        set_test_faults("");
        set_checkpoint_kept(false);
        RaidFixture::TearDown();
    }
    void setup(const std::vector<std::pair<int32_t, int>>& groups, Path flagged_before) {
        d.config.clear();
        configure(groups, 262144);
        if (flagged_before.g >= 0) {
            d.config.groups[flagged_before.g].paths[flagged_before.j].Status = -1;
            d.config.groups[flagged_before.g].failed = 1;
        }
    }
    SwapFloat number(uint64_t seed) {
        const std::vector<uint64_t> w = pattern(seed);
        return SwapFloat::create_from_words(&d, nullptr, w.data(), kWords, 0, 1, kWords + 2);
    }
    // Step 1 saves A and B and is written whole; step 2 keeps A, saves C, drops B and is written with
    // `fault` set, its folders synced by the write or, `ahead`, before it (as a session writes); what that
    // throws goes through. With `first`, step 1 is written with `fault` set, and is the only write.
    void write_twice(const char* fault, bool ahead = false, bool first = false) {
        Checkpoint cp(false);
        uint64_t s = 0;
        nbg_CPR_frame* f = cp.push_frame(L"g()", s, 0);
        f->next_step(1);
        SwapFloat a = number(1), b = number(5000);
        SwapFloat* kept = f->save_GFP(L"A", 0, a);
        f->save_GFP(L"B", 0, b);
        if (first) set_test_faults(fault);
        cp.write();
        if (first) return;
        f->next_step(2);
        f->process_GFP_running(kept);
        SwapFloat c = number(9000);
        f->save_GFP(L"C", 0, c);
        set_test_faults(fault);
        if (ahead) cp.sync_swap_folders();
        cp.write();
    }
    // write_twice with `answers` on the console: the faulty write's error text, "" when it stood.
    std::string two_writes(const char* fault, const std::string& answers, bool ahead, std::string& said,
                           bool first = false) {
        std::string error;
        {
            Console::ScopedCapture cap;
            Console::ScopedInput in(answers);
            try {
                write_twice(fault, ahead, first);
            } catch (const nm_exception& e) {
                EXPECT_STREQ(e.title, "Unable to write the checkpoint file.");
                EXPECT_STREQ(e.message, "Unable to sync folder.");
                error = e.text;
            }
            set_test_faults("");
            said = nb::test::without_escapes(cap.text());
        }
        d.release_kept_files();
        return error;
    }
    // The checkpoint in place names `named`, each record on every path not flagged, and resumes to their
    // words; `lost`'s files are deleted first, as with a drive that is gone: the resume must not need them.
    void expect_resumes(const std::set<std::string>& named, Path lost) {
        ASSERT_TRUE(std::ifstream(kFile).good());
        EXPECT_FALSE(std::ifstream("numbrook Checkpoint File (new).txt").good());
        ASSERT_EQ(names_in_checkpoint(), named);
        for (uint64_t g = 0; g < d.config.groups.size(); g++)
            for (uint64_t j = 0; j < d.config.groups[g].paths.size(); j++)
                for (const std::string& name : named) {
                    if (d.config.groups[g].paths[j].Status == -1) continue;
                    EXPECT_TRUE(exists(file_on(g, j, name))) << file_on(g, j, name);
                }
        if (lost.g >= 0) {
            ASSERT_EQ(d.config.groups[lost.g].paths[lost.j].Status, -1) << "only a flagged path may be lost";
            for (const std::string& name : named) std::remove(file_on(lost.g, lost.j, name).c_str());
        }
        expect_resumes_to_saved_words(d, named, "resumed");
    }
    // Gone for the next case, as a later run would clear its own folders.
    void wipe() {
        d.release_kept_files();
        std::remove(kFile);
        std::remove("numbrook Checkpoint File (new).txt");
        const char* names[] = {"nbr_checkpoint1_0_A.nsf", "nbr_checkpoint1_0_B.nsf", "nbr_checkpoint2_0_C.nsf"};
        for (uint64_t g = 0; g < d.config.groups.size(); g++)
            for (uint64_t j = 0; j < d.config.groups[g].paths.size(); j++)
                for (const char* name : names) std::remove(file_on(g, j, name).c_str());
    }
    std::string folder(Path p) const { return w_to_utf8(d.config.groups[p.g].paths[p.j].Path); }
    // A swap file's share on path j of group g.
    std::string file_on(uint64_t g, uint64_t j, const std::string& name) const {
        return folder({int(g), int(j)}) + "/" + name;
    }
    static std::size_t count_of(const std::string& text, const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
        return n;
    }

    const std::set<std::string> step1 = {"nbr_checkpoint1_0_A.nsf", "nbr_checkpoint1_0_B.nsf"};
    const std::set<std::string> step2 = {"nbr_checkpoint1_0_A.nsf", "nbr_checkpoint2_0_C.nsf"};
};

TEST_F(SwapFolderSyncFaults, AFailedSyncIsAPathsFaultWhereParityCanSpareItElseAFailedWrite) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int>> groups;
        Path flagged_before;
        const char* fault;
        const char* answers;
        Path failing;          // the folder whose sync fails
        std::size_t questions;
        bool flagged;          // `failing` flagged, the write standing; else a failed write when not asked
    };
    const Case cases[] = {
        {"RAID 3 parity path, flagged", {{kRaid3, 3}}, kNone, "fsync@nbs-00-2:1", "1\n", {0, 2}, 1, true},
        {"RAID 3 data path, flagged: rebuilt from parity", {{kRaid3, 3}}, kNone, "fsync@nbs-00-1:1", "1\n",
         {0, 1}, 1, true},
        // Each rule counts only the calls the rules before it let through: the first two syncs fail.
        {"RAID 3 parity path, re-attempted until its sync holds", {{kRaid3, 3}}, kNone,
         "fsync@nbs-00-2:1,fsync@nbs-00-2:1", "0\n0\n", {0, 2}, 2, false},
        {"the parity path of a second group, RAID 3, flagged", {{kRaid0, 2}, {kRaid3, 3}}, kNone, "fsync@nbs-01-2:1",
         "1\n", {1, 2}, 1, true},
        {"RAID 3 with no tolerance left", {{kRaid3, 3}}, {0, 0}, "fsync@nbs-00-2:1", "", {0, 2}, 0, false},
        {"RAID 0, a second group's path", {{kRaid0, 1}, {kRaid0, 1}}, kNone, "fsync@nbs-01-0:1", "", {1, 0}, 0,
         false},
        {"RAID 0, a group's second path", {{kRaid0, 2}}, kNone, "fsync@nbs-00-1:1", "", {0, 1}, 0, false},
    };
    for (const Case& c : cases) {
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ahead ? ", synced ahead of the write" : ", synced by the write"));
            setup(c.groups, c.flagged_before);
            std::string said;
            const std::string error = two_writes(c.fault, c.answers, ahead, said);
            const std::string where = folder(c.failing);
            EXPECT_EQ(count_of(said, "option: "), c.questions) << said;
            if (c.questions > 0) {
                // The system's reason and the folder, then the failure dialogue on that path.
                EXPECT_EQ(count_of(said, "Input/output error\n" + where + "\n"), c.questions) << said;
                EXPECT_EQ(count_of(said, "A Ziru-Dara operation has failed.\nPath: " + where + "\n"), c.questions)
                    << said;
                EXPECT_NE(said.find("This raid group can tolerate 1 more failure."), std::string::npos) << said;
            }
            for (uint64_t g = 0; g < d.config.groups.size(); g++) {
                const bool here = c.flagged && int(g) == c.failing.g;
                const bool before = int(g) == c.flagged_before.g;
                EXPECT_EQ(d.config.groups[g].failed, here || before ? 1 : 0) << g;
                for (uint64_t j = 0; j < d.config.groups[g].paths.size(); j++) {
                    const bool flagged = (here && int(j) == c.failing.j) || (before && int(j) == c.flagged_before.j);
                    EXPECT_EQ(d.config.groups[g].paths[j].Status, flagged ? -1 : 0) << g << " " << j;
                }
            }
            if (c.questions > 0) {
                EXPECT_EQ(error, "") << "the write goes on";
                expect_resumes(step2, c.flagged ? c.failing : kNone);
            } else {
                // As every failed write before its rename: the folder and the reason, the last checkpoint kept.
                EXPECT_EQ(error, where + ": Input/output error\nThe checkpoint file " + dir + "/" + kFile +
                                     " is the last write's, and every saved record it names is kept. The "
                                     "checkpoint is kept: start the program again in this folder to resume.");
                EXPECT_TRUE(checkpoint_kept());
                expect_resumes(step1, kNone);
            }
            wipe();
        }
    }
}

// A path folder's own entry lives in the swap path that holds it ("d0" holds "d0/nbs-00-0"): before the
// first checkpoint names a record there, that swap path is synced too, once per process, whether this
// configuration made the folder or found it. A sync of it that fails is the path folder's own failure.
TEST_F(SwapFolderSyncFaults, ASwapPathIsSyncedOnceBeforeTheFirstCheckpointNamesAFolderInIt) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int>> groups;
        const char* fault;  // set after the saves, before the first write
        const char* answers;
        Path failing;  // the path whose swap path's sync fails
        bool flagged;  // flagged and the write standing; else a failed write
    };
    const Case cases[] = {
        {"RAID 0", {{kRaid0, 1}}, "fsync@d0:1", "", {0, 0}, false},
        {"RAID 0, a second group's path", {{kRaid0, 1}, {kRaid0, 1}}, "fsync@d1:1", "", {1, 0}, false},
        {"RAID 3 parity path, flagged", {{kRaid3, 3}}, "fsync@d2:1", "1\n", {0, 2}, true},
        {"RAID 3 data path, flagged", {{kRaid3, 3}}, "fsync@d0:1", "1\n", {0, 0}, true},
        {"RAID 3 parity path, re-attempted", {{kRaid3, 3}}, "fsync@d2:1", "0\n", {0, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made by this configuration, or there already from the case before: synced the same.
        setup(c.groups, kNone);
        const std::string holder = folder(c.failing).substr(0, folder(c.failing).rfind('/'));
        const bool asked = *c.answers != 0, retried = std::string(c.answers) == "0\n";
        std::string said;
        const std::string error = two_writes(c.fault, c.answers, false, said, true);
        if (asked) {
            // The swap path named with the reason, then the dialogue on the path folder in it.
            EXPECT_NE(said.find("Input/output error\n" + holder + "\n"), std::string::npos) << said;
            EXPECT_NE(said.find("A Ziru-Dara operation has failed.\nPath: " + folder(c.failing) + "\n"),
                      std::string::npos)
                << said;
            EXPECT_EQ(error, "");
            EXPECT_EQ(d.config.groups[c.failing.g].paths[c.failing.j].Status, c.flagged ? -1 : 0);
            EXPECT_EQ(d.config.groups[c.failing.g].paths[c.failing.j].holder_synced, retried);
            expect_resumes(step1, c.flagged ? c.failing : kNone);
        } else {
            // The first write failed before its rename: no checkpoint names the records.
            EXPECT_EQ(error, holder + ": Input/output error\nThis computation has no checkpoint yet: nothing of it can "
                             "be resumed. Start it again once the cause is fixed.");
            EXPECT_FALSE(std::ifstream(kFile).good());
            EXPECT_FALSE(checkpoint_kept());
        }
        wipe();
    }
    // Once synced, the swap path is not synced again: the next write's failure is the path folder's.
    setup({{kRaid0, 1}}, kNone);
    std::string said;
    const std::string error = two_writes("fsync@d0:1", "", false, said);
    EXPECT_EQ(error.substr(0, error.find('\n')), folder({0, 0}) + ": Input/output error");
    wipe();
}

// Quit, or nobody to answer, at the question of a failed sync: the program ends with status 1 before the new
// file is written, and the checkpoint before it stays in place with its records. The child is forked (the
// thread pool starts it with no workers), so what it leaves on disk is here to look at afterwards.
TEST_F(SwapFolderSyncFaults, QuitOrNoAnswerEndsWithStatusOneAndKeepsTheLastCheckpoint) {
    struct Case {
        const char* what;
        const char* fault;
        const char* answers;
        const char* shown;
    };
    const Case cases[] = {
        {"quit", "fsync@nbs-00-2:1", "3\n", "  3  -  Quit."},
        {"input over at the question", "fsync@nbs-00-2:1", "", "Standard input ended while waiting for an answer"},
        {"input over after a re-attempt", "fsync@nbs-00-2:1,fsync@nbs-00-2:1", "0\n",
         "Standard input ended while waiting for an answer"},
    };
    for (const Case& c : cases) {
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ahead ? ", synced ahead of the write" : ", synced by the write"));
            setup({{kRaid3, 3}}, kNone);
            EXPECT_EXIT(
                {
                    console_on_stderr();
                    Console::ScriptedInput in{std::string(c.answers)};
                    Console::set_input(&in);
                    write_twice(c.fault, ahead);
                    std::exit(0);
                },
                ::testing::ExitedWithCode(1),
                std::string("Input/output error(.|\n)*A Ziru-Dara operation has failed.(.|\n)*") + c.shown);
            expect_resumes(step1, kNone);
            wipe();
        }
    }
}

// The sync ahead of a write is that write's: the write does not sync those folders again, and the next
// write syncs the folders of what was saved after it by itself.
TEST_F(SwapFolderSyncFaults, ASyncAheadOfAWriteServesThatWriteOnly) {
    setup({{kRaid0, 1}}, kNone);
    Console::ScopedCapture quiet;
    Checkpoint cp(false);
    uint64_t s = 0;
    nbg_CPR_frame* f = cp.push_frame(L"g()", s, 0);
    f->next_step(1);
    SwapFloat a = number(1);
    f->save_GFP(L"A", 0, a);
    cp.sync_swap_folders();
    set_test_faults("fsync@nbs-00-0:1");
    EXPECT_NO_THROW(cp.write());
    EXPECT_EQ(names_in_checkpoint(), std::set<std::string>{"nbr_checkpoint1_0_A.nsf"});
    set_test_faults("");
    f->next_step(2);
    SwapFloat b = number(5000);
    f->save_GFP(L"B", 0, b);
    set_test_faults("fsync@nbs-00-0:1");
    try {
        cp.write();
        ADD_FAILURE() << "the folder of B was not synced";
    } catch (const nm_exception& e) {
        EXPECT_STREQ(e.message, "Unable to sync folder.");
        EXPECT_EQ(e.text.substr(0, e.text.find('\n')), folder({0, 0}) + ": Input/output error");
    }
    set_test_faults("");
    EXPECT_EQ(names_in_checkpoint(), std::set<std::string>{"nbr_checkpoint1_0_A.nsf"});
}

}  // namespace
