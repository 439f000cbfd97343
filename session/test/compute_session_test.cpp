#include "session/compute_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bignum/bigfloat.h"
#include "radix/test/radix_test_util.h"
#include "runtime/console.h"
#include "runtime/hash.h"
#include "runtime/test_fault.h"
#include "runtime/test_support/test_build.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"
#include "storage/swap_float.h"
#include "storage/swap_records.h"

namespace fs = std::filesystem;

namespace {

uint64_t count_of(const std::string& digits, char c) { return uint64_t(std::count(digits.begin(), digits.end(), c)); }

uint64_t decimal_hash(const std::string& digits) {
    uint64_t h = 0;
    for (char c : digits) h = m61_add(m61_mul(h, 10), uint64_t(c - '0'));
    return h;
}

// The run's first section, its parameters, holding the swap configuration as a run writes it.
void push_swap_section(Checkpoint& checkpoint, RaidDescriptor& swap) {
    std::wstring parameters;
    append_checkpoint_section_header(parameters, L"Compute Parameters");
    swap.config.write_checkpoint_section(parameters, swap);
    checkpoint.push_text_frame(parameters);
}

// What the configuration in a loaded checkpoint's section says of its one group: its failed count, then each
// path's Status.
std::vector<int64_t> group_flags(const Checkpoint& loaded) {
    RaidDescriptor resumed;
    const wchar_t* pos = checkpoint_section_body(loaded.frames[1]->text.c_str());
    if (pos == nullptr) return {};
    resumed.config.read_checkpoint_section(pos, resumed);
    if (resumed.config.groups.size() != 1) return {};
    std::vector<int64_t> flags = {int64_t(resumed.config.groups[0].failed)};
    for (const RaidPath& p : resumed.config.groups[0].paths) flags.push_back(int64_t(p.Status));
    return flags;
}

}  // namespace

// The session's two output steps fill its own digit results: the hexadecimal counts the first leaves are
// still there after the decimal step, which fills the rest. x = 3 + 1/7: 1/7 is 0.(142857) in decimal and
// 0x0.(249) in hexadecimal.
TEST(ComputeSessionOutput, BothStepsFillTheSessionsDigitResults) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    static const radix_test::Tables tables;
    const fs::path dir = fs::temp_directory_path() / ("nb_session_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    constexpr uint64_t kDec = 1000, kHex = 600;
    SessionSettings settings;
    settings.short_name = "X";
    settings.algorithm_short_name = "Test";
    settings.dec = kDec;
    settings.hex = kHex;
    settings.path = dir.wstring();
    RunResources resources;
    resources.threads = 2;
    ComputeSession session(settings, resources, nullptr);
    session.bind_memory(tables.get(), nullptr, nullptr);

    std::vector<uint64_t> words = radix_test::fraction_words(1, 7, kDec / 19 + 8);
    const int64_t fraction = int64_t(words.size());
    words.push_back(3);
    BigFloat x;
    x.bind(words.data(), words.size());
    x.L = words.size();
    x.exp = -fraction;
    {
        Console::ScopedCapture quiet;
        session.write_hex_digits_B(x);
        session.convert_and_write_dec_B(x);
    }
    fs::remove_all(dir);

    const DigitResults& r = session.digits;
    std::string hex;
    for (uint64_t i = 0; i < kHex; i++) hex += "249"[i % 3];
    for (int d = 0; d < 16; d++) EXPECT_EQ(r.hex_counts[d], count_of(hex, "0123456789abcdef"[d])) << d;
    const std::string dec = radix_test::fraction_digits(1, 7, kDec);
    for (int d = 0; d < 10; d++) EXPECT_EQ(r.dec_counts[d], count_of(dec, char('0' + d))) << d;
    EXPECT_EQ(r.last_digits_start, 900u);
    EXPECT_EQ(std::string(r.last_digits), dec.substr(900));
    EXPECT_EQ(r.binary_hash, decimal_hash("3" + dec));
}

// The lines the swap folders' lifecycle puts in the run-time section come back whole at a resume: which
// folders the run claimed and the records on a path flagged failed (the text is cut into sections at '='
// and '*', so a value holding one would cut the section short).
TEST(ComputeSessionCheckpoint, TheLifecyclesLinesComeBackAtAResume) {
    const fs::path dir = fs::temp_directory_path() / ("nb_session_" + std::to_string(getpid()));
    fs::create_directories(dir / "d0");
    fs::create_directories(dir / "d1");
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid3({L"d0", L"d1"}), nullptr);
    Checkpoint fresh(false);
    ComputeSession first(SessionSettings{}, RunResources{}, &fresh);
    SwapRecordBook book(config, first.run_token, false);
    book.claim();
    config.groups[0].paths[1].Status = -1;
    book.note_checkpoint({L"nbr_checkpoint3_1_P1.nsf"}, {L"nbr_checkpoint3_1_Q1.nsf"});
    first.records = &book;
    first.write_runtime_section();
    const std::wstring text = fresh.file_text();
    std::string bytes;
    for (wchar_t c : text) bytes += {char(c & 0xFF), char((c >> 8) & 0xFF)};
    std::ofstream("numbrook Checkpoint File.txt", std::ios::binary) << bytes;

    Checkpoint loaded(true);
    ASSERT_EQ(loaded.frame_count(), 3u);  // the header, the run-time section, the event log
    ComputeSession resumed(SessionSettings{}, RunResources{}, &loaded);
    EXPECT_EQ(resumed.run_token, first.run_token);
    std::vector<std::pair<std::wstring, std::wstring>> expected;
    for (const auto& [label, value] : book.checkpoint_lines()) expected.emplace_back(label, value);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(resumed.records_lines, expected);
    fs::current_path(back);
    fs::remove_all(dir);
}

// A RAID 3 path flagged failed while the run computes holds no piece of what is saved after: the next
// checkpoint says so, so that a resume leaves the path out instead of looking there for the pieces.
TEST(ComputeSessionCheckpoint, APathFlaggedWhileTheRunComputesIsFlaggedInTheNextCheckpoint) {
    const fs::path dir = fs::temp_directory_path() / ("nb_session_flag_" + std::to_string(getpid()));
    fs::create_directories(dir / "d0");
    fs::create_directories(dir / "d1");
    fs::create_directories(dir / "d2");
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    RaidDescriptor swap;
    ASSERT_EQ(swap.config.configure_raid3({L"d0", L"d1", L"d2"}), nullptr);
    Checkpoint fresh(false);
    push_swap_section(fresh, swap);
    RunResources resources;
    resources.swap_space = &swap;
    ComputeSession session(SessionSettings{}, resources, &fresh);
    session.write_checkpoint();
    swap.config.groups[0].paths[1].Status = -1;
    swap.config.groups[0].failed = 1;
    session.write_checkpoint();
    EXPECT_EQ(fresh.frame_count(), 2u);  // the run-time sections went after the write

    Checkpoint loaded(true);
    EXPECT_EQ(group_flags(loaded), (std::vector<int64_t>{1, 0, -1, 0}));
    fs::current_path(back);
    fs::remove_all(dir);
}

// A RAID 3 path whose folder's sync fails at a write and that the user flags is in the checkpoint that very
// write puts in place: its configuration section leaves the path out, and the book's line carries the
// records the path's drive holds.
TEST(ComputeSessionCheckpoint, APathFlaggedAtTheSyncOfItsFolderIsFlaggedInThatWritesCheckpoint) {
    const fs::path dir = fs::temp_directory_path() / ("nb_session_sync_" + std::to_string(getpid()));
    for (const char* d : {"d0", "d1", "d2"}) fs::create_directories(dir / d);
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    std::wstring record;
    {
        RaidDescriptor swap;
        ASSERT_EQ(swap.config.configure_raid3({L"d0", L"d1", L"d2"}), nullptr);
        swap.config.set_buffer_size(262144);
        swap.allocate_buffers(nullptr);
        ASSERT_TRUE(swap.ready);
        Checkpoint fresh(false);
        push_swap_section(fresh, swap);
        RunResources resources;
        resources.swap_space = &swap;
        ComputeSession session(SessionSettings{}, resources, &fresh);
        SwapRecordBook book(swap.config, session.run_token, false);
        session.records = &book;
        Console::ScopedCapture quiet;
        session.claim_swap_folders();
        uint64_t step = 0;
        nbg_CPR_frame* f = fresh.push_frame(L"g()", step, 0);
        f->next_step(1);
        const std::vector<uint64_t> words(3000, 0x0123456789abcdefull);
        SwapFloat x = SwapFloat::create_from_words(&swap, nullptr, words.data(), words.size(), 0, 1, words.size());
        f->save_GFP(L"X", 0, x);
        record = f->saved.front()->file;
        set_test_faults("fsync@nbs-00-2:1");
        Console::ScopedInput flag("1\n");
        session.write_checkpoint();
        set_test_faults("");
        ASSERT_EQ(swap.config.groups[0].paths[2].Status, -1);
    }

    Checkpoint loaded(true);
    EXPECT_EQ(group_flags(loaded), (std::vector<int64_t>{1, 0, 0, -1}));
    ComputeSession again(SessionSettings{}, RunResources{}, &loaded);
    std::wstring flagged = L"(none)";
    for (const auto& [label, value] : again.records_lines)
        if (label == kFlaggedRecordsLabel) flagged = value;
    EXPECT_EQ(flagged, record);
    fs::current_path(back);
    fs::remove_all(dir);
}
