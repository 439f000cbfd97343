/*
 * Drives the swap configuration menu with scripted answers and checks both the text it prints and
 * the configuration it leaves behind. A test passes its answers as one string, a line per prompt,
 * to the fixture, which captures the console, runs the menu on its descriptor and returns the
 * output without escape sequences. Expectations then look for or count pieces of that text and
 * inspect the groups and paths. The prompt for the minimum I/O size is tested on its own, without
 * the fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "runtime/console.h"
#include "runtime/file.h"
#include "runtime/text_format.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/work_dir.h"
#include "storage/raid_descriptor.h"

namespace {

// The search resumes one character past each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SwapMenu : public WorkDirTest {
protected:
    // The result of mkdir is ignored, so a folder that already exists is accepted. The returned
    // path has no line break; a script must add one.
    std::string folder(const std::string& name) {
        const std::string path = dir + "/" + name;
        mkdir(path.c_str(), 0775);
        return path;
    }
    // The answers must carry the menu all the way to its exit, since a prompt that finds the input
    // ended stops the process.
    std::string menu(const std::string& answers) {
        Console::ScopedCapture cap;
        Console::ScopedInput in(answers);
        d.configure_menu(0);
        return nb::test::without_escapes(cap.text());
    }
    // Outlives each menu run, so a second run in the same test starts from the configuration the
    // first one left.
    RaidDescriptor d;
};

// Every folder refuses the probe file, so every path is "not writable".
class NothingWritable : public FileLayer {
public:
    std::FILE* open(const std::string&, const char*) override { return nullptr; }
    int rename(const std::string&, const std::string&) override { return -1; }
};

}  // namespace

TEST_F(SwapMenu, Raid0DialogueMakesOneGroupPerPathAndAsksAgainForARefusedPath) {
    // Option 2, two drives, then three paths: the missing folder is refused and "a" answers the
    // repeated prompt for path 0. The dialogue leaves the menu itself, so no closing 0 is needed.
    const std::string out = menu("2\n2\n" + dir + "/missing\n" + folder("a") + "\n" + folder("b") + "\n");
    EXPECT_TRUE(has(out, "Configure RAID 0\n\nHow many drives? (min = 1, max = 64)\nDrives: ")) << out;
    EXPECT_TRUE(has(out, "\nEnter the Paths. (Blank path will use the default path.)\nPath  0:  "));
    EXPECT_TRUE(has(out, "\nThis path is not writable.\n" + dir + "/missing: No such file or directory\n\nPath  0:  "))
        << out;
    EXPECT_EQ(count_of(out, "Path  0:  "), 2u);
    EXPECT_EQ(count_of(out, "Path  1:  "), 1u);
    ASSERT_EQ(d.config.groups.size(), 2u);
    EXPECT_EQ(d.config.groups[1].paths[0].Path, a_to_w_direct(dir + "/b/nbs-01-0"));
    EXPECT_EQ(d.config.groups[1].block, 262144u);  // geometry computed on the way out
    EXPECT_FALSE(d.ready);
}

TEST_F(SwapMenu, Raid3DialogueTakesTwoToEightDrivesIntoGroupZero) {
    const std::string a = folder("a"), b = folder("b"), c = folder("c");
    const std::string out = menu("3\n1\n9\n3\n" + a + "\n" + b + "\n" + c + "\n");
    EXPECT_TRUE(has(out, "Configure RAID 3\n\nHow many drives? (min = 2, max = 8)\n")) << out;
    EXPECT_EQ(count_of(out, "Drives: "), 3u);  // 1 and 9 asked again
    EXPECT_TRUE(has(out, "Path 2:  "));
    ASSERT_EQ(d.config.groups.size(), 1u);
    EXPECT_EQ(d.config.groups[0].type, kRaid3);
    EXPECT_EQ(d.config.groups[0].paths[2].Path, a_to_w_direct(c + "/nbs-00-2"));
    // One of the three paths holds parity, so a stripe carries 2 x 262144 = 524288 bytes.
    EXPECT_EQ(d.config.groups[0].stripe_bytes(), 524288u);
}

TEST_F(SwapMenu, DoneOnlyWhenValidAndSaveLoadNever) {
    const std::string a = folder("a");
    // The first screen takes 0, 7, 8 and 4, the second takes 5 and the third takes the final 0,
    // which makes six option prompts. The first two screens are invalid, for want of a group and
    // then of a path, so Done is listed only on the third.
    const std::string out = menu("0\n7\n8\n4\n0\n5\n0\n" + a + "\n0\n");
    EXPECT_EQ(count_of(out, "option: "), 6u);  // 0, 7 and 8 refused in the first pass
    EXPECT_EQ(count_of(out, "        The current configuration is invalid.\n"), 2u);
    EXPECT_EQ(count_of(out, "  0  -  Done\n"), 1u);
    EXPECT_TRUE(has(out, "Add a new Group\n\nSelect Raid Mode:\n\n  0  -  RAID 0          ( Multiple Drives - No Redundancy. )"));
    EXPECT_TRUE(has(out, "Add a new Path\n\nWhich Group: "));
    EXPECT_TRUE(has(out, "  7  -  Save Configuration to a File    (Not Available Yet)\n"));
    ASSERT_EQ(d.config.groups.size(), 1u);
    EXPECT_EQ(d.config.groups[0].paths[0].Path, a_to_w_direct(a + "/nbs-00-0"));
    EXPECT_EQ(d.config.groups[0].buffer_L, 256u);
}

TEST_F(SwapMenu, ManualStepsReportTheirErrorsAndWait) {
    // The blank line after 5 is the ENTER the error waits for; without it the pause would swallow
    // the 4.
    const std::string out = menu("5\n\n4\n2\n1\n");
    EXPECT_TRUE(has(out, "Please add a group first.\n\nPress ENTER to continue . . .")) << out;
    EXPECT_TRUE(d.config.groups.size() == 1 && d.config.groups[0].paths[0].Path == L"nbs-00-0");  // option 1
    // Starts with the default group from the run above. Unlike the RAID 0 dialogue, a refused path
    // here is not asked for again: the menu waits for ENTER and goes on.
    const std::string refused = menu("4\n0\n5\n0\n" + dir + "/missing\n\n1\n");
    EXPECT_TRUE(has(refused, "\nThis path is not writable.\n" + dir +
                                 "/missing: No such file or directory\n\nPress ENTER to continue . . ."))
        << refused;
}

TEST_F(SwapMenu, ClearStartsOverAndTheScreenComesFirst) {
    ASSERT_EQ(d.config.configure_raid3({a_to_w_direct(folder("a")), a_to_w_direct(folder("b"))}), nullptr);
    const std::string out = menu("6\n1\n");
    EXPECT_LT(out.find("Current Ziru-Dara Settings"), out.find("  1  -  Quick Configure:  Default Path Only"));
    EXPECT_TRUE(has(out, "Total Groups: 1\n"));
    EXPECT_TRUE(has(out, "Total Groups: 0\n"));  // after option 6
    ASSERT_EQ(d.config.groups.size(), 1u);
    EXPECT_EQ(d.config.groups[0].type, kRaid0);
}

TEST_F(SwapMenu, APathDialogueEndsWithTheInput) {
    // Runs in a child process, so the replaced file layer and input need no restoring. A blank
    // path means the default one, which this layer refuses, so treating ended input as blank would
    // repeat the prompt forever.
    EXPECT_EXIT(
        {
            console_on_stderr();
            NothingWritable layer;
            set_file_layer(&layer);
            Console::ScriptedInput in{std::string("2\n1\n")};
            Console::set_input(&in);
            d.configure_menu(0);
        },
        ::testing::ExitedWithCode(1), "Standard input ended");
}

TEST(MinIoPrompt, SizesBelowOnePageBecomeOnePage) {
    struct Case {
        const char* answer;
        uint64_t size;
    };
    // 1K is 1024 bytes and rises to 4096, while 2MB is binary, 2097152. A bare number counts
    // bytes, and a blank answer gives 4096 instead of keeping the current 262144.
    for (const Case c : {Case{"1K\n", 4096}, Case{"2MB\n", 2 << 20}, Case{"8192\n", 8192}, Case{"\n", 4096}}) {
        Console::ScopedCapture cap;
        Console::ScopedInput in{std::string(c.answer)};
        EXPECT_EQ(prompt_min_io_size(262144), c.size) << c.answer;
        const std::string out = nb::test::without_escapes(cap.text());
        EXPECT_TRUE(has(out, "\nAdvanced Swap I/O Blocksize:\n")) << out;
        EXPECT_TRUE(has(out, "Current Size: " + format_u64_bytes(262144) + "\n\nEnter a minimum sequential access size: (e.g. 256KB, 2MB, etc...)\nBytes: "))
            << out;
    }
}
