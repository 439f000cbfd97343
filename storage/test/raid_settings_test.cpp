/*
 * Checks a RAID configuration's settings as checkpoint text, as console output and as derived
 * figures. The text tests write a block from one descriptor and read it into a second, so what
 * survives is judged field by field; damaged values are tried both directly through check_restored
 * and through the reader, which ends the process on them. The shared two-group layout comes from
 * hybrid, and console text is captured and stripped of escapes before it is compared. The tests
 * share no state, and the literal strings, tabs and padding included, pin the format.
 */
#include <gtest/gtest.h>

#include "runtime/console.h"
#include "runtime/strings.h"
#include "runtime/text_format.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/work_dir.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"

namespace {

// Takes the block size as given and gives the paths status 0 and no buffer, so a test can also
// build groups that are not usable, such as one with no paths and block 0.
RaidGroup make_group(int32_t type, std::initializer_list<const wchar_t*> paths, uint64_t block) {
    RaidGroup g;
    g.type = type;
    for (const wchar_t* p : paths) g.paths.push_back({p, 0, nullptr});
    g.block = block;
    return g;
}

// A RAID 0 path beside a RAID 3 group of three (two data paths), 1 MiB buffers per path.
void hybrid(RaidDescriptor& d) {
    // Both groups have a stripe of 262,144 bytes: one data path of 262,144 here, two data paths of
    // 131,072 in the next group. check_restored refuses unequal stripes, so changing one block
    // size means changing the other.
    d.config.groups.push_back(make_group(kRaid0, {L"nbs-00-0"}, 262144));
    d.config.groups.push_back(make_group(kRaid3, {L"/mnt/a/nbs-01-0", L"/mnt/b/nbs-01-1", L"/mnt/c/nbs-01-2"}, 131072));
    // Sizes are set once both groups are in, because the buffer total depends on the number of
    // paths: four paths at 1 MiB make the 4.00 MiB that the screen test expects.
    d.config.set_buffer_size(1 << 20);
    d.set_minIO(65536);
}

std::string screen(const RaidConfig& c, uint64_t bytes_needed) {
    // The capture has to be in place before print_settings runs, and its text is taken while it is
    // still alive.
    Console::ScopedCapture cap;
    c.print_settings(bytes_needed);
    return nb::test::without_escapes(cap.text());
}

}  // namespace

// With no groups the block still has its heading, the five totals and the closing empty line, but
// no Drive part. The logical I/O size equals the physical one, since there are no groups or data
// paths to multiply by.
TEST(RaidSettingsBlock, EmptyConfigurationBlockLayout) {
    RaidDescriptor d;
    std::wstring text;
    d.config.write_checkpoint_section(text, d);
    EXPECT_EQ(text,
              L"Ziru-Dara 0/3 Settings\r\n"
              L"    files          :\t0\r\n"
              L"    buffer_per_file:\t67108864\r\n"
              L"    buffer_total   :\t67108864\r\n"
              L"    minIO_logical  :\t262144\r\n"
              L"    minIO_physical :\t262144\r\n"
              L"\r\n");
}

// The default path is the relative name nbs-00-0, so the test that configures it runs on the work
// directory fixture rather than as a plain TEST.
class RaidSettingsInFolder : public WorkDirTest {};

TEST_F(RaidSettingsInFolder, DefaultConfigurationBlock) {
    RaidDescriptor d;
    ASSERT_EQ(d.configure_default_path(), nullptr);
    std::wstring text;
    d.config.write_checkpoint_section(text, d);
    // A single path makes the buffer total equal to the per-file figure. buffer_L is that buffer
    // counted in blocks: 67,108,864 / 262,144 = 256.
    EXPECT_EQ(text,
              L"Ziru-Dara 0/3 Settings\r\n"
              L"    files          :\t1\r\n"
              L"    buffer_per_file:\t67108864\r\n"
              L"    buffer_total   :\t67108864\r\n"
              L"    minIO_logical  :\t262144\r\n"
              L"    minIO_physical :\t262144\r\n"
              L"    Drive:\t0\r\n"
              L"        type       :\t0\r\n"
              L"        files      :\t1\r\n"
              L"        failed     :\t0\r\n"
              L"        block      :\t262144\r\n"
              L"        buffer_L   :\t256\r\n"
              L"        Path       :\tnbs-00-0\r\n"
              L"        Status     :\t0\r\n"
              L"\r\n");
}

TEST(RaidSettingsBlock, GroupsPathsAndFailuresComeBack) {
    RaidDescriptor d;
    hybrid(d);
    // Status carries two meanings: -1 flags the path as failed, while a positive number counts its
    // errors. The group's failed field must equal the number of -1 flags, so the two are set
    // together, and the path with 3 errors does not count.
    d.config.groups[1].paths[1].Status = -1;
    d.config.groups[1].failed = 1;
    d.config.groups[1].paths[2].Status = 3;
    std::wstring text;
    d.config.write_checkpoint_section(text, d);

    RaidDescriptor back;
    // The reader fills the second descriptor and returns the place in the text where it stopped,
    // which lets a caller go on with whatever follows the block.
    const wchar_t* end = back.config.read_checkpoint_section(text.c_str(), back);
    EXPECT_EQ(std::wstring(end), L"\r\n");  // the closing empty line is left to the caller
    ASSERT_EQ(back.config.groups.size(), 2u);
    for (std::size_t g = 0; g < 2; g++) {
        const RaidGroup& a = d.config.groups[g];
        const RaidGroup& b = back.config.groups[g];
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.failed, a.failed);
        EXPECT_EQ(b.block, a.block);
        EXPECT_EQ(b.buffer_L, a.buffer_L);
        ASSERT_EQ(b.paths.size(), a.paths.size());
        for (std::size_t i = 0; i < a.paths.size(); i++) {
            EXPECT_EQ(b.paths[i].Path, a.paths[i].Path);
            EXPECT_EQ(b.paths[i].Status, a.paths[i].Status);
            // Reading restores settings and not memory: the buffers stay null here, and ready
            // stays false below.
            EXPECT_EQ(b.paths[i].buffer, nullptr);
        }
    }
    EXPECT_EQ(back.config.buffer_per_file, d.config.buffer_per_file);
    EXPECT_EQ(back.config.buffer_total, d.config.buffer_total);
    EXPECT_EQ(back.minIO_physical, 65536u);
    EXPECT_EQ(back.minIO_logical, d.minIO_logical);  // recomputed: 2 groups x 65536 x 2 data paths
    EXPECT_FALSE(back.ready);
}

// A path flagged failed while the run computes goes into the block its checkpoint carries; nothing else of
// the text changes (a path's fault count stays as it was written), and the flag reads back.
TEST(RaidSettingsBlock, RefreshedFlagsAreThoseOfNowAndNothingElseChanges) {
    RaidDescriptor d;
    hybrid(d);
    d.config.groups[1].paths[2].Status = 3;
    std::wstring block;
    d.config.write_checkpoint_section(block, d);
    // The block is set between foreign lines that use the same labels. The Status line after it is
    // the trap: a refresh that ran past the end of the block would overwrite its 7.
    const std::wstring before = L"==> Compute Parameters\r\n\r\nminIO             :\t65536\r\n";
    const std::wstring after = L"ML                :\t1024\r\n        Status     :\t7\r\n";
    std::wstring frame = before + block + after;

    d.config.refresh_checkpoint_flags(frame);
    EXPECT_EQ(frame, before + block + after) << "nothing flagged: the text as written";

    // The refresh has two places to change for this one failure: the path's own Status line and
    // the failed count of its group.
    d.config.groups[1].paths[0].Status = -1;
    d.config.groups[1].failed = 1;
    d.config.groups[1].paths[2].Status = 5;  // counted since: not the checkpoint's business
    d.config.refresh_checkpoint_flags(frame);
    std::wstring expected = block;
    const std::wstring healthy = L"        Path       :\t/mnt/a/nbs-01-0\r\n        Status     :\t0\r\n";
    // Going from 0 to -1 makes the text one character longer, so the refresh has to move what
    // follows rather than overwrite in place.
    const std::wstring flagged = L"        Path       :\t/mnt/a/nbs-01-0\r\n        Status     :\t-1\r\n";
    ASSERT_NE(expected.find(healthy), std::wstring::npos);
    expected.replace(expected.find(healthy), healthy.size(), flagged);
    // The failed line alone would match group 0 first, as both groups start with a count of 0.
    // Including the type and files lines singles out the RAID 3 group.
    const std::wstring count = L"        type       :\t1\r\n        files      :\t3\r\n        failed     :\t0\r\n";
    ASSERT_NE(expected.find(count), std::wstring::npos);
    // The count ends in "0\r\n", so its digit sits three characters before the end of the match.
    expected.replace(expected.find(count) + count.size() - 3, 1, L"1");
    EXPECT_EQ(frame, before + expected + after);

    RaidDescriptor back;
    // Reading starts just past the leading foreign lines, at the block's heading, and the
    // refreshed text must parse although other lines follow it.
    back.config.read_checkpoint_section(frame.c_str() + before.size(), back);
    EXPECT_EQ(back.config.groups[1].paths[0].Status, -1);
    EXPECT_EQ(back.config.groups[1].failed, 1);
    EXPECT_EQ(back.config.groups[1].paths[2].Status, 3);

    // Text without a settings block must come through untouched rather than be treated as an
    // error.
    std::wstring other = L"no swap settings here\r\n";
    d.config.refresh_checkpoint_flags(other);
    EXPECT_EQ(other, L"no swap settings here\r\n");
}

TEST(RaidSettingsBlock, ConfigurationsTheLayerCouldNotHaveMadeAreRefused) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // they change the configuration they are handed.
        void (*damage)(RaidConfig&);
        const char* error;  // null: accepted
    };
    // Each row damages a fresh hybrid layout in one respect and names a fragment of the expected
    // error. For "stripes differ", group 1 becomes 2 x 262,144 = 524,288 bytes against 262,144 in
    // group 0. For "RAID 0 flagged", count and flag agree, but a group without parity tolerates no
    // failure.
    const Case cases[] = {
        {"as written", [](RaidConfig&) {}, nullptr},
        {"block 0", [](RaidConfig& c) { c.groups[0].block = 0; }, "invalid block size"},
        {"block not whole pages", [](RaidConfig& c) { c.groups[0].block = 262144 + 512; }, "invalid block size"},
        {"stripes differ", [](RaidConfig& c) { c.groups[1].block = 262144; }, "invalid block size"},
        {"buffer_L 0", [](RaidConfig& c) { c.groups[0].buffer_L = 0; }, "invalid buffer size"},
        {"buffer_total off", [](RaidConfig& c) { c.buffer_total += 4096; }, "invalid buffer size"},
        {"unknown type", [](RaidConfig& c) { c.groups[0].type = 2; }, "unknown RAID type"},
        {"failed without a flag", [](RaidConfig& c) { c.groups[1].failed = 1; }, "failed paths"},
        {"RAID 0 flagged", [](RaidConfig& c) { c.groups[0].paths[0].Status = -1, c.groups[0].failed = 1; }, "failed paths"},
        {"two flagged", [](RaidConfig& c) {
             // Count and flags agree here too, so the refusal comes from the number itself: single
             // parity covers one lost path, not two.
             c.groups[1].paths[0].Status = c.groups[1].paths[1].Status = -1;
             c.groups[1].failed = 2;
         }, "failed paths"},
        {"status below -1", [](RaidConfig& c) { c.groups[1].paths[0].Status = -2; }, "path status"},
        {"empty path", [](RaidConfig& c) { c.groups[1].paths[0].Path.clear(); }, "invalid path"},
        {"path with '='", [](RaidConfig& c) { c.groups[1].paths[0].Path = L"/mnt/a=b/nbs-01-0"; }, "invalid path"},
    };
    for (const Case& c : cases) {
        RaidDescriptor d;
        hybrid(d);
        c.damage(d.config);
        const char* error = d.config.check_restored();
        if (!c.error) {
            EXPECT_EQ(error, nullptr) << c.what << ": " << error;
            continue;
        }
        // This has to be an ASSERT, since building a std::string from a null pointer on the next
        // line would be undefined behaviour.
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_NE(std::string(error).find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST(RaidSettingsBlock, ReadingADamagedBlockEndsTheProgram) {
    RaidDescriptor d;
    hybrid(d);
    std::wstring text;
    d.config.write_checkpoint_section(text, d);
    // Works on a copy, so the damages do not add up, and changes the first match. The searched
    // text must occur: with npos as the position, std::wstring::replace throws.
    auto replaced = [&](const std::wstring& from, const std::wstring& to) {
        std::wstring t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::wstring zero_block = replaced(L"block      :\t262144", L"block      :\t0");
    // The padding tells the two counts apart: "files" with ten spaces is the number of groups at
    // the top of the block, with six it is the number of paths in a group.
    const std::wstring many_groups = replaced(L"files          :\t2", L"files          :\t1000000000");
    // A negative count must end in the same refusal as one that is too large.
    const std::wstring many_paths = replaced(L"files      :\t3", L"files      :\t-1");
    // EXPECT_EXIT runs its statement in a child process and matches the message against the
    // child's stderr, which is why the console is sent there first.
    EXPECT_EXIT(
        {
            console_on_stderr();
            RaidDescriptor back;
            back.config.read_checkpoint_section(zero_block.c_str(), back);
        },
        ::testing::ExitedWithCode(1), "invalid block size");
    EXPECT_EXIT(
        {
            console_on_stderr();
            RaidDescriptor back;
            back.config.read_checkpoint_section(many_groups.c_str(), back);
        },
        ::testing::ExitedWithCode(1), "too many groups");
    EXPECT_EXIT(
        {
            console_on_stderr();
            RaidDescriptor back;
            back.config.read_checkpoint_section(many_paths.c_str(), back);
        },
        ::testing::ExitedWithCode(1), "too many paths");
}

TEST(RaidSettingsScreen, EmptyConfiguration) {
    RaidConfig c;
    EXPECT_EQ(screen(c, 0),
              "\n\n"
              "============================================================\n"
              "============================================================\n"
              "============================================================\n"
              "\nCurrent Ziru-Dara Settings\n\n"
              "Total Groups: 0\n"
              "    Empty - You must have at least one group.\n\n");
}

TEST(RaidSettingsScreen, GroupsWithTheirPathsAndStatus) {
    RaidDescriptor d;
    hybrid(d);
    d.config.groups[1].paths[0].Status = 1;
    d.config.groups[1].paths[1].Status = -1;
    d.config.groups[1].failed = 1;
    d.config.groups[1].paths[2].Status = 1234;
    // The two empty groups come after hybrid has set the buffer size, so the buffer line still
    // shows four paths at 1 MiB. They do raise the group count to 4, making the overall block 4 x
    // 262,144 bytes = 1.00 MiB.
    d.config.groups.push_back(make_group(kRaid3, {}, 0));
    d.config.groups.push_back(make_group(kRaid0, {}, 0));
    const std::string out = screen(d.config, 4 << 20);  // 1 MiB per group
    EXPECT_NE(out.find("Total Groups: 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Block Size      1.00 MiB\n"), std::string::npos) << out;  // S x G
    EXPECT_NE(out.find("Buffer Size     " + std::string("4.00 MiB") + " ( ~ 1.00 MiB / drive )\n\n"), std::string::npos)
        << out;
    const std::string kib256 = format_u64_bytes(262144);
    EXPECT_NE(out.find("Group 0:\n    1 drive with No Redundancy. (no fault tolerance)\n"
                       "    Bytes Needed Per Path   1.00 MiB\n"
                       "    Group Block Size        " + kib256 + "\n"
                       "    File Block Size         " + kib256 + "\n"
                       "        Path 0:  nbs-00-0   ( Status: ok )\n\n"),
              std::string::npos)
        << out;
    // The group's 1 MiB share is spread over its two data paths, 524,288 bytes each; the parity
    // path does not lower the figure.
    EXPECT_NE(out.find("Group 1:\n    3 drives with Single-Bit Parity. (tolerate 1 drive failure)\n"
                       "    Bytes Needed Per Path   " + format_u64_bytes(524288) + "\n"
                       "    Group Block Size        " + kib256 + "\n"
                       "    File Block Size         " + format_u64_bytes(131072) + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("        Path 0:  /mnt/a/nbs-01-0   ( Status: 1 error )\n"
                       "        Path 1:  /mnt/b/nbs-01-1   ( Status: Failed )\n"
                       "        Path 2:  /mnt/c/nbs-01-2   ( Status: 1,234 errors )\n"),
              std::string::npos)
        << out;
    // The line for bytes per path is absent here although bytes were asked for: a group without
    // paths has nothing to divide the share by.
    EXPECT_NE(out.find("Group 2:\n    0 drives with Single-Bit Parity. (tolerate 1 drive failure)\n"
                       "    Group Block Size"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("        Empty - You must have at least two paths.\n"), std::string::npos);
    EXPECT_NE(out.find("        Empty - You must have at least one path.\n"), std::string::npos);
    // With 0 bytes needed, the line is left out for the filled groups as well.
    EXPECT_EQ(screen(d.config, 0).find("Bytes Needed Per Path"), std::string::npos);
}

TEST(RaidConfigFigures, ValidityAndLogicalIoSize) {
    RaidConfig c;
    EXPECT_FALSE(c.is_valid());
    // An empty configuration hands the size back unchanged instead of multiplying it by zero
    // groups.
    EXPECT_EQ(c.logical_io_size(4096), 4096u);
    c.groups.push_back(make_group(kRaid3, {L"a"}, 0));  // RAID 3 with one path has no data path
    EXPECT_FALSE(c.is_valid());
    c.groups[0].paths.push_back({L"b", 0, nullptr});
    EXPECT_TRUE(c.is_valid());
    c.groups.push_back(make_group(kRaid0, {L"c", L"d", L"e"}, 0));
    // groups x bytes x widest data-path count
    EXPECT_EQ(c.logical_io_size(4096), 2u * 4096u * 3u);
    // clear drops the groups and also puts the buffer total back to its default, so nothing of the
    // old sizing carries over.
    c.clear();
    EXPECT_TRUE(c.groups.empty());
    EXPECT_EQ(c.buffer_total, kDefaultRaidBuffer);
}
