#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "runtime/console.h"
#include "runtime/file.h"
#include "runtime/test_support/work_dir.h"
#include "runtime/utf8.h"
#include "storage/raid_descriptor.h"
#include "storage/swap_records.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string text_of(const char* error) { return error != nullptr ? error : "(accepted)"; }

// Every folder refuses the probe file with the reason a folder without write permission gives.
class PermissionDenied : public FileLayer {
public:
    std::FILE* open(const std::string&, const char*) override {
        errno = EACCES;
        return nullptr;
    }
    int rename(const std::string&, const std::string&) override { return -1; }
};

class RaidConfigTest : public WorkDirTest {
protected:
    // A folder standing in for a drive.
    std::wstring drive(const std::string& name) {
        mkdir((dir + "/" + name).c_str(), 0775);
        return a_to_w_direct(dir + "/" + name);
    }
    std::vector<std::wstring> drives(int n) {
        std::vector<std::wstring> v;
        for (int i = 0; i < n; i++) v.push_back(drive("d" + std::to_string(i)));
        return v;
    }
};

}  // namespace

TEST_F(RaidConfigTest, StripeGeometryOfTheWorkedConfigurations) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int>> groups;  // type, paths
        uint64_t stripe;
        std::vector<uint64_t> blocks, buffer_L;
        uint64_t buffer_total;
    };
    const Case cases[] = {
        {"one RAID 0 path", {{kRaid0, 1}}, 262144, {262144}, {256}, 64u << 20},
        {"RAID 3 of 8", {{kRaid3, 8}}, 1835008, {262144}, {256}, 8u * 262144 * 256},
        {"RAID 3 of 4", {{kRaid3, 4}}, 786432, {262144}, {256}, 4u * 262144 * 256},
        {"RAID 0 of 2 beside RAID 3 of 4", {{kRaid0, 2}, {kRaid3, 4}}, 786432, {393216, 262144}, {170, 256}, 402128896},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RaidConfig config;
        int folder = 0;
        for (std::size_t g = 0; g < c.groups.size(); g++) {
            ASSERT_EQ(config.add_group(c.groups[g].first), nullptr);
            for (int p = 0; p < c.groups[g].second; p++)
                ASSERT_EQ(config.add_path(g, drive("f" + std::to_string(folder++))), nullptr);
        }
        config.compute_block_sizes();
        config.set_buffer_size(config.buffer_per_file);
        for (std::size_t g = 0; g < c.groups.size(); g++) {
            EXPECT_EQ(config.groups[g].stripe_bytes(), c.stripe);
            EXPECT_EQ(config.groups[g].block, c.blocks[g]);
            EXPECT_EQ(config.groups[g].buffer_L, c.buffer_L[g]);
        }
        EXPECT_EQ(config.buffer_total, c.buffer_total);
        config.clear();
    }
}

TEST_F(RaidConfigTest, DefaultPathAndBuffersSmallerThanABlock) {
    RaidDescriptor d;
    ASSERT_EQ(d.configure_default_path(), nullptr);
    ASSERT_EQ(d.config.groups.size(), 1u);
    EXPECT_EQ(d.config.groups[0].paths[0].Path, L"nbs-00-0");
    EXPECT_TRUE(exists("nbs-00-0"));
    EXPECT_FALSE(d.ready);
    d.set_buffer_size(100000);  // below one block
    EXPECT_EQ(d.config.groups[0].buffer_L, 1u);
    EXPECT_EQ(d.buffer_total(), 262144u);
    d.allocate_buffers(nullptr);
    EXPECT_TRUE(d.ready);
    const RaidPath& p = d.config.groups[0].paths[0];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.buffer) % 4096, 0u);
    EXPECT_EQ(std::string(static_cast<char*>(p.buffer), 262144), std::string(262144, '\0'));
    EXPECT_EQ(d.configure_default_path(), nullptr);  // a reconfiguration needs new buffers
    EXPECT_FALSE(d.ready);
}

TEST_F(RaidConfigTest, PathDirectoriesCarryGroupAndPathIndex) {
    RaidConfig config;
    for (int g = 0; g < 4; g++) ASSERT_EQ(config.add_group(kRaid0), nullptr);
    ASSERT_EQ(config.add_path(3, drive("a")), nullptr);
    ASSERT_EQ(config.add_path(3, drive("b") + L"/"), nullptr);  // no second slash
    EXPECT_EQ(config.groups[3].paths[0].Path, a_to_w_direct(dir + "/a/nbs-03-0"));
    EXPECT_EQ(config.groups[3].paths[1].Path, a_to_w_direct(dir + "/b/nbs-03-1"));
    EXPECT_TRUE(exists(dir + "/b/nbs-03-1"));
}

TEST_F(RaidConfigTest, LimitsAndRefusedPaths) {
    RaidConfig config;
    for (int g = 0; g < 64; g++) ASSERT_EQ(config.add_group(kRaid0), nullptr);
    EXPECT_STREQ(config.add_group(kRaid3), "The maximum number of groups has been exceeded.");
    const std::wstring d = drive("d");
    for (int p = 0; p < 8; p++) ASSERT_EQ(config.add_path(5, d), nullptr);
    EXPECT_STREQ(config.add_path(5, d), "The maximum number of paths per group has been exceeded.");
    EXPECT_EQ(text_of(config.add_path(6, a_to_w_direct(dir + "/missing"))),
              "This path is not writable.\n" + dir + "/missing: No such file or directory");
    // The checkpoint text would cut a path holding these where it is read back.
    for (const wchar_t* bad : {L"a=b", L"a*b", L"a\nb", L"a\rb"})
        EXPECT_STREQ(config.add_path(6, d + L"/" + bad), "A swap path may not contain '=', '*' or a line break.");
    // It holds one 16-bit unit per character: a character beyond would come back as another folder.
    EXPECT_STREQ(config.add_path(6, d + L"/\U0001F600"), "A swap path may not contain characters beyond U+FFFF.");
    EXPECT_TRUE(config.groups[6].paths.empty());
}

// The refusal names the folder as the output folder's refusal does (made absolute from the working folder)
// and the reason the system gave for the probe file; each of the paths that add paths gives it whole.
TEST_F(RaidConfigTest, AnUnwritablePathIsNamedWithTheSystemsReason) {
    std::ofstream(dir + "/a file") << "x";
    drive("d");
    const std::string here = std::filesystem::current_path().string();
    const struct {
        const char* what;
        std::string typed, named, reason;
    } cases[] = {
        {"an absolute missing folder", dir + "/missing", dir + "/missing", "No such file or directory"},
        {"a relative missing folder", "missing", here + "/missing", "No such file or directory"},
        {"a relative path upwards, kept as typed", "d/../gone", here + "/d/../gone", "No such file or directory"},
        {"a file", "a file", here + "/a file", "Not a directory"},
        {"below a file, with a slash", dir + "/a file/x/", dir + "/a file/x/", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string want = "This path is not writable.\n" + c.named + ": " + c.reason;
        RaidConfig config;
        ASSERT_EQ(config.add_group(kRaid3), nullptr);
        EXPECT_EQ(text_of(config.add_path(0, utf8_to_w(c.typed))), want);
        EXPECT_TRUE(config.groups[0].paths.empty());
        // The whole configurations clear themselves before they return the text: it must outlive that.
        EXPECT_EQ(text_of(config.configure_raid0({drive("d"), utf8_to_w(c.typed)})), want);
        EXPECT_TRUE(config.groups.empty());
        EXPECT_EQ(text_of(config.configure_raid3({drive("d"), utf8_to_w(c.typed)})), want);
        EXPECT_EQ(text_of(configure_swap_mode(config, "raid0", {utf8_to_w(c.typed)})), want);
    }
    // The default path is the working folder itself.
    PermissionDenied layer;
    FileLayer* saved = set_file_layer(&layer);
    RaidDescriptor d;
    const std::string got = text_of(d.configure_default_path());
    set_file_layer(saved);
    EXPECT_EQ(got, "This path is not writable.\n" + here + ": Permission denied");
    EXPECT_TRUE(d.config.groups.empty());
}

TEST_F(RaidConfigTest, WholeConfigurationsRefuseTooManyPathsBeforeClearing) {
    RaidConfig config;
    const auto two = drives(2);
    ASSERT_EQ(config.configure_raid3(two), nullptr);
    const std::vector<std::wstring> many65(65, two[0]), many9(9, two[0]);
    EXPECT_STREQ(config.configure_raid0(many65), "There is a limit of 64 paths for RAID0.");
    EXPECT_STREQ(config.configure_raid3(many9), "There is a limit of 8 paths for RAID3.");
    ASSERT_EQ(config.groups.size(), 1u);  // unchanged
    EXPECT_EQ(config.groups[0].paths.size(), 2u);
    EXPECT_TRUE(config.is_valid());

    ASSERT_EQ(config.configure_raid0(two), nullptr);
    EXPECT_EQ(config.groups.size(), 2u);
    EXPECT_EQ(config.groups[1].paths[0].Path, two[1] + L"/nbs-01-0");

    // An error while adding leaves an empty configuration.
    EXPECT_EQ(text_of(config.configure_raid0({two[0], a_to_w_direct(dir + "/missing")})),
              "This path is not writable.\n" + dir + "/missing: No such file or directory");
    EXPECT_TRUE(config.groups.empty());
    EXPECT_EQ(config.buffer_per_file, kDefaultRaidBuffer);

    // One RAID 3 path would be a group without a data path, which no run can use: refused, as the
    // menu refuses it, before anything is cleared.
    ASSERT_EQ(config.configure_raid0(two), nullptr);
    for (const std::vector<std::wstring>& few : {std::vector<std::wstring>{two[0]}, std::vector<std::wstring>{}})
        EXPECT_STREQ(config.configure_raid3(few), "RAID 3 needs at least two paths: one of them holds the parity.");
    EXPECT_EQ(config.groups.size(), 2u);
    EXPECT_TRUE(config.is_valid());
}

TEST_F(RaidConfigTest, SwapModesAreExactWords) {
    RaidConfig config;
    const auto two = drives(2);
    EXPECT_STREQ(configure_swap_mode(config, "RAID0", two), "Unrecognized mode");
    EXPECT_STREQ(configure_swap_mode(config, "", two), "Unrecognized mode");
    EXPECT_EQ(configure_swap_mode(config, "raid0", two), nullptr);
    EXPECT_EQ(config.groups.size(), 2u);
    EXPECT_EQ(configure_swap_mode(config, "raid3", two), nullptr);
    EXPECT_EQ(config.groups.size(), 1u);
    EXPECT_EQ(config.groups[0].type, kRaid3);
}

TEST_F(RaidConfigTest, StaleSwapFilesGoAndSavedNumbersStay) {
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0(drives(2)), nullptr);
    struct Case {
        const char* name;
        bool kept;
    };
    const Case cases[] = {
        {"nbr_Ta.sf", false},
        {"nbr_0000000000001000.sf", false},
        {"nbr_.sf", false},                   // 7 characters: the shortest match
        {"nbr_checkpoint.sf", false},         // 17 characters: not a saved number
        {"nbr_checkpoint5_0_Pi.sf", true},    // a saved number
        {"nbr_checkpoint5_0_Pi.nsf", true},
        {"nbr_Series.nsf", true},
        {"nbr_Ta.sfx", true},
        {"xnbr_Ta.sf", true},
        {"pathcheck.nsf", true},
        // The series' start numbers, named as their engines name them: temporaries like the others.
        {"nbf_Pstart.sf", false},
        {"nbf_Qstart.sf", false},
        {"nbf_Rstart.sf", false},
        {"nbf_Tstart.sf", false},
        {"nbf_Pstart.nsf", true},
        {"nbf_Pstart.sfx", true},
        {"xnbf_Pstart.sf", true},
    };
    for (const RaidGroup& g : config.groups)
        for (const Case& c : cases) std::ofstream(w_to_a_direct(g.paths[0].Path) + "/" + c.name) << "x";
    for (const RaidGroup& g : config.groups) remove_left_swap_files(g.paths[0].Path);
    for (const RaidGroup& g : config.groups)
        for (const Case& c : cases)
            EXPECT_EQ(exists(w_to_a_direct(g.paths[0].Path) + "/" + c.name), c.kept) << c.name;
    remove_left_swap_files(a_to_w_direct(dir + "/no such folder"));  // unreadable: nothing happens
}

// Swap folders go to the system as UTF-8, as typed, like every other path; the names found in them
// come back to the same bytes, so even a name that is not UTF-8 is deleted.
TEST_F(RaidConfigTest, SwapFoldersInAnyLanguageAreUsedAsTyped) {
    const std::string folder = dir + "/\xc3\xbcn\xc3\xaf \xe6\x95\xb0";  // "ünï 数"
    ASSERT_EQ(mkdir(folder.c_str(), 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({utf8_to_w(folder)}), nullptr);
    const std::string swap = folder + "/nbs-00-0";
    ASSERT_TRUE(exists(swap));
    const char* stale[] = {"nbr_Ta.sf", "nbr_\xc3\xbc.sf", "nbr_\xff\xfe.sf"};
    for (const char* name : stale) std::ofstream(swap + "/" + name) << "x";
    remove_left_swap_files(config.groups[0].paths[0].Path);
    for (const char* name : stale) EXPECT_FALSE(exists(swap + "/" + name)) << name;
}

// A run's checkpoint names its swap folders so that a moved working folder still finds them: one that
// reaches out of the working folder becomes absolute, resolved as the system resolves it; one inside it
// stays relative and moves with it. Run from <dir>/w, so ".." is <dir>.
TEST_F(RaidConfigTest, SwapFoldersOutsideTheWorkingFolderAreAnchored) {
    namespace fs = std::filesystem;
    for (const char* folder : {"w/sub", "S", "deep/inner", "w/..x"}) fs::create_directories(dir + "/" + folder);
    fs::create_directory_symlink(dir + "/S", dir + "/L");                // a link the user names
    fs::create_directory_symlink(dir + "/deep/inner", dir + "/w/hop");  // a link before a ".."
    ASSERT_EQ(chdir((dir + "/w").c_str()), 0);
    const std::string up = fs::canonical(dir).string();
    struct Case {
        const char* given;
        std::string anchored;
    };
    const Case cases[] = {
        {"", ""},
        {"nbs-00-0", "nbs-00-0"},  // the default folder
        {"sub/nbs-00-0", "sub/nbs-00-0"},
        {"./sub/nbs-00-0", "./sub/nbs-00-0"},
        {"..x/nbs-00-0", "..x/nbs-00-0"},  // a name, not a climb
        {"/mnt/d1/nbs-00-0", "/mnt/d1/nbs-00-0"},
        {"../S/nbs-00-0", up + "/S/nbs-00-0"},
        {"../nbs-00-0", up + "/nbs-00-0"},
        {"../L/nbs-00-1", up + "/L/nbs-00-1"},                 // the link kept as named
        {"sub/../../S/nbs-00-0", up + "/S/nbs-00-0"},
        {"hop/../S/nbs-00-0", up + "/deep/S/nbs-00-0"},  // where the system goes, not the lexical w/S
    };
    for (const Case& c : cases)
        EXPECT_EQ(w_to_a_direct(anchored_swap_folder(a_to_w_direct(c.given))), c.anchored) << c.given;

    // The whole configuration, as a run anchors it; the default path stays in the working folder.
    RaidConfig config;
    ASSERT_EQ(config.configure_raid3({L"../S", L"sub", L"../L"}), nullptr);
    config.anchor_paths();
    EXPECT_EQ(w_to_a_direct(config.groups[0].paths[0].Path), up + "/S/nbs-00-0");
    EXPECT_EQ(w_to_a_direct(config.groups[0].paths[1].Path), "sub/nbs-00-1");
    EXPECT_EQ(w_to_a_direct(config.groups[0].paths[2].Path), up + "/L/nbs-00-2");
    ASSERT_EQ(config.configure_default_path(), nullptr);
    config.anchor_paths();
    EXPECT_EQ(w_to_a_direct(config.groups[0].paths[0].Path), "nbs-00-0");

    // Above a folder whose name the checkpoint cannot carry, the folder stays as given.
    fs::create_directories(dir + "/a=b/w");
    ASSERT_EQ(chdir((dir + "/a=b/w").c_str()), 0);
    EXPECT_EQ(anchored_swap_folder(L"../S/nbs-00-0"), L"../S/nbs-00-0");
}
