// What a resume and a start are told about swap folders that are not as the run left them: a record that
// cannot be reopened in a folder that is not the one the run claimed (or holds none of its records), a
// RAID 3 path whose folder is another, two paths that are one folder, and entries that are no regular
// file at the names of saved records.
#include "storage/swap_records.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/test_fault.h"
#include "runtime/test_support/work_dir.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"
#include "storage/swap_owner.h"

namespace {

const std::wstring kA = L"nbr_checkpoint11_0_InvSqrt.nsf";
const std::wstring kB = L"nbr_checkpoint10_0_Series.nsf";
const std::string kRun = "0123456789abcdef0123456789abcdef";
using S = SwapFolderState;
using Lines = std::vector<std::pair<const wchar_t*, std::wstring>>;

std::string real(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string s = r != nullptr ? r : "";
    std::free(r);
    return s;
}

// The working folder's checkpoint naming the records, with the run's token.
void write_checkpoint(const std::vector<std::wstring>& names) {
    std::wstring text = L"\xFEFF\r\n==> nbf_Pi_S()\r\n\r\nDepth:\t0\r\nStep:\t3\r\n";
    for (const std::wstring& n : names) text += n + L"\r\n    file:\t" + n + L"\r\n    T   :\t1\r\n";
    text += std::wstring(kRunTokenLabel) + L"\t" + utf8_to_w(kRun) + L"\r\n";
    text += L"\r\n** End Stack Frames **\r\n\r\nHash:\t0\r\n";
    std::string bytes;
    for (wchar_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char((c >> 8) & 0xFF);
    }
    std::ofstream(w_to_utf8(kCheckpointFileName), std::ios::binary) << bytes;
}

void put(const std::string& folder, const std::vector<std::wstring>& names, const std::string& words = "words") {
    for (const std::wstring& n : names) std::ofstream(folder + "/" + w_to_utf8(n)) << words;
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool is_link(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class SwapResumeTest : public WorkDirTest {
protected:
    // The run's configuration over the given folders (made, with their "nbs-GG-P" folders), the claim of a
    // first process, and the checkpoint lines it carries to the next.
    void configure(const std::vector<std::wstring>& folders, bool raid3) {
        for (const std::wstring& f : folders) ASSERT_EQ(mkdir(w_to_utf8(f).c_str(), 0775), 0);
        ASSERT_EQ(raid3 ? config.configure_raid3(folders) : config.configure_raid0(folders), nullptr);
        SwapRecordBook first(config, kRun, false);
        ASSERT_EQ(first.check_distinct_folders(), "");
        ASSERT_EQ(first.lock_folders(), "");
        ASSERT_EQ(first.judge_folders(), "");
        first.claim();
        carried = first.checkpoint_lines();
        ASSERT_FALSE(carried.empty());
    }
    std::string path(std::size_t group, std::size_t p) const { return w_to_utf8(config.groups[group].paths[p].Path); }
    // The next process's book, the carried lines taken back (or none: a checkpoint of an earlier version).
    std::unique_ptr<SwapRecordBook> resumed(bool with_lines = true) {
        auto book = std::make_unique<SwapRecordBook>(config, kRun, true);
        if (with_lines)
            for (const auto& [label, value] : carried) book->restore_checkpoint_line(label, value);
        return book;
    }

    RaidConfig config;
    Lines carried;
};

}  // namespace

// A record that cannot be reopened: restoring it can help only in the very folder the run claimed, where
// its other records still are; the checkpoint is to be deleted only when that very folder has lost them
// all, and a folder that cannot be listed has not. Another folder at the path is told as such, whatever it
// holds (at the judgement already), and so is an empty one nothing tells from the claimed folder. Where the
// start removed swap files a stopped run left there (a power cut that kept the checkpoint and lost its
// records' renames leaves their words under such names), not every file is kept, and it says so.
TEST_F(SwapResumeTest, AFolderThatIsNotTheClaimedOneIsToldAsSuch) {
    struct Case {
        const char* what;
        bool replaced;                  // another folder made at the path
        std::vector<std::wstring> in;   // the records the folder at the path holds
        bool lines;                     // the checkpoint carries which folder was claimed
        S state;
        bool left = false;              // a stopped run's swap file there, which the start removes
        const char* fault = "";         // at the reopen's look
    };
    const Case cases[] = {
        {"the claimed folder, one record missing", false, {kB}, true, S::record_missing},
        {"the claimed folder, every record gone", false, {}, true, S::records_gone},
        {"another folder at the path, empty", true, {}, true, S::folder_not_claimed},
        {"another folder at the path, records of the same names", true, {kB}, true, S::folder_not_claimed},
        {"an earlier version's checkpoint, the folder empty", false, {}, false, S::records_untold},
        {"an earlier version's checkpoint, one record missing", false, {kB}, false, S::record_missing},
        {"the claimed folder, one rename lost", false, {kB}, true, S::record_swept, true},
        {"the claimed folder, every rename lost", false, {}, true, S::record_swept, true},
        {"the claimed folder, its entries cannot be listed", false, {}, true, S::record_missing, false, "list:1"},
    };
    configure({L"S"}, false);
    write_checkpoint({kA, kB});
    const std::string folder = path(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system("rm -rf S.away && rm -f S/nbs-00-0/nbr_*"), 0);
        if (c.replaced) {
            ASSERT_EQ(rename("S", "S.away"), 0);
            ASSERT_EQ(mkdir("S", 0775), 0);
            ASSERT_EQ(mkdir(folder.c_str(), 0775), 0);
        }
        put(folder, c.in);
        const std::string left = folder + "/nbr_00007f0000000001.sf";
        if (c.left) std::ofstream(left) << "the words of a record whose rename was lost";
        auto book = resumed(c.lines);
        ASSERT_EQ(book->check_distinct_folders(), "");
        ASSERT_EQ(book->lock_folders(), "");
        // Another folder at the path is refused before the reopen, whatever it holds; the reopen says the
        // same of one put there since.
        const std::string refusal = book->judge_folders();
        if (c.replaced) {
            EXPECT_EQ(int(book->refused_state()), int(S::swap_not_claimed));
            EXPECT_EQ(refusal.substr(0, refusal.find('\n')),
                      "The swap folder " + real(folder) + " is not the folder this computation used: its device, "
                      "inode or birth time differ from those its checkpoint carries.");
        } else {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(book->remove_abandoned(), "");
            EXPECT_FALSE(exists(left));
        }
        // The reopen names the folder as the layer tried it: absolute.
        SwapFolderText t;
        set_test_faults(c.fault);
        EXPECT_EQ(int(book->unopened_record_state(utf8_to_w(real(folder)), &t.swept)), int(c.state));
        set_test_faults(c.fault);
        EXPECT_EQ(int(book->unopened_record_state(utf8_to_w(folder))), int(c.state));
        set_test_faults("");
        t.folder = real(folder);
        t.resumed = true;
        const std::string said = swap_folder_message(c.state, t);
        if (c.left) {
            EXPECT_NE(said.find("This start removed files a stopped run left in that folder under swap-file names (\"" +
                                real(folder) + "/nbr_00007f0000000001.sf\")"),
                      std::string::npos)
                << said;
            EXPECT_EQ(said.find("Every file is kept"), std::string::npos) << said;
        }
        if (c.state == S::folder_not_claimed || c.state == S::records_untold) {
            EXPECT_NE(said.find("put that one back"), std::string::npos) << said;
            EXPECT_EQ(said.find("Delete the checkpoint"), std::string::npos) << said;
        }
        if (c.replaced) {
            ASSERT_EQ(std::system("rm -rf S"), 0);
            ASSERT_EQ(rename("S.away", "S"), 0);
        }
    }
}

// At a resume a RAID 3 path whose folder opens is still lost when it is another folder, or when it holds
// none of the records the checkpoint names; never for a folder that holds them or cannot be listed, nor when
// the checkpoint names none.
TEST_F(SwapResumeTest, ARaid3PathThatIsNotTheRunsOwnIsALostDrive) {
    configure({L"d0", L"d1", L"d2"}, true);
    for (std::size_t p = 0; p < 3; p++) put(path(0, p), {kA, kB});
    const std::string folder = path(0, 1);
    write_checkpoint({kA, kB});
    for (std::size_t p = 0; p < 3; p++) EXPECT_EQ(resumed()->not_its_own(utf8_to_w(path(0, p))).first, "") << p;

    ASSERT_EQ(rename("d1", "d1.away"), 0);
    ASSERT_EQ(mkdir("d1", 0775), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0775), 0);
    put(folder, {kA, kB}, "another computation's");
    const auto replaced = resumed()->not_its_own(utf8_to_w(folder));
    EXPECT_EQ(replaced.first, "is not the folder this computation used");
    EXPECT_EQ(replaced.second, "its device, inode or birth time differ from those its checkpoint carries");
    // No line of which folder was claimed (an earlier version's checkpoint): its records tell.
    EXPECT_EQ(resumed(false)->not_its_own(utf8_to_w(folder)).first, "");
    ASSERT_EQ(std::system("rm -rf d1 && mv d1.away d1"), 0);

    ASSERT_EQ(std::system(("rm -f " + folder + "/nbr_*").c_str()), 0);
    EXPECT_EQ(resumed()->not_its_own(utf8_to_w(folder)).first, "holds none of the records this checkpoint names");
    auto book = resumed();
    set_test_faults("list:1");
    EXPECT_EQ(book->not_its_own(utf8_to_w(folder)).first, "") << "a folder that cannot be listed is left to the reopen";
    set_test_faults("");
    write_checkpoint({});
    EXPECT_EQ(resumed()->not_its_own(utf8_to_w(folder)).first, "") << "a checkpoint that names no record";
}

// Two paths that are one folder (a link makes one the other) are refused before any folder is locked, by
// both names; a path flagged failed is out of the run and compared with none.
TEST_F(SwapResumeTest, TwoPathsThatAreOneFolderAreRefused) {
    for (const char* d : {"A", "B", "C"}) ASSERT_EQ(mkdir(d, 0775), 0);
    ASSERT_EQ(mkdir("A/nbs-00-0", 0775), 0);
    ASSERT_EQ(symlink((real("A") + "/nbs-00-0").c_str(), "B/nbs-01-0"), 0);
    ASSERT_EQ(config.configure_raid0({L"A", L"B", L"C"}), nullptr);
    ASSERT_TRUE(is_link("B/nbs-01-0"));
    for (bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resumed" : "fresh");
        SwapRecordBook book(config, kRun, resume);
        const std::string refusal = book.check_distinct_folders();
        EXPECT_EQ(int(book.refused_state()), int(S::swap_same_folder));
        EXPECT_EQ(refusal.substr(0, refusal.find('\n')),
                  "The swap folders " + real(".") + "/A/nbs-00-0 and " + real(".") +
                      "/B/nbs-01-0 are one folder (the same device and inode): each path of a run holds its own part "
                      "of every number, and two parts under one name would write over each other.");
        EXPECT_NE(refusal.find(resume ? "the checkpoint is kept." : "nothing was claimed."), std::string::npos) << refusal;
    }
    EXPECT_EQ(std::system("ls -A A/nbs-00-0 | grep -q ."), 256) << "the refusal left something in the folder";
    // The second path flagged failed: the run has one folder there.
    config.groups[1].paths[0].Status = -1;
    SwapRecordBook book(config, kRun, true);
    EXPECT_EQ(book.check_distinct_folders(), "");
}

// At the names of saved records, an entry that is no regular file is refused by its kind and left
// standing, unless the checkpoint names that record: the reopen refuses that one.
TEST_F(SwapResumeTest, AnEntryThatIsNoRegularFileAtARecordNameIsRefused) {
    configure({L"S"}, false);
    const std::string folder = path(0, 0);
    ASSERT_EQ(std::system("echo mine > user.txt"), 0);
    struct Case {
        const char* what;
        std::wstring name;
        const char* kind;  // made at the name
        bool refused;
        const char* kind_text;
    };
    const Case cases[] = {
        {"a link at a record name not named", L"nbr_checkpoint12_0_Pi.nsf", "link", true, "a symbolic link"},
        {"a named pipe at a record name not named", L"nbr_checkpoint12_0_Pi.nsf", "pipe", true, "a named pipe"},
        {"a folder at a record name not named", L"nbr_checkpoint3_0_Series.nsf", "folder", true, "a folder"},
        {"a link at a record the checkpoint names", kA, "link", false, nullptr},
        {"a regular file at a record name not named", L"nbr_checkpoint12_0_Pi.nsf", "file", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system(("rm -rf " + folder + "/nbr_*").c_str()), 0);
        write_checkpoint({kA, kB});
        put(folder, {kA, kB});
        const std::string at = folder + "/" + w_to_utf8(c.name);
        ASSERT_EQ(std::system(("rm -rf '" + at + "'").c_str()), 0);
        const std::string kind = c.kind;
        int made = 0;
        if (kind == "link") made = symlink("../../user.txt", at.c_str());
        if (kind == "pipe") made = mkfifo(at.c_str(), 0600);
        if (kind == "folder") made = mkdir(at.c_str(), 0775);
        if (kind == "file") put(folder, {c.name});
        ASSERT_EQ(made, 0);
        auto book = resumed();
        ASSERT_EQ(book->lock_folders(), "");
        const std::string refusal = book->judge_folders();
        if (c.refused) {
            EXPECT_EQ(int(book->refused_state()), int(S::entry_not_regular));
            EXPECT_NE(refusal.find("holds " + real(folder) + "/" + w_to_utf8(c.name) + ", which is " + c.kind_text +
                                   ", not a regular file"),
                      std::string::npos)
                << refusal;
        } else if (kind == "link") {
            EXPECT_EQ(refusal, "") << "the reopen's to refuse";
        } else {
            // Another record than the checkpoint names, in the run's own folder: as the judgement has it.
            EXPECT_EQ(refusal.find("which is"), std::string::npos) << refusal;
        }
        struct stat st {};
        EXPECT_EQ(lstat(at.c_str(), &st), 0) << "left standing";
    }
    EXPECT_EQ(std::system("grep -qx mine user.txt"), 0);
}
