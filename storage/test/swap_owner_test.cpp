// Whose saved records a swap folder holds: the judgement of every combination of owner record, owner's
// folder and owner's checkpoint, the claim and its release.
#include "storage/swap_owner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>

#include "runtime/strings.h"
#include "runtime/test_support/work_dir.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string real(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string s = r != nullptr ? r : "";
    std::free(r);
    return s;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A checkpoint file whose one frame records the given numbers, as the frames write their entries.
void write_checkpoint(const std::string& folder, const wchar_t* file_name, const std::vector<std::wstring>& names) {
    std::wstring text = L"\xFEFF\r\n==> nbf_Pi_S()\r\n\r\nDepth:\t0\r\nStep:\t3\r\n";
    for (const std::wstring& n : names) text += n + L"\r\n    file:\t" + n + L"\r\n    T   :\t1\r\n";
    text += L"\r\n** End Stack Frames **\r\n\r\nHash:\t0\r\n";
    std::string bytes;
    for (wchar_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char((c >> 8) & 0xFF);
    }
    std::ofstream(folder + "/" + w_to_utf8(file_name), std::ios::binary) << bytes;
}

std::wstring path_of(const RaidGroup& g, const std::wstring& name) { return path_append_w(g.paths[0].Path, name); }

const std::wstring kA = L"nbr_checkpoint11_0_InvSqrt.nsf";
const std::wstring kB = L"nbr_checkpoint10_0_Series.nsf";

class SwapOwnerTest : public WorkDirTest {
protected:
    // The swap folder "S/nbs-00-0" holding records kA and kB, and another working folder "w2".
    void SetUp() override {
        WorkDirTest::SetUp();
        ASSERT_EQ(mkdir("S", 0775), 0);
        ASSERT_EQ(mkdir(swap.c_str(), 0775), 0);
        ASSERT_EQ(mkdir("w2", 0775), 0);
        here = real(".");
        other = real("w2");
    }
    void put_records(const std::vector<std::wstring>& names) {
        for (const std::wstring& n : names) std::ofstream(swap + "/" + w_to_utf8(n)) << "words";
    }
    void write_owner(const std::string& bytes) {
        std::ofstream(swap + "/numbrook Swap Owner.txt", std::ios::binary) << bytes;
    }
    SwapFolderJudgement judge() { return judge_swap_folder(utf8_to_w(swap)); }

    const std::string swap = "S/nbs-00-0";
    std::string here, other;
};

}  // namespace

TEST_F(SwapOwnerTest, JudgementOfEveryOwnerAndCheckpoint) {
    ASSERT_EQ(mkdir("w3", 0775), 0);                      // a folder with no checkpoint
    ASSERT_EQ(mkdir("w4", 0775), 0);                      // whose checkpoint is a folder: cannot be read
    ASSERT_EQ(mkdir("w4/numbrook Checkpoint File.txt", 0775), 0);
    ASSERT_EQ(mkdir("w\xc3\xbc \xe6\x95\xb0", 0775), 0);  // "wü 数"
    ASSERT_EQ(symlink(other.c_str(), "link-w2"), 0);
    ASSERT_EQ(symlink(here.c_str(), "link-here"), 0);
    std::ofstream("a-file") << "not a folder";
    const std::string uni = real("w\xc3\xbc \xe6\x95\xb0");
    using V = SwapOwnership;
    struct Case {
        const char* what;
        std::vector<std::wstring> records;
        const char* owner_record;  // null: none; "*" + name: that folder's real path
        std::string owner_folder;  // the folder whose checkpoint files are written
        std::vector<std::wstring> checkpoint, new_checkpoint;
        V verdict;
        const char* reason;  // a piece of the reason, or null for none
    };
    const Case cases[] = {
        {"no records at all", {}, "*w2", "w2", {kA}, {}, V::free, nullptr},
        {"another folder's checkpoint names one", {kA, kB}, "*w2", "w2", {kA}, {}, V::owned, nullptr},
        {"named only by its (new) file", {kA, kB}, "*w2", "w2", {}, {kB}, V::owned, nullptr},
        {"through a symbolic link", {kA}, "@link-w2", "w2", {kA}, {}, V::owned, nullptr},
        {"in a folder named in another language", {kA}, "*w\xc3\xbc \xe6\x95\xb0", "w\xc3\xbc \xe6\x95\xb0", {kA}, {},
         V::owned, nullptr},
        // Changed, or stopped between a write and the release of what it superseded: it still keeps them.
        {"its checkpoint names none of them", {kA, kB}, "*w2", "w2", {L"nbr_checkpoint9_0_Series.nsf"}, {}, V::owned,
         nullptr},
        {"its folder holds no checkpoint", {kA}, "*w3", "w3", {}, {}, V::stale, nullptr},
        {"its folder is gone", {kA}, "/no/such/folder\n", "", {}, {}, V::unreachable, "No such file or directory"},
        {"its folder is a file", {kA}, "*a-file", "", {}, {}, V::unreachable, "Not a directory"},
        {"its checkpoint cannot be read", {kA}, "*w4", "", {}, {}, V::unreachable, "its checkpoint cannot be read"},
        {"this folder's checkpoint names one", {kA, kB}, "*.", ".", {kB}, {}, V::ours, nullptr},
        {"this folder through a symbolic link", {kA}, "@link-here", ".", {kA}, {}, V::ours, nullptr},
        {"this folder's checkpoint names none of them", {kA}, "*.", ".", {kB}, {}, V::ours, nullptr},
        {"this folder holds no checkpoint", {kA}, "*.", ".", {}, {}, V::stale, nullptr},
        {"no owner record, this checkpoint names all", {kA, kB}, nullptr, ".", {kA, kB}, {}, V::ours, nullptr},
        {"no owner record, this checkpoint names one", {kA, kB}, nullptr, ".", {kA}, {}, V::unowned, "there is none"},
        {"no owner record, no checkpoint", {kA}, nullptr, ".", {}, {}, V::unowned, "there is none"},
        {"no owner record, this checkpoint names a look-alike", {L"nbr_checkpoint11_0_Pi.nsf"}, nullptr, ".",
         {L"nbr_checkpoint1_0_Pi.nsf"}, {}, V::unowned, "there is none"},
        {"no owner record, another's checkpoint names all", {kA}, nullptr, "w2", {kA}, {}, V::unowned, "none"},
        {"a relative owner path", {kA}, "w2\n", "w2", {kA}, {}, V::unowned, "is not an owner record"},
        {"an empty owner record", {kA}, "", "w2", {kA}, {}, V::unowned, "is not an owner record"},
        {"an owner record without its line end", {kA}, "/tmp", "", {}, {}, V::unowned, "is not an owner record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string cmd = "rm -f S/nbs-00-0/* w2/numbrook* w3/numbrook* 'w\xc3\xbc \xe6\x95\xb0'/numbrook* ./numbrook*";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        put_records(c.records);
        std::string owner;
        if (c.owner_record != nullptr) {
            if (c.owner_record[0] == '*') owner = real(c.owner_record + 1) + "\n";
            else if (c.owner_record[0] == '@') owner = here + "/" + (c.owner_record + 1) + "\n";
            else owner = c.owner_record;
            write_owner(owner);
        }
        if (!c.checkpoint.empty()) write_checkpoint(c.owner_folder, kCheckpointFileName, c.checkpoint);
        if (!c.new_checkpoint.empty()) write_checkpoint(c.owner_folder, kCheckpointNewFileName, c.new_checkpoint);

        const SwapFolderJudgement j = judge();
        EXPECT_EQ(int(j.verdict), int(c.verdict));
        EXPECT_EQ(j.records.size(), c.records.size());
        if (c.verdict == V::owned || c.verdict == V::unreachable) {
            EXPECT_EQ(j.owner + "\n", owner);
        }
        if (c.reason != nullptr) {
            EXPECT_NE(j.reason.find(c.reason), std::string::npos) << j.reason;
        }
        // A judgement never changes the folder.
        for (const std::wstring& r : c.records) EXPECT_TRUE(exists(swap + "/" + w_to_utf8(r)));
    }
    EXPECT_EQ(real(uni), uni);
}

TEST_F(SwapOwnerTest, OnlyRecordFilesCount) {
    put_records({kA});
    for (const char* name : {"nbr_checkpoint11_0_InvSqrt.sf", "nbr_Ta.sf", "nbr_checkpoint.nsf", "pathcheck.nsf",
                             "xnbr_checkpoint1_0_Pi.nsf", "nbr_checkpoint1_0_Pi.nsf.bak"})
        std::ofstream(swap + "/" + name) << "x";
    EXPECT_EQ(record_files_in(utf8_to_w(swap)), std::vector<std::wstring>{kA});
    EXPECT_TRUE(record_files_in(L"no such folder").empty());
}

// The claim names this working folder by its real path, also when it is reached through a link or named in
// another language, replaces the old record whole and removes what a killed claim left.
TEST_F(SwapOwnerTest, ClaimNamesTheRealWorkingFolder) {
    const std::string uni = "w\xc3\xbc \xe6\x95\xb0";
    ASSERT_EQ(mkdir(uni.c_str(), 0775), 0);
    ASSERT_EQ(symlink(uni.c_str(), "link"), 0);
    const std::string swap_abs = here + "/" + swap;
    write_owner(other + "\n");
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string left = swap_abs + "/numbrook Swap Owner.txt." + std::to_string(child) + ".tmp";
    std::ofstream(left) << "/half";

    ASSERT_EQ(chdir("link"), 0);
    claim_swap_folder(utf8_to_w(swap_abs));
    EXPECT_EQ(slurp(swap_abs + "/numbrook Swap Owner.txt"), here + "/" + uni + "\n");
    EXPECT_FALSE(exists(left));
    // Its records are now this folder's once its checkpoint names them.
    std::ofstream(swap_abs + "/" + w_to_utf8(kA)) << "words";
    write_checkpoint(".", kCheckpointFileName, {kA});
    EXPECT_EQ(int(judge_swap_folder(utf8_to_w(swap_abs)).verdict), int(SwapOwnership::ours));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(int(judge().verdict), int(SwapOwnership::owned));
    EXPECT_EQ(judge().owner, here + "/" + uni);

    // A folder that cannot take the record: the claim throws and nothing is left under its name.
    EXPECT_ANY_THROW(claim_swap_folder(L"no such folder"));
    EXPECT_FALSE(exists("no such folder"));
}

// The end of a finished run: its records go, then the owner record of each folder left without records.
TEST_F(SwapOwnerTest, FinishedRunReleasesItsFolders) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    ASSERT_EQ(mkdir("d1", 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({utf8_to_w(dir + "/d0"), utf8_to_w(dir + "/d1")}), nullptr);
    for (const RaidGroup& g : config.groups) {
        claim_swap_folder(g.paths[0].Path);
        for (const std::wstring& n : {kA, kB}) std::ofstream(w_to_utf8(path_of(g, n))) << "x";
    }
    config.delete_stale_swap_files(std::set<std::wstring>{kA});
    for (const RaidGroup& g : config.groups) {
        EXPECT_TRUE(exists(w_to_utf8(path_of(g, kA))));
        EXPECT_FALSE(exists(w_to_utf8(path_of(g, kB))));
        EXPECT_TRUE(exists(w_to_utf8(path_of(g, kSwapOwnerFileName)))) << "released with a record left";
    }
    config.delete_stale_swap_files(std::set<std::wstring>{});
    for (const RaidGroup& g : config.groups) {
        EXPECT_TRUE(record_files_in(g.paths[0].Path).empty());
        EXPECT_FALSE(exists(w_to_utf8(path_of(g, kSwapOwnerFileName))));
    }
}
