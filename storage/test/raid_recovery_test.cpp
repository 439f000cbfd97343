// Faults of the path files, made on purpose by the failing file layer, and what the Ziru-Dara layer does
// about them: repairs from parity, the failure and parity dialogues, flagged paths, and the end of the
// program when nobody can answer.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/exit_signals.h"
#include "runtime/test_support/console_text.h"
#include "runtime/utf8.h"
#include "storage/raid_swap_file.h"
#include "storage/swap_owner.h"
#include "storage/test/support/faulty_path_files.h"
#include "storage/test/support/raid_fixture.h"
#include "storage/test/support/ram_swap.h"

namespace {

std::vector<uint64_t> pattern(uint64_t bytes, uint64_t first = 0) {
    std::vector<uint64_t> w(bytes / 8);
    for (uint64_t j = 0; j < w.size(); j++) w[j] = test_pattern_u64(first + j);
    return w;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Recovery : public RaidFixture {
protected:
    // A file of four stripe sets and a bit, written with the test pattern before any fault is set.
    void make_file(const std::vector<std::pair<int32_t, int>>& groups) {
        configure(groups, 2 * 262144);
        size = 4 * d.config.groups.size() * d.config.groups[0].stripe_bytes() + 4096;
        words = pattern(size);
        file = d.create_file(size, L"nbr_r.sf");
        file->write(0, size, words.data());
    }
    // Reads the whole file on the scripted answers; returns what the console showed.
    std::string read_back(const std::string& answers, std::vector<uint64_t>& back) {
        Console::ScopedCapture cap;
        Console::ScopedInput in(answers);
        back.assign(words.size(), 0);
        file->read(0, size, back.data());
        return nb::test::without_escapes(cap.text());
    }
    std::string write_again(const std::string& answers, uint64_t first_word) {
        Console::ScopedCapture cap;
        Console::ScopedInput in(answers);
        words = pattern(size, first_word);
        file->write(0, size, words.data());
        return nb::test::without_escapes(cap.text());
    }
    std::string settings_screen() {
        Console::ScopedCapture cap;
        d.print_settings(0);
        return nb::test::without_escapes(cap.text());
    }
    void TearDown() override {
        file.reset();
        RaidFixture::TearDown();
    }

    ScopedPathFaults faults;
    uint64_t size = 0;
    std::vector<uint64_t> words;
    std::unique_ptr<SwapFile> file;
};

}  // namespace

TEST_F(Recovery, Raid3ReadFaultIsRepairedFromParityWithoutAQuestion) {
    make_file({{kRaid3, 3}});
    faults.layer.add({PathFault::Call::kRead, "/d1/", PathFault::Effect::kFail, EIO, 1});
    std::vector<uint64_t> back;
    const std::string out = read_back("", back);
    EXPECT_EQ(back, words);
    EXPECT_TRUE(has(out, "An I/O Read Fault has been detected. Recovering from parity.\nFile: " + piece(0, 1, "nbr_r.sf")))
        << out;
    EXPECT_FALSE(has(out, "option: "));
    EXPECT_EQ(d.config.groups[0].paths[1].Status, 1);
    EXPECT_TRUE(has(settings_screen(), "nbs-00-1   ( Status: 1 error )\n"));

    // The same in the read before a partial write: the old stripe is rebuilt, then merged.
    faults.layer.add({PathFault::Call::kRead, "/d2/", PathFault::Effect::kFail, EIO, 1});
    const uint64_t one = 0x0123456789abcdefull;
    {
        Console::ScopedCapture cap;
        file->write(8 * 1000, 8, &one);
        EXPECT_TRUE(has(nb::test::without_escapes(cap.text()), "Recovering from parity.\nFile: " + piece(0, 2, "nbr_r.sf")));
    }
    words[1000] = one;
    read_back("", back);
    EXPECT_EQ(back, words);
    EXPECT_EQ(d.config.groups[0].paths[2].Status, 1);
}

TEST_F(Recovery, SilentCorruptionAsksAboutTheParityMismatch) {
    make_file({{kRaid3, 3}});
    faults.layer.add({PathFault::Call::kRead, "/d0/", PathFault::Effect::kCorrupt, 0, 1});
    std::vector<uint64_t> back;
    const std::string out = read_back("0\n", back);
    EXPECT_EQ(back, words);  // read again after the answer
    EXPECT_TRUE(has(out, "A parity mismatch has been detected.\n"
                         "This is a serious error because it has not been detected by hardware CRC.\n"))
        << out;
    for (int j = 0; j < 3; j++) EXPECT_TRUE(has(out, piece(0, j, "nbr_r.sf") + "\n")) << j;
    EXPECT_TRUE(has(out, "  1  -  Quit.\n"));
    EXPECT_EQ(count_of(out, "option: "), 1u);
}

TEST_F(Recovery, NeverWrittenRaid3StripesReadAsZerosWithoutAQuestion) {
    configure({{kRaid3, 3}}, 2 * 262144);
    const uint64_t S = d.config.groups[0].stripe_bytes();
    auto fresh = d.create_file(3 * S, L"nbr_fresh.sf");
    const uint64_t word = 0x5555;
    fresh->write(S + 16, 8, &word);  // only the middle stripe is ever written
    Console::ScopedCapture cap;
    Console::ScopedInput nobody{std::string()};
    std::vector<uint64_t> back(3 * S / 8, 1);
    fresh->read(0, 3 * S, back.data());
    EXPECT_EQ(nb::test::without_escapes(cap.text()), "");
    for (uint64_t i = 0; i < back.size(); i++) ASSERT_EQ(back[i], i == S / 8 + 2 ? word : 0) << i;
}

TEST_F(Recovery, Raid0ReadFaultAcceptsOnlyReattemptOrQuit) {
    make_file({{kRaid0, 1}});
    faults.layer.add({PathFault::Call::kRead, "/d0/", PathFault::Effect::kFail, EIO, 1});
    std::vector<uint64_t> back;
    const std::string out = read_back("1\n2\n0\n", back);
    EXPECT_EQ(back, words);
    EXPECT_TRUE(has(out, "A Ziru-Dara operation has failed.\nPath: " + piece(0, 0, "nbr_r.sf"))) << out;
    EXPECT_TRUE(has(out, "This raid group can tolerate 0 more failures. (excluding this one)\n"));
    EXPECT_EQ(count_of(out, "option: "), 3u);  // 1 and 2 are shown, not taken
}

TEST_F(Recovery, Raid3WriteFaultFlagsThePathAndReadsRebuildIt) {
    make_file({{kRaid3, 3}});
    faults.layer.add({PathFault::Call::kWrite, "/d1/", PathFault::Effect::kFail, EIO, 1});
    std::string out = write_again("1\n", 500);
    EXPECT_TRUE(has(out, "This raid group can tolerate 1 more failure. (excluding this one)\n")) << out;
    EXPECT_TRUE(has(out, "        (This raid group will not be able to tolerate anymore failures.)"));
    EXPECT_EQ(d.config.groups[0].paths[1].Status, -1);
    EXPECT_EQ(d.config.groups[0].failed, 1);

    // The flagged path is no longer touched: its reads would fail, and parity is not tested.
    faults.layer.add({PathFault::Call::kRead, "/d1/"});
    const uint64_t hits = faults.layer.hits();
    std::vector<uint64_t> back;
    out = read_back("", back);
    EXPECT_EQ(back, words);
    EXPECT_EQ(faults.layer.hits(), hits);
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_TRUE(has(settings_screen(), "nbs-00-1   ( Status: Failed )\n"));

    // A further fault leaves no tolerance: flagging is refused, re-attempt and quit remain.
    faults.layer.add({PathFault::Call::kWrite, "/d0/", PathFault::Effect::kFail, EIO, 1});
    out = write_again("1\n0\n", 900);
    EXPECT_TRUE(has(out, "This raid group can tolerate 0 more failures."));
    EXPECT_EQ(count_of(out, "option: "), 2u);
    out = read_back("", back);
    EXPECT_EQ(back, words);

    // A new file gets no piece on the flagged path.
    auto other = d.create_file(100, L"nbr_new.sf");
    EXPECT_TRUE(exists(piece(0, 0, "nbr_new.sf")));
    EXPECT_FALSE(exists(piece(0, 1, "nbr_new.sf")));
}

// A new file one path cannot hold (its drive remounted read-only, full, gone) is a failing path like a
// failed write: a RAID 3 group that can spare the path asks, names the file and the system's reason, and
// flagged, the file lives on the other paths; RAID 0, or a RAID 3 group that has spent its tolerance, ends
// with the error by name, nothing asked.
TEST_F(Recovery, ANewFileAPathCannotHoldIsPutToTheUserWhereParityCanSpareThePath) {
    struct Case {
        const char* what;
        int32_t type;
        int paths;
        bool already_flagged;  // path 0 flagged before
        int64_t times;         // creations refused
        const char* answers;
        int32_t status;        // path 1's Status after
        bool asked;
    };
    const Case cases[] = {
        {"RAID 3, re-attempted once the drive is back", kRaid3, 3, false, 1, "0\n", 0, true},
        {"RAID 3, flagged", kRaid3, 3, false, -1, "1\n", -1, true},
        {"RAID 3 with no tolerance left", kRaid3, 3, true, -1, "", 0, false},
        {"RAID 0", kRaid0, 2, false, -1, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file.reset();
        d.config.clear();
        faults.layer.clear();
        make_file({{c.type, c.paths}});
        if (c.already_flagged) {
            d.config.groups[0].paths[0].Status = -1;
            d.config.groups[0].failed = 1;
        }
        faults.layer.add({PathFault::Call::kCreate, "/d1/", PathFault::Effect::kFail, EROFS, c.times});
        const std::string piece1 = piece(0, 1, "nbr_new.sf");
        Console::ScopedCapture cap;
        Console::ScopedInput in{std::string(c.answers)};
        std::unique_ptr<SwapFile> fresh;
        try {
            fresh = d.create_file(size, L"nbr_new.sf");
            EXPECT_TRUE(c.asked) << "created without a question";
        } catch (const nm_exception& e) {
            EXPECT_FALSE(c.asked) << e.text;
            EXPECT_EQ(e.code, EROFS);
            EXPECT_STREQ(e.title, "Unable to create file.");
            EXPECT_EQ(e.text, "Read-only file system");  // no checkpoint yet: nothing said of one
            EXPECT_EQ(e.wtext, utf8_to_w(piece1));
        }
        const std::string out = nb::test::without_escapes(cap.text());
        EXPECT_EQ(has(out, "option: "), c.asked) << out;
        if (c.asked) {
            EXPECT_TRUE(has(out, "Read-only file system\n" + piece1 + "\n")) << out;
            EXPECT_TRUE(has(out, "A Ziru-Dara operation has failed.\nPath: " + piece1)) << out;
        }
        EXPECT_EQ(d.config.groups[0].paths[1].Status, c.status);
        EXPECT_EQ(exists(piece1), c.asked && c.status == 0);
        if (!fresh) {
            // Nothing of the refused file stays on the paths that could hold it.
            EXPECT_FALSE(exists(piece(0, 0, "nbr_new.sf")) || exists(piece(0, c.paths - 1, "nbr_new.sf")));
            continue;
        }
        const std::vector<uint64_t> fresh_words = pattern(size, 4242);
        fresh->write(0, size, fresh_words.data());
        std::vector<uint64_t> back(fresh_words.size());
        fresh->read(0, size, back.data());
        EXPECT_EQ(back, fresh_words);
    }
    // With a checkpoint of the run in place, the error that ends the run says it can be resumed.
    set_checkpoint_kept(true);
    try {
        Console::ScopedCapture cap;
        d.create_file(size, L"nbr_late.sf");
        ADD_FAILURE() << "created on a read-only path";
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.text, piece(0, 1, "nbr_late.sf") +
                              ": Read-only file system\nThe checkpoint is kept: start the program again in this "
                              "folder to resume.");
        EXPECT_EQ(e.wtext, L"");
    }
    set_checkpoint_kept(false);
}

TEST_F(Recovery, ANewFileRefusedByAPathWithNobodyToAnswerEndsWithStatusOne) {
    make_file({{kRaid3, 3}});
    faults.layer.add({PathFault::Call::kCreate, "/d0/", PathFault::Effect::kFail, EROFS});
    EXPECT_EXIT(
        {
            console_on_stderr();
            Console::ScriptedInput in{std::string()};
            Console::set_input(&in);
            d.create_file(size, L"nbr_new.sf");
        },
        ::testing::ExitedWithCode(1), "Read-only file system(.|\n)*Standard input ended while waiting for an answer");
}

TEST_F(Recovery, ReattemptedWriteWritesTheBatchAgain) {
    make_file({{kRaid3, 3}});
    faults.layer.add({PathFault::Call::kWrite, "/d2/", PathFault::Effect::kFail, EIO, 1});
    const std::string out = write_again("0\n", 77);
    EXPECT_EQ(count_of(out, "option: "), 1u);
    std::vector<uint64_t> back;
    EXPECT_EQ(read_back("", back), "");  // parity holds: no mismatch dialogue
    EXPECT_EQ(back, words);
    for (const RaidPath& p : d.config.groups[0].paths) EXPECT_EQ(p.Status, 0);
}

TEST_F(Recovery, SeveralFaultsInOneBatchAreReportedAndRepeated) {
    make_file({{kRaid3, 3}});
    faults.layer.add({PathFault::Call::kRead, "/d0/", PathFault::Effect::kFail, EIO, 1});
    faults.layer.add({PathFault::Call::kRead, "/d1/", PathFault::Effect::kFail, EIO, 1});
    std::vector<uint64_t> back;
    std::string out = read_back("\n", back);
    EXPECT_EQ(back, words);
    EXPECT_TRUE(has(out, "nmd_rf2_process_raid_la() -> ret: 3\n")) << out;
    EXPECT_TRUE(has(out, "I/O Read Faults have been detected in multiple drives."));
    EXPECT_TRUE(has(out, "The program will now reattempt the operation...\n"));
    EXPECT_EQ(d.config.groups[0].paths[0].Status, 1);
    EXPECT_EQ(d.config.groups[0].paths[1].Status, 1);

    // Writes: flagging one path would lose the other's blocks, so the batch is reported and repeated.
    faults.layer.add({PathFault::Call::kWrite, "/d0/", PathFault::Effect::kFail, EIO, 1});
    faults.layer.add({PathFault::Call::kWrite, "/d2/", PathFault::Effect::kFail, EIO, 1});
    out = write_again("\n", 3);
    EXPECT_TRUE(has(out, "I/O Write Faults have been detected in multiple drives.")) << out;
    EXPECT_FALSE(has(out, "option: "));
    EXPECT_EQ(d.config.groups[0].failed, 0);
    EXPECT_EQ(read_back("", back), "");
    EXPECT_EQ(back, words);
}

TEST_F(Recovery, DialoguesOfTwoGroupsDoNotInterleave) {
    make_file({{kRaid0, 1}, {kRaid0, 1}});
    faults.layer.add({PathFault::Call::kRead, "/d0/", PathFault::Effect::kFail, EIO, 1});
    faults.layer.add({PathFault::Call::kRead, "/d1/", PathFault::Effect::kFail, EIO, 1});
    std::vector<uint64_t> back;
    const std::string out = read_back("0\n0\n", back);
    EXPECT_EQ(back, words);
    const std::size_t first = out.find("A Ziru-Dara operation has failed.");
    const std::size_t second = out.find("A Ziru-Dara operation has failed.", first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    // The first dialogue is whole, its question asked, before the second one starts.
    const std::string one = out.substr(first, second - first);
    EXPECT_TRUE(has(one, "  3  -  Quit.\n\noption: ")) << one;
}

// ---- A path lost while a run was stopped ----

// The kept file of a stopped run on a RAID 3 group of three, and one path's folder gone (a drive lost or
// not mounted), as a resume finds them.
class LostPath : public Recovery {
protected:
    void stop_and_lose(const std::vector<std::pair<int32_t, int>>& groups, std::vector<std::string> lost) {
        make_file(groups);
        file->close_keep();
        file.reset();
        for (const std::string& folder : lost) {
            const std::string path = dir + "/" + folder;
            ASSERT_EQ(::rename(path.c_str(), (path + ".gone").c_str()), 0) << folder;
        }
    }
    void clean() {
        file.reset();
        d.config.clear();
        for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
    }
    std::string flag(const std::string& answers, bool& flagged) {
        Console::ScopedCapture cap;
        Console::ScopedInput in(answers);
        flagged = flag_unreachable_paths(d.config);
        return nb::test::without_escapes(cap.text());
    }
    void expect_kept_file_reads_whole() {
        std::vector<uint64_t> back;
        file = d.open_file(size, L"nbr_r.sf");
        const std::string read = read_back("", back);
        EXPECT_EQ(back, words);
        EXPECT_TRUE(read.empty()) << read;
        file->close_keep();
    }
};

TEST_F(LostPath, Raid3PathIsFlaggedOnTheUsersAnswerAndRebuiltFromParity) {
    struct Case {
        const char* what;
        const char* answers;
        std::size_t questions;
    };
    const Case cases[] = {
        {"flagged at once", "1\n", 1},
        {"looked at again, still gone, then flagged", "0\n1\n", 2},
        {"the rebuild answer is not taken", "2\n1\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clean();
        stop_and_lose({{kRaid3, 3}}, {"d1"});
        bool flagged = false;
        const std::string out = flag(c.answers, flagged);
        EXPECT_TRUE(flagged);
        const std::string folder = dir + "/d1/nbs-00-1";
        EXPECT_TRUE(
            has(out, "Path 1 of the RAID 3 group 0 cannot be opened: " + folder + ": No such file or directory\n"))
            << out;
        EXPECT_TRUE(has(out, "A Ziru-Dara operation has failed.\nPath: " + folder));
        EXPECT_TRUE(has(out, "This raid group can tolerate 1 more failure. (excluding this one)\n"));
        EXPECT_TRUE(has(out, "Path 1 of the RAID 3 group 0 is flagged as failed: " + folder + "\n"
                             "Its part of every saved number is rebuilt from parity.\n"));
        EXPECT_EQ(count_of(out, "option: "), c.questions);
        EXPECT_EQ(d.config.groups[0].paths[1].Status, -1);
        EXPECT_EQ(d.config.groups[0].failed, 1);
        EXPECT_EQ(d.config.groups[0].paths[0].Status, 0);

        // The kept file opens without the lost piece and reads whole, without a question.
        faults.layer.add({PathFault::Call::kRead, "/d1"});
        expect_kept_file_reads_whole();
        faults.layer.clear();
    }
}

// A folder that opens but is not the run's own (another made at the path, holding another's file of the
// same name) is a lost drive too: asked as one, flagged on the answer, and never read; the folders the
// judge finds the run's own are not asked about.
TEST_F(LostPath, Raid3PathReplacedByAnotherFolderIsFlaggedAndNeverRead) {
    stop_and_lose({{kRaid3, 3}}, {});
    std::map<std::wstring, FolderId> claimed;
    for (const RaidPath& p : d.config.groups[0].paths) {
        FolderHandle folder(w_to_utf8(p.Path));
        ASSERT_TRUE(folder_id(folder.fd, claimed[p.Path]));
    }
    const std::string folder = dir + "/d1/nbs-00-1";
    ASSERT_EQ(::rename((dir + "/d1").c_str(), (dir + "/d1.gone").c_str()), 0);
    std::filesystem::create_directories(folder);
    {
        std::FILE* other = std::fopen((folder + "/nbr_r.sf").c_str(), "wb");
        ASSERT_NE(other, nullptr);
        const std::vector<uint64_t> garbage(size / 8, 0x5555aaaa5555aaaaull);
        std::fwrite(garbage.data(), 8, garbage.size(), other);
        std::fclose(other);
    }
    std::vector<std::wstring> asked;
    auto judge = [&](const std::wstring& path) -> std::pair<std::string, std::string> {
        asked.push_back(path);
        FolderHandle now(w_to_utf8(path));
        FolderId id;
        if (folder_id(now.fd, id) && compare_folder_ids(claimed[path], id) != Sameness::different) return {};
        return {"is not the folder this computation used", "another at its path"};
    };
    bool flagged = false;
    std::string out;
    {
        Console::ScopedCapture cap;
        Console::ScopedInput in("1\n");
        flagged = flag_unreachable_paths(d.config, judge);
        out = nb::test::without_escapes(cap.text());
    }
    EXPECT_TRUE(flagged);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_TRUE(has(out, "Path 1 of the RAID 3 group 0 is not the folder this computation used: " + folder +
                             ": another at its path\n"))
        << out;
    EXPECT_TRUE(has(out, "Path 1 of the RAID 3 group 0 is flagged as failed: " + folder + "\n"));
    EXPECT_EQ(count_of(out, "option: "), 1u);
    EXPECT_EQ(d.config.groups[0].paths[1].Status, -1);
    EXPECT_EQ(d.config.groups[0].paths[0].Status, 0);
    EXPECT_EQ(d.config.groups[0].paths[2].Status, 0);

    // The kept file reads whole from the other paths: the other folder's file of that name is not read.
    expect_kept_file_reads_whole();

    // Every folder the run's own: nothing asked, nothing flagged.
    clean();
    stop_and_lose({{kRaid3, 3}}, {});
    flagged = true;
    {
        Console::ScopedCapture cap;
        Console::ScopedInput in("1\n");
        flagged = flag_unreachable_paths(d.config, [](const std::wstring&) { return std::pair<std::string, std::string>{}; });
        EXPECT_EQ(nb::test::without_escapes(cap.text()), "");
    }
    EXPECT_FALSE(flagged);
    EXPECT_EQ(d.config.groups[0].failed, 0);
}

// The user mounts the drive while the question waits, then answers 0: looked at again, nothing is flagged.
class MountsThenRetries : public Console::Input {
public:
    MountsThenRetries(std::string aside, std::string folder) : aside_(std::move(aside)), folder_(std::move(folder)) {}
    bool wide() const override { return false; }
    int get() override {
        if (at_ == 0) ::rename(aside_.c_str(), folder_.c_str());
        return at_ < answer_.size() ? answer_[at_++] : -1;
    }
    long get_w() override { return get(); }
    bool at_end() const override { return at_ >= answer_.size(); }

private:
    std::string aside_, folder_, answer_ = "0\n";
    std::size_t at_ = 0;
};

TEST_F(LostPath, AMountedDriveIsTakenBackOnReattempt) {
    stop_and_lose({{kRaid3, 3}}, {"d2"});
    MountsThenRetries user(dir + "/d2.gone", dir + "/d2");
    Console::ScopedCapture cap;
    Console::Input* before = Console::set_input(&user);
    const bool flagged = flag_unreachable_paths(d.config);
    Console::set_input(before);
    EXPECT_FALSE(flagged);
    EXPECT_EQ(count_of(nb::test::without_escapes(cap.text()), "option: "), 1u);
    EXPECT_EQ(d.config.groups[0].paths[2].Status, 0);
    EXPECT_EQ(d.config.groups[0].failed, 0);
}

// Nothing is asked, flagged or printed where parity cannot stand in for a path or nothing is lost: the
// run's lock then names the folder that cannot be opened.
TEST_F(LostPath, OtherGroupsAreLeftForTheLockToRefuse) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int>> groups;
        std::vector<std::string> lost;
    };
    const Case cases[] = {
        {"nothing lost", {{kRaid3, 3}}, {}},
        {"RAID 0", {{kRaid0, 1}, {kRaid0, 1}}, {"d1"}},
        {"two paths of one RAID 3 group", {{kRaid3, 3}}, {"d0", "d2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clean();
        stop_and_lose(c.groups, c.lost);
        bool flagged = true;
        EXPECT_EQ(flag("1\n", flagged), "");
        EXPECT_FALSE(flagged);
        for (const RaidGroup& g : d.config.groups) {
            EXPECT_EQ(g.failed, 0);
            for (const RaidPath& p : g.paths) EXPECT_EQ(p.Status, 0);
        }
    }

    // A group that already runs without a path has no tolerance left for another.
    clean();
    stop_and_lose({{kRaid3, 3}}, {"d2"});
    d.config.groups[0].paths[0].Status = -1;
    d.config.groups[0].failed = 1;
    bool flagged = true;
    EXPECT_EQ(flag("1\n", flagged), "");
    EXPECT_FALSE(flagged);
    EXPECT_EQ(d.config.groups[0].paths[2].Status, 0);
}

// Nobody to answer, or the answer quit: the program ends before anything of the run is touched.
TEST_F(LostPath, NoAnswerOrQuitEndsWithStatusOne) {
    stop_and_lose({{kRaid3, 3}}, {"d0"});
    for (const char* answers : {"", "0\n", "3\n"}) {
        SCOPED_TRACE(answers);
        EXPECT_EXIT(
            {
                console_on_stderr();
                Console::ScriptedInput in{std::string(answers)};
                Console::set_input(&in);
                flag_unreachable_paths(d.config);
            },
            ::testing::ExitedWithCode(1), *answers == '3' ? "  3  -  Quit." : "Standard input ended while waiting");
    }
    EXPECT_EQ(d.config.groups[0].paths[0].Status, 0);
}

// ---- Ends of the program ----

class RecoveryEnd : public Recovery {};

TEST_F(RecoveryEnd, NoAnswerOrQuitEndsWithStatusOne) {
    struct Case {
        const char* what;
        int32_t type;
        PathFault fault;
        const char* answers;
        const char* shown;
    };
    const Case cases[] = {
        {"input over at the first question", kRaid0, {PathFault::Call::kRead, "/d0/"}, "",
         "Standard input ended while waiting for an answer"},
        {"input over after a re-attempt", kRaid0, {PathFault::Call::kRead, "/d0/"}, "0\n",
         "Standard input ended while waiting for an answer"},
        {"quit", kRaid0, {PathFault::Call::kRead, "/d0/"}, "3\n", "  3  -  Quit."},
        {"parity mismatch, input over", kRaid3, {PathFault::Call::kRead, "/d0/", PathFault::Effect::kCorrupt}, "0\n",
         "Standard input ended while waiting for an answer"},
        {"parity mismatch, quit", kRaid3, {PathFault::Call::kRead, "/d0/", PathFault::Effect::kCorrupt}, "1\n",
         "A parity mismatch has been detected."},
        {"write fault, input over", kRaid3, {PathFault::Call::kWrite, "/d1/"}, "",
         "Standard input ended while waiting for an answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file.reset();
        d.config.clear();
        faults.layer.clear();
        make_file({{c.type, c.type == kRaid3 ? 3 : 1}});
        faults.layer.add(c.fault);
        EXPECT_EXIT(
            {
                console_on_stderr();
                Console::ScriptedInput in{std::string(c.answers)};
                Console::set_input(&in);
                std::vector<uint64_t> back(words.size());
                if (c.fault.call == PathFault::Call::kWrite)
                    file->write(0, size, words.data());
                else
                    file->read(0, size, back.data());
            },
            ::testing::ExitedWithCode(1), c.shown);
    }
}
