#include <gtest/gtest.h>

#include "runtime/strings.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"

namespace {

RaidGroup make_group(int32_t type, std::initializer_list<const wchar_t*> paths, uint64_t block) {
    RaidGroup g;
    g.type = type;
    for (const wchar_t* p : paths) g.paths.push_back({p, 0, nullptr});
    g.block = block;
    g.buffer_L = 256;
    return g;
}

}  // namespace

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

TEST(RaidSettingsBlock, GroupsPathsAndFailuresComeBack) {
    RaidDescriptor d;
    d.config.groups.push_back(make_group(0, {L"nbs-00-0"}, 262144));
    d.config.groups.push_back(make_group(1, {L"/mnt/a/nbs-01-0", L"/mnt/b/nbs-01-1", L"/mnt/c/nbs-01-2"}, 131072));
    d.config.groups[1].paths[1].Status = -1;
    d.config.groups[1].failed = 1;
    d.config.groups[1].paths[2].Status = 3;
    d.config.buffer_per_file = 1 << 20;
    d.config.buffer_total = 5 << 20;
    d.set_minIO(65536);
    std::wstring text;
    d.config.write_checkpoint_section(text, d);
    EXPECT_NE(text.find(L"    Drive:\t1\r\n        type       :\t1\r\n        files      :\t3\r\n"),
              std::wstring::npos);

    RaidDescriptor back;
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
        }
    }
    EXPECT_EQ(back.config.buffer_per_file, d.config.buffer_per_file);
    EXPECT_EQ(back.config.buffer_total, d.config.buffer_total);
    EXPECT_EQ(back.minIO_physical, 65536u);
    EXPECT_EQ(back.minIO_logical, d.minIO_logical);
}

TEST(RaidConfigFigures, ValidityAndLogicalIoSize) {
    RaidConfig c;
    EXPECT_FALSE(c.is_valid());
    EXPECT_EQ(c.logical_io_size(4096), 4096u);
    c.groups.push_back(make_group(1, {L"a"}, 0));  // RAID 3 with one path has no data path
    EXPECT_FALSE(c.is_valid());
    c.groups[0].paths.push_back({L"b", 0, nullptr});
    EXPECT_TRUE(c.is_valid());
    c.groups.push_back(make_group(0, {L"c", L"d", L"e"}, 0));
    // groups x bytes x widest data-path count
    EXPECT_EQ(c.logical_io_size(4096), 2u * 4096u * 3u);
    c.clear();
    EXPECT_TRUE(c.groups.empty());
    EXPECT_EQ(c.buffer_total, kDefaultRaidBuffer);
}
